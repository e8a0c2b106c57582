// The global device parameters the stores follow (set by the parameter loader of the
// configuration, read-only afterwards).
#pragma once

// The TOC is trusted when its files are present, without the EEPROM checksum, and is saved
// after every deletion job.
extern bool g_bSAVE_TOC_ALWAYS_DATALOGGER;
// Deletion of a multi-part data set moves past the parts its part list reports missing.
extern bool g_bDELETE_SUB_DATALOGGER;
