// Reading of store file names.
#include <gtest/gtest.h>

#include "datastore/StoreToc.h"

using namespace datastore;

TEST(ParseStoreName, ReadsIndexPartAndKind) {
    struct Case {
        const wchar_t* name;
        eReturnCode rc;
        unsigned index;
        unsigned part;
        bool multi;
    };
    const Case cases[] = {
        {L"002A___M.dat", RET_OK, 0x2A, 1, false},
        {L"002a___m.dat", RET_OK, 0x2A, 1, false},
        {L"0101___S.dat", RET_OK, 0x101, 0, true},
        {L"0101___s.dat", RET_OK, 0x101, 0, true},
        {L"01010003.dat", RET_OK, 0x101, 3, true},
        {L"2710___M.dat", RET_OK, 10000, 1, false},
        {L"3E80___M.dat", RET_OK, 16000, 1, false},  // the highest index a name may carry
        {L"3E81___M.dat", RET_OUT_OF_RANGE, 0, 0, false},
        {L"01014000.dat", RET_OK, 0x101, 16384, true},  // the highest part
        {L"01014001.dat", RET_OUT_OF_RANGE, 0, 0, false},
        {L"0101A0B1.dat", RET_OUT_OF_RANGE, 0, 0, false},  // part 41137
        // 0x2A to 0x3F read as their low four bits, so ':' is 10.
        {L"00:A___M.dat", RET_OK, 0xAA, 1, false},
        // Reading stops at the first other character; a part number of 0 is a single set.
        {L"002A0G01.dat", RET_OK, 0x2A, 0, false},
        {L"0010___X.dat", RET_OK, 0x10, 0, false},
        {L"01010000.dat", RET_OK, 0x101, 0, false},
        // Short names are read as far as they go: "5.da" is 0x5EDA.
        {L"5.dat", RET_OUT_OF_RANGE, 0, 0, false},
        {L"12", RET_OK, 0x12, 0, false},
        {L"readme.dat", RET_OK, 0, 0, false},
    };
    for (const Case& c : cases) {
        unsigned index = 77, part = 77;
        bool multi = true;
        EXPECT_EQ(ParseStoreName(c.name, &index, &part, &multi), c.rc) << testing::PrintToString(std::wstring(c.name));
        if (c.rc == RET_OK) {
            EXPECT_EQ(index, c.index) << testing::PrintToString(std::wstring(c.name));
            EXPECT_EQ(part, c.part) << testing::PrintToString(std::wstring(c.name));
            EXPECT_EQ(multi, c.multi) << testing::PrintToString(std::wstring(c.name));
        }
    }
}
