/*
 * Builds the fixed list of boot scenarios as plain data; nothing is booted or judged here. A
 * scenario starts from the defaults of MatrixExpectation (six passing tests, one firmware start,
 * the three stores cleaned, switched off) and states just where it departs from them, so a changed
 * default in the header changes what these scenarios expect. Build assembles the list in order,
 * with Fault for boots that differ by one failed test, and MatrixScenarios hands out one shared
 * list.
 */
#include "MatrixScenarios.h"

namespace velto_sim {
namespace {

using L = MatrixLog;

// A boot whose self-test finds one fault and whose firmware still starts and switches off.
MatrixScenario Fault(std::string name, std::string title, std::vector<std::string> board, MatrixFailure failure,
                     std::vector<MatrixText> texts = {}) {
    // The other expectations keep their defaults: the one failure must not stop the firmware, the
    // clean-up or the switch-off. The caller can still adjust the returned scenario, as
    // main-battery-low does.
    MatrixScenario s;
    s.name = std::move(name);
    s.title = std::move(title);
    s.board = std::move(board);
    s.expect.failed = {std::move(failure)};
    s.expect.texts = std::move(texts);
    return s;
}

// push_back stores a copy, so a scenario has to be complete before it is pushed; later changes to
// the local variable would not reach the list.
std::vector<MatrixScenario> Build() {
    std::vector<MatrixScenario> all;

    MatrixScenario healthy;
    healthy.name = "healthy";
    healthy.title = "healthy boot: every test passes, the firmware runs, clean-up, switched off";
    // The failure list stays empty: all six tests must pass. The LED text spans two lines, so
    // LED_SG has to follow LED_SR directly, and the closing line break ends the value.
    healthy.expect.texts = {{L::Console, "PowerOnSelfTest   ready"},
                            {L::Trace, "VeltoShell started"},
                            {L::Commands, "GUI_SwitchOff"},
                            {L::Status, "ShutdownPending = false"},
                            {L::Board, "LED_SR=1\nLED_SG=1\n"},
                            {L::Board, "LC_ENA=1\n"},
                            {L::Power, "power-off"}};
    all.push_back(healthy);

    MatrixScenario qrt;
    qrt.name = "qrt-device";
    qrt.title = "a QRT product on this VMX build: build error of the operating system";
    qrt.product = "QRT-5000";
    qrt.parameters = {"g_bVELTOSHELL_GUI_ON=false"};
    qrt.expect.failed = {{"Operating System:", 419, "Ready"}};
    qrt.expect.texts = {{L::Console, "Build Error: Common_def"}};
    all.push_back(qrt);

    // An error number alone does not identify a fault: 419 is also the operating system's Ready
    // step above, and 407 serves both RF Function and Battery File. Test name and step tell them
    // apart.
    all.push_back(Fault("fpga-download", "the FPGA's configuration download fails (checksum)",
                        {"FPG1.DownloadStatus=2"}, {"Hardware Check:", 419, "FPGA Download"}));
    all.push_back(Fault("ddc", "a DDC register reads wrong", {"DDC1.RegisterOverrides=0013:001F:64CE"},
                        {"Hardware Check:", 418, "DDC Test"}));
    all.push_back(Fault("voltage", "supply V_MEAS3 too low", {"PMI1.ADC_V_MEAS3=1.30"},
                        {"Hardware Check:", 424, "Voltage Test"}));
    // The trace must show the value set on the board without its leading zero: 07 as 0x7, and in
    // the next scenario 0F as 0xF.
    all.push_back(Fault("pll-band-b", "the RF board's PLLs do not lock in band B", {"RfBoard.LockBand2=07"},
                        {"Hardware Check:", 407, "RF Function"}, {{L::Trace, "Error PLL locked BandB 0x7"}}));
    all.push_back(Fault("pll-band-c", "the RF board's PLLs do not lock in band C", {"RfBoard.LockBand3=0F"},
                        {"Hardware Check:", 407, "RF Function"}, {{L::Trace, "Error PLL locked BandC 0xF"}}));
    all.push_back(Fault("buffer-battery", "the buffer battery is empty", {"Power.BufferBatteryVolts=2.0"},
                        {"Hardware Check:", 422, "Buffer Battery"}));

    // Too little charge for the clean-up too: the marked data sets stay.
    MatrixScenario low = Fault("main-battery-low", "the main battery is nearly empty", {"Power.BatteryVolts=6.8"},
                               {"Battery:", 422, "Low Battery"});
    low.expect.stores[0] = low.expect.stores[1] = low.expect.stores[2] = MatrixStore::Kept;
    all.push_back(low);

    // The board settings are empty because the fault comes from the file removed below. The charge
    // is not lowered, yet the marked data sets must stay, as with the nearly empty battery.
    MatrixScenario noFile = Fault("battery-file-missing", "the battery's characteristic file is missing", {},
                                  {"Battery:", 407, "Battery File"});
    noFile.removedFiles = {L"\\NAND Flash\\4410_62_07.bci"};
    noFile.expect.stores[0] = noFile.expect.stores[1] = noFile.expect.stores[2] = MatrixStore::Kept;
    all.push_back(noFile);

    all.push_back(Fault("flash-missing", "the flash partition does not answer", {"DSK1.PartitionPresent=false"},
                        {"Flash Check:", 408, "Flash not found"}));

    // The store that needs reorganising keeps its list; the others delete theirs.
    MatrixScenario reorg;
    reorg.name = "store-reorg";
    reorg.title = "the screenshots' TOC is lost: the data logger test fails, the store keeps its marks";
    reorg.brokenStores = {L"ScreenShots"};
    reorg.expect.failed = {{"Data Logger:", 431, "Reorg Screens"}};
    reorg.expect.stores[1] = MatrixStore::Kept;
    all.push_back(reorg);

    // With the stop the shell reorganises the store itself; the marks went with the lost TOC.
    MatrixScenario reorgStop;
    reorgStop.name = "store-reorg-stop";
    reorgStop.title = "the data sets' TOC is lost with g_bSTOP_AT_SELFTEST_ERROR: rebuilt, the test passes";
    reorgStop.brokenStores = {L"DataLogger"};
    reorgStop.parameters = {"g_bSTOP_AT_SELFTEST_ERROR=true"};
    reorgStop.expect.texts = {{L::Console, "DL Test          ok"}};
    all.push_back(reorgStop);

    MatrixScenario noBattery;
    noBattery.name = "no-main-battery";
    noBattery.title = "a device without main battery, on external power: five tests, no battery supervision";
    noBattery.parameters = {"g_bMAIN_BATTERY_BUILD_IN=false"};
    // Such a device runs on its power line; on "battery" the shell would read no charge and
    // skip the clean-up.
    noBattery.board = {"Power.ExternalPower=true"};
    noBattery.expect.tests = 5;
    noBattery.expect.texts = {{L::Console, "NrOfTests: 5"}};
    all.push_back(noBattery);

    MatrixScenario restarts;
    restarts.name = "firmware-restarts";
    restarts.title = "the firmware's user restarts it twice, then switches off";
    restarts.board = {"Firmware.Then=restart", "Firmware.Restarts=2"};
    // The first start counts too: 1 plus the 2 restarts set on the board gives 3.
    restarts.expect.firmwareStarts = 3;
    restarts.expect.texts = {{L::Commands, "GUI_Restart"}, {L::Commands, "GUI_SwitchOff"}};
    all.push_back(restarts);

    // The checker finds the battery critical, the grace period runs out, the firmware quits;
    // the shell then has too little charge for the clean-up.
    MatrixScenario rundown;
    rundown.name = "battery-runs-down";
    rundown.title = "the battery runs down while the firmware runs: the checker switches off";
    // Replaces the default script, whose user switches off after one second. The end has to come
    // from the checker, which is why GUI_SwitchOff must be absent below.
    rundown.board = {"Firmware.RunSeconds=0"};
    // Lowered only once the firmware runs. As a board setting it would already be there during the
    // self-test, where even 6.8 volts fails as Low Battery in main-battery-low.
    rundown.whileFirmwareRuns = {"Power.BatteryVolts=6.5"};
    rundown.expect.texts = {{L::Status, "Critical = true"},
                            {L::Status, "ShutdownPending = true"},
                            {L::Commands, "RTDBSend_QuitCmd"},
                            {L::Commands, "GUI_SwitchOff", false}};
    rundown.expect.stores[0] = rundown.expect.stores[1] = rundown.expect.stores[2] = MatrixStore::Kept;
    all.push_back(rundown);

    MatrixScenario debug;
    debug.name = "debug-mode";
    debug.title = "run mode Debug: the self-test runs, no firmware, the device stays on";
    debug.registry = {{L"_WINCE_Platform", L"APPMode", L"Debug"}};
    debug.expect.windowTests = -1;
    debug.expect.firmwareStarts = 0;
    debug.expect.switchedOff = false;
    // The shell keeps running here, so it is ended and judged after ten seconds of device time; 0
    // would demand that it ends by itself.
    debug.expect.staysOnSeconds = 10;
    debug.expect.shellLeds = MatrixShellLeds::Start;
    debug.expect.stores[0] = debug.expect.stores[1] = debug.expect.stores[2] = MatrixStore::Kept;
    debug.expect.texts = {{L::Console, "Firmware not started (Debug Mode)"}, {L::Board, "LC_ENA=0\n"}};
    all.push_back(debug);

    MatrixScenario activeSync;
    activeSync.name = "shell-activesync";
    activeSync.title = "run mode Shell with ActiveSync: the desktop starts, no self-test, no logs";
    activeSync.registry = {{L"_WINCE_Platform", L"APPMode", L"Shell"}, {L"_WINCE_Platform", L"USBMode", L"ActiveSync"}};
    // The shell ends by itself with this code while the device stays on, so staysOnSeconds remains
    // 0. Without a self-test there is no record, hence -1 for the tests and no failures.
    activeSync.expect.exitCode = 2;
    activeSync.expect.tests = -1;
    activeSync.expect.firmwareStarts = 0;
    activeSync.expect.switchedOff = false;
    activeSync.expect.shellLeds = MatrixShellLeds::None;
    activeSync.expect.stores[0] = activeSync.expect.stores[1] = activeSync.expect.stores[2] = MatrixStore::Kept;
    activeSync.expect.texts = {{L::Explorer, "explorer.exe started"}, {L::Trace, "VeltoShell started", false}};
    all.push_back(activeSync);

    MatrixScenario klb;
    klb.name = "klb-no-sd-card";
    klb.title = "a KLB analyser without its SD card: the shell waits for it, then goes on";
    klb.product = "KLB-2000";
    klb.parameters = {"g_bVELTOSHELL_GUI_ON=false"};
    klb.registry = {{L"_WINCE_Platform", L"Device", L"KLB-Analyzer"}};
    // The missing card only delays the boot: after the 6000 ms wait the firmware start, clean-up
    // and switch-off are expected as usual.
    klb.board = {"SDHC.CardInserted=false"};
    // The analyser's family is not this VMX build's: the operating system test says so.
    klb.expect.failed = {{"Operating System:", 419, "Ready"}};
    klb.expect.texts = {{L::Debug, "Start Wait for SD_card"}, {L::Debug, "Wait for SD_card 6000 ms NotDetected"}};
    all.push_back(klb);

    return all;
}

}  // namespace

// Built on the first call and kept until the program ends, so references to the scenarios stay
// valid. Initialising a local static is thread-safe in C++, so simultaneous first callers share
// one build.
const std::vector<MatrixScenario>& MatrixScenarios() {
    static const std::vector<MatrixScenario> all = Build();
    return all;
}

}  // namespace velto_sim
