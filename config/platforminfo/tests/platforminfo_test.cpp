/*
 * Checks the platform information readers against registries written out as text. A case builds
 * its registry with PlatformKey, a temporary device made from it stands in for the real one, and
 * the readers then fill caller buffers that are compared with the expected texts and codes. The
 * device has to exist before the first read and stay in scope until the last. Two tables drive the
 * bulk of the checks, one for the run modes and one for the version and device texts; single tests
 * add null pointers, buffer sizes and the firmware parameters, which come from globals instead of
 * the registry.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/GlobalParams.h"
#include "config/PlatformInfo.h"
#include "platform_testing/TempDevice.h"

namespace {

// Used alone, it describes a device on which the platform key does not exist, so that opening the
// key fails.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Takes the value lines in registry file syntax, separated by line feeds and without a last one,
// which is added here. An empty string still creates the key, and that differs from kHeader alone:
// the boot loader text is then "V99.99.99" and not "unknown Version".
std::string PlatformKey(const std::string& values) {
    return kHeader + "[HKEY_LOCAL_MACHINE\\_WINCE_Platform]\n" + values + "\n";
}

struct RunModeCase {
    // Becomes part of the test's name through the lambda at the end of the table, so it has to be
    // unique in the table and made of letters, digits or underscores.
    const char* name;
    std::string registry;
    // Capacity handed over for both texts. It must not exceed the 200 characters of the test's
    // buffers, since the function knows only the size it is told.
    int textSize;
    const wchar_t* appText;
    const wchar_t* usbText;
    eAppMode app;
    eUsbMode usb;
};
// Test names carry the case name; the printout of the case adds nothing.
void PrintTo(const RunModeCase& c, std::ostream* os) { *os << c.name; }

class RunMode : public testing::TestWithParam<RunModeCase> {};

TEST_P(RunMode, TextsAndCodes) {
    const RunModeCase& c = GetParam();
    platform_testing::TempDevice device(c.registry);
    wchar_t appText[200];
    wchar_t usbText[200];
    // Codes start non-zero so that a function which forgets to set them is caught.
    eUsbMode usb = static_cast<eUsbMode>(7);
    // 7 lies outside both enums, whose highest codes are 6 and 2, so it can't be taken for an
    // expected result.
    eAppMode app = static_cast<eAppMode>(7);
    EXPECT_EQ(COMMON_GetRunMode(appText, c.textSize, usbText, c.textSize, &usb, &app), RET_OK);
    if (c.appText != nullptr) {  // null: the text is whatever the stored number reads as
        EXPECT_STREQ(appText, c.appText);
    }
    EXPECT_STREQ(usbText, c.usbText);
    EXPECT_EQ(app, c.app);
    EXPECT_EQ(usb, c.usb);
}

const std::string k127(127, 'x');  // 128 UTF-16 units with the terminator: 256 bytes
const std::string k128(128, 'x');  // 258 bytes: larger than the image may publish
// The case keeps only the pointer from c_str(), so the string has to outlive the tests, which it
// does as a constant of the namespace.
const std::wstring k127w(127, L'x');

// Two limits are at work: the registry size in bytes with the terminator, and the caller's
// capacity in characters. The cases around 256 bytes offer 200 characters, more than the 128 or
// 129 needed, so that only the registry limit decides. The case with 11 characters does the
// reverse: "Velto" needs 6 and is copied, while "Application" is not.
INSTANTIATE_TEST_SUITE_P(
    Registry, RunMode,
    testing::Values(
        RunModeCase{"NoKey", kHeader, 30, L"unknown", L"unknown", APPMODE_NONE, USBMODE_NONE},
        RunModeCase{"EmptyKey", PlatformKey(""), 30, L"unknown", L"unknown", APPMODE_NONE, USBMODE_NONE},
        RunModeCase{"ApplicationVelto", PlatformKey("\"APPMode\"=\"Application\"\n\"USBMode\"=\"Velto\""), 30,
                    L"Application", L"Velto", APPMODE_APPLICATION, USBMODE_VELTO},
        RunModeCase{"ShellActiveSync", PlatformKey("\"APPMode\"=\"Shell\"\n\"USBMode\"=\"ActiveSync\""), 30,
                    L"Shell", L"ActiveSync", APPMODE_SHELL, USBMODE_ACTIVESYNC},
        RunModeCase{"Service", PlatformKey("\"APPMode\"=\"Service\""), 30, L"Service", L"unknown",
                    APPMODE_SERVICE, USBMODE_NONE},
        RunModeCase{"Debug", PlatformKey("\"APPMode\"=\"Debug\""), 30, L"Debug", L"unknown", APPMODE_DEBUG,
                    USBMODE_NONE},
        RunModeCase{"Diag", PlatformKey("\"APPMode\"=\"Diag\""), 30, L"Diag", L"unknown", APPMODE_DIAG,
                    USBMODE_NONE},
        RunModeCase{"Update", PlatformKey("\"APPMode\"=\"Update\""), 30, L"Update", L"unknown", APPMODE_UPDATE,
                    USBMODE_NONE},
        RunModeCase{"LowerCaseIsNoMode", PlatformKey("\"APPMode\"=\"application\"\n\"USBMode\"=\"activesync\""),
                    30, L"application", L"activesync", APPMODE_NONE, USBMODE_NONE},
        RunModeCase{"UsbOnly", PlatformKey("\"USBMode\"=\"ActiveSync\""), 30, L"unknown", L"ActiveSync",
                    APPMODE_NONE, USBMODE_ACTIVESYNC},
        // "Application" needs 12 characters: it cannot be copied into 11 and leaves the text
        // empty rather than cut off.
        RunModeCase{"TextDoesNotFitCaller", PlatformKey("\"APPMode\"=\"Application\"\n\"USBMode\"=\"Velto\""),
                    11, L"", L"Velto", APPMODE_NONE, USBMODE_VELTO},
        RunModeCase{"LargestValueIsRead", PlatformKey("\"APPMode\"=\"" + k127 + "\""), 200, k127w.c_str(),
                    L"unknown", APPMODE_NONE, USBMODE_NONE},
        RunModeCase{"OversizedValueIsMissing", PlatformKey("\"APPMode\"=\"" + k128 + "\""), 200, L"unknown",
                    L"unknown", APPMODE_NONE, USBMODE_NONE},
        RunModeCase{"NumberIsNoMode", PlatformKey("\"APPMode\"=dword:00000002\n\"USBMode\"=\"Velto\""), 30,
                    nullptr, L"Velto", APPMODE_NONE, USBMODE_VELTO}),
    [](const testing::TestParamInfo<RunModeCase>& info) { return std::string(info.param.name); });

// The codes are derived from the caller's texts. Without a buffer for the application mode its
// code therefore stays APPMODE_NONE, although the registry holds "Shell", while the USB mode is
// still read. The capacity of 30 beside the null pointer shows that the pointer is checked on its
// own.
TEST(RunMode, NullArgumentsAreSkipped) {
    platform_testing::TempDevice device(PlatformKey("\"APPMode\"=\"Shell\"\n\"USBMode\"=\"Velto\""));
    eUsbMode usb = USBMODE_NONE;
    eAppMode app = APPMODE_NONE;
    wchar_t usbText[30];
    EXPECT_EQ(COMMON_GetRunMode(nullptr, 30, usbText, 30, &usb, &app), RET_OK);
    EXPECT_EQ(app, APPMODE_NONE);
    EXPECT_EQ(usb, USBMODE_VELTO);
    EXPECT_EQ(COMMON_GetRunMode(nullptr, 0, nullptr, 0, nullptr, nullptr), RET_OK);
}

// The version and device texts, one case per registry: what each reader reports into a
// 30-character buffer.
struct TextsCase {
    const char* name;
    std::string registry;
    const wchar_t* osVersion;
    const wchar_t* deviceName;
    const wchar_t* bootloader;
};
void PrintTo(const TextsCase& c, std::ostream* os) { *os << c.name; }

class PlatformTexts : public testing::TestWithParam<TextsCase> {};

// The three readers share one buffer. Each writes its preset text first, or empties the buffer
// when that does not fit, so nothing from the reader before can show through.
TEST_P(PlatformTexts, Readers) {
    const TextsCase& c = GetParam();
    platform_testing::TempDevice device(c.registry);
    wchar_t text[30];
    EXPECT_EQ(COMMON_GetOSVersion(text, 30), RET_OK);
    EXPECT_STREQ(text, c.osVersion);
    EXPECT_EQ(COMMON_GetDeviceName(text, 30), RET_OK);
    EXPECT_STREQ(text, c.deviceName);
    EXPECT_EQ(COMMON_GetBootloaderVersion(text, 30), RET_OK);
    EXPECT_STREQ(text, c.bootloader);
}

// Stays within the 256 bytes allowed for a version, so the value is read and only the caller's
// capacity can keep it out.
const std::string k126(126, 'v');  // 127 units with the terminator: 254 bytes
const std::wstring k126w(126, L'v');
const std::string k63(63, 'd');    // 128 bytes: too large for "Device"
const std::string k62(62, 'd');    // 126 bytes
const std::string k64(64, 's');    // 130 bytes: too large for the suffix

// Numbers are printed in decimal, so dword 0000000a appears as 10. A missing number is skipped and
// the next one still read, giving "V2.99.5b", whereas a failed read ends the loop. The 128 letters
// of the oversized "OSVersion" take 258 bytes, above the limit of 256, which sends the reader to
// "Version".
INSTANTIATE_TEST_SUITE_P(
    Registry, PlatformTexts,
    testing::Values(
        TextsCase{"NoKey", kHeader, L"unknown Version", L"unknown device", L"unknown Version"},
        // The key exists but holds nothing: the numbers stay 99, which is what the text shows.
        TextsCase{"EmptyKey", PlatformKey(""), L"unknown Version", L"unknown device", L"V99.99.99"},
        TextsCase{"All", PlatformKey("\"OSVersion\"=\"6.00.3122\"\n\"Version\"=\"6.00\"\n\"Device\"=\"VMX-Analyzer\"\n"
                                     "\"BLVersion0\"=dword:00000002\n\"BLVersion1\"=dword:00000001\n"
                                     "\"BLVersion2\"=dword:0000000a\n\"BLVersion3_InfoString\"=\"rc1\""),
                  L"6.00.3122", L"VMX-Analyzer", L"V2.1.10rc1"},
        TextsCase{"VersionIsTheFallback", PlatformKey("\"Version\"=\"6.00\""), L"6.00", L"unknown device",
                  L"V99.99.99"},
        TextsCase{"OversizedOSVersionFallsBack",
                  PlatformKey("\"OSVersion\"=\"" + std::string(128, 'o') + "\"\n\"Version\"=\"6.00\""), L"6.00",
                  L"unknown device", L"V99.99.99"},
        TextsCase{"SecondNumberMissing",
                  PlatformKey("\"BLVersion0\"=dword:00000002\n\"BLVersion2\"=dword:00000005\n"
                              "\"BLVersion3_InfoString\"=\"b\""),
                  L"unknown Version", L"unknown device", L"V2.99.5b"},
        // A text of four bytes passes the size check but does not read as a number: the
        // numbers after it are not read.
        TextsCase{"UnreadableNumberStopsTheNumbers",
                  PlatformKey("\"BLVersion0\"=dword:00000003\n\"BLVersion1\"=\"x\"\n\"BLVersion2\"=dword:00000004"),
                  L"unknown Version", L"unknown device", L"V3.99.99"},
        TextsCase{"OversizedSuffixIsLeftOut",
                  PlatformKey("\"BLVersion0\"=dword:00000001\n\"BLVersion3_InfoString\"=\"" + k64 + "\""),
                  L"unknown Version", L"unknown device", L"V1.99.99"},
        TextsCase{"DeviceLongerThanTheBufferLeavesItEmpty", PlatformKey("\"Device\"=\"" + k62 + "\""), L"unknown Version", L"",
                  L"V99.99.99"},
        TextsCase{"DeviceOf128BytesIsMissing", PlatformKey("\"Device\"=\"" + k63 + "\""), L"unknown Version",
                  L"unknown device", L"V99.99.99"}),
    [](const testing::TestParamInfo<TextsCase>& info) { return std::string(info.param.name); });

TEST(PlatformTexts, LongValuesReachALargeBufferButLeaveASmallOneEmpty) {
    platform_testing::TempDevice device(PlatformKey("\"OSVersion\"=\"" + k126 + "\"\n\"Device\"=\"" + k62 + "\""));
    wchar_t large[200];
    EXPECT_EQ(COMMON_GetOSVersion(large, 200), RET_OK);
    EXPECT_EQ(std::wstring(large), k126w);
    EXPECT_EQ(COMMON_GetDeviceName(large, 200), RET_OK);
    EXPECT_EQ(std::wstring(large), std::wstring(62, L'd'));
    // The preset "unknown Version" does not fit 10 characters either: empty, never cut.
    wchar_t small[10] = L"junk";
    // The key is found here, so the buffer is emptied twice: the preset needs 16 characters and
    // the stored value 127, and neither fits 10.
    EXPECT_EQ(COMMON_GetOSVersion(small, 10), RET_OK);
    EXPECT_STREQ(small, L"");
}

// Needs no device, as these two functions only copy globals. The globals are shared with the other
// tests, so they are saved first and put back at the end. EXPECT checks carry on after a failure
// and let the restore run; an ASSERT would return before it.
TEST(PlatformTexts, FirmwareVersionAndDateComeFromTheParameters) {
    const std::wstring savedVersion = g_wstrFIRMWARE_VERSION;
    const sINI_TRIPLE savedDate = g_sFIRMWARE_DATE;
    wcscpy(g_wstrFIRMWARE_VERSION, L"V3.2.1");
    g_sFIRMWARE_DATE = sINI_TRIPLE{{2012, 7, 30}};

    wchar_t text[30];
    EXPECT_EQ(COMMON_GetFirmwareVersion(text, 30), RET_OK);
    EXPECT_STREQ(text, L"V3.2.1");
    // "V3.2.1" takes 7 characters with its terminator, one more than offered, so the buffer is
    // emptied.
    EXPECT_EQ(COMMON_GetFirmwareVersion(text, 6), RET_OK);
    EXPECT_STREQ(text, L"");
    sINI_TRIPLE date{};
    EXPECT_EQ(COMMON_GetFirmwareDate(&date), RET_OK);
    EXPECT_EQ(date, (sINI_TRIPLE{{2012, 7, 30}}));
    EXPECT_EQ(COMMON_GetFirmwareDate(nullptr), RET_OK);

    wcscpy(g_wstrFIRMWARE_VERSION, savedVersion.c_str());
    g_sFIRMWARE_DATE = savedDate;
}

}  // namespace
