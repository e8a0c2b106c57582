#include "datastore/StoreTypes.h"

#include <bit>
#include <cstddef>
#include <cstring>

ULONG DL_CalcChecksum(const void* data, std::size_t length) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    ULONG sum = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight independent sums, so the additions do not wait for each other; the TOC's
        // 480000 bytes are summed at every check and every save.
        constexpr std::size_t kLanes = 8;
        ULONG lanes[kLanes] = {};
        std::size_t i = 0;
        for (; i + 4 * kLanes <= length; i += 4 * kLanes) {
            ULONG words[kLanes];
            std::memcpy(words, bytes + i, sizeof(words));
            for (std::size_t lane = 0; lane < kLanes; ++lane) lanes[lane] += words[lane];
        }
        for (ULONG lane : lanes) sum += lane;
        for (; i + 4 <= length; i += 4) {
            ULONG word;
            std::memcpy(&word, bytes + i, sizeof(word));
            sum += word;
        }
    } else {
        for (std::size_t i = 0; i + 4 <= length; i += 4) {
            sum += datastore::LoadLE32(bytes + i);
        }
    }
    return sum;
}

namespace datastore {

namespace {

// On a little-endian host the entry structure is laid out exactly as on the flash, so runs of
// entries are copied and summed as they are.
constexpr bool kEntryLayoutIsNative =
    std::endian::native == std::endian::little && sizeof(sSTORE_ENTRY) == kEntryBytes &&
    offsetof(sSTORE_ENTRY, bMulti) == 4 && offsetof(sSTORE_ENTRY, bIncomplete) == 5 &&
    offsetof(sSTORE_ENTRY, ulFileCount) == 8 && offsetof(sSTORE_ENTRY, ulHighestPart) == 12 &&
    offsetof(sSTORE_ENTRY, ulPartCount) == 16 && offsetof(sSTORE_ENTRY, ulBytes) == 20 &&
    offsetof(sSTORE_ENTRY, ulIndex) == 24 && offsetof(sSTORE_ENTRY, ftNewest) == 28 &&
    offsetof(sSTORE_ENTRY, abCompanion) == 36 && offsetof(sSTORE_ENTRY, abReserved2) == 46;

}  // namespace

void EncodeCounters(const sSTORE_COUNTERS& c, BYTE* b) {
    StoreLE32(b + 0, c.ulPartTotal);
    StoreLE32(b + 4, c.ulFileTotal);
    StoreLE32(b + 8, c.ulPendingDeletions);
    StoreLE32(b + 12, c.ulValidSets);
    StoreLE32(b + 16, c.ulUsedEntries);
    StoreLE32(b + 20, c.ulTotalBytes);
    StoreLE32(b + 24, c.ulPendingBytes);
    b[28] = c.bNeedsSort;
    std::memcpy(b + 29, c.abReserved, 3);
}

void DecodeCounters(const BYTE* b, sSTORE_COUNTERS* c) {
    c->ulPartTotal = LoadLE32(b + 0);
    c->ulFileTotal = LoadLE32(b + 4);
    c->ulPendingDeletions = LoadLE32(b + 8);
    c->ulValidSets = LoadLE32(b + 12);
    c->ulUsedEntries = LoadLE32(b + 16);
    c->ulTotalBytes = LoadLE32(b + 20);
    c->ulPendingBytes = LoadLE32(b + 24);
    c->bNeedsSort = b[28];
    std::memcpy(c->abReserved, b + 29, 3);
}

void EncodeEntry(const sSTORE_ENTRY& e, BYTE* b) {
    StoreLE32(b + 0, e.ulState);
    b[4] = e.bMulti;
    b[5] = e.bIncomplete;
    std::memcpy(b + 6, e.abReserved1, 2);
    StoreLE32(b + 8, e.ulFileCount);
    StoreLE32(b + 12, e.ulHighestPart);
    StoreLE32(b + 16, e.ulPartCount);
    StoreLE32(b + 20, e.ulBytes);
    StoreLE32(b + 24, e.ulIndex);
    StoreLE32(b + 28, e.ftNewest.dwLowDateTime);
    StoreLE32(b + 32, e.ftNewest.dwHighDateTime);
    std::memcpy(b + 36, e.abCompanion, kCompanionSlots);
    std::memcpy(b + 46, e.abReserved2, 2);
}

void DecodeEntry(const BYTE* b, sSTORE_ENTRY* e) {
    e->ulState = LoadLE32(b + 0);
    e->bMulti = b[4];
    e->bIncomplete = b[5];
    std::memcpy(e->abReserved1, b + 6, 2);
    e->ulFileCount = LoadLE32(b + 8);
    e->ulHighestPart = LoadLE32(b + 12);
    e->ulPartCount = LoadLE32(b + 16);
    e->ulBytes = LoadLE32(b + 20);
    e->ulIndex = LoadLE32(b + 24);
    e->ftNewest.dwLowDateTime = LoadLE32(b + 28);
    e->ftNewest.dwHighDateTime = LoadLE32(b + 32);
    std::memcpy(e->abCompanion, b + 36, kCompanionSlots);
    std::memcpy(e->abReserved2, b + 46, 2);
}

void EncodePartList(const sPART_LIST& list, BYTE* b) {
    StoreLE32(b + 0, list.ulHighestPart);
    StoreLE32(b + 4, list.ulMissing);
    for (unsigned i = 0; i < kMaxPart; ++i) {
        StoreLE32(b + 8 + 4 * i, list.aulMissing[i]);
    }
}

void DecodePartList(const BYTE* b, sPART_LIST* list) {
    list->ulHighestPart = LoadLE32(b + 0);
    list->ulMissing = LoadLE32(b + 4);
    for (unsigned i = 0; i < kMaxPart; ++i) {
        list->aulMissing[i] = LoadLE32(b + 8 + 4 * i);
    }
}

bool EntryLayoutIsNative() { return kEntryLayoutIsNative; }

void EncodeEntries(const sSTORE_ENTRY* entries, std::size_t count, BYTE* bytes) {
    if constexpr (kEntryLayoutIsNative) {
        std::memcpy(bytes, entries, count * kEntryBytes);
    } else {
        for (std::size_t i = 0; i < count; ++i) EncodeEntry(entries[i], bytes + i * kEntryBytes);
    }
}

void DecodeEntries(const BYTE* bytes, std::size_t count, sSTORE_ENTRY* entries) {
    if constexpr (kEntryLayoutIsNative) {
        std::memcpy(entries, bytes, count * kEntryBytes);
    } else {
        for (std::size_t i = 0; i < count; ++i) DecodeEntry(bytes + i * kEntryBytes, &entries[i]);
    }
}

ULONG EntriesChecksum(const sSTORE_ENTRY* entries, std::size_t count) {
    if constexpr (kEntryLayoutIsNative) {
        return DL_CalcChecksum(entries, count * kEntryBytes);
    } else {
        ULONG sum = 0;
        BYTE bytes[kEntryBytes];
        for (std::size_t i = 0; i < count; ++i) {
            EncodeEntry(entries[i], bytes);
            sum += DL_CalcChecksum(bytes, kEntryBytes);
        }
        return sum;
    }
}

}  // namespace datastore
