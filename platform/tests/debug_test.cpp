/*
 * Checks the debugging aids by what they leave behind: text in `debug.log`, console output on
 * standard output, and key events in `keys.log` and `power.log`. The log tests read the run folder
 * of a fresh TempDevice, so the files hold nothing but this test's lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/debug.h"
#include "platform_testing/TempDevice.h"

namespace {

using platform_testing::ReadHostFile;
using platform_testing::TempDevice;

TEST(Debug, DebuggerOutputIsAppendedAsUtf8) {
    TempDevice device;
    OutputDebugStringW(L"*** Start loading driver\r\n");
    OutputDebugStringW(L"\u00C4rger \u20AC\r\n");
    // A null string adds nothing, so the log below holds just the two lines, with their CR LF
    // unchanged.
    OutputDebugStringW(nullptr);
    EXPECT_EQ(ReadHostFile(device.Run() / "debug.log"), "*** Start loading driver\r\n\xC3\x84rger \xE2\x82\xAC\r\n");
}

TEST(Debug, ConsoleIsStandardOutput) {
    testing::internal::CaptureStdout();
    PLAT_ConsolePrintf(L"\n\r  PowerOnSelfTest   ready  (duration = %ld ms)", LONG(1234));
    PLAT_ConsoleWrite(L" ok \u00E4");
    // Long enough to show a formatter that cuts its output at a smaller fixed buffer. The closing
    // bar proves the end arrived.
    std::wstring longLine(3000, L'x');
    PLAT_ConsolePrintf(L"%s|", longLine.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n\r  PowerOnSelfTest   ready  (duration = 1234 ms) ok \xC3\xA4" + std::string(3000, 'x') + "|");
}

TEST(Debug, KeysAndThePowerKey) {
    TempDevice device;
    keybd_event(0x70, 0, 0, 0);                                  // F1 down
    keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0);                 // power key down
    keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP | KEYEVENTF_SILENT, 0);
    std::string keys = ReadHostFile(device.Run() / "keys.log");
    // "<tick> <vk> down|up[ flags]" per line.
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = keys.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = keys.substr(start, end - start);
        // The tick differs from run to run, so everything up to the first space is dropped.
        lines.push_back(line.substr(line.find(' ') + 1));
        EXPECT_NE(line.find_first_of("0123456789"), std::string::npos);
    }
    // Key codes are logged in hex without a prefix: 0x70 appears as "70".
    EXPECT_EQ(lines, (std::vector<std::string>{"70 down", "DF down silent", "DF up silent"}));

    std::string power = ReadHostFile(device.Run() / "power.log");
    // `rfind` from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(power.rfind("power-off ", 0), 0u) << power;
    EXPECT_NE(power.find(" pid " + std::to_string(getpid()) + "\n"), std::string::npos) << power;
    EXPECT_EQ(power.find('\n'), power.size() - 1);  // key up leaves no second line
}

}  // namespace
