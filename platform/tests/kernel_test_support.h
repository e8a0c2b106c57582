// Helpers of the kernel tests: the test child program on a device, bounded waits for files.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform_testing/TempDevice.h"

namespace kernel_test {

// Host path of the test child program (built beside the tests).
inline std::filesystem::path ChildBinary() { return VELTO_KERNEL_CHILD; }

// Makes the CE path a program file of the device: a symbolic link to the test child.
inline void InstallChild(const platform_testing::TempDevice& device, const std::wstring& cePath) {
    std::filesystem::path host = device.Host(cePath);
    std::filesystem::create_directories(host.parent_path());
    std::filesystem::create_symlink(ChildBinary(), host);
}

// The text of a file under run/ once it exists, or nothing after `timeout`.
inline std::optional<std::string> WaitForRunFile(const platform_testing::TempDevice& device, const std::string& name,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::filesystem::path path = device.Run() / name;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code error;
        if (std::filesystem::exists(path, error)) {
            return platform_testing::ReadHostFile(path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

}  // namespace kernel_test
