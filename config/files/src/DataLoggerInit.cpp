// The configuration directories and the three data stores of the internal flash.
#include <new>

#include "config/ConfigPaths.h"
#include "config/DataLoggerInit.h"
#include "config/GlobalParams.h"
#include "platform/file.h"
#include "platform/text.h"

// Creates the configuration directories and opens, closes and measures the three data stores. The
// global pointers are the shared state: DL_Init fills them, DL_DeInit sets them back to null, and
// DL_GetMemoryState passes on whatever they hold at that moment. Folder, callbacks and pointer of
// a store sit in parallel tables with the eDL_STORE value as index, so the loops need no case per
// store.
CStoreData* pcDataLogger = nullptr;
CStoreData* pcScreenShots = nullptr;
CStoreData* pcDemodWave = nullptr;

namespace {

// The stores' callbacks take no context, so each slot gets its own three functions.
template <eDL_STORE_SLOT Slot>
eReturnCode WriteSlot(ULONG checksum) {
    // The slot is fixed at compile time as a template argument, which gives a plain function with
    // the signature that the store expects.
    return DL_WriteStoreChecksum(Slot, checksum);
}
template <eDL_STORE_SLOT Slot>
eReturnCode ReadSlot(ULONG* checksum) {
    return DL_ReadStoreChecksum(Slot, checksum);
}
template <eDL_STORE_SLOT Slot>
eReturnCode ClearSlot() {
    return DL_ClearStoreChecksum(Slot);
}
// One constant set of callbacks per slot; the tables below hold its address, which stays valid for
// the whole run.
template <eDL_STORE_SLOT Slot>
constexpr sSTORE_CALLBACKS kCallbacks = {&WriteSlot<Slot>, &ReadSlot<Slot>, &ClearSlot<Slot>};

// The order must follow eDL_STORE, as must the two tables below. An entry out of place would give
// a store the folder of one and the checksum slot of another.
const sDL_STORE_DESC kStores[DL_STORE_COUNT] = {
    {L"DataLogger\\", L"dat", DL_SLOT_DATALOGGER},
    {L"ScreenShots\\", L"png", DL_SLOT_SCREENSHOTS},
    {L"DemodWave\\", L"wma", DL_SLOT_DEMODWAVE},
};
const sSTORE_CALLBACKS* const kStoreCallbacks[DL_STORE_COUNT] = {
    &kCallbacks<DL_SLOT_DATALOGGER>,
    &kCallbacks<DL_SLOT_SCREENSHOTS>,
    &kCallbacks<DL_SLOT_DEMODWAVE>,
};
// Holds the addresses of the globals, not their values, so the loops can replace or clear the
// pointers themselves.
CStoreData** const kStorePointers[DL_STORE_COUNT] = {&pcDataLogger, &pcScreenShots, &pcDemodWave};

const wchar_t* const kConfigSubdirectories[] = {L"antenna",     L"cable", L"service",    L"standard",
                                                L"measroutine", L"setup", L"dirantenna", L"ExtDevice",
                                                L"transmitter", L"Refspec"};

// A directory that exists already counts as created.
eReturnCode CreateDirectory(const wchar_t* path) {
    // An empty path stands for one that could not be built.
    if (path[0] == L'\0') return RET_FAILED;
    // GetLastError has to follow the failed call directly, before another call can change it.
    // CreateDirectoryW makes just the last component, so parents must be created first.
    if (CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return RET_OK;
    return RET_FAILED;
}

eReturnCode CreateDir(const wchar_t* directory, const wchar_t* subdirectory) {
    wchar_t path[MAX_PATH];
    DL_BuildDirPath(path, directory, subdirectory);
    return CreateDirectory(path);
}

// Stops at the first failure, so the device directory is not tried without the configuration
// directory.
eReturnCode CreateBaseDirectories() {
    const eReturnCode result = CreateDir(g_wstrDL_ROOT_PATHNAME, nullptr);
    if (result != RET_OK) return result;
    return CreateDir(g_wstrDL_DEVICE_PATHNAME, nullptr);
}

eReturnCode CreateConfigSubdirectories() {
    eReturnCode result = RET_OK;
    for (const wchar_t* name : kConfigSubdirectories) {
        // One failure is remembered but does not stop the loop; the remaining directories are
        // still created.
        if (CreateDir(g_wstrDL_ROOT_PATHNAME, name) != RET_OK) result = RET_FAILED;
    }
    return result;
}

// Takes the pointer by reference, so that the global itself becomes null and a second call does
// nothing.
void CloseStore(CStoreData*& store) {
    if (store == nullptr) return;
    store->Close();
    delete store;
    store = nullptr;
}

}  // namespace

const sDL_STORE_DESC& DL_GetStoreDesc(eDL_STORE store) { return kStores[store]; }

const sSTORE_CALLBACKS* DL_GetStoreCallbacks(eDL_STORE store) { return kStoreCallbacks[store]; }

bool DL_GetStoreRoot(eDL_STORE store, wchar_t* path) {
    COMMON_GetInternalRootPath(path, MAX_PATH);
    if (path[0] == L'\0' || FAILED(StringCchCatW(path, MAX_PATH, kStores[store].pwszFolder))) {
        // A failed StringCchCatW may leave a shortened path behind, which could name a wrong
        // folder, so the path is emptied.
        path[0] = L'\0';
        return false;
    }
    return true;
}

eReturnCode DL_Init() {
    // The steps' results are not reported: a store whose directory is missing fails by itself.
    CreateBaseDirectories();
    // Needs the device directory from the step before.
    CreateDir(g_wstrDL_DEVICE_PATHNAME, L"RFboard");
    CreateConfigSubdirectories();

    for (int i = 0; i < DL_STORE_COUNT; ++i) {
        const eDL_STORE store = static_cast<eDL_STORE>(i);
        // A reference to the global, so that closing and assigning below act on it directly.
        CStoreData*& pointer = *kStorePointers[i];
        // A second DL_Init without DL_DeInit must not leak, nor leave two objects on one store.
        CloseStore(pointer);
        wchar_t root[MAX_PATH];
        // On failure the root is empty and the store object is still created with it.
        DL_GetStoreRoot(store, root);
        pointer = new (std::nothrow) CStoreData(root, kStores[i].pwszExtension, kStoreCallbacks[i]);
        // With std::nothrow a failed allocation gives null, not an exception; the loop then goes
        // on with the next store.
        if (pointer != nullptr) pointer->CreateFolder();
    }
    return RET_OK;
}

eReturnCode DL_DeInit() {
    for (CStoreData** pointer : kStorePointers) CloseStore(*pointer);
    return RET_OK;
}

eReturnCode DL_GetMemoryState(ULARGE_INTEGER* freeBytes, ULARGE_INTEGER* volumeBytes) {
    return DL_CombineMemoryState(pcDataLogger, pcScreenShots, pcDemodWave, freeBytes, volumeBytes);
}

bool DL_IsSdCardPresent() {
    // The test for an empty path comes first, so the file system is not asked about a path that is
    // not set.
    return g_wstrDL_EXTERNAL_ROOT_PATH[0] != L'\0' &&
           GetFileAttributesW(g_wstrDL_EXTERNAL_ROOT_PATH) != INVALID_FILE_ATTRIBUTES;
}
