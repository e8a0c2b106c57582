// A small device program for the process tests and benchmarks. Its command line (words
// separated by blanks, leading blanks ignored) says what to do:
//   exit N                       end with exit code N
//   echo FILE ...                write the whole command line and GetModuleFileNameW to run/FILE
//   hold MUTEX MARKER MS         take the named mutex, write run/MARKER, keep the mutex for
//                                MS ms and end without releasing it
//   signal EVENT                 set the named event
//   waitevent EVENT MS MARKER    wait up to MS ms for the named event, write the wait result
//                                to run/MARKER, end with 0 when it was signalled, else 1
//   terminate                    end through the host signal SIGTERM
//   threads                      start a thread that never ends and return 5 meanwhile
//   spin MUTEX STOPEVENT MARKER  take and release the mutex until the event is set
//   pong PING PONG MARKER        answer every set of the event PING by setting PONG, until
//                                PING stays quiet for 10 s
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/program.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

std::vector<std::wstring> Words(const wchar_t* line) {
    std::wistringstream in(line);
    std::vector<std::wstring> words;
    std::wstring word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Written under a temporary name and renamed, so the test never reads half a file.
void WriteRunFile(const std::wstring& name, const std::string& text) {
    std::filesystem::path path = platform::DeviceRoot() / "run" / PLAT_WideToUtf8(name);
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, path);
}

DWORD RunForever(void*) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

int ChildMain(HINSTANCE instance, HINSTANCE, wchar_t* commandLine, int) {
    std::vector<std::wstring> words = Words(commandLine);
    if (words.empty()) {
        return 100;
    }
    const std::wstring& mode = words[0];
    auto number = [&](std::size_t i) { return i < words.size() ? std::stoul(words[i]) : 0ul; };

    if (mode == L"exit") {
        return static_cast<int>(number(1));
    }
    if (mode == L"echo" && words.size() >= 2) {
        wchar_t module[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, module, MAX_PATH);
        WriteRunFile(words[1], PLAT_WideToUtf8(commandLine) + "\n" + PLAT_WideToUtf8(module) + "\n" +
                                   (instance == PLAT_GetProgramInstance() && instance != nullptr ? "instance" : "none"));
        return 0;
    }
    if (mode == L"hold" && words.size() >= 4) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, words[1].c_str());
        DWORD result = WaitForSingleObject(mutex, 10000);
        WriteRunFile(words[2], std::to_string(result));
        std::this_thread::sleep_for(std::chrono::milliseconds(number(3)));
        return 0;
    }
    if (mode == L"signal" && words.size() >= 2) {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, words[1].c_str());
        return SetEvent(event) ? 0 : 2;
    }
    if (mode == L"waitevent" && words.size() >= 4) {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, words[1].c_str());
        DWORD result = WaitForSingleObject(event, static_cast<DWORD>(number(2)));
        WriteRunFile(words[3], std::to_string(result));
        return result == WAIT_OBJECT_0 ? 0 : 1;
    }
    if (mode == L"terminate") {
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        return 3;
    }
    if (mode == L"threads") {
        CreateThread(nullptr, 0, RunForever, nullptr, 0, nullptr);
        return 5;
    }
    if (mode == L"spin" && words.size() >= 4) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, words[1].c_str());
        HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, words[2].c_str());
        WriteRunFile(words[3], "spinning");
        while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
            if (WaitForSingleObject(mutex, 10000) == WAIT_OBJECT_0) {
                ReleaseMutex(mutex);
            }
        }
        return 0;
    }
    if (mode == L"pong" && words.size() >= 4) {
        HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, words[1].c_str());
        HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, words[2].c_str());
        WriteRunFile(words[3], "ready");
        while (WaitForSingleObject(ping, 10000) == WAIT_OBJECT_0) {
            SetEvent(pong);
        }
        return 0;
    }
    return 101;
}

}  // namespace

int main(int argc, char** argv) { return PLAT_RunProgram(argc, argv, ChildMain); }
