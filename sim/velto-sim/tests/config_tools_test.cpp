// velto-sim ini and params: how technicians see the device read its configuration files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using namespace velto_sim_testing;

// Each test gets its own scratch folder, writes INI files or a fresh device into it, runs the tool
// there and compares exit code and output. Exit code 1 stands for work that failed, 2 for a wrong
// call.
class ConfigTools : public testing::Test {
protected:
    void SetUp() override {
        m_scratch = MakeScratchFolder("velto-config-tools");
        ASSERT_FALSE(m_scratch.empty());
        // RunVeltoSim passes the test's environment on, so a device named in the caller's shell
        // would otherwise reach the tool.
        unsetenv("VELTO_DEVICE");
    }
    void TearDown() override { RemoveScratchFolder(m_scratch); }

    fs::path Scratch(const std::string& name) const { return m_scratch / name; }

    static ToolResult Run(const std::vector<std::string>& arguments) { return RunVeltoSim(arguments); }

    // A file in the scratch folder.
    std::string File(const std::string& name, const std::string& bytes) {
        WriteFile(Scratch(name), bytes);
        return Scratch(name).string();
    }

    // The check is an EXPECT because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a path.
    fs::path NewDevice() {
        const fs::path dir = Scratch("device");
        ToolResult result = Run({"new", dir.string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return dir;
    }

    // The value of one parameter line "name=value" of `velto-sim params`.
    static std::string Param(const std::string& out, const std::string& name) {
        // The "=" closes the name, so a parameter whose name only begins the same does not match.
        // The first match counts, and "<missing>" keeps an absent parameter apart from an empty
        // one.
        const std::string prefix = name + "=";
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        }
        return "<missing>";
    }

private:
    fs::path m_scratch;
};

TEST_F(ConfigTools, IniWritesTheDocumentAsTheDeviceSavesIt) {
    // The input mixes line ends, comments and order on purpose. In the output the sections and
    // keys are sorted, comments and the line "top" without "=" are gone, the quotes that protect
    // "=" and ";" remain, and the byte E9 passes unchanged.
    const std::string file = File("a.ini", "; comment\r\n[Zeta]\r\nb = 2 ; note\r\na=\"x=y;z\"\r\n[Alpha]\nk=\xE9\ntop\n");
    ToolResult result = Run({"ini", file});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "[Alpha]\nk=\xE9\n[Zeta]\na=\"x=y;z\"\nb=2\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(ConfigTools, IniReportsWhatCannotBeLoadedOrWritten) {
    // A folder with the name of an INI file exists but cannot be read as one, which is a different
    // failure from a missing file.
    fs::create_directories(Scratch("folder.ini"));
    for (const char* name : {"missing.ini", "folder.ini"}) {
        ToolResult unreadable = Run({"ini", Scratch(name).string()});
        EXPECT_EQ(unreadable.exitCode, 1) << name;
        EXPECT_EQ(Lines(unreadable.err), 1) << unreadable.err;
        EXPECT_NE(unreadable.err.find(name), std::string::npos) << unreadable.err;
        EXPECT_EQ(unreadable.out, "");
    }
    EXPECT_NE(Run({"ini", Scratch("folder.ini").string(), "get", "S", "K", "int"}).err.find("Is a directory"),
              std::string::npos);

    // A key of blanks would read back as another key: left out, and said so.
    ToolResult partial = Run({"ini", File("p.ini", "=  =x\nok=1\n")});
    // The good line is still printed, so only the exit code and the one line of error tell that
    // the output is incomplete.
    EXPECT_EQ(partial.exitCode, 1);
    EXPECT_EQ(partial.out, "ok=1\n");
    EXPECT_EQ(Lines(partial.err), 1) << partial.err;

    // Too few or too many arguments and an unknown type are wrong calls. The last case uses a file
    // that exists, so only the type can be the cause.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ini"}, {"ini", "a", "b"}, {"ini", "a", "get", "S", "K"},
          {"ini", File("t.ini", "k=1\n"), "get", "S", "K", "number"}}) {
        EXPECT_EQ(Run(args).exitCode, 2) << testing::PrintToString(args);
    }
}

TEST_F(ConfigTools, IniGetPrintsOneGetter) {
    // The file holds the single byte E9 for the accented letter, while the string getter is
    // expected to print it as the UTF-8 pair C3 A9.
    const std::string file = File("g.ini",
                                  "top=7\n[S]\ns=\"caf\xE9 ; bar\"\nb=ON\nn=-1\nf=0.1\nv=1.2\nt=10:20:30\n"
                                  "e=MAX_RMS\nx=0x1F\nbig=70000\n");
    struct Case {
        const char* section;
        const char* key;
        const char* type;
        const char* expected;
    };
    // The integer types wrap at their width: -1 becomes 4294967295 as a 32-bit ulong, 65535 as a
    // ushort and 255 as a byte, and 70000 as a short is 70000 - 65536 = 4464. Only the bool getter
    // turns -1 into false. The floats show the nearest stored value, with 9 digits for float and
    // 17 for double.
    const Case cases[] = {
        {"", "top", "int", "7"},
        {"S", "s", "string", "caf\xC3\xA9 ; bar"},
        {"S", "b", "bool", "true"},
        {"S", "n", "bool", "false"},
        {"S", "n", "long", "-1"},
        {"S", "n", "ulong", "4294967295"},
        {"S", "n", "boolorbyte", "255"},
        {"S", "big", "short", "4464"},
        {"S", "n", "ushort", "65535"},
        {"S", "x", "hex", "31"},
        {"S", "f", "float", "0.100000001"},
        {"S", "f", "double", "0.10000000000000001"},
        {"S", "v", "version", "1.2.0"},
        {"S", "t", "time", "10:20:30"},
        {"S", "e", "enum", "198"},
        {"S", "missing", "string", ""},
        {"S", "missing", "bool", "false"},
        {"Other", "n", "int", "0"},
        {"S", "missing", "double", "0"},
        {"S", "missing", "version", "0.0.0"},
        {"S", "missing", "time", "0:0:0"},
    };
    for (const Case& c : cases) {
        ToolResult result = Run({"ini", file, "get", c.section, c.key, c.type});
        // A missing key or section is no error: the getter prints its type's empty or zero value
        // and the tool still exits with 0.
        EXPECT_EQ(result.exitCode, 0) << c.key << " " << c.type << ": " << result.err;
        EXPECT_EQ(result.out, std::string(c.expected) + "\n") << c.key << " " << c.type;
    }
}

