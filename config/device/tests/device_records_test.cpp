// The byte forms of the EEPROM records, without a chip.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "config/DeviceInfo.h"

namespace {

// Checks the encoders and decoders against bytes written out by hand, so a change of layout or
// byte order shows up even when both sides still agree with each other. Product tests mostly start
// from one filled record, Sample. Slot and settings tests run tables of cases, with the expected
// result in each row. The last two tests decode a whole chip image and judge its areas separately.
// TextAt reads little-endian 16-bit units and keeps the terminators, so a test can check the
// padding as well.
std::u16string TextAt(const BYTE* bytes, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) text.push_back(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return text;
}

// Gives the fields distinct contents, so that one stored at another's offset is noticed.
sPRODUCT_INFO Sample() {
    sPRODUCT_INFO r;
    DL_ClearProductInfo(&r);
    std::wcscpy(r.wszProductName, L"VMX3000");
    std::wcscpy(r.wszProductId, L"ID-77");
    std::wcscpy(r.wszSerialNo, L"SN123456");
    for (std::size_t i = 0; i < sizeof(r.abReserved1); ++i) r.abReserved1[i] = static_cast<BYTE>(0xA0 + i);
    std::wcscpy(r.wszFirmwareVersion, L"V1.2.3");
    std::wcscpy(r.wszDisplayText, L"VMX-3000 (VMX3000)");
    r.abReserved2[0] = 0x5A;
    r.abReserved2[1] = 0xA5;
    std::wcscpy(r.wszDisplayName, L"VMX-3000");
    std::wcscpy(r.wszPrefix, L"VMX");
    // Three words, or 6 bytes, go to each date. The due date is no real date: its words have
    // unequal bytes, so a swapped byte order cannot pass.
    const WORD dates[9] = {2013, 4, 5, 12, 3, 2012, 0x0102, 0x0304, 0xBEEF};
    std::memcpy(r.ausFirmwareDate, dates, 6);
    std::memcpy(r.ausCalDate, dates + 3, 6);
    std::memcpy(r.ausCalDueDate, dates + 6, 6);
    return r;
}

// Compares the encoded bytes, so padding in the structs cannot matter. Both arrays start
// uninitialised, which relies on the encoder writing every byte.
bool SameRecord(const sPRODUCT_INFO& a, const sPRODUCT_INFO& b) {
    BYTE x[DL_PRODUCT_INFO_BYTES];
    BYTE y[DL_PRODUCT_INFO_BYTES];
    DL_EncodeProductInfo(a, x);
    DL_EncodeProductInfo(b, y);
    return std::memcmp(x, y, sizeof(x)) == 0;
}

TEST(ProductRecordBytes, FieldsLieAtTheirOffsets) {
    BYTE bytes[DL_PRODUCT_INFO_BYTES];
    DL_EncodeProductInfo(Sample(), bytes);
    EXPECT_EQ(TextAt(bytes + 0, 8), std::u16string(u"VMX3000\0", 8));
    EXPECT_EQ(TextAt(bytes + 32, 6), std::u16string(u"ID-77\0", 6));
    EXPECT_EQ(TextAt(bytes + 64, 9), std::u16string(u"SN123456\0", 9));
    EXPECT_EQ(bytes[96], 0xA0);
    EXPECT_EQ(bytes[129], 0xA0 + 33);
    EXPECT_EQ(TextAt(bytes + 130, 7), std::u16string(u"V1.2.3\0", 7));
    EXPECT_EQ(TextAt(bytes + 172, 19), std::u16string(u"VMX-3000 (VMX3000)\0", 19));
    EXPECT_EQ(bytes[234], 0x5A);
    EXPECT_EQ(bytes[235], 0xA5);
    EXPECT_EQ(TextAt(bytes + 236, 9), std::u16string(u"VMX-3000\0", 9));
    EXPECT_EQ(TextAt(bytes + 268, 4), std::u16string(u"VMX\0", 4));
    // Low byte first: 2013 is 0x07DD, stored as DD 07. The three dates take 6 bytes each from 300,
    // 306 and 312, which ends the record at 318.
    const BYTE dates[18] = {0xDD, 0x07, 4, 0, 5, 0, 12, 0, 3, 0, 0xDC, 0x07, 0x02, 0x01, 0x04, 0x03, 0xEF, 0xBE};
    EXPECT_EQ(std::memcmp(bytes + 300, dates, sizeof(dates)), 0);

    sPRODUCT_INFO back;
    // A field the decoder leaves out would keep 0x77 and fail the comparison.
    std::memset(&back, 0x77, sizeof(back));
    DL_DecodeProductInfo(bytes, &back);
    EXPECT_TRUE(SameRecord(back, Sample()));
    EXPECT_STREQ(back.wszDisplayText, L"VMX-3000 (VMX3000)");
}

TEST(ProductRecordBytes, TextsStayInsideTheirFields) {
    // A full field on the chip (16 units, no terminator) reads as the 15 that fit with one.
    BYTE bytes[DL_PRODUCT_INFO_BYTES] = {};
    // Fills units 0 to 15 with A to P; the decoder has to drop the P to fit the terminator.
    for (int i = 0; i < 16; ++i) bytes[64 + 2 * i] = static_cast<BYTE>('A' + i);
    bytes[96] = 0x11;  // the reserved area that follows is not text
    sPRODUCT_INFO record;
    DL_DecodeProductInfo(bytes, &record);
    EXPECT_STREQ(record.wszSerialNo, L"ABCDEFGHIJKLMNO");

    // An unterminated field in memory is written cut, with its terminator, and leaves its
    // neighbour alone; a character outside the BMP takes two units and is not split.
    std::memset(record.wszProductId, 0, sizeof(record.wszProductId));
    for (int i = 0; i < 16; ++i) record.wszSerialNo[i] = L'x';
    for (int i = 0; i < 14; ++i) record.wszProductId[i] = L'p';
    // Units 0 to 13 are taken, and the two for this character would fill 14 and 15 with none left
    // for the terminator, so it is dropped whole and both stay zero.
    record.wszProductId[14] = L'\U0001F600';
    DL_EncodeProductInfo(record, bytes);
    EXPECT_EQ(TextAt(bytes + 64, 16), std::u16string(15, u'x') + u'\0');
    EXPECT_EQ(bytes[96], 0x11);
    EXPECT_EQ(TextAt(bytes + 32, 16), std::u16string(14, u'p') + std::u16string(2, u'\0'));
}

TEST(ProductRecordBytes, ClearedRecord) {
    sPRODUCT_INFO record = Sample();
    DL_ClearProductInfo(&record);
    BYTE bytes[DL_PRODUCT_INFO_BYTES];
    DL_EncodeProductInfo(record, bytes);
    std::array<BYTE, DL_PRODUCT_INFO_BYTES> expected{};
    // A cleared date is 1, 1, 0: the words at 306 and 308 belong to the calibration date, those at
    // 312 and 314 to the due date. The firmware date at 300 stays all zero.
    expected[306] = 1;
    expected[308] = 1;
    expected[312] = 1;
    expected[314] = 1;
    EXPECT_EQ(std::memcmp(bytes, expected.data(), sizeof(bytes)), 0);
}

// Which bytes of the record its checksum covers: all but the last two.
class ProductChecksumCoverage : public testing::TestWithParam<std::pair<unsigned, eReturnCode>> {};

TEST_P(ProductChecksumCoverage, ChangedByte) {
    BYTE bytes[DL_PRODUCT_INFO_BYTES];
    DL_EncodeProductInfo(Sample(), bytes);
    const sDL_RECORD_HEADER header{1, DL_CalcChecksum(bytes, sizeof(bytes)), 318};
    ASSERT_EQ(DL_CheckProductInfo(header, bytes), RET_OK);
    bytes[GetParam().first] ^= 0x40;
    EXPECT_EQ(DL_CheckProductInfo(header, bytes), GetParam().second);
}

// Byte 315 is the last one covered; 316 and 317 hold the third word of the due date. 97 and 235
// show that the reserved areas count as well.
INSTANTIATE_TEST_SUITE_P(Bytes, ProductChecksumCoverage,
                         testing::Values(std::pair{0u, RET_CHECKSUM}, std::pair{97u, RET_CHECKSUM},
                                         std::pair{235u, RET_CHECKSUM}, std::pair{313u, RET_CHECKSUM},
                                         std::pair{315u, RET_CHECKSUM}, std::pair{316u, RET_OK},
                                         std::pair{317u, RET_OK}));

TEST(ProductRecordHeader, MarkerAndBytes) {
    BYTE record[DL_PRODUCT_INFO_BYTES] = {};
    // The checksum of 0 fits the zeroed record, as the RET_OK case below shows, so the marker
    // alone causes this refusal and the next.
    EXPECT_EQ(DL_CheckProductInfo({0, 0, 318}, record), RET_WRONG_TYPE);
    EXPECT_EQ(DL_CheckProductInfo({2, 0, 318}, record), RET_WRONG_TYPE);
    EXPECT_EQ(DL_CheckProductInfo({1, 0, 318}, record), RET_OK);
    EXPECT_EQ(DL_CheckProductInfo({1, 1, 318}, record), RET_CHECKSUM);

    BYTE bytes[DL_RECORD_HEADER_BYTES];
    // Filled with 0xEE first, so that zeros from byte 12 on can come only from the encoder.
    std::memset(bytes, 0xEE, sizeof(bytes));
    DL_EncodeRecordHeader({1, 0x89ABCDEF, 318}, bytes);
    const BYTE expected[12] = {1, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x89, 0x3E, 0x01, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof(expected)), 0);
    for (unsigned i = 12; i < DL_RECORD_HEADER_BYTES; ++i) EXPECT_EQ(bytes[i], 0) << i;
    sDL_RECORD_HEADER header{};
    DL_DecodeRecordHeader(bytes, &header);
    EXPECT_EQ(header.ulMarker, 1u);
    EXPECT_EQ(header.ulChecksum, 0x89ABCDEFu);
    EXPECT_EQ(header.ulLength, 318u);
}

