#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "waitable.h"

extern char** environ;

namespace platform::detail {
namespace {

// A child process. Its end is noticed by a reaper thread, which records the exit code and
// then collects the child, so no zombie remains and the code stays readable afterwards.
class ProcessObject final : public Waitable {
public:
    explicit ProcessObject(pid_t pid) : Waitable(ObjectType::Process), m_pid(pid) {}

    bool IsLocal() const override { return true; }
    bool TryAcquireLocked() override { return m_ended; }
    DWORD ExitCodeLocked() const { return m_ended ? m_exitCode : STILL_ACTIVE; }

    bool Terminate(UINT exitCode) {
        std::lock_guard<std::mutex> lock(Channel().lock);
        if (m_ended) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // The child is not collected before m_ended is set, so its id cannot have been
        // reused by another process here.
        m_terminateCode = exitCode;
        m_terminated = true;
        ::kill(m_pid, SIGKILL);
        return true;
    }

    void Reap() {
        siginfo_t info{};
        int result;
        do {
            // WNOWAIT leaves the child a zombie until its end is recorded (see Terminate).
            result = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT);
        } while (result != 0 && errno == EINTR);
        DWORD code = 1;
        bool killed = false;
        if (result == 0) {
            if (info.si_code == CLD_EXITED) {
                code = static_cast<DWORD>(info.si_status);
            } else {
                // Ended by a signal: reported as a POSIX shell does, 128 + the signal.
                code = 128 + static_cast<DWORD>(info.si_status);
                killed = info.si_status == SIGKILL;
            }
        }
        LocalChannel& channel = Channel();
        {
            std::lock_guard<std::mutex> lock(channel.lock);
            m_exitCode = (m_terminated && killed) ? m_terminateCode : code;
            m_ended = true;
        }
        channel.changed.notify_all();
        int status;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

private:
    const pid_t m_pid;
    // Guarded by Channel().lock:
    bool m_ended = false;
    DWORD m_exitCode = STILL_ACTIVE;
    bool m_terminated = false;
    DWORD m_terminateCode = 0;
};

// The main thread of a child process, as PROCESS_INFORMATION hands it out: it ends with
// the process and shares its exit code.
class ChildMainThread final : public ThreadObject {
public:
    explicit ChildMainThread(std::shared_ptr<ProcessObject> process) : m_process(std::move(process)) {}

    bool TryAcquireLocked() override { return m_process->TryAcquireLocked(); }
    DWORD ExitCodeLocked() const override { return m_process->ExitCodeLocked(); }
    DWORD Suspend() override {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0xFFFFFFFFu;
    }
    DWORD Resume() override { return 0; }

private:
    std::shared_ptr<ProcessObject> m_process;
};

void* ReaperEntry(void* raw) {
    std::unique_ptr<std::shared_ptr<ProcessObject>> process(static_cast<std::shared_ptr<ProcessObject>*>(raw));
    (*process)->Reap();
    return nullptr;
}

bool StartReaper(const std::shared_ptr<ProcessObject>& process) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* transfer = new std::shared_ptr<ProcessObject>(process);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, ReaperEntry, transfer);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete transfer;
        return false;
    }
    return true;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The CE path of the program: a bare name lives in "\Windows\", as the device's loader
// looks there; a path without a leading separator is taken from the root.
std::wstring ProgramCePath(const std::wstring& name) {
    if (!name.empty() && IsSeparator(name[0])) {
        return name;
    }
    for (wchar_t c : name) {
        if (IsSeparator(c)) {
            return L"\\" + name;
        }
    }
    return L"\\Windows\\" + name;
}

// The first word of a command line names the program; double quotes let a path with blanks
// be that word. The rest after the word and one blank is the program's command line.
void SplitCommandLine(const std::wstring& line, std::wstring* name, std::wstring* arguments) {
    std::size_t start = line.find_first_not_of(L' ');
    if (start == std::wstring::npos) {
        return;
    }
    std::size_t end;
    if (line[start] == L'"') {
        std::size_t close = line.find(L'"', start + 1);
        *name = line.substr(start + 1, close == std::wstring::npos ? std::wstring::npos : close - start - 1);
        end = close == std::wstring::npos ? line.size() : close + 1;
    } else {
        end = std::min(line.find(L' ', start), line.size());
        *name = line.substr(start, end - start);
    }
    if (end < line.size() && line[end] == L' ') {
        ++end;
    }
    *arguments = line.substr(std::min(end, line.size()));
}

DWORD SpawnError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case ENOEXEC:
    case EACCES:
    case EISDIR:
        return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Checks the program file before starting it, so the usual failures get their own codes.
bool CheckProgramFile(const std::filesystem::path& host) {
    struct stat info;
    if (::stat(host.c_str(), &info) != 0) {
        SetLastError(SpawnError(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode) || ::access(host.c_str(), X_OK) != 0) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return false;
    }
    return true;
}

// The environment of the child: ours, with the device and the child's own CE path.
std::vector<std::string> ChildEnvironment(const std::wstring& cePath) {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "VELTO_DEVICE=", 13) != 0 && std::strncmp(*entry, "VELTO_CE_PROGRAM=", 17) != 0) {
            result.emplace_back(*entry);
        }
    }
    result.push_back("VELTO_DEVICE=" + platform::DeviceRoot().string());
    result.push_back("VELTO_CE_PROGRAM=" + PLAT_WideToUtf8(cePath));
    return result;
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

BOOL CreateProcessW(const wchar_t* applicationName, wchar_t* commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    void* environment, const wchar_t* currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation) {
    if (inheritHandles || environment != nullptr || currentDirectory != nullptr ||
        (creationFlags & CREATE_SUSPENDED) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!platform::IsDeviceAttached()) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    std::wstring name;
    std::wstring arguments;
    if (applicationName != nullptr) {
        name = applicationName;
        arguments = commandLine != nullptr ? commandLine : L"";
    } else {
        if (commandLine == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        SplitCommandLine(commandLine, &name, &arguments);
    }
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::wstring cePath = ProgramCePath(name);
    std::filesystem::path host;
    if (!platform::MapCePath(cePath.c_str(), &host) || !CheckProgramFile(host)) {
        return FALSE;
    }

    std::string hostPath = host.string();
    std::string argumentText = PLAT_WideToUtf8(arguments);
    char* argv[] = {hostPath.data(), argumentText.data(), nullptr};
    std::vector<std::string> environmentText = ChildEnvironment(cePath);
    std::vector<char*> envp;
    for (std::string& entry : environmentText) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // The child starts with no signal blocked, whatever the calling thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int error = ::posix_spawn(&pid, hostPath.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        SetLastError(SpawnError(error));
        return FALSE;
    }

    auto process = std::make_shared<ProcessObject>(pid);
    if (!StartReaper(process)) {
        ::kill(pid, SIGKILL);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (processInformation != nullptr) {
        processInformation->hProcess = InsertHandle(process);
        processInformation->hThread = InsertHandle(std::make_shared<ChildMainThread>(process));
        processInformation->dwProcessId = static_cast<DWORD>(pid);
        // The main thread's kernel id equals the process id.
        processInformation->dwThreadId = static_cast<DWORD>(pid);
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    auto object = LookupHandleAs<ProcessObject>(process, ObjectType::Process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(Channel().lock);
    *exitCode = object->ExitCodeLocked();
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    auto object = LookupHandleAs<ProcessObject>(process, ObjectType::Process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->Terminate(exitCode) ? TRUE : FALSE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
