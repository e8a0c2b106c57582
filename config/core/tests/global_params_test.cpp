// Global device parameters, the variant table and the path functions, on a temporary device
// whose running program is "\NAND Flash\VeltoShell.exe".
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "config/GlobalParams.h"
#include "config/Variants.h"
#include "platform/device.h"
#include "platform_testing/TempDevice.h"

namespace {

// Gives the storage behind a row, so that Snapshot and Restore step alike. For strings ulSize
// counts characters, hence the multiplication. A type without a case here gives 0, and its
// variable is neither saved nor compared.
size_t VariableBytes(const sGLOBAL_PARAM_DESC& row) {
    switch (row.eType) {
        case INI_BOOL: return sizeof(bool);
        case INI_LONG: return sizeof(LONG);
        case INI_FLOAT: return sizeof(float);
        case INI_DOUBLE: return sizeof(double);
        case INI_STRING: return row.ulSize * sizeof(wchar_t);
        case INI_VERSION: return sizeof(sINI_TRIPLE);
        default: return 0;
    }
}

// The bytes of every parameter and of g_eDeviceType.
std::vector<unsigned char> Snapshot() {
    size_t count = 0;
    const sGLOBAL_PARAM_DESC* table = COMMON_GetGlobalParamTable(&count);
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < count; ++i) {
        auto* p = static_cast<const unsigned char*>(table[i].pVariable);
        bytes.insert(bytes.end(), p, p + VariableBytes(table[i]));
    }
    auto* t = reinterpret_cast<const unsigned char*>(&g_eDeviceType);
    bytes.insert(bytes.end(), t, t + sizeof(g_eDeviceType));
    return bytes;
}

// Undoes Snapshot by walking the same table in the same order. No sizes are stored in the bytes,
// so the offset is right only while both functions ask VariableBytes for each row and treat
// g_eDeviceType as the last item.
void Restore(const std::vector<unsigned char>& bytes) {
    size_t count = 0;
    const sGLOBAL_PARAM_DESC* table = COMMON_GetGlobalParamTable(&count);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t n = VariableBytes(table[i]);
        std::memcpy(table[i].pVariable, bytes.data() + at, n);
        at += n;
    }
    std::memcpy(&g_eDeviceType, bytes.data() + at, sizeof(g_eDeviceType));
}

class GlobalParams : public testing::Test {
protected:
    // The parameters are process-wide variables, so each test saves them first and TearDown puts
    // them back. The program path is set anew here because some tests move it.
    void SetUp() override {
        m_saved = Snapshot();
        platform::SetCurrentProgramPath(L"\\NAND Flash\\VeltoShell.exe");
    }
    void TearDown() override { Restore(m_saved); }

    // Places a file in the directory of the program path that SetUp chose. A test that moves the
    // program must write to the device directly to reach the new directory.
    void Write(const wchar_t* name, const std::string& text) {
        m_device.WriteFile(std::wstring(L"\\NAND Flash\\") + name, text);
    }

    platform_testing::TempDevice m_device;
    std::vector<unsigned char> m_saved;
};

TEST_F(GlobalParams, TableRowsAreKeyedByVariableName) {
    size_t count = 0;
    const sGLOBAL_PARAM_DESC* table = COMMON_GetGlobalParamTable(&count);
    // Adding or removing a parameter changes this count, and a new first or last row changes the
    // checks below.
    ASSERT_EQ(count, 107u);
    EXPECT_STREQ(table[0].wszKey, L"g_bEXECUTE_FPGA_DOWNLOAD");
    EXPECT_EQ(table[0].pVariable, &g_bEXECUTE_FPGA_DOWNLOAD);
    EXPECT_STREQ(table[count - 1].wszKey, L"g_sFIRMWARE_DATE");
    EXPECT_EQ(table[count - 1].eType, ULONG{INI_VERSION});
    for (size_t i = 0; i < count; ++i) {
        if (std::wcscmp(table[i].wszKey, L"g_wstrHWTestVoltage_Limits") == 0) {
            // The capacity is in characters and includes the terminator, so at most 259 characters
            // fit.
            EXPECT_EQ(table[i].ulSize, 260u);
            EXPECT_EQ(table[i].pVariable, g_wstrHWTestVoltage_Limits);
        }
    }
}

