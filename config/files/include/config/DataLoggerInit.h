// The configuration directories of the internal flash and the three data stores, opened
// together by DL_Init and closed by DL_DeInit around each phase that works on the stores.
//
// DL_Init creates, each path built with DL_BuildDirPath (so ending with a separator):
//   1. the configuration directory, then the device directory (the second is not tried
//      when the first fails)
//   2. "RFboard" below the device directory
//   3. "antenna", "cable", "service", "standard", "measroutine", "setup", "dirantenna",
//      "ExtDevice", "transmitter" and "Refspec" below the configuration directory
// A directory that exists already counts as created; failures are not reported (the stores
// then fail on their own). Then it opens the stores below COMMON_GetInternalRootPath, in
// this order, each with its EEPROM checksum slot, and creates their folders:
//   pcDataLogger   "DataLogger\"   "dat"
//   pcScreenShots  "ScreenShots\"  "png"
//   pcDemodWave    "DemodWave\"    "wma"
#pragma once

#include "config/DeviceInfo.h"
#include "config/ReturnCode.h"
#include "datastore/StoreData.h"
#include "platform/windef.h"

extern CStoreData* pcDataLogger;
extern CStoreData* pcScreenShots;
extern CStoreData* pcDemodWave;

// The three stores, in the order DL_Init opens them.
enum eDL_STORE : int {
    DL_STORE_DATALOGGER = 0,
    DL_STORE_SCREENSHOTS = 1,
    DL_STORE_DEMODWAVE = 2,
};
constexpr int DL_STORE_COUNT = 3;

struct sDL_STORE_DESC {
    const wchar_t* pwszFolder;     // below the internal root, with its separator: "DataLogger\"
    const wchar_t* pwszExtension;  // of the main files: "dat"
    eDL_STORE_SLOT eSlot;          // its checksum slot in the CPU module EEPROM
};
const sDL_STORE_DESC& DL_GetStoreDesc(eDL_STORE store);
// The store's three checksum functions (write, read, clear of its slot), as the store
// objects receive them.
const sSTORE_CALLBACKS* DL_GetStoreCallbacks(eDL_STORE store);
// COMMON_GetInternalRootPath followed by the store's folder; false (and an empty path) when it
// does not fit MAX_PATH.
bool DL_GetStoreRoot(eDL_STORE store, wchar_t* path);

// Creates the directories and opens the three stores (closing any still open first);
// returns 0. A store object that cannot be allocated leaves its pointer null.
eReturnCode DL_Init();
// Closes and destroys each open store and clears its pointer; returns 0.
eReturnCode DL_DeInit();
// Free bytes of the flash plus the bytes held by marked data sets of the three stores, and
// the flash's size (see DL_CombineMemoryState); always 0.
eReturnCode DL_GetMemoryState(ULARGE_INTEGER* freeBytes, ULARGE_INTEGER* volumeBytes);

// g_wstrDL_EXTERNAL_ROOT_PATH ("\SD Memory\") is not empty and exists.
bool DL_IsSdCardPresent();