struct SlotCase {
    const char* name;
    std::array<BYTE, 8> bytes;
    eReturnCode result;
    ULONG value;
};
// Google Test finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump raw bytes.
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class ChecksumSlotBytes : public testing::TestWithParam<SlotCase> {};

TEST_P(ChecksumSlotBytes, Decode) {
    // A value no case expects, so a refused slot is seen to set 0 itself.
    ULONG value = 0xDEAD;
    EXPECT_EQ(DL_DecodeChecksumSlot(GetParam().bytes.data(), &value), GetParam().result);
    EXPECT_EQ(value, GetParam().value);
}

// The second word must be the complement of the first: for 0x12345678 that is 0xEDCBA987, stored
// as 87 A9 CB ED. A cleared or erased slot holds two equal words, which are never complements, so
// neither state passes as a stored checksum.
INSTANTIATE_TEST_SUITE_P(
    Slots, ChecksumSlotBytes,
    testing::Values(SlotCase{"Valid", {0x78, 0x56, 0x34, 0x12, 0x87, 0xA9, 0xCB, 0xED}, RET_OK, 0x12345678},
                    SlotCase{"AllOnesValue", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, RET_OK, 0xFFFFFFFF},
                    SlotCase{"Cleared", {0, 0, 0, 0, 0, 0, 0, 0}, RET_CHECKSUM, 0},
                    SlotCase{"Erased", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, RET_CHECKSUM, 0},
                    SlotCase{"CheckWordOff", {0x78, 0x56, 0x34, 0x12, 0x88, 0xA9, 0xCB, 0xED}, RET_CHECKSUM, 0}),
    [](const testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

TEST(ChecksumSlotBytes, EncodeWritesTheComplementAndZeroForZero) {
    std::array<BYTE, 8> bytes{};
    DL_EncodeChecksumSlot(0x12345678, bytes.data());
    EXPECT_EQ(bytes, (std::array<BYTE, 8>{0x78, 0x56, 0x34, 0x12, 0x87, 0xA9, 0xCB, 0xED}));
    // Zero is the exception: its complement would be 0xFFFFFFFF, but the slot gets eight zero
    // bytes, which decode as RET_CHECKSUM. Storing 0 therefore leaves the same bytes as clearing
    // the slot.
    DL_EncodeChecksumSlot(0, bytes.data());
    EXPECT_EQ(bytes, (std::array<BYTE, 8>{}));
}

// A settings record "BAT_9" with its checksum, and variations of its header.
struct SettingsCase {
    const char* name;
    ULONG marker;
    ULONG length;
    int checksumDelta;
    eReturnCode result;
    const wchar_t* identifier;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class DeviceSettingsBytes : public testing::TestWithParam<SettingsCase> {};

TEST_P(DeviceSettingsBytes, Decode) {
    const SettingsCase& c = GetParam();
    sDEVICE_SETTINGS stored{};
    std::wcscpy(stored.wszBatteryId, L"BAT_9");
    BYTE record[DL_DEVICE_SETTINGS_BYTES];
    DL_EncodeDeviceSettings(stored, record);
    // The record has just 64 bytes, so the case of length 65 sums those and no more; the decoder
    // is expected to refuse that length.
    const ULONG sum = c.length <= 64 ? DL_CalcChecksum(record, c.length) : DL_CalcChecksum(record, 64);
    sDEVICE_SETTINGS settings;
    std::wcscpy(settings.wszBatteryId, L"junk");
    EXPECT_EQ(DL_DecodeDeviceSettings({c.marker, sum + c.checksumDelta, c.length}, record, &settings), c.result);
    EXPECT_STREQ(settings.wszBatteryId, c.identifier);
}

// BAT_9 and its terminator take 12 bytes, so length 12 still covers the text. The absent record
// carries a matching checksum and fails on its marker alone.
INSTANTIATE_TEST_SUITE_P(
    Headers, DeviceSettingsBytes,
    testing::Values(SettingsCase{"Valid", 1, 64, 0, RET_OK, L"BAT_9"},
                    SettingsCase{"ShortLengthCoversTheText", 1, 12, 0, RET_OK, L"BAT_9"},
                    SettingsCase{"Absent", 0, 64, 0, RET_WRONG_TYPE, DL_DEFAULT_BATTERY_ID},
                    SettingsCase{"Length65", 1, 65, 0, RET_CHECKSUM, DL_DEFAULT_BATTERY_ID},
                    SettingsCase{"ChecksumOff", 1, 64, 1, RET_CHECKSUM, DL_DEFAULT_BATTERY_ID}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST(EepromImage, ErasedAndShortImages) {
    // Bytes the image does not reach count as erased: even with size 0 the marker reads
    // 0xFFFFFFFF.
    for (std::size_t size : {std::size_t{0}, std::size_t{20}, std::size_t{DL_EEPROM_BYTES}}) {
        std::vector<BYTE> image(size, 0xFF);
        if (size >= 16) std::memset(image.data(), 0, 16);  // slot 0 cleared, slot 1 half cleared
        sDL_EEPROM_CONTENTS c;
        DL_DecodeEepromImage(image.data(), image.size(), &c);
        EXPECT_EQ(c.eProduct, RET_WRONG_TYPE) << size;
        EXPECT_EQ(c.sProductHeader.ulMarker, 0xFFFFFFFFu);
        EXPECT_EQ(c.eSettings, RET_WRONG_TYPE);
        EXPECT_STREQ(c.sSettings.wszBatteryId, DL_DEFAULT_BATTERY_ID);
        for (int slot = 0; slot < DL_STORE_SLOT_COUNT; ++slot) EXPECT_EQ(c.aeSlot[slot], RET_CHECKSUM);
        // The word as stored, although the slot fails its check: 0 after the memset, all ones when
        // erased. DL_DecodeChecksumSlot gives 0 for both.
        EXPECT_EQ(c.aulSlotValue[0], size >= 16 ? 0u : 0xFFFFFFFFu);
    }
}

TEST(EepromImage, ValidAreas) {
    std::vector<BYTE> image(DL_EEPROM_BYTES, 0xFF);
    BYTE* product = image.data() + DL_EEPROM_PRODUCT_INFO;
    DL_EncodeProductInfo(Sample(), product);
    DL_EncodeRecordHeader({1, DL_CalcChecksum(product, 318), 318}, image.data() + DL_EEPROM_PRODUCT_HEADER);
    sDEVICE_SETTINGS settings{};
    std::wcscpy(settings.wszBatteryId, L"BAT_9");
    DL_EncodeDeviceSettings(settings, image.data() + DL_EEPROM_SETTINGS);
    // One more than the right sum, so the settings record is present but fails its check; the
    // computed sum compared at the end is lower by that one.
    DL_EncodeRecordHeader({1, DL_CalcChecksum(image.data() + DL_EEPROM_SETTINGS, 64) + 1, 64},
                          image.data() + DL_EEPROM_SETTINGS_HEADER);
    DL_EncodeChecksumSlot(0xCAFE, image.data() + 32);

    sDL_EEPROM_CONTENTS c;
    DL_DecodeEepromImage(image.data(), image.size(), &c);
    EXPECT_EQ(c.eProduct, RET_OK);
    EXPECT_EQ(c.ulProductChecksum, c.sProductHeader.ulChecksum);
    EXPECT_TRUE(SameRecord(c.sProduct, Sample()));
    // A settings record with a wrong checksum: the programs use the default, the tool still
    // shows what is stored.
    EXPECT_EQ(c.eSettings, RET_CHECKSUM);
    EXPECT_STREQ(c.sSettings.wszBatteryId, DL_DEFAULT_BATTERY_ID);
    EXPECT_STREQ(c.wszStoredBatteryId, L"BAT_9");
    EXPECT_EQ(c.ulSettingsChecksum + 1, c.sSettingsHeader.ulChecksum);
    EXPECT_EQ(c.aeSlot[DL_SLOT_SCREENSHOTS], RET_OK);
    EXPECT_EQ(c.aulSlotValue[DL_SLOT_SCREENSHOTS], 0xCAFEu);
    EXPECT_EQ(c.aeSlot[DL_SLOT_DATALOGGER], RET_CHECKSUM);
}

}  // namespace