// The common.ini written here is not read, because parameter files are reached through the names
// that the variant table gives.
TEST_F(GlobalParams, WithoutVariantTableEverythingKeepsItsDefault) {
    std::vector<unsigned char> before = Snapshot();
    Write(L"common.ini", "g_bNO_GUI=true\n");
    COMMON_ReadInDeviceGlobalParameters(L"QRT-1000");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(g_eDeviceType, DEVICE_TYPE_UNKNOWN);
    EXPECT_FALSE(g_bNO_GUI);
    EXPECT_EQ(g_nDISPLAY_WIDTH, 800);
    EXPECT_STREQ(g_wstrDL_VOLUME_NAME, L"\\NAND Flash\\");
}

TEST_F(GlobalParams, DeviceFileOverridesCommonFile) {
    Write(L"Variants.ini", "[VMX-1]\nprefix=VMX\ncommonINI=common.ini\ndeviceINI=device.ini\n");
    Write(L"common.ini", "g_bNO_GUI=true\ng_nDISPLAY_WIDTH=640\ng_rfPROGRESS_SCALE=2.5\n");
    Write(L"device.ini", "; device\ng_bNO_GUI=false\ng_rdDEVICE_F_MAX=3e9\n");
    // The common file is applied first and the device file over it. A key in only one of them
    // survives: the width 640 comes from the common file, the maximum 3e9 from the device file,
    // and the height 480 is the untouched default.
    COMMON_ReadInDeviceGlobalParameters(L"VMX-1");
    EXPECT_FALSE(g_bNO_GUI);
    EXPECT_EQ(g_nDISPLAY_WIDTH, 640);
    EXPECT_EQ(g_rfPROGRESS_SCALE, 2.5f);
    EXPECT_EQ(g_rdDEVICE_F_MAX, 3e9);
    EXPECT_EQ(g_nDISPLAY_HEIGHT, 480);
    EXPECT_EQ(g_eDeviceType, DEVICE_TYPE_VMX);
}

TEST_F(GlobalParams, UnknownProductSuppliesMissingFileNames) {
    Write(L"Variants.ini",
          "[P]\nprefix=KLB\ndeviceINI=pdev.ini\n[unknown]\nprefix=QRT\ncommonINI=ucommon.ini\ndeviceINI=udev.ini\n");
    Write(L"ucommon.ini", "g_nDISPLAY_WIDTH=320\n");
    Write(L"pdev.ini", "g_nDISPLAY_HEIGHT=240\n");
    Write(L"udev.ini", "g_nDISPLAY_HEIGHT=1\n");
    // P has no commonINI, so that name comes from "unknown", while its own deviceINI wins over
    // udev.ini. GetVariantCommonIni and GetVariantDeviceIni do not fall back, so the second
    // question is asked by the reading function.
    COMMON_ReadInDeviceGlobalParameters(L"P");
    EXPECT_EQ(g_nDISPLAY_WIDTH, 320);
    EXPECT_EQ(g_nDISPLAY_HEIGHT, 240);
    EXPECT_EQ(g_eDeviceType, DEVICE_TYPE_KLB);

    // An empty product name has no section of its own: everything comes from "unknown".
    COMMON_ReadInDeviceGlobalParameters(L"");
    // The second read works on top of the first without resetting anything beforehand; udev.ini
    // turns the height from 240 into 1.
    EXPECT_EQ(g_nDISPLAY_HEIGHT, 1);
    EXPECT_EQ(g_eDeviceType, DEVICE_TYPE_QRT);
}

