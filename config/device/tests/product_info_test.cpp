// The product information record and the device settings on the simulated CPU module
// EEPROM, and their restore from "DevConfig.ini".
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "DeviceTestSupport.h"
#include "config/ConfigPaths.h"
#include "config/DeviceInfo.h"

namespace {

using device_testing::EepromTest;
using device_testing::SampleRecord;

// Tests how the product information record is written to the simulated EEPROM, read back and
// rebuilt from DevConfig.ini. The record starts at byte 192, behind a 32-byte header at 160 with
// marker, checksum and length; the device settings follow the same scheme with 1344 and 1312. The
// tests go through the DL_ functions or change chip bytes directly with Put, then check the return
// code together with the fields, because a refused record must also come back cleared. Texts that
// depend on the firmware parameters and the variant table are worked out anew on reading. The last
// test covers the path builders alone.
const wchar_t* const kDevConfig = L"\\NAND Flash\\Device\\DevConfig.ini";

// Builds the file text with a fixed ID and fixed dates, so a case varies just the name and the
// serial number. The name goes in as given: the update tests pass a display name such as
// "VMX-3000" and expect the record to hold the section name "VMX3000".
std::string DevConfig(const std::string& productName, const std::string& serial = "SN-1") {
    return "[Product]\nID=ID-9\n[Device]\nProductName=" + productName + "\nSerialNo=" + serial +
           "\nCalDate=12.3.2012\nCalDueDate=12.3.2014\n";
}

// ASSERT_EQ inside Store returns from Store alone. A failed write marks the test as failed, but
// the test body runs on with whatever the chip holds.
class ProductInfo : public EepromTest {
protected:
    // Stores the record as the programs write it and checks the write worked.
    void Store(sPRODUCT_INFO record) { ASSERT_EQ(DL_WriteProductInfo(&record), RET_OK); }
};

// The record starts out filled, so the empty texts below prove that the read cleared it. Erased
// bytes are 0xFF, so the marker word is not 1 and the answer is RET_WRONG_TYPE, not a checksum
// error.
TEST_F(ProductInfo, ErasedChipReadsAsAbsentClearedRecord) {
    sPRODUCT_INFO record = SampleRecord();
    EXPECT_EQ(DL_ReadProductInfo(&record), RET_WRONG_TYPE);
    EXPECT_STREQ(record.wszProductName, L"");
    EXPECT_STREQ(record.wszSerialNo, L"");
    // A cleared date is day 1, month 1, year 0; the year is at index 2.
    EXPECT_EQ(record.ausCalDate[0], 1);
    EXPECT_EQ(record.ausCalDate[1], 1);
    EXPECT_EQ(record.ausCalDate[2], 0);
    EXPECT_EQ(record.ausCalDueDate[2], 0);
    // The derived fields are refreshed also for the cleared record.
    EXPECT_STREQ(record.wszFirmwareVersion, L"V1.2.3");
    // The firmware date has its year at index 0, unlike the calibration dates.
    EXPECT_EQ(record.ausFirmwareDate[0], 2013);
    EXPECT_STREQ(record.wszPrefix, L"VMX");
    // With no product name to look up, the display name falls back to the same text as the prefix,
    // and the display text stays empty.
    EXPECT_STREQ(record.wszDisplayName, L"VMX");
    EXPECT_STREQ(record.wszDisplayText, L"");
}

TEST_F(ProductInfo, WrittenRecordReadsBackWithItsHeader) {
    sPRODUCT_INFO record = SampleRecord();
    // A reserved byte gets a value to show that writing and reading carry it along and do not zero
    // it.
    record.abReserved1[5] = 0x42;
    Store(record);
    const std::vector<BYTE> chip = Chip();
    EXPECT_EQ(Word(chip, 160), 1u);
    // The checksum word must equal DL_CalcChecksum run over the bytes as they lie on the chip,
    // with the same length of 318 that the next header word holds.
    EXPECT_EQ(Word(chip, 164), DL_CalcChecksum(chip.data() + 192, 318));
    EXPECT_EQ(Word(chip, 168), 318u);
    // Three words fill 160 to 171; the rest of the header up to the record at 192 must be zero.
    for (unsigned i = 172; i < 192; ++i) EXPECT_EQ(chip[i], 0) << i;

    sPRODUCT_INFO back;
    // Zeroed first, so that a matching field below can come from the read alone.
    std::memset(&back, 0, sizeof(back));
    EXPECT_EQ(DL_ReadProductInfo(&back), RET_OK);
    EXPECT_STREQ(back.wszProductName, L"VMX3000");
    EXPECT_STREQ(back.wszSerialNo, L"SN123456");
    EXPECT_STREQ(back.wszProductId, L"ID-77");
    EXPECT_STREQ(back.wszDisplayText, L"VMX-3000 (VMX3000)");
    EXPECT_STREQ(back.wszFirmwareVersion, L"V1.2.3");
    EXPECT_EQ(back.ausCalDueDate[2], 2014);
    EXPECT_EQ(back.abReserved1[5], 0x42);  // written back as it was read
}

TEST_F(ProductInfo, DerivedFieldsFollowTheParametersNotTheChip) {
    Store(SampleRecord());
    // The global changes after the record was stored with the old version. Reading must deliver
    // the new text, so the version on the chip does not count.
    std::wcscpy(g_wstrFIRMWARE_VERSION, L"V9.9.9");
    sPRODUCT_INFO back;
    EXPECT_EQ(DL_ReadProductInfo(&back), RET_OK);
    EXPECT_STREQ(back.wszFirmwareVersion, L"V9.9.9");
}

TEST_F(ProductInfo, ChecksumDecidesValidity) {
    Store(SampleRecord());
    // The last two bytes lie outside the checksum: still valid, and read as stored.
    Put(192 + 316, {0x34, 0x12});
    sPRODUCT_INFO back;
    EXPECT_EQ(DL_ReadProductInfo(&back), RET_OK);
    // The bytes 0x34, 0x12 at offsets 316 and 317 read as the little-endian value 0x1234. They are
    // the year of the due date, the end of the 318-byte record.
    EXPECT_EQ(back.ausCalDueDate[2], 0x1234);
    // One byte before them is covered: the record is cleared.
    Put(192 + 315, {0x77});
    EXPECT_EQ(DL_ReadProductInfo(&back), RET_CHECKSUM);
    EXPECT_STREQ(back.wszSerialNo, L"");
    // A marker other than 1 makes the record absent whatever its checksum.
    Store(SampleRecord());
    // The record was stored afresh just before, so its checksum is right again and the marker
    // alone causes the refusal.
    Put(160, {2, 0, 0, 0});
    EXPECT_EQ(DL_ReadProductInfo(&back), RET_WRONG_TYPE);
}

TEST_F(ProductInfo, FailedReads) {
    Store(SampleRecord());
    // Only the record's read fails (its address is 192 = 0x00C0): the EEPROM error, and the
    // record is cleared rather than taken from whatever the buffer held.
    std::optional<std::uint8_t> lastAddressLow;
    // Returning an empty optional lets the simulation handle the message; a number becomes the
    // result of the transfer. The hook acts on bus 2, chip address 0x52, and leaves other traffic
    // alone.
    m_board->SetI2cHook([&](int bus, const sim_board::I2cMessageRecord& m) -> std::optional<std::int32_t> {
        if (bus != 2 || m.address != 0x52) return std::nullopt;
        if (!m.read) {
            // A write message begins with the memory address, high byte first, so bytes[1] is the
            // low byte. The header at 160 gives 0xA0 and the record at 192 gives 0xC0, which tells
            // the two reads apart.
            lastAddressLow = m.bytes.size() >= 2 ? std::optional<std::uint8_t>(m.bytes[1]) : std::nullopt;
            return std::nullopt;
        }
        // An empty optional compares unequal to 0xC0, so a read with no address seen before it
        // passes through.
        if (lastAddressLow == 0xC0) return -5;
        return std::nullopt;
    });
    sPRODUCT_INFO back = SampleRecord();
    const eReturnCode result = DL_ReadProductInfo(&back);
    // The exact code is left open. It must differ from the three results that describe the stored
    // data, so that a caller can tell a bus error from a bad record.
    EXPECT_NE(result, RET_OK);
    EXPECT_NE(result, RET_WRONG_TYPE);
    EXPECT_NE(result, RET_CHECKSUM);
    EXPECT_STREQ(back.wszProductName, L"");

    // Without the chip the header cannot be read either: the record counts as absent.
    m_board->SetI2cHook(nullptr);
    // The hook has to be gone by now, or its error would mix with that of the absent chip.
    Change([](sim_board::BoardConfig& c) { c.cpuEeprom.chip.present = false; });
    EXPECT_EQ(DL_ReadProductInfo(&back), RET_WRONG_TYPE);
    sPRODUCT_INFO record = SampleRecord();
    EXPECT_NE(DL_WriteProductInfo(&record), RET_OK);
}

// One row of product name, device type and variant table with the three texts expected from them.
// The name field becomes part of the test's name and its printout.
struct TextsCase {
    const char* name;
    const wchar_t* product;
    eDeviceType type;
    // False deletes Variants.ini before the refresh.
    bool variantTable;
    const wchar_t* prefix;
    const wchar_t* displayName;
    const wchar_t* displayText;
};
// GoogleTest finds this overload through the parameter's type and prints the case name; without it
// a failure would show the struct as raw bytes.
void PrintTo(const TextsCase& c, std::ostream* os) { *os << c.name; }

class ProductTexts : public EepromTest, public testing::WithParamInterface<TextsCase> {};

TEST_P(ProductTexts, Refresh) {
    const TextsCase& c = GetParam();
    if (!c.variantTable) std::filesystem::remove(m_device.Host(L"\\NAND Flash\\Variants.ini"));
    g_eDeviceType = c.type;
    sPRODUCT_INFO record;
    DL_ClearProductInfo(&record);
    std::wcscpy(record.wszProductName, c.product);
    // The old text must go in every case, also where the product name is empty and the new text is
    // empty too.
    std::wcscpy(record.wszDisplayText, L"old");
    DL_RefreshProductTexts(&record);
    EXPECT_STREQ(record.wszPrefix, c.prefix);
    EXPECT_STREQ(record.wszDisplayName, c.displayName);
    EXPECT_STREQ(record.wszDisplayText, c.displayText);
}

// The usual display text is the display name with the product name in brackets. An unlisted
// product such as "FOO" still gets prefix and display name "VMX", hence "VMX (FOO)". For the QRT
// type, and when there is no table, the text is the bare product name. Case names may hold letters
// and digits only, as GoogleTest builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Variants, ProductTexts,
    testing::Values(
        TextsCase{"Listed", L"VMX3000", DEVICE_TYPE_VMX, true, L"VMX", L"VMX-3000", L"VMX-3000 (VMX3000)"},
        TextsCase{"QrtShowsTheProductName", L"QRT5000", DEVICE_TYPE_QRT, true, L"QRT", L"QRT-5000", L"QRT5000"},
        TextsCase{"UnlistedTakesUnknown", L"FOO", DEVICE_TYPE_VMX, true, L"VMX", L"VMX", L"VMX (FOO)"},
        TextsCase{"NoVariantTable", L"VMX3000", DEVICE_TYPE_VMX, false, L"", L"", L"VMX3000"},
        TextsCase{"EmptyProductName", L"", DEVICE_TYPE_VMX, true, L"VMX", L"VMX", L""}),
    [](const testing::TestParamInfo<TextsCase>& info) { return std::string(info.param.name); });

