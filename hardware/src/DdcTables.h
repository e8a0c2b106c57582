// The base-setup tables, generated at build time from hardware/data/ddc_tables.txt by
// hardware/tools/ddc_tablegen.cpp into constant arrays.
#pragma once

#include "hardware/Ddc.h"

struct sDDC_CONFIGURATION {
    int nNumber;
    const sDDC_REG_WRITE* pRecords;  // DDC_TABLE_RECORDS records
};
// In ascending order of their numbers.
extern const sDDC_CONFIGURATION g_asDdcConfigurations[DDC_CONFIGURATION_COUNT];
