// A simulated device and board for the system checker's jobs, run in the test process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform_testing/TempDevice.h"
#include "sim_board/BoardConfig.h"
#include "sim_board/SimulatedBoard.h"

namespace firmware_testing {

class CheckerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The board as a changed board.ini would leave it.
    void Board(const std::function<void(sim_board::BoardConfig&)>& change);
    // The statelib commands recorded since the test began, in order ("RTDBSend_..." lines
    // without their tick).
    std::vector<std::string> Commands() const;
    std::string Keys() const;

    platform_testing::TempDevice m_device;
    sim_board::BoardConfig m_config;
    std::unique_ptr<sim_board::SimulatedBoard> m_board;

private:
    bool m_savedHandleDisable = true;
    bool m_savedAntennaDisable = false;
    bool m_savedCableDisable = false;
    bool m_savedExtDisable = true;
};

}  // namespace firmware_testing
