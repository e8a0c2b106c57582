#include "platform/device.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/text.h"

namespace platform {
namespace {

// Built by appending: GCC 12 warns falsely (-Wrestrict) on chains of string operator+.
std::string Quoted(const std::filesystem::path& path, const char* what) {
    std::string text;
    text.append("'").append(path.string()).append("' ").append(what);
    return text;
}

struct DeviceState {
    std::mutex lock;
    std::filesystem::path root;
    bool attached = false;
    std::wstring programPath;
    bool programPathKnown = false;
};

DeviceState& State() {
    static DeviceState* state = new DeviceState;
    return *state;
}

}  // namespace

bool AttachDevice(const std::filesystem::path& folder, std::string* error) {
    std::filesystem::path root = folder;
    if (root.empty()) {
        const char* env = std::getenv("VELTO_DEVICE");
        if (env == nullptr || *env == '\0') {
            if (error) *error = "VELTO_DEVICE is not set: it must name the folder of a simulated device";
            return false;
        }
        root = env;
    }
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(root, ec);
    if (ec || !std::filesystem::is_directory(absolute, ec)) {
        if (error) *error = "device folder " + Quoted(root, "does not exist");
        return false;
    }
    if (!std::filesystem::is_directory(absolute / "fs", ec) ||
        !std::filesystem::is_regular_file(absolute / "registry.reg", ec)) {
        if (error) *error = Quoted(root, "is not a device folder (it needs fs/ and registry.reg)");
        return false;
    }
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.root = absolute.lexically_normal();
    state.attached = true;
    return true;
}

void DetachDevice() {
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.root.clear();
    state.attached = false;
}

bool IsDeviceAttached() {
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.attached;
}

const std::filesystem::path& DeviceRoot() {
    // Written once at attach time, before other threads exist (tests re-attach between cases).
    return State().root;
}

std::filesystem::path DeviceFsRoot() { return DeviceRoot() / "fs"; }

std::filesystem::path DeviceRunDir() {
    std::filesystem::path run = DeviceRoot() / "run";
    std::error_code ec;
    std::filesystem::create_directories(run, ec);
    return run;
}

const std::wstring& CurrentProgramPath() {
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.programPathKnown) {
        state.programPathKnown = true;
        if (const char* env = std::getenv("VELTO_CE_PROGRAM")) {
            state.programPath = PLAT_Utf8ToWide(env);
        }
    }
    return state.programPath;
}

void SetCurrentProgramPath(const std::wstring& cePath) {
    DeviceState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.programPath = cePath;
    state.programPathKnown = true;
}

}  // namespace platform

DWORD GetModuleFileNameW(HMODULE module, wchar_t* fileName, DWORD size) {
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::wstring& path = platform::CurrentProgramPath();
    if (path.empty()) {
        fileName[0] = L'\0';
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (FAILED(StringCchCopyW(fileName, size, path.c_str()))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(path.size());
}
