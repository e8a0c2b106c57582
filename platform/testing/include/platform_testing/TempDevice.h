// A fresh, empty simulated device in a temporary folder for one test, attached to the test
// process while it lives and removed afterwards. Child processes started by the test find
// it through VELTO_DEVICE, which the fixture sets.
#pragma once

#include <filesystem>
#include <string>

namespace platform_testing {

class TempDevice {
public:
    // `registry` is the text of registry.reg; by default an empty registry file.
    explicit TempDevice(const std::string& registry = "Windows Registry Editor Version 5.00\n");
    ~TempDevice();
    TempDevice(const TempDevice&) = delete;
    TempDevice& operator=(const TempDevice&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    std::filesystem::path Fs() const { return m_root / "fs"; }
    std::filesystem::path Run() const { return m_root / "run"; }

    // Host path of a CE path, spelled as given ("\NAND Flash\a.ini" -> fs/NAND Flash/a.ini).
    std::filesystem::path Host(const std::wstring& cePath) const;
    // Writes a file (creating its folders) / reads one back, byte-exact.
    void WriteFile(const std::wstring& cePath, const std::string& bytes) const;
    std::string ReadFile(const std::wstring& cePath) const;

private:
    std::filesystem::path m_root;
    std::string m_previousDevice;
    bool m_hadPreviousDevice = false;
};

// The text of a host file (empty when missing).
std::string ReadHostFile(const std::filesystem::path& path);

}  // namespace platform_testing
