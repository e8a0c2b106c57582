// A fresh device with a simulated board whose CPU module EEPROM the tests read and write,
// a small variant table, and the globals the records depend on saved and restored.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DiagState.h"
#include "DriverHandles.h"
#include "config/DeviceInfo.h"
#include "config/GlobalParams.h"
#include "hardware/DriverAccess.h"
#include "platform/device.h"
#include "platform/driver.h"
#include "platform_testing/TempDevice.h"
#include "sim_board/SimulatedBoard.h"

namespace device_testing {

// Gives each test a simulated chip to work on, and a known product record to store in it. SetUp
// saves the firmware version, date and device type, puts fixed values in their place and writes
// this variant table before it builds the board. TearDown closes the drivers and uninstalls the
// board before it puts the globals back. In between, a test writes raw bytes with Put, reads them
// back with Chip, and alters the board with Change or replaces it with Rebuild.
inline const char* const kVariants =
    "[VMX3000]\nname=VMX-3000\nprefix=VMX\n"
    "[QRT5000]\nname=QRT-5000\nprefix=QRT\n"
    "[ABCDEFGHIJKLMNOPQ]\nname=Long Section\nprefix=VMX\n"
    "[unknown]\nname=VMX\nprefix=VMX\n";

class EepromTest : public ::testing::Test {
protected:
    void SetUp() override {
        diagnostics_testing::ResetDiagForTest();
        m_savedVersion = g_wstrFIRMWARE_VERSION;
        m_savedDate = g_sFIRMWARE_DATE;
        m_savedType = g_eDeviceType;
        std::wcscpy(g_wstrFIRMWARE_VERSION, L"V1.2.3");
        g_sFIRMWARE_DATE = sINI_TRIPLE{{2013, 4, 5}};
        // A QRT device would show the product alone; with this type the display text can carry the
        // variant's name too, as in "VMX-3000 (VMX3000)".
        g_eDeviceType = DEVICE_TYPE_VMX;
        platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
        m_device.WriteFile(L"\\NAND Flash\\Variants.ini", kVariants);
        m_config.cpuEeprom.writeCycleMs = 0;
        Rebuild();
    }
    void TearDown() override {
        HWD_CloseAllDrivers();
        platform::InstallDriverBackend(nullptr);
        std::wcscpy(g_wstrFIRMWARE_VERSION, m_savedVersion.c_str());
        g_sFIRMWARE_DATE = m_savedDate;
        g_eDeviceType = m_savedType;
        diagnostics_testing::ResetDiagForTest();
    }

    // A new board on the same device, with bus 2 opened as the programs do.
    void Rebuild() {
        // Drivers are closed while the old board still exists, since the assignment below destroys
        // it. Bus 2 is opened last, on the new board.
        HWD_CloseAllDrivers();
        m_board = std::make_unique<sim_board::SimulatedBoard>(m_config, m_device.Root());
        platform::InstallDriverBackend(m_board.get());
        ASSERT_EQ(I2C_Init(2), RET_OK);
    }
    void Change(const std::function<void(sim_board::BoardConfig&)>& change) {
        change(m_config);
        m_board->UpdateConfig(change);
    }

    // The chip's bytes (erased when it was never written).
    std::vector<BYTE> Chip() const {
        // A missing file leaves every byte at 0xFF, a short one those past its end.
        std::vector<BYTE> bytes(DL_EEPROM_BYTES, 0xFF);
        std::ifstream in(m_board->EepromFilePath(2, 0x52), std::ios::binary);
        if (in) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    void Put(unsigned offset, const std::vector<BYTE>& bytes) {
        ASSERT_EQ(EEPROM_Write(sCpuModulEeprom, offset, bytes.data(), static_cast<unsigned>(bytes.size())), RET_OK);
    }
    static ULONG Word(const std::vector<BYTE>& bytes, std::size_t offset) {
        return static_cast<ULONG>(bytes[offset]) | (static_cast<ULONG>(bytes[offset + 1]) << 8) |
               (static_cast<ULONG>(bytes[offset + 2]) << 16) | (static_cast<ULONG>(bytes[offset + 3]) << 24);
    }

    // Declared before m_board, so the board is destroyed first and the device whose root it uses
    // outlives it.
    platform_testing::TempDevice m_device;
    sim_board::BoardConfig m_config;
    std::unique_ptr<sim_board::SimulatedBoard> m_board;

private:
    std::wstring m_savedVersion;
    sINI_TRIPLE m_savedDate{};
    eDeviceType m_savedType = DEVICE_TYPE_UNKNOWN;
};

// A record as a restore from "DevConfig.ini" would leave it.
inline sPRODUCT_INFO SampleRecord() {
    sPRODUCT_INFO r;
    // Leaves the firmware and display fields empty; DL_WriteProductInfo fills them from the
    // globals and the variant table.
    DL_ClearProductInfo(&r);
    std::wcscpy(r.wszProductName, L"VMX3000");
    std::wcscpy(r.wszProductId, L"ID-77");
    std::wcscpy(r.wszSerialNo, L"SN123456");
    r.ausCalDate[0] = 12;
    r.ausCalDate[1] = 3;
    r.ausCalDate[2] = 2012;
    r.ausCalDueDate[0] = 12;
    r.ausCalDueDate[1] = 3;
    r.ausCalDueDate[2] = 2014;
    return r;
}

}  // namespace device_testing
