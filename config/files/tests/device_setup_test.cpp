// "DeviceSetup.ini": defaults, the keys a file holds, and the factory-setup deletions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "config/DeviceSetup.h"
#include "config/ParamNames.h"
#include "platform_testing/TempDevice.h"

namespace {

// Checks how the setup record is filled from defaults and file, and that the delete functions
// remove their own files and no others. Each test creates its own TempDevice, so no file passes
// from one test to the next. The parameterised cases pair a file text with a function that applies
// the expected changes to the defaults. The records are then compared as a whole, so a value that
// lands in a wrong field fails as well.
const wchar_t* const kSetup = L"\\NAND Flash\\ConfigFiles\\DeviceSetup.ini";

// Fails the test for a name that is not listed. The code under test silently takes 0 for such a
// name, so a gap in the name table would otherwise go unnoticed.
LONG Named(const char* name) {
    LONG value = -1;
    EXPECT_TRUE(PARAM_GetValue(name, &value)) << name;
    return value;
}

// Compares raw bytes, including padding and whatever stands behind a text's terminator. This works
// because the defaults start from a zeroed record, and it demands that a read leaves the
// characters behind a new text as they were.
bool Same(const sDEVICE_SETUP& a, const sDEVICE_SETUP& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(DeviceSetup, MissingFileGivesTheDefaults) {
    platform_testing::TempDevice device;
    sDEVICE_SETUP setup;
    // A pattern other than zero, so that a field the read fails to set differs from its default.
    std::memset(&setup, 0x5A, sizeof(setup));
    EXPECT_EQ(DL_ReadDeviceSetup(&setup), RET_CHECK_FAILED);
    EXPECT_TRUE(Same(setup, DL_DefaultDeviceSetup()));
    // A few defaults by their meaning.
    EXPECT_TRUE(setup.bHelplineVisible);
    EXPECT_FALSE(setup.bHideBottomStatuslineAtMagnifier);
    EXPECT_STREQ(setup.wstrLanguage, L"English");
    EXPECT_EQ(setup.eDateFormat, Named("YMD"));
    EXPECT_EQ(setup.ePowerOnSetup, Named("POWER_ON_LAST"));
    EXPECT_EQ(setup.eViewTransmTableSortTableBy, Named("SORT_FREQUENCY"));
    EXPECT_EQ(setup.eUnitWorldC, Named("%"));
    EXPECT_EQ(setup.eUnitWorldA_IQ, Named("V"));
    EXPECT_EQ(setup.nTimeZone, 1);
    EXPECT_EQ(setup.nPlaybackLevel, -18);
    EXPECT_EQ(setup.ulRemoteBaudrate, 115200u);
    EXPECT_STREQ(setup.wstrStandardCommentDemodRecord, L"DL_DEMOD");
    EXPECT_STREQ(setup.wstrColorScheme, L"Default");
    EXPECT_EQ(setup.nCSVDecimalSeparator, 46);
    EXPECT_EQ(setup.nCSVColumnSeparator, 59);
    EXPECT_STREQ(setup.LastUserAntLName, L"");
}

// One file per case; the record must equal the defaults with exactly the case's changes.
struct SetupCase {
    // Becomes part of the test's name, so it must be unique and consist of letters and digits.
    const char* name;
    std::string file;
    // Applied to a fresh set of defaults, so a case states just its differences.
    std::function<void(sDEVICE_SETUP&)> change;
};
// Picked up by googletest, which then shows the case's name in a failure instead of the bytes of
// the object.
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class DeviceSetupKeys : public testing::TestWithParam<SetupCase> {};

TEST_P(DeviceSetupKeys, DefaultsPlusTheKeysFound) {
    const SetupCase& c = GetParam();
    platform_testing::TempDevice device;
    device.WriteFile(kSetup, c.file);
    sDEVICE_SETUP expected = DL_DefaultDeviceSetup();
    c.change(expected);
    // Left uninitialised, since DL_ReadDeviceSetup has to write the whole record itself.
    sDEVICE_SETUP setup;
    EXPECT_EQ(DL_ReadDeviceSetup(&setup), RET_OK);
    EXPECT_TRUE(Same(setup, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DeviceSetupKeys,
    testing::Values(
        SetupCase{"DateFormatAndBacklight", "[Device]\neDateFormat=DMY\nunBacklightLevel=80\n",
                  [](sDEVICE_SETUP& s) {
                      s.eDateFormat = Named("DMY");
                      s.unBacklightLevel = 80;
                  }},
        SetupCase{"FirstAndLastKey", "[Device]\nbHelplineVisible=false\nLastUserAntLName=Probe 7\n",
                  [](sDEVICE_SETUP& s) {
                      s.bHelplineVisible = false;
                      std::wcscpy(s.LastUserAntLName, L"Probe 7");
                  }},
        SetupCase{"NumbersOfEveryWidth",
                  "[Device]\nnTimeZone=-5\nnTimeZoneMinutes=30\nulBacklightTimeout=4000000000\n"
                  "nPlaybackLevel=-40\nrdMagneticDeclination=2.5\nrdMapIndoorBoundBoxBottom=-1.25\n",
                  [](sDEVICE_SETUP& s) {
                      s.nTimeZone = -5;
                      s.nTimeZoneMinutes = 30;
                      // Above 2147483647, so the value is lost if the text is read as a signed
                      // 32-bit number.
                      s.ulBacklightTimeout = 4000000000u;
                      s.nPlaybackLevel = -40;
                      s.rdMagneticDeclination = 2.5;
                      s.rdMapIndoorBoundBoxBottom = -1.25;
                  }},
        SetupCase{"UnknownEnumNameReadsZero", "[Device]\neTimeFormat=25H\n",
                  [](sDEVICE_SETUP& s) { s.eTimeFormat = 0; }},
        SetupCase{"ColorSchemeAndLongMapPath",
                  "[Device]\nwstrColorScheme=Night\nwstrMapPath=\\SD Memory\\Maps\\" + std::string(200, 'm') + "\n",
                  [](sDEVICE_SETUP& s) {
                      // "Night" with its terminator covers indexes 0 to 5 of the default
                      // "Default", so the "t" at index 6 stays in the expected record. The read
                      // matches only if it, too, writes nothing behind its terminator.
                      std::wcscpy(s.wstrColorScheme, L"Night");
                      // The path has 16 + 200 = 216 characters and must arrive uncut. The file
                      // holds single backslashes, so they have to be read as plain characters, not
                      // as escapes.
                      std::wcscpy(s.wstrMapPath, (L"\\SD Memory\\Maps\\" + std::wstring(200, L'm')).c_str());
                  }},
        // A text that does not fit its field leaves the field empty rather than cut.
        SetupCase{"TextTooLongForItsField", "[Device]\nwstrLanguage=" + std::string(36, 'L') + "\n",
                  [](sDEVICE_SETUP& s) { s.wstrLanguage[0] = L'\0'; }},
        SetupCase{"OtherSectionsAndKeysAreIgnored", "[Other]\neDateFormat=DMY\n[Device]\nbUnknownKey=true\n",
                  [](sDEVICE_SETUP&) {}}),
    [](const testing::TestParamInfo<SetupCase>& info) { return std::string(info.param.name); });

TEST(DeviceSetup, FactorySetupDeletesBothFiles) {
    platform_testing::TempDevice device;
    device.WriteFile(kSetup, "[Device]\n");
    device.WriteFile(L"\\NAND Flash\\ConfigFiles\\LastPowerDown.ini", "[x]\n");
    device.WriteFile(L"\\NAND Flash\\ConfigFiles\\Other.ini", "[x]\n");
    EXPECT_EQ(DL_DeleteDeviceSetup(), RET_OK);
    EXPECT_EQ(DL_DeleteLastPowerDown(), RET_OK);
    EXPECT_FALSE(std::filesystem::exists(device.Host(kSetup)));
    EXPECT_FALSE(std::filesystem::exists(device.Host(L"\\NAND Flash\\ConfigFiles\\LastPowerDown.ini")));
    // A neighbour in the same directory survives, which shows that the deletion goes by file name
    // and does not clear the directory.
    EXPECT_TRUE(std::filesystem::exists(device.Host(L"\\NAND Flash\\ConfigFiles\\Other.ini")));
    // Deleting what is not there is no error.
    EXPECT_EQ(DL_DeleteDeviceSetup(), RET_OK);
    EXPECT_EQ(DL_DeleteLastPowerDown(), RET_OK);
}

}  // namespace