// Sets the limit between 14 and 15 characters: the prefix of 14 is taken, the display name of 15
// is dropped whole and not cut. With no display name the text falls back to the product name "P".
TEST_F(ProductInfo, DisplayNameOf15CharactersIsNotTaken) {
    m_device.WriteFile(L"\\NAND Flash\\Variants.ini", "[P]\nname=ABCDEFGHIJKLMNO\nprefix=ABCDEFGHIJKLMN\n");
    sPRODUCT_INFO record;
    DL_ClearProductInfo(&record);
    std::wcscpy(record.wszProductName, L"P");
    DL_RefreshProductTexts(&record);
    EXPECT_STREQ(record.wszDisplayName, L"");
    EXPECT_STREQ(record.wszPrefix, L"ABCDEFGHIJKLMN");
    EXPECT_STREQ(record.wszDisplayText, L"P");
}

// One file text with the fields expected after the import. The text is a std::string because
// DevConfig builds some of the files at run time.
struct ImportCase {
    const char* name;
    std::string file;
    const wchar_t* productName;
    const wchar_t* productId;
    const wchar_t* serial;
    // Day, month, year, in the order of the file's "12.3.2012".
    std::array<WORD, 3> calDate;
    std::array<WORD, 3> calDueDate;
};
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class DevConfigImport : public EepromTest, public testing::WithParamInterface<ImportCase> {};

