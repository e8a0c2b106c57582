#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ToolRunner.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

// A scratch folder per test; devices are created below it.
class VeltoSim : public testing::Test {
protected:
    void SetUp() override {
        m_scratch = MakeScratchFolder("velto-sim-test");
        ASSERT_FALSE(m_scratch.empty());
        // A VELTO_DEVICE set by whoever starts the tests must not decide which device is used; the
        // tests name theirs explicitly.
        unsetenv("VELTO_DEVICE");
    }
    void TearDown() override { RemoveScratchFolder(m_scratch); }

    fs::path Scratch(const std::string& name) const { return m_scratch / name; }

    static ToolResult Run(const std::vector<std::string>& arguments) { return RunVeltoSim(arguments); }

    // Creates the device with the tool itself, so a broken `new` shows up in almost every test.
    // The checks are EXPECT because ASSERT needs a function returning void; the path is therefore
    // returned even after a failure. A test that needs two devices must pass different names, as
    // `new` refuses a folder that exists.
    fs::path NewDevice(const std::string& name = "device") {
        const fs::path dir = Scratch(name);
        ToolResult result = Run({"new", dir.string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // The firmware's user switches off a second after it runs, so boots end by themselves.
        result = Run({"set", dir.string(), "Firmware.RunSeconds=1"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return dir;
    }

private:
    fs::path m_scratch;
};

TEST_F(VeltoSim, EveryCommandHasHelp) {
    for (const char* command : {"new", "boot", "reg"}) {
        SCOPED_TRACE(command);
        ToolResult result = Run({command, "--help"});
        EXPECT_EQ(result.exitCode, 0);
        // rfind with position 0 can match only at the start, so the usage line must be the very
        // first thing printed.
        EXPECT_EQ(result.out.rfind(std::string("usage: velto-sim ") + command, 0), 0u) << result.out;
    }
    // Calling the tool without a command is a mistake and gives 2, while asking for help is a
    // success.
    EXPECT_EQ(Run({}).exitCode, 2);
    EXPECT_EQ(Run({"--help"}).exitCode, 0);
}

TEST_F(VeltoSim, UsageErrorsExitWithTwo) {
    // The device is real, so the cases that name it can fail only because of their arguments, not
    // because the folder is missing.
    const fs::path dir = NewDevice();
    // The dword cases pin the number format: 12345678a has nine hex digits, more than 32 bits
    // hold, and 0x10 carries a prefix that is not accepted. The timeouts cover a missing value, a
    // word and a negative number.
    const std::vector<std::vector<std::string>> cases = {
        {"new"},
        {"new", "a", "b"},
        {"new", "--force"},
        {"boot"},
        {"boot", dir.string(), "--timeout"},
        {"boot", dir.string(), "--timeout", "soon"},
        {"boot", dir.string(), "--timeout", "-3"},
        {"boot", dir.string(), "extra"},
        {"reg"},
        {"reg", dir.string(), "get"},
        {"reg", dir.string(), "set", "_WINCE_Platform", "APPMode"},
        {"reg", dir.string(), "set", "_WINCE_Platform", "BLVersion0", "dword:12345678a"},
        {"reg", dir.string(), "set", "_WINCE_Platform", "BLVersion0", "dword:0x10"},
        {"frobnicate"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        ToolResult result = Run(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("velto-sim"), std::string::npos);
    }
}

TEST_F(VeltoSim, NewCreatesADeviceAndNeverOverwritesOne) {
    const fs::path dir = NewDevice();
    EXPECT_NE(ReadFile(dir / "registry.reg").find("\"APPMode\"=\"Application\""), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "board.ini"));
    EXPECT_TRUE(fs::is_directory(dir / "run"));
    EXPECT_TRUE(fs::is_directory(dir / "fs" / "NAND Flash"));
    // The programs are links to the built binaries, not copies, so a rebuild reaches existing
    // devices. The targets are compared as absolute paths because a relative one would be resolved
    // from the link's own folder.
    EXPECT_EQ(fs::read_symlink(dir / "fs" / "NAND Flash" / "VeltoShell.exe"), fs::absolute(BinDir() / "VeltoShell"));
    EXPECT_EQ(fs::read_symlink(dir / "fs" / "Windows" / "explorer.exe"), fs::absolute(BinDir() / "explorer"));
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // A .gitkeep only keeps an empty folder in the repository and must not turn up on the
        // device.
        EXPECT_NE(entry.path().filename(), ".gitkeep") << entry.path();
    }

    // Taken before the second `new`, so the comparison below shows that the refused command left
    // the device's registry alone.
    const std::string registry = ReadFile(dir / "registry.reg");
    fs::create_directories(Scratch("empty"));
    // An existing folder is refused even when it is empty, and nothing may be put into it.
    for (const fs::path& existing : {dir, Scratch("empty")}) {
        ToolResult again = Run({"new", existing.string()});
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_EQ(Lines(again.err), 1) << again.err;
    }
    EXPECT_EQ(ReadFile(dir / "registry.reg"), registry);
    EXPECT_TRUE(fs::is_empty(Scratch("empty")));

    // A destination that cannot be created is named as what failed.
    WriteFile(Scratch("plain-file"), "x");
    // A folder cannot be created below a plain file, which makes the creation fail whatever rights
    // the test runs with.
    const fs::path impossible = Scratch("plain-file") / "device";
    ToolResult blocked = Run({"new", impossible.string()});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_EQ(Lines(blocked.err), 1) << blocked.err;
    EXPECT_NE(blocked.err.find("cannot create '" + impossible.string() + "'"), std::string::npos) << blocked.err;
    // The message must blame the destination alone; a mention of the template would send the user
    // to the wrong place.
    EXPECT_EQ(blocked.err.find("template"), std::string::npos) << blocked.err;
}

TEST_F(VeltoSim, BootRunsTheShellAndReportsItsEnd) {
    const fs::path dir = NewDevice();
    // The whole boot behind the boot screen, with the test firmware standing in.
    WriteFile(dir / "fs" / "Windows" / "startup.txt", "\\NAND Flash\\TestFirmware.exe\r\n");
    WriteFile(dir / "run" / "firmware-exit.txt", "0@1000");
    // Calls RunVeltoSim directly because Run has no way to pass an environment.
    ToolResult result = RunVeltoSim({"boot", dir.string(), "--timeout", "60", "--screenshots", Scratch("shots").string()},
                                    {.environment = {"VELTO_DISPLAY=headless", "VELTO_TIME_SCALE=1"}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("VeltoShell ended with exit code 0"), std::string::npos) << result.out;
    // One search string spans both lines, so their order and the line break between them are
    // checked as well.
    EXPECT_NE(result.out.find("switched off: yes\n  self-test: all 6 tests passed\n"), std::string::npos)
        << result.out;
    EXPECT_NE(ReadFile(dir / "run" / "firmware.log").find("end 1 exit 0"), std::string::npos);
    // The stages the tool caught, listed as written. How many it catches depends on how fast
    // the programs run (a sanitizer build can pass two stages between two looks); the stage
    // pictures themselves are held to references by the screens' own tests.
    int pictures = 0;
    // The comparison adds 1 for a .png and 0 for anything else. The total must then equal the
    // number the report gives in brackets.
    for (const auto& entry : fs::directory_iterator(Scratch("shots"))) pictures += entry.path().extension() == ".png";
    EXPECT_GE(pictures, 1) << result.out;
    EXPECT_NE(result.out.find("screenshots of each stage (" + std::to_string(pictures) + ")"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(": VeltoShell started (APPMode Application, USBMode Velto)"), std::string::npos)
        << result.out;
    EXPECT_NE(ReadFile(dir / "fs" / "NAND Flash" / "LogFiles" / "Trace.log").find("VeltoShell started"),
              std::string::npos);
    // The desktop belongs to run mode Shell with ActiveSync, tested below; this boot must not
    // start it.
    EXPECT_FALSE(fs::exists(dir / "run" / "explorer.log"));
}

TEST_F(VeltoSim, BootNamesTheTraceLogWhereTheParametersPutIt) {
    const fs::path dir = NewDevice();
    const fs::path common = dir / "fs" / "NAND Flash" / "VMX_Common.ini";
    std::string text = ReadFile(common);
    const std::string line = "g_wstrDL_LogFiles_DIRNAME=LogFiles";
    // Must stay fatal: with the line absent, find returns npos and replace would throw instead of
    // giving a readable failure.
    ASSERT_NE(text.find(line), std::string::npos);
    text.replace(text.find(line), line.size(), "g_wstrDL_LogFiles_DIRNAME=Journal");
    WriteFile(common, text);

    ToolResult result = Run({"boot", dir.string(), "--timeout", "60"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(ReadFile(dir / "fs" / "NAND Flash" / "Journal" / "Trace.log").find("VeltoShell started"), std::string::npos);
    // The report gives the path as the device sees it, with backslashes, while the check above
    // reads the same file through the host's folder.
    EXPECT_NE(result.out.find("trace log \\NAND Flash\\Journal\\Trace.log (last"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(": VeltoShell started"), std::string::npos) << result.out;
}

TEST_F(VeltoSim, ShellModeWithActiveSyncStartsExplorerAndEndsWithTwo) {
    const fs::path dir = NewDevice();
    // The key is given once without and once with HKEY_LOCAL_MACHINE; both spellings must reach
    // the same key, or the boot below would not see both settings.
    EXPECT_EQ(Run({"reg", dir.string(), "set", "_WINCE_Platform", "APPMode", "Shell"}).exitCode, 0);
    EXPECT_EQ(Run({"reg", dir.string(), "set", "HKEY_LOCAL_MACHINE\\_WINCE_Platform", "USBMode", "ActiveSync"}).exitCode,
              0);
    ToolResult result = Run({"boot", dir.string()});
    // The shell ends with 2 and the tool still exits with 0, because 2 is a regular end in this
    // mode.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("VeltoShell ended with exit code 2"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Trace.log: none"), std::string::npos) << result.out;
    // Without a record from this boot the report has to say so, rather than show a result as
    // passed or failed.
    EXPECT_NE(result.out.find("switched off: no\n  self-test: no record (not written by this boot)\n"),
              std::string::npos)
        << result.out;
    EXPECT_FALSE(fs::exists(dir / "fs" / "NAND Flash" / "LogFiles"));
    // The shell does not wait for the desktop it started.
    const fs::path explorerLog = dir / "run" / "explorer.log";
    // Looks every 10 ms, at most 1000 times, so about 10 s in all. Waiting for the line end rather
    // than for the file avoids reading a line that is half written.
    for (int i = 0; i < 1000 && ReadFile(explorerLog).find('\n') == std::string::npos; ++i) usleep(10000);
    EXPECT_NE(ReadFile(explorerLog).find("explorer.exe started"), std::string::npos);
}

TEST_F(VeltoSim, BootReportsTheFailedTestsAndTheFirmwareRun) {
    const fs::path dir = NewDevice();
    // Changes one board value so that the self-test's "RF Function" step fails with error 407.
    EXPECT_EQ(Run({"set", dir.string(), "RfBoard.LockBand2=07"}).exitCode, 0);
    WriteFile(dir / "fs" / "Windows" / "startup.txt", "\\NAND Flash\\TestFirmware.exe\r\n");
    ToolResult result = RunVeltoSim({"boot", dir.string(), "--timeout", "60"},
                                    {.environment = {"VELTO_DISPLAY=headless", "VELTO_TIME_SCALE=0.2"}});
    // A failed self-test is a finding, not a failed boot: the tool exits with 0 and the firmware
    // is still started, with the failure passed on in its arguments.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("self-test: failed:\n    Hardware Check: error 407 in step \"RF Function\" (blink code 2)\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(ReadFile(dir / "run" / "firmware.log").find(",408,0\""), std::string::npos) << "not started with the failed result";
    EXPECT_NE(result.out.find("switched off: yes"), std::string::npos);
}

TEST_F(VeltoSim, RegPrintsAndSetsValues) {
    const fs::path dir = NewDevice();
    ToolResult printed = Run({"reg", dir.string()});
    EXPECT_EQ(printed.exitCode, 0);
    // Printing must give the file's text unchanged, not a newly formatted version of it.
    EXPECT_EQ(printed.out, ReadFile(dir / "registry.reg"));
    EXPECT_NE(printed.out.find("[HKEY_LOCAL_MACHINE\\_SelfTest\\Test5]"), std::string::npos);

    EXPECT_EQ(Run({"reg", dir.string(), "set", "_WINCE_Platform", "BLVersion1", "dword:0000000a"}).exitCode, 0);
    EXPECT_EQ(Run({"reg", dir.string(), "set", "Drivers\\New", "Dll", "sdhc.dll"}).exitCode, 0);

    std::string error;
    // From here on the registry functions of this process work on the device's registry, so the
    // values are read back as a device program would get them and not by searching the file's
    // text.
    ASSERT_TRUE(platform::AttachDevice(dir, &error)) << error;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_WINCE_Platform", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD number = 0;
    // The size goes in as the buffer's length in bytes and comes back as the number of bytes
    // stored. It has to be set again before each query, or the next one would see the length of
    // the previous value as its buffer.
    DWORD size = sizeof(number);
    DWORD type = REG_NONE;
    EXPECT_EQ(RegQueryValueExW(key, L"BLVersion1", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    // The digits after dword: are hexadecimal, so 0000000a is 10.
    EXPECT_EQ(number, 10u);
    wchar_t text[30];
    size = sizeof(text);
    EXPECT_EQ(RegQueryValueExW(key, L"APPMode", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"Application");  // the other values are kept
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Drivers\\New", 0, KEY_READ, &key), ERROR_SUCCESS);
    size = sizeof(text);
    EXPECT_EQ(RegQueryValueExW(key, L"Dll", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"sdhc.dll");
    RegCloseKey(key);
}

// The registry file in UTF-16 of the given byte order, with its byte-order mark and the CR LF
// line ends of a Windows export.
std::string Utf16Registry(const std::string& utf8, bool bigEndian) {
    std::string crlf;
    for (char c : utf8) {
        // Expects text with bare LF line ends; a CR already there would be doubled.
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Works on UTF-16 units, not characters, so a character above U+FFFF gives two units whose
    // bytes are ordered separately. The letter A, 0x0041, becomes 41 00 in little-endian and 00 41
    // in big-endian order.
    for (char16_t u : PLAT_WideToUtf16(PLAT_Utf8ToWide(crlf))) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

TEST_F(VeltoSim, RegSetKeepsTheFilesEncodingAndEveryValue) {
    const fs::path dir = NewDevice();
    const std::string utf8 = ReadFile(dir / "registry.reg");
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        // Both rounds start from the text `new` wrote, so the second does not build on the first
        // one's change.
        WriteFile(dir / "registry.reg", Utf16Registry(utf8, bigEndian));
        ToolResult result = Run({"reg", dir.string(), "set", "_WINCE_Platform", "APPMode", "Service"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string written = ReadFile(dir / "registry.reg");
        std::string expected = utf8;
        // 13 is the length of "Application" with its two quotes. Since the whole file is compared
        // below, any other change fails too: a lost value, another line end, a missing byte-order
        // mark.
        expected.replace(expected.find("\"Application\""), 13, "\"Service\"");
        EXPECT_EQ(written, Utf16Registry(expected, bigEndian));
    }
}

TEST_F(VeltoSim, RegSetLeavesAFileItCannotReadWholeAsItWas) {
    const fs::path dir = NewDevice();
    const std::string utf8 = ReadFile(dir / "registry.reg");
    // The first damage is a dword of nine hex digits, too large for 32 bits; the second is a lone
    // byte B5, which cannot start a UTF-8 character. The line numbers count lines of the registry
    // file that `new` creates, so they must follow when lines are added above these values.
    const struct {
        std::string from;
        std::string to;
        std::string line;
    } damages[] = {
        {"\"BLVersion0\"=dword:00000002", "\"BLVersion0\"=dword:1ffffffff", "line 9 holds a value that cannot be read"},
        {"\"Device\"=\"VMX-Analyzer\"", "\"Device\"=\"VMX-Analyzer \xB5\"", "line 8 holds bytes that are not UTF-8"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.to);
        std::string text = utf8;
        ASSERT_NE(text.find(damage.from), std::string::npos);
        text.replace(text.find(damage.from), damage.from.size(), damage.to);
        WriteFile(dir / "registry.reg", text);
        // The value being set lies under another key than the damage, so the refusal comes from
        // reading the file as a whole. Writing it back would lose what could not be read.
        ToolResult result = Run({"reg", dir.string(), "set", "_SelfTest", "NrOfTests", "dword:6"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(Lines(result.err), 1) << result.err;
        EXPECT_NE(result.err.find(damage.line), std::string::npos) << result.err;
        EXPECT_EQ(ReadFile(dir / "registry.reg"), text);
    }
}

TEST_F(VeltoSim, BootOfAHangingShellTimesOut) {
    const fs::path dir = NewDevice();
    const fs::path shell = dir / "fs" / "NAND Flash" / "VeltoShell.exe";
    // The link has to go first, because create_symlink fails on a name that exists.
    fs::remove(shell);
    fs::create_symlink(BinDir() / "velto_sim_hang", shell);
    // A fraction of a second is a valid timeout, and the report repeats it as 0.5. The killed
    // shell makes the boot a failure with one error line, while the explanation stands in the
    // normal output.
    ToolResult result = Run({"boot", dir.string(), "--timeout", "0.5"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("still running after 0.5 s: killed"), std::string::npos) << result.out;
    EXPECT_EQ(Lines(result.err), 1) << result.err;
}

// A shell that never got going or died is a failed boot, not a boot that ended; a shell
// that ran to its end (0, or 2 in run mode Shell) is one whatever its self-test found.
TEST_F(VeltoSim, BootOfAShellThatFailsOrDiesExitsWithOne) {
    const fs::path dir = NewDevice();
    // Without its board description the real shell cannot start.
    fs::rename(dir / "board.ini", Scratch("board.ini"));
    ToolResult result = Run({"boot", dir.string(), "--timeout", "60"});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.err.find("VeltoShell: cannot read the board description"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("velto-sim boot: VeltoShell ended abnormally with exit code 1\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("VeltoShell ended with exit code 1"), std::string::npos) << result.out;
    // The description goes back so that the cases below differ from a good device only in the
    // shell program.
    fs::rename(Scratch("board.ini"), dir / "board.ini");

    // The test firmware stands in for shells that end in every way.
    const fs::path shell = dir / "fs" / "NAND Flash" / "VeltoShell.exe";
    fs::remove(shell);
    fs::create_symlink(BinDir() / "TestFirmware", shell);
    // A shell killed by a signal is reported as 128 plus the signal number: 128 + 11 = 139 for
    // segv, 128 + 9 = 137 for kill. The run mode is not changed here, and 2 is still accepted as a
    // regular end.
    const struct {
        const char* end;
        int exitCode;
        const char* error;
    } cases[] = {
        {"0", 0, ""},
        {"2", 0, ""},
        {"1", 1, "with exit code 1\n"},
        {"33", 1, "with exit code 33\n"},
        {"segv", 1, "with exit code 139 (killed by signal 11)\n"},
        {"kill", 1, "with exit code 137 (killed by signal 9)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        WriteFile(dir / "run" / "firmware-exit.txt", c.end);
        result = Run({"boot", dir.string(), "--timeout", "60"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 0) {
            // Compared whole rather than searched, so a boot that ended well must leave standard
            // error empty.
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err, std::string("velto-sim boot: VeltoShell ended abnormally ") + c.error);
        }
        // The report is there either way.
        EXPECT_NE(result.out.find("\n  switched off: no\n"), std::string::npos) << result.out;
    }

    // A shell file that is no program cannot be started at all.
    fs::remove(shell);
    // Removing the link beforehand is essential: writing through it would overwrite the built
    // TestFirmware that it points to.
    WriteFile(shell, "not a program");
    result = Run({"boot", dir.string(), "--timeout", "60"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Lines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find("cannot start"), std::string::npos) << result.err;
}

TEST_F(VeltoSim, FailuresExitWithOneAndOneLine) {
    fs::create_directories(Scratch("not-a-device"));
    const fs::path device = NewDevice();
    fs::remove(device / "fs" / "NAND Flash" / "VeltoShell.exe");
    // Covers a path that does not exist, a folder without a device's files, and a device whose
    // shell link was removed above. The arguments themselves are well formed, so the exit code has
    // to be 1 and not the 2 of a usage error.
    const std::vector<std::vector<std::string>> cases = {
        {"boot", Scratch("missing").string()},
        {"boot", Scratch("not-a-device").string()},
        {"boot", device.string()},
        {"reg", Scratch("missing").string()},
        {"reg", Scratch("not-a-device").string(), "set", "K", "N", "V"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        ToolResult result = Run(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(Lines(result.err), 1) << result.err;
    }
}

}  // namespace
