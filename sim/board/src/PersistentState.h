// Hardware state that outlives a program: the EEPROM contents and whether the FPGA holds a
// valid configuration. It lives below <device>/board-state/, is shared by every program of
// the device and survives reboots. Files are touched only when a chip is used, never when
// the board is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/windef.h"

namespace sim_board {

constexpr std::size_t kEepromBytes = 4096;

// One serial EEPROM's contents. A device whose EEPROM was never written reads all bytes
// 0xFF (an erased chip); the file is created at the first write.
class EepromFile {
public:
    explicit EepromFile(std::filesystem::path path) : m_path(std::move(path)) {}

    // Reads `length` bytes from `offset`, which must lie inside the chip.
    void Read(std::size_t offset, BYTE* data, std::size_t length) const;
    // Writes one page through the device's power-cut gate. Returns false when the power
    // is (or goes) off; a torn write keeps only the first bytes.
    bool WritePage(std::size_t offset, const BYTE* data, std::size_t length);

    const std::filesystem::path& Path() const { return m_path; }

private:
    bool EnsureFile();
    std::filesystem::path m_path;
};

// The "FPGA configured" flag: a file whose presence means a valid configuration.
class FpgaStateFile {
public:
    explicit FpgaStateFile(std::filesystem::path path) : m_path(std::move(path)) {}
    bool Configured() const;
    void SetConfigured(bool configured);

private:
    std::filesystem::path m_path;
};

// <device>/board-state
std::filesystem::path BoardStateDir(const std::filesystem::path& deviceRoot);

}  // namespace sim_board