// The fields get recognisable values before the import, so the checks can tell a kept field from
// one that was overwritten. The import must return RET_OK for each of these files, the empty one
// included.
TEST_P(DevConfigImport, Fields) {
    const ImportCase& c = GetParam();
    m_device.WriteFile(kDevConfig, c.file);
    sPRODUCT_INFO record;
    DL_ClearProductInfo(&record);
    std::wcscpy(record.wszProductName, L"keep");
    std::wcscpy(record.wszSerialNo, L"keep");
    // This year must not survive: a file without CalDate yields 1.1.0, while the texts set to
    // "keep" stay.
    record.ausCalDate[2] = 1999;
    ASSERT_EQ(DL_ImportDevConfigIni(&record), RET_OK);
    EXPECT_STREQ(record.wszProductName, c.productName);
    EXPECT_STREQ(record.wszProductId, c.productId);
    EXPECT_STREQ(record.wszSerialNo, c.serial);
    // The extra parentheses keep the commas of the braces from being taken as macro argument
    // separators.
    EXPECT_EQ((std::array<WORD, 3>{record.ausCalDate[0], record.ausCalDate[1], record.ausCalDate[2]}), c.calDate);
    EXPECT_EQ((std::array<WORD, 3>{record.ausCalDueDate[0], record.ausCalDueDate[1], record.ausCalDueDate[2]}),
              c.calDueDate);
}

