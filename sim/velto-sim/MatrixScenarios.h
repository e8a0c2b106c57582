// The boot scenarios of velto-sim matrix: how each one changes a copy of the device, and
// what the device must show afterwards.
#pragma once

#include <string>
#include <vector>

namespace velto_sim {

// Where an expected text is looked for: what this boot added to the file.
enum class MatrixLog {
    Console,   // the shell's console output
    Trace,     // "\NAND Flash\LogFiles\Trace.log"
    Service,   // "\NAND Flash\LogFiles\Service.log"
    Debug,     // run/debug.log (debugger output)
    Commands,  // run/firmware-commands.log
    Power,     // run/power.log
    Explorer,  // run/explorer.log
    Status,    // run/firmware-status.ini as the firmware left it (the whole file)
    Board,     // run/board-status.ini: the board's outputs at the end (LEDs, LC_ENA)
};

struct MatrixText {
    MatrixLog log;
    std::string text;
    bool present = true;  // false: the boot must not have written it
};

// One failed entry of the registry's self-test record.
struct MatrixFailure {
    std::string name;  // "Hardware Check:"
    long error = 0;
    std::string step;  // "FPGA Download"
};

// What happens to the data sets marked for deletion in one store.
enum class MatrixStore { Cleaned, Kept, Any };

// How far the shell gets with the status LEDs: not at all (run mode Shell ends before), its
// start only (it is still on when the matrix ends it), or also its final both-on.
enum class MatrixShellLeds { None, Start, StartAndEnd };

struct MatrixExpectation {
    int exitCode = 0;
    int tests = 6;  // NrOfTests of the record; -1: this boot writes no record
    // The same behind the window, where it differs: in run mode Debug the sequence thread
    // starts nothing and so stores no record (the console stores it before its message).
    int windowTests = kSameAsConsole;
    static constexpr int kSameAsConsole = -2;
    std::vector<MatrixFailure> failed;
    int firmwareStarts = 1;
    bool switchedOff = true;
    // The shell may stay running (with its window in run mode Debug): once it has stayed on
    // this many seconds of device time and its picture stands still (at most this many real
    // seconds), it is ended and judged as it stands. 0: it must end by itself.
    double staysOnSeconds = 0;
    // datalogger, screenshots, demodwave
    MatrixStore stores[3] = {MatrixStore::Cleaned, MatrixStore::Cleaned, MatrixStore::Cleaned};
    std::vector<MatrixText> texts;
    // With the firmware's starts and the failed tests this gives the LED sequence (MatrixLeds.h).
    MatrixShellLeds shellLeds = MatrixShellLeds::StartAndEnd;
};

struct MatrixScenario {
    std::string name;
    std::string title;  // what it shows, for the listing and the sheet
    // board.ini settings "Section.Key=Value" (after the firmware's script: switched off by its
    // user one second after it runs, unless these say otherwise)
    std::vector<std::string> board;
    // lines appended to the parameter file of the product the device runs as
    std::vector<std::string> parameters;
    // registry texts below HKEY_LOCAL_MACHINE: key, name, value
    std::vector<std::vector<std::wstring>> registry;
    std::string product;                    // "ProductName" of DevConfig.ini (restored anew)
    std::vector<std::wstring> removedFiles;  // CE paths
    std::vector<std::wstring> brokenStores;  // store folders below the internal root whose TOC is lost
    std::vector<std::string> whileFirmwareRuns;  // board.ini settings once the firmware runs
    MatrixExpectation expect;
};

const std::vector<MatrixScenario>& MatrixScenarios();

}  // namespace velto_sim
