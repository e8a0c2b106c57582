// A simulated board on a fresh device, driven at the driver level as the platform would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "driverapi/BoardDrivers.h"
#include "platform_testing/TempDevice.h"
#include "sim_board/SimulatedBoard.h"

namespace sim_board_testing {

// One entry in results per message, write before read; read keeps its filler bytes where the
// driver stored nothing.
struct I2cResult {
    BOOL ok = FALSE;
    DWORD error = 0;
    std::vector<LONG> results;
    std::vector<BYTE> read;  // the bytes of the last read message
};

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { Rebuild(); }

    // A new board on the same device, as after a reboot: volatile chip state is gone,
    // persistent state (EEPROM, FPGA configuration) stays.
    void Rebuild() {
        // Open instances belong to the old board, so they go before it is replaced; Driver then
        // opens each name anew.
        m_drivers.clear();
        m_board = std::make_unique<sim_board::SimulatedBoard>(m_config, m_device.Root());
    }

    sim_board::SimulatedBoard& Board() { return *m_board; }
    void Change(const std::function<void(sim_board::BoardConfig&)>& change) {
        // m_config is what the next Rebuild starts from, while the running board is told
        // separately. Both get the same change, so they stay in step.
        change(m_config);
        m_board->UpdateConfig(change);
    }

    platform::StreamDriverInstance* Driver(const std::wstring& name) {
        // Opened at first use and kept until Rebuild, so successive calls go through the same
        // instance.
        auto it = m_drivers.find(name);
        if (it != m_drivers.end()) return it->second.get();
        DWORD error = 0;
        auto instance = m_board->OpenDriver(name, 0xC0000000u, 0, 0, &error);
        EXPECT_TRUE(instance) << "open " << std::string(name.begin(), name.end()) << " failed with " << error;
        platform::StreamDriverInstance* raw = instance.get();
        m_drivers[name] = std::move(instance);
        return raw;
    }

    BOOL Io(const std::wstring& driver, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
            DWORD* error = nullptr) {
        DWORD returned = 0;
        DWORD e = 0;
        BOOL ok = Driver(driver)->IoControl(code, in, inSize, out, outSize, &returned, &e);
        // Stored on success as well as on failure.
        if (error) *error = e;
        return ok;
    }

    // One transfer: a write of `write` (if not empty) and then a read of `readLength` bytes
    // (if not 0), to `address` on `bus`.
    I2cResult I2c(int bus, BYTE address, std::vector<BYTE> write, std::size_t readLength = 0) {
        I2cResult r;
        // 0xEE and the 123 below mark bytes and results that the driver never wrote.
        std::vector<BYTE> readBuffer(readLength, 0xEE);
        sI2C_MESSAGE messages[2]{};
        LONG results[2] = {123, 123};
        DWORD count = 0;
        if (!write.empty()) {
            // The records hold pointers into write, readBuffer and results, which must stay in
            // place until Io returns.
            messages[count] = {address, I2C_DIRECTION_WRITE, 0, write.data(), static_cast<WORD>(write.size()), 0,
                               &results[count]};
            ++count;
        }
        if (readLength > 0) {
            messages[count] = {address, I2C_DIRECTION_READ, 0, readBuffer.data(), static_cast<WORD>(readLength), 0,
                               &results[count]};
            ++count;
        }
        // With nothing to write and nothing to read, count is 0 and an empty transfer is sent.
        sI2C_TRANSFER transfer{messages, count};
        std::wstring name = L"I2C" + std::to_wstring(bus) + L":";
        r.ok = Io(name, IOCTL_I2C_TRANSFER, &transfer, sizeof transfer, nullptr, 0, &r.error);
        r.results.assign(results, results + count);
        r.read = readBuffer;
        return r;
    }

    DWORD FpgaRead(WORD reg) {
        sFPGA_REG_IN in{};
        in.usRegister = reg;
        sFPGA_OUT out{};
        // A refused call is noted as a failure but does not stop the test, which goes on with the
        // value in out.
        EXPECT_TRUE(Io(L"FPG1:", IOCTL_FPGA_REG_READ, &in, sizeof in, &out, sizeof out));
        return out.ulValue;
    }
    void FpgaWrite(WORD reg, DWORD value) {
        sFPGA_REG_IN in{};
        in.usRegister = reg;
        in.ulValue = value;
        sFPGA_OUT out{};
        EXPECT_TRUE(Io(L"FPG1:", IOCTL_FPGA_REG_WRITE, &in, sizeof in, &out, sizeof out));
    }

    void SetPin(DWORD port, DWORD pin, DWORD level) {
        sGPIO_PIN_IN in{};
        // Callers count ports from 1 and the record from 0: port 3 becomes index 2.
        in.ulPortIndex = port - 1;
        in.ulPin = pin;
        in.ulLevel = level;
        sGPIO_OUT out{};
        EXPECT_TRUE(Io(L"GIO1:", IOCTL_GPIO_SET_PIN, &in, sizeof in, &out, sizeof out));
    }
    DWORD GetPin(DWORD port, DWORD pin) {
        sGPIO_PIN_IN in{};
        in.ulPortIndex = port - 1;
        in.ulPin = pin;
        sGPIO_OUT out{};
        EXPECT_TRUE(Io(L"GIO1:", IOCTL_GPIO_GET_PIN, &in, sizeof in, &out, sizeof out));
        return out.ulLevel;
    }

    bool SpiWord(DWORD word) {
        // A non-zero start value, so that the check for 0 proves the driver stored a received
        // word.
        DWORD rx = 0xDEAD;
        sSPI_TRANSFER transfer{0, &word, &rx, 1, 0};
        // This control code takes the address of the record as its input, not the record itself.
        sSPI_TRANSFER* pointer = &transfer;
        return Io(L"SPI1:", IOCTL_SPI_WRITE, &pointer, sizeof pointer, nullptr, 0) && rx == 0;
    }

    platform_testing::TempDevice m_device;
    sim_board::BoardConfig m_config;

private:
    // Declared before m_drivers, since members are destroyed in reverse order: the open drivers go
    // first, then the board, then m_device.
    std::unique_ptr<sim_board::SimulatedBoard> m_board;
    std::map<std::wstring, std::unique_ptr<platform::StreamDriverInstance>> m_drivers;
};

}  // namespace sim_board_testing
