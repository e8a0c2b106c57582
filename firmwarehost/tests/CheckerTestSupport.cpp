/*
 * Surrounds each checker test with a fresh simulated device and board, and puts the process-wide
 * state back afterwards. SetUp saves the global switches, fills the device and installs the board
 * as driver backend before it calls HWD_Init; TearDown closes the drivers before it removes that
 * backend. During a test, Board changes what the drivers will read, while Commands and Keys read
 * the logs in the device's run directory.
 */
#include "CheckerTestSupport.h"

#include <sstream>

#include "DiagState.h"
#include "DriverHandles.h"
#include "config/GlobalParams.h"
#include "hardware/BoardServices.h"
#include "hardware/DriverAccess.h"
#include "hardware/Gradient.h"
#include "platform/device.h"
#include "platform/driver.h"
#include "platform/time.h"
#include "statelib/Rtdb.h"

namespace firmware_testing {

void CheckerTest::SetUp() {
    diagnostics_testing::ResetDiagForTest();
    m_savedHandleDisable = g_bACTIVE_ANTENNA_HANDLE_DISABLE;
    m_savedAntennaDisable = g_bANTENNA_DISABLE;
    m_savedCableDisable = g_bCABLE_DISABLE;
    m_savedExtDisable = g_bEXT_DEVICE_DISABLE;
    // The demo battery's characteristic, which the checker loads at its start.
    m_device.WriteFile(L"\\NAND Flash\\4410_62_07.bci",
                       platform_testing::ReadHostFile(std::filesystem::path(VELTO_DEVICE_TEMPLATE_DIR) / "fs" /
                                                      "NAND Flash" / "4410_62_07.bci"));
    platform::SetCurrentProgramPath(L"\\NAND Flash\\FirmwareHost.exe");
    platform::SetTimeScale(0.01);
    m_config.cpuEeprom.writeCycleMs = 0;
    m_config.mainboardEeprom.writeCycleMs = 0;
    // The board is built from m_config, so the write cycle times have to be set above.
    m_board = std::make_unique<sim_board::SimulatedBoard>(m_config, m_device.Root());
    platform::InstallDriverBackend(m_board.get());
    HWD_Init();
    RTDB_ResetForTest();
    HWD_ResetOperationHoursClock();
    ResetAvgGradient(GRADIENT_CHANNEL_BATTERY);
}

void CheckerTest::TearDown() {
    // The drivers are closed while their backend is still installed. The board object outlives
    // this method: m_board goes with the fixture, before m_device, whose directory it was given.
    HWD_CloseAllDrivers();
    platform::InstallDriverBackend(nullptr);
    RTDB_ResetForTest();
    g_bACTIVE_ANTENNA_HANDLE_DISABLE = m_savedHandleDisable;
    g_bANTENNA_DISABLE = m_savedAntennaDisable;
    g_bCABLE_DISABLE = m_savedCableDisable;
    g_bEXT_DEVICE_DISABLE = m_savedExtDisable;
    diagnostics_testing::ResetDiagForTest();
}

void CheckerTest::Board(const std::function<void(sim_board::BoardConfig&)>& change) { m_board->UpdateConfig(change); }

std::vector<std::string> CheckerTest::Commands() const {
    std::istringstream log(platform_testing::ReadHostFile(m_device.Run() / "firmware-commands.log"));
    std::vector<std::string> commands;
    std::string line;
    while (std::getline(log, line)) {
        // The tick ends at the first blank, and later blanks stay: "120
        // RTDBSend_WaitForResponseCmd 5000" gives "RTDBSend_WaitForResponseCmd 5000". Other
        // commands, such as the GUI_ ones, are dropped.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const std::string command = line.substr(blank + 1);
        if (command.rfind("RTDBSend_", 0) == 0) commands.push_back(command);
    }
    return commands;
}

std::string CheckerTest::Keys() const { return platform_testing::ReadHostFile(m_device.Run() / "keys.log"); }

}  // namespace firmware_testing
