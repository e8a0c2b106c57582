// velto-sim store on a device folder: what the technician sees and what the tool writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using velto_sim_testing::MakeScratchFolder;
using velto_sim_testing::RemoveScratchFolder;
using velto_sim_testing::RunVeltoSim;
using velto_sim_testing::ToolResult;

class StoreCommand : public testing::Test {
protected:
    void SetUp() override {
        m_device = MakeScratchFolder("velto-store-cmd");
        ASSERT_FALSE(m_device.empty());
        fs::create_directories(m_device / "fs");
        fs::create_directories(m_device / "run");
        std::ofstream(m_device / "registry.reg") << "Windows Registry Editor Version 5.00\n";
        // A healthy board: the checksum slots live in its CPU module EEPROM.
        std::ofstream(m_device / "board.ini") << "; defaults\n";
    }
    void TearDown() override { RemoveScratchFolder(m_device); }
    // `velto-sim store <device>` with the arguments, given as words apart by blanks.
    ToolResult Tool(const std::string& arguments) {
        std::vector<std::string> words = {"store", m_device.string()};
        std::istringstream in(arguments);
        for (std::string word; in >> word;) words.push_back(word);
        return Sim(words);
    }
    // Standard error is kept with the output, as the technician sees both.
    static ToolResult Sim(const std::vector<std::string>& arguments) {
        return RunVeltoSim(arguments, {.errorIntoOutput = true, .environment = {"VELTO_TIME_SCALE=0"}});
    }
    fs::path StoreFolder() const { return m_device / "fs" / "NAND Flash" / "ScreenShots"; }

    fs::path m_device;
};

int Lines(const std::string& text, const std::string& start) {
    int count = 0;
    for (std::size_t at = 0; (at = text.find("\n" + start, at)) != std::string::npos; ++at) ++count;
    return count;
}

}  // namespace

