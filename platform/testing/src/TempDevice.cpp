/*
 * Builds the folder tree of a device, points the environment and the in-process platform at it,
 * and undoes both on destruction. File helpers go straight to the host file system, so a test can
 * prepare or check contents without the file layer it is testing.
 */
#include "platform_testing/TempDevice.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/device.h"
#include "platform/text.h"

namespace platform_testing {

TempDevice::TempDevice(const std::string& registry) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-device-XXXXXX").string();
    // `mkdtemp` replaces the X's in place, so `pattern` holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary device folder");
    }
    m_root = pattern;
    std::filesystem::create_directories(m_root / "fs");
    std::filesystem::create_directories(m_root / "run");
    std::ofstream(m_root / "registry.reg", std::ios::binary) << registry;
    if (const char* previous = std::getenv("VELTO_DEVICE")) {
        // Copied into a string, because the `setenv` below may invalidate the pointer from
        // `getenv`.
        m_previousDevice = previous;
        m_hadPreviousDevice = true;
    }
    setenv("VELTO_DEVICE", m_root.c_str(), 1);
    std::string error;
    if (!platform::AttachDevice(m_root, &error)) {
        throw std::runtime_error(error);
    }
}

// Only the environment returns to the previous device. Nothing is attached again here.
TempDevice::~TempDevice() {
    platform::DetachDevice();
    if (m_hadPreviousDevice) {
        setenv("VELTO_DEVICE", m_previousDevice.c_str(), 1);
    } else {
        unsetenv("VELTO_DEVICE");
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

std::filesystem::path TempDevice::Host(const std::wstring& cePath) const {
    std::filesystem::path path = m_root / "fs";
    std::wstring component;
    // The added backslash flushes the last component. Empty ones are skipped, so the leading
    // backslash adds nothing.
    for (wchar_t c : cePath + L"\\") {
        if (c == L'\\' || c == L'/') {
            if (!component.empty()) path /= PLAT_WideToUtf8(component);
            component.clear();
        } else {
            component += c;
        }
    }
    return path;
}

void TempDevice::WriteFile(const std::wstring& cePath, const std::string& bytes) const {
    std::filesystem::path path = Host(cePath);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string TempDevice::ReadFile(const std::wstring& cePath) const { return ReadHostFile(Host(cePath)); }

std::string ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace platform_testing