TEST_F(GlobalParams, EmptyOrMissingFileNameIsSkipped) {
    // The product's empty name counts as found, so "unknown" is not asked.
    Write(L"Variants.ini", "[P]\ncommonINI=\ndeviceINI=none.ini\n[unknown]\ncommonINI=u.ini\n");
    Write(L"u.ini", "g_nDISPLAY_WIDTH=1\n");
    std::vector<unsigned char> before = Snapshot();
    // Three skips in one read: the common name is empty, the device name leads to no file, and no
    // section has a prefix. The snapshot also covers g_eDeviceType, so the family must stay as
    // well.
    COMMON_ReadInDeviceGlobalParameters(L"P");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(GlobalParams, PrefixGivesTheFamily) {
    const std::pair<const char*, eDeviceType> cases[] = {
        {"QRT", DEVICE_TYPE_QRT}, {"VMX", DEVICE_TYPE_VMX},  {"KLB", DEVICE_TYPE_KLB},
        {"vmx", DEVICE_TYPE_UNKNOWN}, {"VMX2", DEVICE_TYPE_UNKNOWN}, {"", DEVICE_TYPE_UNKNOWN},
    };
    for (const auto& [prefix, type] : cases) {
        // The "unknown" section offers KLB, so a wrong fall-back for an empty or unrecognised
        // prefix would show as KLB instead of DEVICE_TYPE_UNKNOWN.
        Write(L"Variants.ini", std::string("[P]\nprefix=") + prefix + "\n[unknown]\nprefix=KLB\n");
        // Starting from a known family shows that an unrecognised prefix resets the type instead
        // of leaving the earlier one.
        g_eDeviceType = DEVICE_TYPE_KLB;
        COMMON_ReadInDeviceGlobalParameters(L"P");
        EXPECT_EQ(g_eDeviceType, type) << prefix;
    }
}

// The version parameter is read more strictly here than by CIniFile::GetVersion, which takes all
// digits of a number. Code that moves a value from one reader to the other can therefore change
// its meaning.
TEST_F(GlobalParams, ParameterFileConversions) {
    // With its terminator this text needs 261 characters, one more than g_wstrHWTestVoltage_Limits
    // holds.
    const std::string twoHundredSixty(260, 'v');
    Write(L"p.ini",
          "g_bNO_GUI=1\ng_bSHOW_KEYPAD=ON\ng_bUSE_ARIAL_VELTO=yes\ng_nDISPLAY_WIDTH=12px\n"
          "g_sFIRMWARE_DATE=2022.3.4\ng_wstrFIRMWARE_VERSION=V1.2.3\n"
          "g_wstrREMOTE_COM_PORT_USB=COM10:abc\ng_wstrREMOTE_COM_PORT_OPTICAL=COM12:abcd\n"
          "g_wstrHWTestVoltage_Limits=" + twoHundredSixty + "\n"
          "[Section]\ng_nDISPLAY_HEIGHT=1\n");
    ReadGlobalParameterFile(L"\\NAND Flash\\p.ini");
    // Just "true" and "ON" switch a flag on; "1" and "yes" read as false.
    EXPECT_FALSE(g_bNO_GUI);
    EXPECT_TRUE(g_bSHOW_KEYPAD);
    EXPECT_FALSE(g_bUSE_ARIAL_VELTO);
    // The number ends at the first character that is no digit, so "12px" gives 12.
    EXPECT_EQ(g_nDISPLAY_WIDTH, 12);
    EXPECT_EQ(g_nDISPLAY_HEIGHT, 480);  // keys in a named section are not parameters
    // Two digits per number: "2022" gives 20 and leaves the rest.
    EXPECT_EQ(g_sFIRMWARE_DATE, (sINI_TRIPLE{{20, 1, 1}}));
    EXPECT_STREQ(g_wstrFIRMWARE_VERSION, L"V1.2.3");
    EXPECT_STREQ(g_wstrREMOTE_COM_PORT_USB, L"COM10:abc");  // 9 characters fit 10
    EXPECT_STREQ(g_wstrREMOTE_COM_PORT_OPTICAL, L"");       // 10 do not
    EXPECT_STREQ(g_wstrHWTestVoltage_Limits, L"");

    Write(L"q.ini", "g_sFIRMWARE_DATE=5.06.7\n");
    ReadGlobalParameterFile(L"\\NAND Flash\\q.ini");
    // One-digit and zero-padded numbers are both accepted: "5.06.7" gives 5, 6 and 7.
    EXPECT_EQ(g_sFIRMWARE_DATE, (sINI_TRIPLE{{5, 6, 7}}));
    std::vector<unsigned char> before = Snapshot();
    ReadGlobalParameterFile(L"\\NAND Flash\\missing.ini");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(GlobalParams, VariantQueries) {
    wchar_t buffer[15] = L"old";
    // There is no table yet, and the old text is still cleared, so a caller that ignores the
    // result sees an empty string.
    EXPECT_FALSE(GetVariantName(L"P", buffer, 15));
    EXPECT_STREQ(buffer, L"");

    Write(L"Variants.ini",
          "[P]\nname=Probe\ncommonINI=p.ini\n[Q]\nname=Twin\n[R]\nname=Twin\nprefix=QRT\n"
          "[unknown]\nname=Generic\nprefix=VMX\ncommonINI=u.ini\ndeviceINI=ud.ini\n");
    EXPECT_TRUE(GetVariantName(L"P", buffer, 15));
    EXPECT_STREQ(buffer, L"Probe");
    // P exists but has no prefix of its own, so this one comes from "unknown" although the name
    // above came from P.
    EXPECT_TRUE(GetVariantPrefix(L"P", buffer, 15));
    EXPECT_STREQ(buffer, L"VMX");
    EXPECT_TRUE(GetVariantName(L"nope", buffer, 15));
    EXPECT_STREQ(buffer, L"Generic");
    EXPECT_TRUE(GetVariantCommonIni(L"P", buffer, 15));
    EXPECT_STREQ(buffer, L"p.ini");
    EXPECT_FALSE(GetVariantDeviceIni(L"P", buffer, 15));  // no fall-back for file names
    EXPECT_STREQ(buffer, L"");
    EXPECT_TRUE(GetVariantName(L"P", buffer, 5));         // found, but "Probe" needs 6
    EXPECT_STREQ(buffer, L"");

    wcscpy(buffer, L"old");
    // Q and R share the name "Twin"; the search stops at the first of them.
    EXPECT_TRUE(FindVariantByName(buffer, L"Twin", 15));
    EXPECT_STREQ(buffer, L"Q");
    wcscpy(buffer, L"old");
    // The comparison is case-sensitive. Unlike the getters, a failed search keeps the caller's
    // text.
    EXPECT_FALSE(FindVariantByName(buffer, L"twin", 15));
    EXPECT_STREQ(buffer, L"old");
    // For this search "unknown" is a section like the others and can be the answer.
    EXPECT_TRUE(FindVariantByName(buffer, L"Generic", 15));
    EXPECT_STREQ(buffer, L"unknown");
    wcscpy(buffer, L"old");
    EXPECT_FALSE(FindVariantByName(buffer, L"Generic", 7));  // "unknown" needs 8
    EXPECT_STREQ(buffer, L"old");
}

TEST_F(GlobalParams, Paths) {
    wchar_t buffer[MAX_PATH] = L"x";
    // The result keeps its trailing backslash, so callers can append a file name directly.
    COMMON_GetApplicationPath(buffer, MAX_PATH);
    EXPECT_STREQ(buffer, L"\\NAND Flash\\");
    COMMON_GetApplicationPath(buffer, 12);  // 12 characters need 13
    EXPECT_STREQ(buffer, L"");
    platform::SetCurrentProgramPath(L"\\Windows\\Sub Dir\\FirmwareHost.exe");
    COMMON_GetApplicationPath(buffer, MAX_PATH);
    EXPECT_STREQ(buffer, L"\\Windows\\Sub Dir\\");
    platform::SetCurrentProgramPath(L"");
    COMMON_GetApplicationPath(buffer, MAX_PATH);
    EXPECT_STREQ(buffer, L"");

    // The program path is still empty at this point, which shows that the root path is not derived
    // from it.
    COMMON_GetRootPath(buffer, MAX_PATH);
    EXPECT_STREQ(buffer, L"\\NAND Flash\\");
    wcscpy(g_wstrDL_INTERNAL_ROOT_PATH, L"\\Data\\");
    COMMON_GetInternalRootPath(buffer, MAX_PATH);
    EXPECT_STREQ(buffer, L"\\Data\\");
    // "\Data\" has 6 characters and needs 7. As with the application path, a short buffer is
    // emptied and never filled with a cut path.
    COMMON_GetInternalRootPath(buffer, 3);
    EXPECT_STREQ(buffer, L"");
}

TEST_F(GlobalParams, ParameterFilesAreFoundInTheRunningProgramsDirectory) {
    platform::SetCurrentProgramPath(L"\\Windows\\FirmwareHost.exe");
    m_device.WriteFile(L"\\Windows\\Variants.ini", "[unknown]\ncommonINI=c.ini\nprefix=VMX\n");
    m_device.WriteFile(L"\\Windows\\c.ini", "g_bNEW_LED_STATUS=true\n");
    // A second table and parameter file lie in the usual directory. Reading them would give the
    // width 2 and a false LED flag, so the expectations below tell the two directories apart.
    Write(L"Variants.ini", "[unknown]\ncommonINI=c.ini\n");
    Write(L"c.ini", "g_bNEW_LED_STATUS=false\ng_nDISPLAY_WIDTH=2\n");
    COMMON_ReadInDeviceGlobalParameters(L"");
    EXPECT_TRUE(g_bNEW_LED_STATUS);
    EXPECT_EQ(g_nDISPLAY_WIDTH, 800);
    EXPECT_EQ(g_eDeviceType, DEVICE_TYPE_VMX);
}

}  // namespace
