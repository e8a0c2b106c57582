// FPGA configuration file header, download statuses and the register checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HardwareTestSupport.h"
#include "hardware/Fpga.h"

namespace {

using hardware_testing::LoggedHardwareTest;
using sim_board::BoardConfig;
using Bytes = std::vector<BYTE>;

void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// A text field as the vendor's files carry it: key, 16-bit length, text and terminator.
void Field(Bytes& out, char key, const std::string& text) {
    // The length counts the terminator: "14:32:07" has 8 characters and is announced as 9, high
    // byte first.
    const std::size_t length = text.size() + 1;
    out.push_back(static_cast<BYTE>(key));
    out.push_back(static_cast<BYTE>(length >> 8));
    out.push_back(static_cast<BYTE>(length & 0xFF));
    Append(out, text);
    out.push_back(0);
}

// The defaults give a valid file; a test changes the one member it is about and calls Image for
// the bytes.
struct BitFile {
    std::string design = "qrt5000_top.ncd";
    std::string part = "3s1000fg456";
    std::string date = "2010/03/15";
    std::string time = "14:32:07";
    bool withTime = true;
    Bytes data = Bytes{0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66, 0x30, 0x01};
    long lengthAdjust = 0;  // added to the announced data length

    Bytes Image() const {
        Bytes out = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01};
        Field(out, 'a', design);
        Field(out, 'b', part);
        Field(out, 'c', date);
        if (withTime) Field(out, 'd', time);
        // The sum is formed as a signed number, so the adjustment could also shorten the length.
        // With the 8 default bytes and an adjustment of 1 the header announces 9.
        const DWORD length = static_cast<DWORD>(static_cast<long>(data.size()) + lengthAdjust);
        out.push_back('e');
        // The data length is four bytes with the highest first, so 8 goes out as 00 00 00 08.
        // Unlike the text fields, 'e' has no 16-bit length before it.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<BYTE>(length >> shift));
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

// A field the parser did not find turns into a readable mismatch instead of a crash on a null
// pointer.
std::string Text(const BYTE* p) { return p ? reinterpret_cast<const char*>(p) : "(null)"; }

// Keys with nothing between them but the two length bytes they skip, after `filler`
// bytes that are no key letter: the scan counts exactly the filler.
Bytes KeysAfterFiller(std::size_t filler) {
    Bytes out(filler, 'z');
    for (char key : {'a', 'b', 'c', 'd'}) {
        out.push_back(static_cast<BYTE>(key));
        out.push_back(0);
        out.push_back(0);
    }
    // The explicit 5 is needed because the text contains zero bytes; without it the string would
    // end after the 'e'. It announces one data byte, the 0x42 that follows.
    Append(out, std::string("e\0\0\0\1", 5));
    out.push_back(0x42);
    return out;
}

using BitHeaderTest = LoggedHardwareTest;

TEST_F(BitHeaderTest, FieldsPointIntoTheImage) {
    // The parser copies nothing: the pointers it returns lead into this vector, which therefore
    // has to stay alive and unchanged while they are used.
    const Bytes image = BitFile{}.Image();
    sFPGA_BIT_INFO info{};
    ASSERT_EQ(FPGA_ParseBitHeader(image.data(), static_cast<DWORD>(image.size()), &info), RET_OK);
    EXPECT_EQ(Text(info.pDesign), "qrt5000_top.ncd");
    EXPECT_EQ(Text(info.pPart), "3s1000fg456");
    EXPECT_EQ(Text(info.pDate), "2010/03/15");
    EXPECT_EQ(Text(info.pTime), "14:32:07");
    EXPECT_EQ(info.ulDataLength, 8u);
    EXPECT_EQ(info.pData, image.data() + image.size() - 8);
}

TEST_F(BitHeaderTest, WalkLimitsAndKeyLetters) {
    struct Case {
        const char* name;
        Bytes image;
        eReturnCode result;
    };
    BitFile noTime;
    noTime.withTime = false;
    BitFile eInDesign;  // a user identifier suffix brings an 'e' into the design name
    eInDesign.design = "top.ncd;UserID=0xFFFFFFFF";
    BitFile longData;
    longData.lengthAdjust = 1;
    BitFile noData;
    noData.data.clear();
    const Bytes whole = BitFile{}.Image();
    // The whole image ends with 4 length and 8 data bytes, so cutting 10 leaves only half of the
    // length. The first 40 bytes end inside the part field, which runs from byte 32 to 46. The
    // filler cases sit on both sides of the scan limit: 102401 bytes pass, one more is out of
    // range.
    const Case cases[] = {
        {"no 'd' field", noTime.Image(), RET_CHECK_FAILED},
        {"'e' inside the design name", eInDesign.Image(), RET_CHECK_FAILED},
        {"102401 bytes before the keys", KeysAfterFiller(102401), RET_OK},
        {"102402 bytes before the keys", KeysAfterFiller(102402), RET_OUT_OF_RANGE},
        {"length one beyond the file", longData.Image(), RET_CHECK_FAILED},
        {"empty data", noData.Image(), RET_OK},
        {"file ends inside the length", Bytes(whole.begin(), whole.end() - 10), RET_CHECK_FAILED},
        {"file ends before 'e'", Bytes(whole.begin(), whole.begin() + 40), RET_CHECK_FAILED},
        {"key letter in the last byte", Bytes{'a', 0, 0, 'b', 0, 0, 'c', 0, 0, 'd'}, RET_CHECK_FAILED},
        {"empty image", Bytes{}, RET_CHECK_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the image's bytes: the sanitizer catches any read past them.
        std::vector<BYTE> exact(c.image);
        sFPGA_BIT_INFO info{};
        // The pattern makes sure that the null pointer and zero length expected after a failure
        // were written by the parser and not left over from the initialisation.
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_EQ(FPGA_ParseBitHeader(exact.data(), static_cast<DWORD>(exact.size()), &info), c.result);
        if (c.result != RET_OK) {
            EXPECT_EQ(info.pData, nullptr);
            EXPECT_EQ(info.ulDataLength, 0u);
        }
    }
    sFPGA_BIT_INFO info{};
    EXPECT_EQ(FPGA_ParseBitHeader(nullptr, 100, &info), RET_CHECK_FAILED);
}

TEST_F(BitHeaderTest, KeyLettersInsideANameAreOverwrittenByTheRealFields) {
    // "c" and "d" inside the design name set the date and time first; the later real
    // fields stand.
    BitFile file;
    // The only key letters in this name are c and d. An 'e' would end the walk too early, as the
    // user identifier case above shows.
    file.design = "top_dcd.ncd";
    const Bytes image = file.Image();
    sFPGA_BIT_INFO info{};
    ASSERT_EQ(FPGA_ParseBitHeader(image.data(), static_cast<DWORD>(image.size()), &info), RET_OK);
    EXPECT_EQ(Text(info.pDate), "2010/03/15");
    EXPECT_EQ(Text(info.pTime), "14:32:07");
    EXPECT_EQ(Text(info.pDesign), "top_dcd.ncd");
    // An 'a' in the part name moves the design pointer three bytes past it.
    file.part = "3s700an";
    const Bytes second = file.Image();
    ASSERT_EQ(FPGA_ParseBitHeader(second.data(), static_cast<DWORD>(second.size()), &info), RET_OK);
    // The 'a' is at index 5 of "3s700an", and the pointer is set behind the key and its two length
    // bytes: 5 + 3 = 8. That skips the 'n' and the terminator and lands on the 'c' key, so the
    // walk still finds the date.
    EXPECT_EQ(info.pDesign, info.pPart + 8);
}

TEST_F(BitHeaderTest, SuccessEmptiesTheCodeInfoFile) {
    m_device.WriteFile(L"\\FPGAcodeInfo.txt", "old contents\r\n");
    BitFile bad;
    bad.withTime = false;
    Bytes image = bad.Image();
    sFPGA_BIT_INFO info{};
    // The failing parse comes first, while the file still has contents, to show that only a
    // complete header empties it.
    ASSERT_NE(FPGA_ParseBitHeader(image.data(), static_cast<DWORD>(image.size()), &info), RET_OK);
    EXPECT_EQ(m_device.ReadFile(L"\\FPGAcodeInfo.txt"), "old contents\r\n");
    image = BitFile{}.Image();
    ASSERT_EQ(FPGA_ParseBitHeader(image.data(), static_cast<DWORD>(image.size()), &info), RET_OK);
    EXPECT_EQ(m_device.ReadFile(L"\\FPGAcodeInfo.txt"), "");
}

class FpgaTest : public LoggedHardwareTest {
protected:
    void SetUp() override {
        LoggedHardwareTest::SetUp();
        ASSERT_EQ(FPGA_Open(), RET_OK);
    }
    void WriteBitFile(const Bytes& image) {
        m_device.WriteFile(L"\\NAND Flash\\top.bit", std::string(image.begin(), image.end()));
    }
    // Must name the same file that WriteBitFile writes.
    static constexpr const wchar_t* kPath = L"\\NAND Flash\\top.bit";
};

TEST_F(FpgaTest, DownloadResultsAndMessages) {
    struct Case {
        const char* name;
        std::function<void(BoardConfig&)> board;
        eReturnCode result;
        const char* line;  // trace line, or empty for none
    };
    // Statuses 1 to 3 have their own return code and message. Any other status, here 9, ends like
    // a call that the driver refused.
    const Case cases[] = {
        {"programmed", [](BoardConfig&) {}, RET_OK, ""},
        {"memory clear timed out", [](BoardConfig& c) { c.fpga.downloadStatus = 1; }, RET_TIMEOUT,
         "FPGA clear mem error (timeout) \\NAND Flash\\top.bit"},
        {"checksum error", [](BoardConfig& c) { c.fpga.downloadStatus = 2; }, RET_CHECKSUM,
         "FPGA checksum error \\NAND Flash\\top.bit"},
        {"start-up timed out", [](BoardConfig& c) { c.fpga.downloadStatus = 3; }, RET_STARTUP_TIMEOUT,
         "FPGA startup error (timeout) \\NAND Flash\\top.bit"},
        {"other status", [](BoardConfig& c) { c.fpga.downloadStatus = 9; }, RET_FAILED,
         "FPGA programming failed \\NAND Flash\\top.bit"},
        {"call fails", [](BoardConfig& c) { c.fpga.driver.fails = true; }, RET_FAILED,
         "FPGA programming failed \\NAND Flash\\top.bit"},
    };
    BitFile file;
    // 1 + 2 + 3 + 250 is 256, the 0x00000100 in the request below. A stray header byte or a
    // missing data byte would change the length of 4 as well.
    file.data = Bytes{1, 2, 3, 250};
    // Written once for all cases: rebuilding the board keeps the files of the device.
    WriteBitFile(file.Image());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config = BoardConfig{};
        c.board(m_config);
        Rebuild();
        ASSERT_EQ(FPGA_Open(), RET_OK);
        ClearTrace();
        ClearCalls();
        EXPECT_EQ(FPGA_Download(kPath), c.result);
        EXPECT_EQ(TraceLines(), *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        // When the driver refuses its calls, the case is judged by result and message alone.
        if (!m_config.fpga.driver.fails) {
            // The driver got the data behind the header, and only that.
            EXPECT_EQ(Requests("FPG1").back(), "configuration download of 4 bytes (byte sum 0x00000100)");
        }
    }
}

TEST_F(FpgaTest, UnusableFilesNeverReachTheDriver) {
    BitFile noTime;
    noTime.withTime = false;
    BitFile longData;
    longData.lengthAdjust = 1000;
    struct Case {
        const char* name;
        Bytes image;
        eReturnCode result;
    };
    // The image without a header is 200000 bytes long, beyond the scan limit of 102401, so the
    // walk stops there with RET_OUT_OF_RANGE before it reaches the end. The trace line is the same
    // for all three; only the return code tells them apart.
    const Case cases[] = {
        {"header without 'd'", noTime.Image(), RET_CHECK_FAILED},
        {"data length beyond the file", longData.Image(), RET_CHECK_FAILED},
        {"no header at all", Bytes(200000, 0x11), RET_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBitFile(c.image);
        ClearTrace();
        ClearCalls();
        EXPECT_EQ(FPGA_Download(kPath), c.result);
        EXPECT_EQ(TraceLines(), std::vector<std::string>{"FPGA header error \\NAND Flash\\top.bit"});
        EXPECT_TRUE(Requests("FPG1").empty());
    }
    ClearTrace();
    // A file that is not there has its own message and gives RET_FAILED, not one of the header
    // results.
    EXPECT_EQ(FPGA_Download(L"\\NAND Flash\\missing.bit"), RET_FAILED);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"File open error \\NAND Flash\\missing.bit"});
}

TEST_F(FpgaTest, WithoutTheDriverTheDownloadFailsSilently) {
    // The file is valid, so the closed driver is the only thing that can make the download fail.
    WriteBitFile(BitFile{}.Image());
    HWD_CloseAllDrivers();
    ClearTrace();
    EXPECT_EQ(FPGA_Download(kPath), RET_CHECK_FAILED);
    EXPECT_TRUE(TraceLines().empty());
    DWORD value = 7;
    EXPECT_EQ(FPGA_RegRead(0x00, &value), RET_FAILED);
    EXPECT_EQ(FPGA_RegWrite(0x00, 1), RET_FAILED);
}

// Each test starts with a configured FPGA and an empty request log. The download has to succeed
// first, or the ASSERT ends the set-up.
class FpgaCheckTest : public FpgaTest {
protected:
    void SetUp() override {
        FpgaTest::SetUp();
        WriteBitFile(BitFile{}.Image());
        ASSERT_EQ(FPGA_Download(kPath), RET_OK);
        ClearCalls();
    }
};

TEST_F(FpgaCheckTest, ResetPulseThenEveryRegisterAtItsDefault) {
    EXPECT_EQ(FPGA_SetParaDefault(false), RET_OK);
    // The pulse is 1 and then 0 on register 0x3E, and the exact list shows that no other register
    // is written with the argument false.
    EXPECT_EQ(Requests("FPG1"), (std::vector<std::string>{"write register 0x3E = 0x00000001",
                                                           "write register 0x3E = 0x00000000"}));
    EXPECT_EQ(FPGA_CheckDefaultValues(), RET_OK);
    EXPECT_TRUE(TraceLines().empty());
}

TEST_F(FpgaCheckTest, MismatchesAreMaskedLoggedAndAllChecked) {
    struct Case {
        const char* overrides;
        eReturnCode result;
        std::vector<std::string> lines;
    };
    // Register 0x06 is masked with 0x1F: 0x24 becomes 4, not the default 3, and the masked value
    // is what the message shows. In the third row 0xFFF00000 leaves 0 of the 20 bits of b0, and 3
    // in register 0x3E leaves 1; both are logged because the check goes on after a mismatch.
    const Case cases[] = {
        {"06:23", RET_OK, {}},  // 0x23 AND 0x1F is 3
        {"06:24", RET_CHECK_FAILED, {"Reg[0x6] shift = 0x4 default = 0x3"}},
        {"00:FFF00000,3E:3", RET_CHECK_FAILED,
         {"Reg[0x0] b0 = 0x0 default = 0xFFFFF", "Reg[0x3E] FPGA_DEFAULTS = 0x1 default = 0x0"}},
        {"1A:80010000", RET_OK, {}},  // the top bit is outside the mask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overrides);
        Change([&](BoardConfig& b) { b.fpga.registerOverrides = c.overrides; });
        ClearTrace();
        // An override wins over what is written: register 0x3E still reads 3 in the third case
        // although the pulse ends with 0.
        FPGA_SetParaDefault(false);
        EXPECT_EQ(FPGA_CheckDefaultValues(), c.result);
        EXPECT_EQ(TraceLines(), c.lines);
    }
}

TEST_F(FpgaCheckTest, ExtraDefaultsAndStoppedCounterFailTheCheck) {
    // With true, two registers end up away from the values the check expects, TR_On at 0 and DB_On
    // at 1, so this variant cannot be followed by a passing check.
    FPGA_SetParaDefault(true);
    EXPECT_EQ(FPGA_CheckDefaultValues(), RET_CHECK_FAILED);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"Reg[0x10] TR_On = 0x0 default = 0x1",
                                                      "Reg[0x1C] DB_On = 0x1 default = 0x0"}));

    // A counter that stands still fails the check even with every register right.
    Change([](BoardConfig& b) { b.fpga.traceCounterRuns = false; b.fpga.registerOverrides = "14:1234"; });
    ClearTrace();
    // Back to the plain defaults, so that the counter is the only remaining reason to fail. The
    // override 0x1234 appears in the message in decimal, 4660, read twice.
    FPGA_SetParaDefault(false);
    EXPECT_EQ(FPGA_CheckDefaultValues(), RET_CHECK_FAILED);
    EXPECT_EQ(TraceLines(),
              std::vector<std::string>{"FPGA not running (same Tr Address after a while)4660 == 4660"});
}

TEST_F(FpgaCheckTest, FailedReadsCountAsZero) {
    Change([](BoardConfig& b) { b.fpga.driver.fails = true; });
    // A refused read is treated as the value 0, so registers whose default is 0 still pass and
    // only the others are reported. The counter reads 0 both times and counts as standing still.
    EXPECT_EQ(FPGA_CheckDefaultValues(), RET_CHECK_FAILED);
    const std::vector<std::string> lines = TraceLines();
    // The nine registers whose default is not 0, then the counter.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "Reg[0x0] b0 = 0x0 default = 0xFFFFF");
    EXPECT_EQ(lines.back(), "FPGA not running (same Tr Address after a while)0 == 0");
}

}  // namespace
