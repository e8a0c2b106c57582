// The driver access layer over a simulated board on a fresh device. Every driver call is
// recorded, so tests can see what went over the buses.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BatteryLoader.h"
#include "DriverHandles.h"
#include "RfState.h"
#include "diagnostics/Diag.h"
#include "hardware/DriverAccess.h"
#include "platform/driver.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "sim_board/SimulatedBoard.h"

namespace hardware_testing {

class HardwareTest : public ::testing::Test {
protected:
    void SetUp() override { Rebuild(); }
    void TearDown() override {
        HWD_CloseAllDrivers();
        platform::InstallDriverBackend(nullptr);
    }

    // A new board on the same device (a reboot): the layer's handles are closed first and
    // the modules' state is as at a program's start.
    void Rebuild() {
        HWD_CloseAllDrivers();
        RF_ResetState();
        HWD_ResetBatteryState();
        m_board = std::make_unique<sim_board::SimulatedBoard>(m_config, m_device.Root());
        m_board->SetObserver([this](const sim_board::DriverCallRecord& r) { m_calls.push_back(r); });
        platform::InstallDriverBackend(m_board.get());
    }
    void Change(const std::function<void(sim_board::BoardConfig&)>& change) {
        change(m_config);
        m_board->UpdateConfig(change);
    }
    void OpenBuses() {
        for (unsigned char bus = 1; bus <= 3; ++bus) ASSERT_EQ(I2C_Init(bus), RET_OK);
    }

    // The I2C messages to `address` since the last ClearCalls, in order.
    std::vector<sim_board::I2cMessageRecord> Messages(int bus, BYTE address) const {
        std::vector<sim_board::I2cMessageRecord> out;
        for (const auto& call : m_calls) {
            if (call.bus != bus) continue;
            for (const auto& m : call.messages) {
                if (m.address == address) out.push_back(m);
            }
        }
        return out;
    }
    std::vector<std::string> Requests(const std::string& driver) const {
        std::vector<std::string> out;
        for (const auto& call : m_calls) {
            if (call.driver == driver) out.push_back(call.request);
        }
        return out;
    }
    void ClearCalls() { m_calls.clear(); }

    platform_testing::TempDevice m_device;
    sim_board::BoardConfig m_config;
    std::unique_ptr<sim_board::SimulatedBoard> m_board;
    std::vector<sim_board::DriverCallRecord> m_calls;
};

// A board whose program has its trace log, as the self-test has: tests read the lines the
// operations wrote. Sleeps are instant.
class LoggedHardwareTest : public HardwareTest {
protected:
    void SetUp() override {
        HardwareTest::SetUp();
        platform::SetTimeScale(0);
        m_log = new CLog(kTraceFile, nullptr, 0);
        pGlobalTraceLog = m_log;
    }
    void TearDown() override {
        pGlobalTraceLog = nullptr;
        delete m_log;
        platform::SetTimeScale(1);
        HardwareTest::TearDown();
    }

    // The lines written to the trace log so far, without their line ends.
    std::vector<std::string> TraceLines() const {
        std::vector<std::string> lines;
        std::string text = m_device.ReadFile(kTraceFile);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    void ClearTrace() { m_log->ResetFile(); }

    static constexpr const wchar_t* kTraceFile = L"\\trace.txt";
    CLog* m_log = nullptr;
};

}  // namespace hardware_testing