TEST_F(StoreCommand, FillInfoMarkRebuild) {
    ToolResult fill = Tool("screenshots fill 5 --multi 2 --seed 4");
    ASSERT_EQ(fill.exitCode, 0) << fill.out;
    EXPECT_NE(fill.out.find("wrote 5 data sets"), std::string::npos) << fill.out;
    EXPECT_TRUE(fs::exists(StoreFolder() / "0000" / "0002___M.png"));
    EXPECT_TRUE(fs::exists(StoreFolder() / "00000000" / "0000___S.png"));
    EXPECT_TRUE(fs::exists(StoreFolder() / "TOC1.dat"));

    ToolResult info = Tool("screenshots info");
    ASSERT_EQ(info.exitCode, 0) << info.out;
    EXPECT_NE(info.out.find("valid sets 5, used entries 5"), std::string::npos) << info.out;
    EXPECT_EQ(Lines(info.out, "0        valid  0x0000 yes"), 1) << info.out;
    EXPECT_EQ(Lines(info.out, "4        valid"), 1) << info.out;
    EXPECT_NE(info.out.find("files on the flash: 5 data sets"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("VerifyToc: "), std::string::npos);

    ToolResult mark = Tool("screenshots mark 0x0003 42");
    EXPECT_EQ(mark.exitCode, 1) << "an unknown index is reported: " << mark.out;
    EXPECT_NE(mark.out.find("no data set with index 42"), std::string::npos) << mark.out;
    info = Tool("screenshots info");
    EXPECT_NE(info.out.find("pending deletions 1"), std::string::npos) << info.out;
    EXPECT_EQ(Lines(info.out, "4        marked 0x0003"), 1) << info.out;

    // The tools published the checksum, so the shell's deletion trusts the TOC.
    EXPECT_NE(info.out.find("VerifyToc: 0 (trusted)"), std::string::npos) << info.out;
    ToolResult remove = Tool("screenshots remove-marked");
    ASSERT_EQ(remove.exitCode, 0) << remove.out;
    EXPECT_NE(remove.out.find("\nprogress 100 remaining 0\nprogress 100 remaining 0\nresult 0\n"), std::string::npos)
        << remove.out;
    EXPECT_FALSE(fs::exists(StoreFolder() / "0000" / "0003___M.png"));
    info = Tool("screenshots info");
    EXPECT_NE(info.out.find("pending deletions 0, valid sets 4"), std::string::npos) << info.out;

    fs::create_directories(StoreFolder() / "0000");
    std::ofstream(StoreFolder() / "0000" / "stray.png") << "x";
    ToolResult rebuild = Tool("screenshots rebuild");
    ASSERT_EQ(rebuild.exitCode, 0) << rebuild.out;
    EXPECT_NE(rebuild.out.find("\nprogress 0\n"), std::string::npos) << rebuild.out;
    EXPECT_NE(rebuild.out.find("\nprogress 100\nresult 0\n"), std::string::npos) << rebuild.out;
    EXPECT_FALSE(fs::exists(StoreFolder() / "0000" / "stray.png"));
}

// The number after "valid sets " in the counters line of `info`, or -1.
long ValidSets(const std::string& info) {
    const std::string label = "valid sets ";
    std::size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::strtol(info.c_str() + at + label.size(), nullptr, 10);
}

TEST_F(StoreCommand, OnADeviceWithItsBoardTheChecksumIsPublished) {
    // A new device comes with filled stores and published checksums; the tool adds to them.
    fs::remove_all(m_device);
    ASSERT_EQ(Sim({"new", m_device.string()}).exitCode, 0);
    ToolResult info = Tool("datalogger info");
    EXPECT_NE(info.out.find("VerifyToc: 0 (trusted)"), std::string::npos) << info.out;
    const long before = ValidSets(info.out);
    ASSERT_GT(before, 0) << info.out;

    ASSERT_EQ(Tool("datalogger fill 4 --multi 1").exitCode, 0);
    info = Tool("datalogger info");
    EXPECT_NE(info.out.find("VerifyToc: 0 (trusted)"), std::string::npos) << info.out;
    EXPECT_EQ(ValidSets(info.out), before + 4) << info.out;
    ToolResult mark = Tool("datalogger mark 0 2");
    ASSERT_EQ(mark.exitCode, 0) << mark.out;
    EXPECT_EQ(mark.out.find("rebuilding"), std::string::npos) << "a trusted TOC is marked as it is: " << mark.out;

    ToolResult removal = Tool("datalogger remove-marked");
    ASSERT_EQ(removal.exitCode, 0) << removal.out;
    EXPECT_NE(removal.out.find("progress 0 remaining "), std::string::npos) << removal.out;
    EXPECT_NE(removal.out.find("progress 100 remaining 0\nprogress 100 remaining 0\nresult 0\n"), std::string::npos)
        << removal.out;
    info = Tool("datalogger info");
    EXPECT_NE(info.out.find("pending deletions 0, "), std::string::npos) << info.out;
    // The demo device's own marked sets go with the two marked here.
    EXPECT_LE(ValidSets(info.out), before + 4 - 2) << info.out;
    EXPECT_NE(info.out.find("VerifyToc: 0 (trusted)"), std::string::npos) << info.out;
}

TEST_F(StoreCommand, UsageErrors) {
    for (const char* arguments : {"", "nosuch info", "datalogger", "datalogger fill", "datalogger fill 2 --multi 3",
                                  "datalogger fill 2 --colour 1", "datalogger mark", "datalogger mark x1",
                                  "datalogger info extra"}) {
        EXPECT_EQ(Tool(arguments).exitCode, 2) << arguments;
    }
    EXPECT_EQ(Tool("datalogger info").exitCode, 0) << "an empty store is fine";
}

// A rebuild whose TOC cannot be written, or whose checksum cannot be stored, leaves the
// store untrusted: the tool says so instead of "result 0".
TEST_F(StoreCommand, RebuildReportsATocItCouldNotPublish) {
    ASSERT_EQ(Tool("screenshots fill 3 --multi 1").exitCode, 0);
    struct Case {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    const Case cases[] = {
        {"TOC1.dat is a folder",
         [&] {
             fs::remove(StoreFolder() / "TOC1.dat");
             fs::create_directories(StoreFolder() / "TOC1.dat");
         },
         [&] { fs::remove_all(StoreFolder() / "TOC1.dat"); }},
        {"the CPU module EEPROM fails", [&] { ASSERT_EQ(Sim({"set", m_device.string(), "CpuEeprom.Fails=true"}).exitCode, 0); },
         [&] { ASSERT_EQ(Sim({"set", m_device.string(), "CpuEeprom.Fails=false"}).exitCode, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breakIt();
        // A set the firmware added, so the rebuilt TOC differs from the one the slot holds.
        std::ofstream(StoreFolder() / "0000" / ("000" + std::to_string(5 + (&c - cases)) + "___M.png")) << "new";
        ToolResult rebuild = Tool("screenshots rebuild");
        EXPECT_EQ(rebuild.exitCode, 1) << rebuild.out;
        EXPECT_NE(rebuild.out.find("the store stays untrusted\nresult 408\n"), std::string::npos) << rebuild.out;
        c.mendIt();
        EXPECT_NE(Tool("screenshots info").out.find("VerifyToc: 1 (not trusted"), std::string::npos);
        ToolResult again = Tool("screenshots rebuild");
        EXPECT_EQ(again.exitCode, 0) << again.out;
        EXPECT_NE(Tool("screenshots info").out.find("VerifyToc: 0 (trusted)"), std::string::npos);
    }
}

// An index no data set can have is refused before anything is marked: 4294967296 would
// otherwise wrap to data set 0.
TEST_F(StoreCommand, MarkRefusesIndexesNoDataSetCanHave) {
    ASSERT_EQ(Tool("datalogger fill 3").exitCode, 0);
    for (const char* index : {"4294967296", "0x100000000", "18446744073709551617", "9999", "-1", "+1", "1 4294967296"}) {
        SCOPED_TRACE(index);
        ToolResult mark = Tool(std::string("datalogger mark ") + index);
        EXPECT_EQ(mark.exitCode, 2) << mark.out;
        EXPECT_NE(mark.out.find("bad index"), std::string::npos) << mark.out;
    }
    ToolResult info = Tool("datalogger info");
    EXPECT_NE(info.out.find("pending deletions 0, valid sets 3"), std::string::npos) << info.out;
    ASSERT_EQ(Tool("datalogger remove-marked").exitCode, 0);
    EXPECT_TRUE(fs::exists(m_device / "fs" / "NAND Flash" / "DataLogger" / "0000" / "0000___M.dat"));
    EXPECT_EQ(Tool("datalogger mark 9998").exitCode, 1) << "the highest index is taken, and not held";
}

// A part list left without parts (a deletion cut before the list) under the index a new
// single set took: the rebuild deletes the list, and the set can be marked and removed.
TEST_F(StoreCommand, APartListWithoutPartsIsDeletedByTheRebuild) {
    ASSERT_EQ(Tool("datalogger fill 3").exitCode, 0);
    const fs::path store = m_device / "fs" / "NAND Flash" / "DataLogger";
    // A plain part-list container: type 1, checksum 4, 65544 bytes of data saying "highest
    // part 4, none missing".
    std::string list(32 + 65544, '\0');
    list[0] = 1;
    list[4] = 4;
    list[8] = static_cast<char>(65544 & 0xFF);
    list[9] = static_cast<char>((65544 >> 8) & 0xFF);
    list[10] = static_cast<char>(65544 >> 16);
    list[32] = 4;
    fs::create_directories(store / "00070000");
    std::ofstream(store / "00070000" / "0007___S.dat", std::ios::binary) << list;
    std::ofstream(store / "0000" / "0007___M.dat", std::ios::binary) << std::string(100, 'd');

    ToolResult rebuild = Tool("datalogger rebuild");
    ASSERT_EQ(rebuild.exitCode, 0) << rebuild.out;
    EXPECT_FALSE(fs::exists(store / "00070000" / "0007___S.dat"));
    ToolResult info = Tool("datalogger info");
    EXPECT_NE(info.out.find("valid sets 4"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("valid  0x0007 no    no         1     1       1     100"), std::string::npos) << info.out;

    ASSERT_EQ(Tool("datalogger mark 7").exitCode, 0);
    ToolResult removal = Tool("datalogger remove-marked");
    ASSERT_EQ(removal.exitCode, 0) << removal.out;
    EXPECT_FALSE(fs::exists(store / "0000" / "0007___M.dat"));
    ASSERT_EQ(Tool("datalogger rebuild").exitCode, 0) << "nothing of set 7 comes back";
    info = Tool("datalogger info");
    EXPECT_NE(info.out.find("valid sets 3, used entries 3"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("files on the flash: 3 data sets"), std::string::npos) << info.out;
}
