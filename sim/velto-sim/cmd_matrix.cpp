// velto-sim matrix DIR: boots copies of a device under every condition a technician meets
// and checks each against what the device must then show.
//
// One scenario runs in one velto-sim process (`--only NAME --work WORK`): it copies the
// device, changes the copy, boots it and judges what stayed on it. The matrix itself starts
// those processes, --jobs at a time, and gathers their results from the work folder, so the
// commands of --list do exactly what the local run does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Command.h"
#include "DeviceFolder.h"
#include "MatrixRun.h"
#include "MatrixSheet.h"
#include "platform/imaging.h"

extern char** environ;

namespace velto_sim {
namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: velto-sim matrix DIR [--jobs N] [--only NAME...] [--work WORK] [--sheet FILE.png]\n"
    "                            [--results-sheet] [--time-scale X] [--timeout SECONDS]\n"
    "       velto-sim matrix DIR --list [--only NAME...] [--work WORK] [--time-scale X]\n"
    "       velto-sim matrix DIR --collect [--only NAME...] [--work WORK] [--sheet FILE.png]\n"
    "                                      [--results-sheet]\n"
    "       velto-sim matrix --scenarios\n"
    "\n"
    "Boots a copy of the device in DIR once per scenario (a healthy boot, each self-test\n"
    "failure, no main battery, firmware restarts, the battery running down, Debug mode, Shell\n"
    "mode with ActiveSync, a KLB analyser without SD card), N at a time, and checks each\n"
    "against what the device must show: console, the registry's self-test record, the trace,\n"
    "service and debug logs, the firmware's command log, run/power.log, the stores and the\n"
    "status LEDs change by change (run/leds.log). Prints one row per scenario (self-test\n"
    "entries, firmware started, restarts, clean-up of the marked data sets, switched off,\n"
    "PASS or FAIL with the first difference) and writes a contact sheet of the final screen\n"
    "of each (the console's verdict where no program drew one). The firmware's user\n"
    "switches off one second after it runs (board.ini [Firmware]).\n"
    "\n"
    "  --jobs N          scenarios running at once (default 4)\n"
    "  --only NAME...    these scenarios only (velto-sim matrix --scenarios lists them)\n"
    "  --work WORK       where the device copies and results go (default DIR.matrix beside\n"
    "                    DIR); WORK/NAME/ holds the copy (device/), console.txt, result.ini,\n"
    "                    screen.png (the final screen) and results.png (the boot screen's\n"
    "                    self-test results as the shell showed them before the firmware\n"
    "                    took the display; none in run mode Shell or with the window off),\n"
    "                    and is replaced by the next run of NAME\n"
    "  --sheet FILE      the contact sheet (default WORK/contact-sheet.png)\n"
    "  --results-sheet   the sheet shows each scenario's self-test results (results.png)\n"
    "                    instead of its final screen, where the shell showed them\n"
    "  --time-scale X    VELTO_TIME_SCALE of the booted programs (default 0.05)\n"
    "  --timeout S       a boot still running after S seconds is killed and fails (default 120)\n"
    "  --list            print one self-contained command per scenario, for GNU parallel or a\n"
    "                    batch system; each prints its row and exits 1 when it differs\n"
    "  --collect         run nothing: print the table and the sheet of the results in WORK\n"
    "\n"
    "With exactly one --only NAME and --work, that scenario runs in this process and its row\n"
    "is the only output (what --list prints).\n"
    "\n"
    "Exit status: 0 when every scenario is as expected, 1 when any differs or cannot run, 2 on\n"
    "a usage error.\n";

constexpr int kDefaultJobs = 4;
// The error text for --jobs in Run spells this limit out, so change both together.
constexpr int kMaxJobs = 64;

// The inherited part (dir, work, timeScale, timeout) is what running a scenario and finding its
// folder need; the fields added here steer this command alone.
struct Options : MatrixRunSettings {
    fs::path sheet;
    // Names checked against the scenario table, without duplicates; empty means the whole table.
    std::vector<std::string> only;
    int jobs = kDefaultJobs;
    bool list = false;
    bool collect = false;
    bool resultsSheet = false;  // tiles of results.png where there is one
    bool scenarios = false;
    bool timeScaleGiven = false;
    // Together with a single --only name this selects RunOne instead of RunMatrix.
    bool workGiven = false;
};

int Run(const std::vector<std::string>& args);
const Command kMatrix = {"matrix", "boot copies of a device under every scenario and check each", kUsage, &Run};

// Used for both the heading and the rows, so the columns stay aligned. It takes seven strings; the
// verdict comes last because its length varies.
const char* const kHeader = "%-21s %-40s %-12s %-8s %-8s %-4s %s\n";

std::string Row(const MatrixResult& r) {
    char line[512];
    std::string verdict = r.passed ? "PASS" : "FAIL";
    // One row has space for the first difference; the whole list goes into result.ini with the
    // rest of the result.
    if (!r.passed && !r.differences.empty()) verdict += ": " + r.differences.front();
    std::snprintf(line, sizeof line, kHeader, r.name.c_str(), r.selfTest.c_str(), r.firmware.c_str(),
                  r.restarts.c_str(), r.cleanup.c_str(), r.off.c_str(), verdict.c_str());
    return line;
}

// The pointer refers into what MatrixScenarios() returns, and Run keeps such pointers too, so that
// table has to outlive the call.
const MatrixScenario* FindScenario(const std::string& name) {
    for (const MatrixScenario& s : MatrixScenarios()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

int RunOne(const MatrixScenario& s, const Options& o) {
    MatrixResult r = RunMatrixScenario(s, o);
    std::error_code ec;
    // Makes sure result.ini has a folder to go to, whatever the scenario run left behind.
    fs::create_directories(MatrixCaseDir(o, s.name), ec);
    WriteMatrixResult(MatrixCaseDir(o, s.name) / "result.ini", r);
    std::fputs(Row(r).c_str(), stdout);
    // The exit status serves callers of the listed commands; RunMatrix does not look at it.
    return r.passed ? kExitOk : kExitFailure;
}

// ---- The matrix ------------------------------------------------------------------------------

// A shell word for the listed commands.
std::string Quote(const std::string& text) {
    // Inside single quotes the shell expands nothing. A quote in the text closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::vector<std::string> ScenarioCommand(const Options& o, const std::string& name) {
    char scale[32];
    // %g keeps six significant digits and may use an exponent: 0.05 stays "0.05" and 1000000
    // becomes "1e+06", which ParseNumber in the child reads back.
    std::snprintf(scale, sizeof scale, "%g", o.timeScale);
    char timeout[32];
    std::snprintf(timeout, sizeof timeout, "%g", o.timeout);
    // DIR has to stand before --only, since plain words after --only are taken as scenario names;
    // --work then ends that list. Keep --work and the single name, or the child would start a
    // matrix of its own.
    return {(ToolDir() / "velto-sim").string(),
            "matrix",
            o.dir.string(),
            "--only",
            name,
            "--work",
            o.work.string(),
            "--time-scale",
            scale,
            "--timeout",
            timeout};
}

// Starts one scenario's process, its output into WORK/NAME.out; 0 when it cannot start.
pid_t Spawn(const Options& o, const std::string& name) {
    std::vector<std::string> args = ScenarioCommand(o, name);
    std::vector<char*> argv;
    // argv borrows the strings' own buffers, so args must stay alive and unchanged until
    // posix_spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (o.work / (name + ".out")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: stdout is opened on the file first, then stderr is duplicated from it.
    // Both share one file offset, so neither overwrites the other's output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawn does not search PATH, which is why argv[0] carries the tool folder. It reports
    // failure through its return value, and environ hands this process's environment on to the
    // child.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // No child can have process id 0, which leaves 0 free to mean failure.
    return spawned == 0 ? pid : 0;
}

// Splits the console text into lines without leading spaces or blank lines, to stand in for a
// scenario that has no screen picture.
std::vector<std::string> ConsoleVerdict(const fs::path& console) {
    std::vector<std::string> lines;
    std::string line;
    // The added newline flushes a last line that has no end of its own. A CR LF pair yields one
    // extra empty line, which is dropped below.
    for (char c : ReadWholeFile(console) + "\n") {
        if (c == '\n' || c == '\r') {
            while (!line.empty() && line.front() == ' ') line.erase(line.begin());
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // The end of the console tells how the boot ended.
    if (lines.size() > 7) lines.erase(lines.begin(), lines.end() - 7);
    if (lines.empty()) lines.push_back("(no console output)");
    return lines;
}

// A negative wallSeconds means nothing was run, so the summary leaves out the time and the number
// of jobs.
int Collect(const Options& o, const std::vector<const MatrixScenario*>& chosen, double wallSeconds) {
    std::printf(kHeader, "scenario", "self-test", "firmware", "restarts", "clean-up", "off", "result");
    std::vector<MatrixTile> tiles;
    int passed = 0;
    for (const MatrixScenario* s : chosen) {
        MatrixResult r;
        if (!ReadMatrixResult(MatrixCaseDir(o, s->name) / "result.ini", &r)) {
            // Starts again from a blank result, so nothing from a half-read file can show in the
            // row.
            r = MatrixResult{};
            // The .out file holds the child's stdout and stderr, the place to look when it ended
            // before writing a result.
            r.differences = {"no result (see " + (o.work / (s->name + ".out")).string() + ")"};
        }
        // Set after both branches, so a scenario without a result still has its name in the table.
        r.name = s->name;
        passed += r.passed ? 1 : 0;
        std::fputs(Row(r).c_str(), stdout);
        MatrixTile tile;
        tile.name = s->name;
        tile.passed = r.passed;
        tile.screen = MatrixCaseDir(o, s->name) / "screen.png";
        std::error_code ec;
        // Without a results.png the tile keeps the final screen chosen above; the error code
        // overload keeps a missing file from throwing.
        if (o.resultsSheet && fs::is_regular_file(MatrixCaseDir(o, s->name) / "results.png", ec)) {
            tile.screen = MatrixCaseDir(o, s->name) / "results.png";
        }
        tile.lines = ConsoleVerdict(MatrixCaseDir(o, s->name) / "console.txt");
        tiles.push_back(tile);
    }
    std::printf("\n%d of %zu scenarios as expected", passed, chosen.size());
    if (wallSeconds >= 0) std::printf(" (%.1f s, %d jobs)", wallSeconds, o.jobs);
    std::printf("; results in %s\n", o.work.string().c_str());
    std::string error;
    // A sheet that cannot be written is reported on stderr but does not change the exit status,
    // which depends on the scenarios alone.
    if (WriteMatrixSheet(o.sheet, tiles, &error)) {
        std::printf("contact sheet: %s\n", o.sheet.string().c_str());
    } else {
        std::fprintf(stderr, "velto-sim matrix: contact sheet: %s\n", error.c_str());
    }
    std::fflush(stdout);
    return passed == static_cast<int>(chosen.size()) ? kExitOk : kExitFailure;
}

int RunMatrix(const Options& o, const std::vector<const MatrixScenario*>& chosen) {
    const auto begin = std::chrono::steady_clock::now();
    std::map<pid_t, std::string> running;
    std::size_t next = 0;
    // Tops up the running set, then waits for one child to end. With 10 scenarios and 4 jobs it
    // starts four, and the fifth starts as soon as one of those has ended.
    while (next < chosen.size() || !running.empty()) {
        while (next < chosen.size() && static_cast<int>(running.size()) < o.jobs) {
            const std::string& name = chosen[next++]->name;
            std::error_code ec;
            fs::remove(MatrixCaseDir(o, name) / "result.ini", ec);
            const pid_t pid = Spawn(o, name);
            if (pid == 0) {
                std::fprintf(stderr, "velto-sim matrix: cannot start the scenario %s\n", name.c_str());
                // next has already moved on, so the scenario is not tried again; with its
                // result.ini gone, Collect reports it as having no result.
                continue;
            }
            running[pid] = name;
        }
        // Reached when none of the last starts worked; there is no child to wait for, and the
        // outer condition then ends the loop.
        if (running.empty()) continue;
        int status = 0;
        // Waiting for any child lets the quickest one free its slot, whatever order they were
        // started in.
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended > 0) {
            running.erase(ended);
        } else if (errno != EINTR) {
            // A signal merely interrupts the wait and it is repeated. Other errors, such as no
            // children left, would come back each time and keep the loop spinning.
            break;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return Collect(o, chosen, wall);
}

// ---- Arguments -------------------------------------------------------------------------------

bool ParseNumber(const std::string& text, double low, double high, double* value) {
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // The whole text has to be a number within the inclusive range: "4x" stops at the x, and NaN
    // fails both comparisons. The empty text needs its own test because strtod leaves end at its
    // terminator. *value is overwritten even on failure.
    return !text.empty() && *end == '\0' && *value >= low && *value <= high;
}

int Run(const std::vector<std::string>& args) {
    Options o;
    std::string dirArg, workArg, sheetArg;
    // inOnly holds while plain words are scenario names; onlyGiven stays set, so an --only without
    // names can be told from no --only at all.
    bool inOnly = false;
    bool onlyGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Taking the value advances i, so the loop does not see it as an argument of its own. A
        // value that begins with a dash is accepted as it is.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        std::string v;
        double number = 0;
        if (a == "--only") {
            inOnly = onlyGiven = true;
            continue;
        }
        // An option ends the list of names: in "--only NAME --jobs 2 DIR" the last word is the
        // device folder again.
        if (!a.empty() && a[0] == '-') inOnly = false;
        if (a == "--jobs") {
            // The range test comes first, so the cast to int cannot overflow; 2.5 is within range
            // but differs from its cast, 2, and is refused.
            if (!value(&v) || !ParseNumber(v, 1, kMaxJobs, &number) || number != static_cast<int>(number)) {
                return UsageError(kMatrix, "--jobs needs a whole number from 1 to 64");
            }
            o.jobs = static_cast<int>(number);
        } else if (a == "--time-scale") {
            if (!value(&v) || !ParseNumber(v, 0, 10, &o.timeScale)) {
                return UsageError(kMatrix, "--time-scale needs a number from 0 to 10");
            }
            o.timeScaleGiven = true;
        } else if (a == "--timeout") {
            if (!value(&v) || !ParseNumber(v, 0.1, 1e6, &o.timeout)) {
                return UsageError(kMatrix, "--timeout needs a positive number of seconds");
            }
        } else if (a == "--work") {
            if (!value(&workArg) || workArg.empty()) return UsageError(kMatrix, "--work needs a folder");
        } else if (a == "--sheet") {
            if (!value(&sheetArg) || sheetArg.empty()) return UsageError(kMatrix, "--sheet needs a file name");
        } else if (a == "--results-sheet") {
            o.resultsSheet = true;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--collect") {
            o.collect = true;
        } else if (a == "--scenarios") {
            o.scenarios = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError(kMatrix, "unknown option '" + a + "'");
        } else if (inOnly) {
            if (FindScenario(a) == nullptr) return UsageError(kMatrix, "no scenario '" + a + "' (see --scenarios)");
            if (std::find(o.only.begin(), o.only.end(), a) == o.only.end()) o.only.push_back(a);
        } else if (dirArg.empty()) {
            dirArg = a;
        } else {
            return UsageError(kMatrix, "too many arguments: '" + a + "'");
        }
    }
    // Comes before the checks on DIR, because listing the scenarios needs no device.
    if (o.scenarios) {
        for (const MatrixScenario& s : MatrixScenarios()) std::printf("%-21s %s\n", s.name.c_str(), s.title.c_str());
        return kExitOk;
    }
    if (onlyGiven && o.only.empty()) return UsageError(kMatrix, "--only needs at least one scenario");
    if (dirArg.empty()) return UsageError(kMatrix, "DIR is missing");
    if (o.list && o.collect) return UsageError(kMatrix, "--list and --collect exclude each other");
    std::error_code ec;
    o.dir = fs::absolute(dirArg, ec).lexically_normal();
    // A trailing slash survives normalising, and "/tmp/dev/" would then give the work folder
    // "/tmp/dev/.matrix" inside the device. The parent path of such a name is "/tmp/dev", which
    // gives "/tmp/dev.matrix" beside it.
    if (o.dir.has_filename() == false) o.dir = o.dir.parent_path();
    o.workGiven = !workArg.empty();
    o.work = o.workGiven ? fs::absolute(workArg, ec).lexically_normal() : fs::path(o.dir.string() + ".matrix");
    o.sheet = sheetArg.empty() ? o.work / "contact-sheet.png" : fs::absolute(sheetArg, ec);
    platform::PictureFileFormat format;
    // The format itself is not used here; asking now reports a bad file name before any device is
    // booted rather than after the last one.
    if (!platform::PictureFileFormatOf(o.sheet, &format)) {
        return UsageError(kMatrix, o.sheet.string() + " does not end in .png, .jpg, .jpeg or .bmp");
    }
    if (!fs::is_regular_file(o.dir / "registry.reg", ec) || !fs::is_regular_file(o.dir / "board.ini", ec)) {
        return Fail("matrix", Join({"'", o.dir.string(), "' is not a device (create devices with velto-sim new)"}));
    }
    if (!fs::exists(o.dir / "fs" / "NAND Flash" / "VeltoShell.exe", ec)) {
        return Fail("matrix", "the device has no \\NAND Flash\\VeltoShell.exe (create devices with velto-sim new)");
    }

    std::vector<const MatrixScenario*> chosen;
    for (const MatrixScenario& s : MatrixScenarios()) {
        // The scenarios come in table order, not in the order typed. Names after --only were
        // checked against the same table, so the list cannot be empty when one was given.
        if (o.only.empty() || std::find(o.only.begin(), o.only.end(), s.name) != o.only.end()) chosen.push_back(&s);
    }
    // Listing returns before the work folder is made, so it leaves the disk as it was.
    if (o.list) {
        for (const MatrixScenario* s : chosen) {
            std::string line;
            for (const std::string& word : ScenarioCommand(o, s->name)) {
                if (!line.empty()) line += ' ';
                line += Quote(word);
            }
            std::printf("%s\n", line.c_str());
        }
        return kExitOk;
    }
    fs::create_directories(o.work, ec);
    if (ec) return Fail("matrix", "cannot make the work folder " + o.work.string() + ": " + ec.message());
    if (o.collect) return Collect(o, chosen, -1);
    // One name without --work still goes through RunMatrix and gets the table and the sheet; with
    // both, the process prints one row, as the listed commands expect.
    if (o.only.size() == 1 && o.workGiven) return RunOne(*chosen.front(), o);
    return RunMatrix(o, chosen);
}

VELTO_SIM_COMMAND(kMatrix);

}  // namespace
}  // namespace velto_sim
