#include <gtest/gtest.h>

#include <string>

#include "config/PlatformInfo.h"
#include "platform_testing/TempDevice.h"

namespace {

const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

std::string PlatformKey(const std::string& values) {
    return kHeader + "[HKEY_LOCAL_MACHINE\\_WINCE_Platform]\n" + values + "\n";
}

struct RunModeCase {
    const char* name;
    std::string registry;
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
const std::wstring k127w(127, L'x');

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

}  // namespace
