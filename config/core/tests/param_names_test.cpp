// The parameter name table: lookups in both directions, first row wins.
#include <gtest/gtest.h>

#include <cstring>

#include "config/ParamNames.h"

namespace {

TEST(ParamNames, TableHasAllRowsInOrder) {
    size_t count = 0;
    const sPARAM_NAME* table = PARAM_GetTable(&count);
    // The count leaves out the row behind the last name: index 202 is read below and must exist
    // with an empty name, so the array holds at least 203 rows.
    ASSERT_EQ(count, 202u);
    EXPECT_STREQ(table[0].szName, "NO_PARA");
    EXPECT_STREQ(table[201].szName, "MIN_MINUS_PEAK");
    EXPECT_EQ(table[201].lValue, 338);
    EXPECT_EQ(table[202].szName[0], '\0');
    for (size_t i = 0; i < count; ++i) {
        // Names are zero-padded to their full width.
        size_t length = std::strlen(table[i].szName);
        for (size_t j = length; j < sizeof(table[i].szName); ++j) {
            ASSERT_EQ(table[i].szName[j], '\0') << table[i].szName;
        }
    }
}

TEST(ParamNames, ValueOfName) {
    const std::pair<const char*, LONG> found[] = {
        {"MAX_RMS", 198}, {"dbV/m", 111}, {"SORT_INDEX", 95}, {"%", 119}, {"NO", 11}, {"No", 229}, {"NO_PARA", 0},
    };
    for (const auto& [name, expected] : found) {
        // Starting at -1 tells a stored 0, as for "NO_PARA", from an output that was not written,
        // and shows below that a miss sets 0.
        LONG value = -1;
        EXPECT_TRUE(PARAM_GetValue(name, &value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    // Names match exactly: another case or a trailing space misses, and the empty name must not
    // find the empty row behind the table.
    for (const char* name : {"max_rms", "DBV/M", "", "MAX_RMS ", "UNLISTED"}) {
        LONG value = -1;
        EXPECT_FALSE(PARAM_GetValue(name, &value)) << name;
        EXPECT_EQ(value, 0) << name;
    }
}

TEST(ParamNames, NameOfValue) {
    // 324 and 198 share one name, so the way back is not unique: 324 gives "MAX_RMS", which
    // PARAM_GetValue turns into 198.
    const std::pair<LONG, const char*> found[] = {
        {324, "MAX_RMS"}, {198, "MAX_RMS"}, {95, "SORT_INDEX"}, {101, "SORT_LONG_NAME"}, {0, "NO_PARA"},
    };
    for (const auto& [value, expected] : found) {
        char buffer[28] = "x";
        EXPECT_TRUE(PARAM_GetName(value, buffer, sizeof(buffer))) << value;
        EXPECT_STREQ(buffer, expected) << value;
    }
    char buffer[8] = "x";
    EXPECT_FALSE(PARAM_GetName(9999, buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "");
    // Filled again because the miss above emptied the buffer.
    std::strcpy(buffer, "x");
    EXPECT_FALSE(PARAM_GetName(324, buffer, 7));  // "MAX_RMS" needs 8 bytes
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(PARAM_GetName(324, buffer, 8));
    EXPECT_STREQ(buffer, "MAX_RMS");
}

}  // namespace