TEST_F(ConfigTools, ParamsOfTheDemoDevice) {
    const fs::path dir = NewDevice();
    ToolResult result = Run({"params", dir.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Every parameter, then the family; the demo device is a VMX.
    EXPECT_EQ(Lines(result.out), 108);
    // rfind with position 0 tests only the start of the text, so this parameter has to be the
    // first line.
    EXPECT_EQ(result.out.rfind("g_bEXECUTE_FPGA_DOWNLOAD=true\n", 0), 0u) << result.out;
    EXPECT_EQ(Param(result.out, "g_eDeviceType"), "2");
    // The line ends around both entries prove that the family follows directly after the firmware
    // date.
    EXPECT_NE(result.out.find("\ng_sFIRMWARE_DATE=1.1.1\ng_eDeviceType=2\n"), std::string::npos);
    EXPECT_EQ(Param(result.out, "g_nDISPLAY_WIDTH"), "800");
    // This is 0.12 as the nearest float, printed with nine digits.
    EXPECT_EQ(Param(result.out, "g_rfLevelingDeltaTime"), "0.119999997");
    EXPECT_EQ(Param(result.out, "g_rdDEVICE_F_MAX"), "6000000000");
    EXPECT_EQ(Param(result.out, "g_wstrDL_VOLUME_NAME"), "\\NAND Flash\\");
    // The five measured supplies of the voltage test.
    EXPECT_EQ(Param(result.out, "g_wstrHWTestVoltage_Limits").rfind("5, V_MEAS1,  1.64, 0.05;\t6, V_MEAS2,", 0), 0u);

    // Each product of the variant table names parameter files that exist, and has its family.
    const fs::path appDir = dir / "fs" / "NAND Flash";
    // The number is the expected g_eDeviceType. "unknown" is a row of the table with files of its
    // own, while "NoSuch" has none and still yields family 2.
    const std::pair<const char*, const char*> products[] = {
        {"QRT5000", "1"}, {"VMX3000", "2"}, {"VMX3000S", "2"}, {"KLB2000", "3"}, {"unknown", "2"}, {"NoSuch", "2"},
    };
    for (const auto& [product, family] : products) {
        ToolResult params = Run({"params", dir.string(), "--product", product});
        EXPECT_EQ(params.exitCode, 0) << params.err;
        EXPECT_EQ(Param(params.out, "g_eDeviceType"), family) << product;
        // Without a row there are no file names to look up, so only the family is checked.
        if (std::string(product) == "NoSuch") continue;
        for (const char* key : {"commonINI", "deviceINI"}) {
            ToolResult name = Run({"ini", (appDir / "Variants.ini").string(), "get", product, key, "string"});
            ASSERT_EQ(name.exitCode, 0) << name.err;
            // The output is the value and a line end, so a size above 1 means the value is not
            // empty. The substr below cuts the line end off before the path is built.
            ASSERT_GT(name.out.size(), 1u) << product << " " << key;
            EXPECT_TRUE(fs::is_regular_file(appDir / name.out.substr(0, name.out.size() - 1))) << name.out;
        }
    }
}

TEST_F(ConfigTools, ParamsApplyTheProductsFiles) {
    const fs::path dir = NewDevice();
    const fs::path appDir = dir / "fs" / "NAND Flash";
    // The table is replaced by one product whose two files disagree. The device file wins for
    // g_bNO_GUI, the width of 640 set only in the common file survives, and the prefix KLB gives
    // family 3.
    WriteFile(appDir / "Variants.ini", "[P]\nprefix=KLB\ncommonINI=c.ini\ndeviceINI=d.ini\n");
    WriteFile(appDir / "c.ini", "g_bNO_GUI=true\ng_nDISPLAY_WIDTH=640\n");
    WriteFile(appDir / "d.ini", "g_bNO_GUI=false\ng_wstrHWTestVoltage_Limits=\"5, V_MEAS1, 1.64, 0.05;\"\n");
    ToolResult result = Run({"params", dir.string(), "--product", "P"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Param(result.out, "g_bNO_GUI"), "false");
    EXPECT_EQ(Param(result.out, "g_nDISPLAY_WIDTH"), "640");
    // The quotes in the file only protect the semicolon and are not part of the parameter's value.
    EXPECT_EQ(Param(result.out, "g_wstrHWTestVoltage_Limits"), "5, V_MEAS1, 1.64, 0.05;");
    EXPECT_EQ(Param(result.out, "g_eDeviceType"), "3");

    // A folder that holds no device is failed work with one line of error; the calls below are
    // malformed and exit with 2.
    ToolResult noDevice = Run({"params", Scratch("nothing").string()});
    EXPECT_EQ(noDevice.exitCode, 1);
    EXPECT_EQ(Lines(noDevice.err), 1) << noDevice.err;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"params"},
                                                 {"params", dir.string(), "--product"},
                                                 {"params", dir.string(), "extra"}}) {
        EXPECT_EQ(Run(args).exitCode, 2) << testing::PrintToString(args);
    }
}

}  // namespace