// The two dates treat a zero day or month differently. CalDate 0.5.2011 becomes 1.1.2011 and keeps
// its year, while CalDueDate 0.5.2012 falls back to the full preset 1.1.0. For texts the limit is
// 15 characters: the 15 of the product name are taken, the 16 of the serial number leave an empty
// field, not the old value. Section and key names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Files, DevConfigImport,
    testing::Values(
        ImportCase{"All", DevConfig("VMX-3000"), L"VMX-3000", L"ID-9", L"SN-1", {12, 3, 2012}, {12, 3, 2014}},
        // Keys without value in the file keep the record's; the dates are always preset.
        ImportCase{"Empty", "", L"keep", L"", L"keep", {1, 1, 0}, {1, 1, 0}},
        ImportCase{"ZeroDayOrMonth", "[Device]\nCalDate=0.5.2011\nCalDueDate=0.5.2012\n", L"keep", L"", L"keep",
                   {1, 1, 2011}, {1, 1, 0}},
        ImportCase{"ZeroMonth", "[Device]\nCalDate=7.0.2011\nCalDueDate=7.0.2012\n", L"keep", L"", L"keep",
                   {1, 1, 2011}, {1, 1, 0}},
        // Numbers the text does not reach keep the preset.
        ImportCase{"PartialDate", "[Device]\nCalDate=4.6\nCalDueDate=9\n", L"keep", L"", L"keep", {4, 6, 0},
                   {9, 1, 0}},
        ImportCase{"SixteenCharactersLeaveTheFieldEmpty",
                   "[Device]\nSerialNo=0123456789ABCDEF\nProductName=0123456789ABCDE\n", L"0123456789ABCDE", L"",
                   L"", {1, 1, 0}, {1, 1, 0}},
        ImportCase{"NamesAreExact", "[device]\nSerialNo=x\n[Device]\nserialno=y\n[Product]\nid=z\n", L"keep", L"",
                   L"keep", {1, 1, 0}, {1, 1, 0}}),
    [](const testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

// A missing file is an error, unlike an empty one, which imports with RET_OK.
TEST_F(ProductInfo, ImportWithoutFileFails) {
    sPRODUCT_INFO record;
    DL_ClearProductInfo(&record);
    EXPECT_EQ(DL_ImportDevConfigIni(&record), RET_CHECK_FAILED);
}

// One starting state of chip and file with the outcome expected from the update. An optional left
// empty means that the step is skipped.
struct UpdateCase {
    const char* name;
    bool storeValidFirst;
    std::optional<std::vector<BYTE>> damage;  // bytes put at 192 after storing
    std::optional<std::string> devConfig;
    eDL_DEVCONFIG_OUTCOME outcome;
    // The state found before any restore, so a case that ends as DEVCONFIG_RESTORED still expects
    // RET_WRONG_TYPE or RET_CHECKSUM here.
    eReturnCode storedRecord;
};
void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class DevConfigUpdate : public EepromTest, public testing::WithParamInterface<UpdateCase> {};

// The steps build on each other: store, damage, write the file, take the snapshot, update. The
// serial number shows the source of the final record, "STORED" for the chip and "FROMFILE" for the
// file.
TEST_P(DevConfigUpdate, Outcome) {
    const UpdateCase& c = GetParam();
    if (c.storeValidFirst) {
        sPRODUCT_INFO record = SampleRecord();
        std::wcscpy(record.wszSerialNo, L"STORED");
        ASSERT_EQ(DL_WriteProductInfo(&record), RET_OK);
    }
    if (c.damage) Put(192, *c.damage);
    if (c.devConfig) m_device.WriteFile(kDevConfig, *c.devConfig);
    // Taken after the damage, so the later comparison covers the update's own writes and nothing
    // else.
    const std::vector<BYTE> before = Chip();

    sDL_DEVCONFIG_UPDATE outcome{};
    // With false the file stays in place even after a successful restore, which the check on its
    // existence below confirms.
    DL_UpdateDevConfIniFilesToEEprom(false, &outcome);
    EXPECT_EQ(outcome.eOutcome, c.outcome);
    EXPECT_EQ(outcome.eStoredRecord, c.storedRecord);
    EXPECT_TRUE(std::filesystem::exists(m_device.Host(kDevConfig)) == c.devConfig.has_value());

    sPRODUCT_INFO back;
    const eReturnCode read = DL_ReadProductInfo(&back);
    if (c.outcome == DEVCONFIG_RESTORED) {
        EXPECT_EQ(read, RET_OK);
        EXPECT_STREQ(back.wszProductName, L"VMX3000");  // the section of the display name
        EXPECT_STREQ(back.wszSerialNo, L"FROMFILE");
        EXPECT_STREQ(back.wszProductId, L"ID-9");
        EXPECT_STREQ(back.wszDisplayText, L"VMX-3000 (VMX3000)");
        EXPECT_EQ(back.ausCalDate[2], 2012);
    } else {
        // Compares the whole chip, so a stray write outside the record would show up too.
        EXPECT_EQ(Chip(), before) << "the EEPROM must stay untouched";
        if (c.outcome == DEVCONFIG_RECORD_VALID) {
            EXPECT_STREQ(back.wszSerialNo, L"STORED");
        }
    }
}

// An absent record and one with a wrong checksum are both restored; a valid one wins over the
// file. The damage {'X', 0} replaces the first two record bytes, which the checksum covers, while
// the header with its marker stays intact.
INSTANTIATE_TEST_SUITE_P(
    Records, DevConfigUpdate,
    testing::Values(
        UpdateCase{"ErasedChipIsRestored", false, {}, DevConfig("VMX-3000", "FROMFILE"), DEVCONFIG_RESTORED,
                   RET_WRONG_TYPE},
        UpdateCase{"WrongChecksumIsRestored", true, std::vector<BYTE>{'X', 0}, DevConfig("VMX-3000", "FROMFILE"),
                   DEVCONFIG_RESTORED, RET_CHECKSUM},
        UpdateCase{"ValidRecordStays", true, {}, DevConfig("VMX-3000", "FROMFILE"), DEVCONFIG_RECORD_VALID, RET_OK},
        UpdateCase{"NoFile", false, {}, {}, DEVCONFIG_FILE_UNREADABLE, RET_WRONG_TYPE},
        UpdateCase{"UnknownDisplayName", false, {}, DevConfig("VMX-9999", "FROMFILE"), DEVCONFIG_UNKNOWN_PRODUCT,
                   RET_WRONG_TYPE},
        // The file holds the display name; a section name is not a display name.
        UpdateCase{"SectionNameIsNoDisplayName", false, {}, DevConfig("VMX3000", "FROMFILE"),
                   DEVCONFIG_UNKNOWN_PRODUCT, RET_WRONG_TYPE},
        // The product's section name does not fit the record's 16 characters.
        UpdateCase{"SectionNameTooLong", false, {}, DevConfig("Long Section", "FROMFILE"),
                   DEVCONFIG_UNKNOWN_PRODUCT, RET_WRONG_TYPE}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// The file is the sole source for a restore, so deleting it before the write has worked would lose
// the data. The first call fails on the chip and must leave the file; the second finds it again,
// restores the record and deletes it.
TEST_F(ProductInfo, UpdateDeletesTheFileOnlyAfterASuccessfulWrite) {
    m_device.WriteFile(kDevConfig, DevConfig("VMX-3000"));
    Change([](sim_board::BoardConfig& c) { c.cpuEeprom.chip.fails = true; });
    sDL_DEVCONFIG_UPDATE outcome{};
    DL_UpdateDevConfIniFilesToEEprom(true, &outcome);
    EXPECT_EQ(outcome.eOutcome, DEVCONFIG_WRITE_FAILED);
    EXPECT_TRUE(std::filesystem::exists(m_device.Host(kDevConfig)));

    Change([](sim_board::BoardConfig& c) { c.cpuEeprom.chip.fails = false; });
    DL_UpdateDevConfIniFilesToEEprom(true);
    EXPECT_FALSE(std::filesystem::exists(m_device.Host(kDevConfig)));
    sPRODUCT_INFO back;
    EXPECT_EQ(DL_ReadProductInfo(&back), RET_OK);
    EXPECT_EQ(DL_DeleteDevConfigIni(), RET_OK);  // a missing file is no error
}

TEST_F(ProductInfo, GetProductName) {
    // Filled beforehand to show that a failed call empties the buffer.
    wchar_t name[15] = L"junk";
    EXPECT_EQ(DL_GetProductName(name, 15), RET_WRONG_TYPE);
    EXPECT_STREQ(name, L"");

    Store(SampleRecord());
    EXPECT_EQ(DL_GetProductName(name, 15), RET_OK);
    EXPECT_STREQ(name, L"VMX3000");
    // A successful call also leaves the record it read in the global g_sProductInfo.
    EXPECT_STREQ(g_sProductInfo.wszSerialNo, L"SN123456");
    // A name that does not fit is not cut into another product's name.
    EXPECT_EQ(DL_GetProductName(name, 7), RET_OK);
    // "VMX3000" needs 7 characters and a terminator, so 8 do not fit into 7. The result is an
    // empty name, although the call still returns RET_OK.
    EXPECT_STREQ(name, L"");
}

class DeviceSettings : public EepromTest {
protected:
    // Writes header and record straight to the chip, so a test can choose marker, length and
    // checksum freely, including combinations that must be refused. The header's 32 bytes at 1312
    // end where the 64-byte record at 1344 begins.
    void StoreSettings(const wchar_t* identifier, ULONG marker, ULONG length, ULONG checksumDelta = 0) {
        sDEVICE_SETTINGS settings{};
        std::wcscpy(settings.wszBatteryId, identifier);
        std::vector<BYTE> record(64);
        DL_EncodeDeviceSettings(settings, record.data());
        std::vector<BYTE> header(32);
        // The limit of 64 keeps the sum inside the buffer when a test asks for length 65. A
        // nonzero delta makes the stored checksum wrong by that amount.
        const ULONG sum = DL_CalcChecksum(record.data(), std::min<ULONG>(length, 64)) + checksumDelta;
        DL_EncodeRecordHeader({marker, sum, length}, header.data());
        Put(1312, header);
        Put(1344, record);
    }
};

// Good and bad records alternate on purpose. After the valid read the struct holds "5520_10_01",
// so each later refusal has to put the default back actively.
TEST_F(DeviceSettings, StoredIdentifierOrDefault) {
    sDEVICE_SETTINGS settings;
    EXPECT_EQ(DL_ReadDeviceSettings(&settings), RET_WRONG_TYPE);
    EXPECT_STREQ(settings.wszBatteryId, L"4410_62_07");

    StoreSettings(L"5520_10_01", 1, 64);
    EXPECT_EQ(DL_ReadDeviceSettings(&settings), RET_OK);
    EXPECT_STREQ(settings.wszBatteryId, L"5520_10_01");

    // One byte more than the 64-byte record: the length alone is reason to refuse, reported as
    // RET_CHECKSUM.
    StoreSettings(L"5520_10_01", 1, 65);
    EXPECT_EQ(DL_ReadDeviceSettings(&settings), RET_CHECKSUM);
    EXPECT_STREQ(settings.wszBatteryId, L"4410_62_07");

    // The length is right and the checksum is one too high.
    StoreSettings(L"5520_10_01", 1, 64, 1);
    EXPECT_EQ(DL_ReadDeviceSettings(&settings), RET_CHECKSUM);
    EXPECT_STREQ(settings.wszBatteryId, L"4410_62_07");
}

TEST_F(DeviceSettings, FailedRecordReadKeepsTheDefault) {
    // A header of length 0 passes with any bytes; when the record's read fails (address
    // 1344 = 0x0540) its zeroed bytes must not be taken for an identifier.
    StoreSettings(L"5520_10_01", 1, 0);
    std::optional<std::uint8_t> lastHigh;
    m_board->SetI2cHook([&](int bus, const sim_board::I2cMessageRecord& m) -> std::optional<std::int32_t> {
        if (bus != 2 || m.address != 0x52) return std::nullopt;
        if (!m.read) {
            // Both address bytes matter here. The header at 1312 is 0x0520 and the record at 1344
            // is 0x0540, so they share the high byte 0x05; remembering it just for the low byte
            // 0x40 lets the header's read through.
            lastHigh = m.bytes.size() >= 2 && m.bytes[1] == 0x40 ? std::optional<std::uint8_t>(m.bytes[0])
                                                                  : std::nullopt;
            return std::nullopt;
        }
        return lastHigh == 0x05 ? std::optional<std::int32_t>(-5) : std::nullopt;
    });
    sDEVICE_SETTINGS settings;
    const eReturnCode result = DL_ReadDeviceSettings(&settings);
    // Not RET_WRONG_TYPE either, since the header with marker 1 was read and only the record
    // behind it failed.
    EXPECT_NE(result, RET_OK);
    EXPECT_NE(result, RET_WRONG_TYPE);
    EXPECT_STREQ(settings.wszBatteryId, L"4410_62_07");
}

// Null parts are skipped, and so are empty ones, without leaving a double separator. A directory
// path ends with a separator, a file path does not.
TEST(ConfigPaths, Building) {
    platform_testing::TempDevice device;
    wchar_t path[MAX_PATH];
    EXPECT_TRUE(DL_BuildFilePath(path, L"Device", nullptr, L"DevConfig.ini", nullptr));
    EXPECT_STREQ(path, L"\\NAND Flash\\Device\\DevConfig.ini");
    EXPECT_TRUE(DL_BuildFilePath(path, L"ConfigFiles", L"antenna", L"a1", L".ant"));
    EXPECT_STREQ(path, L"\\NAND Flash\\ConfigFiles\\antenna\\a1.ant");
    EXPECT_TRUE(DL_BuildFilePath(path, nullptr, L"", L"x", L""));
    EXPECT_STREQ(path, L"\\NAND Flash\\x");
    EXPECT_TRUE(DL_BuildDirPath(path, L"ConfigFiles", nullptr));
    EXPECT_STREQ(path, L"\\NAND Flash\\ConfigFiles\\");
    EXPECT_TRUE(DL_BuildDirPath(path, L"Device", L"RFboard"));
    EXPECT_STREQ(path, L"\\NAND Flash\\Device\\RFboard\\");
    // The root, 240 and 4 characters fit; the directory adds 12 more, past 259.
    const std::wstring longName(240, L'n');
    // The root "\NAND Flash\" has 12 characters, so this path has 12 + 240 + 4 = 256. With
    // "ConfigFiles\" it would reach 268, and the failing call must leave an empty path, not a cut
    // one.
    EXPECT_TRUE(DL_BuildFilePath(path, nullptr, nullptr, longName.c_str(), L".ini"));
    EXPECT_FALSE(DL_BuildFilePath(path, L"ConfigFiles", nullptr, longName.c_str(), L".ini"));
    EXPECT_STREQ(path, L"");
}

}  // namespace
