/*
 * Converts the store's counters, entries and part lists between structs and fixed little-endian
 * byte layouts, and computes the checksums over them. Each encoder and its decoder must agree on
 * every offset, because the bytes are what the TOC files hold. Reserved bytes are carried through
 * both ways, so decoding and encoding again gives the same bytes and the same sum.
 */
#include "datastore/StoreTypes.h"

#include <cstring>

// Adds little-endian 32-bit words and wraps on overflow. A tail shorter than four bytes is
// ignored: length 10 sums the words at 0 and 4 only.
ULONG DL_CalcChecksum(const void* data, std::size_t length) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    ULONG sum = 0;
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        sum += datastore::LoadLE32(bytes + i);
    }
    return sum;
}

namespace datastore {

// Fills 32 bytes: seven words, the sort flag at 28 and three reserved bytes.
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

// Fills 48 bytes. The companion flags run from 36 to 45, so the offset 46 after them holds only
// for ten slots.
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

// Gives the sum DL_CalcChecksum would give over the bytes of EncodeEntry, without a buffer. Byte
// fields are grouped into the words they form there: bMulti 1 and bIncomplete 1 add 0x0101. A
// change to that layout has to be repeated here.
ULONG EntryChecksum(const sSTORE_ENTRY& e) {
    auto word = [](BYTE b0, BYTE b1, BYTE b2, BYTE b3) {
        return static_cast<ULONG>(b0) | (static_cast<ULONG>(b1) << 8) | (static_cast<ULONG>(b2) << 16) |
               (static_cast<ULONG>(b3) << 24);
    };
    const BYTE* c = e.abCompanion;
    return e.ulState + word(e.bMulti, e.bIncomplete, e.abReserved1[0], e.abReserved1[1]) + e.ulFileCount +
           e.ulHighestPart + e.ulPartCount + e.ulBytes + e.ulIndex + e.ftNewest.dwLowDateTime +
           e.ftNewest.dwHighDateTime + word(c[0], c[1], c[2], c[3]) + word(c[4], c[5], c[6], c[7]) +
           word(c[8], c[9], e.abReserved2[0], e.abReserved2[1]);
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

// Writes all kMaxPart slots whatever ulMissing says, so the buffer needs 8 + 4 * kMaxPart bytes.
void EncodePartList(const sPART_LIST& list, BYTE* b) {
    StoreLE32(b + 0, list.ulHighestPart);
    StoreLE32(b + 4, list.ulMissing);
    for (unsigned i = 0; i < kMaxPart; ++i) {
        StoreLE32(b + 8 + 4 * i, list.aulMissing[i]);
    }
}

// ulMissing is taken as read, so code that loops by it has to cap it at kMaxPart, as RemoveMarked
// does on the raw bytes.
void DecodePartList(const BYTE* b, sPART_LIST* list) {
    list->ulHighestPart = LoadLE32(b + 0);
    list->ulMissing = LoadLE32(b + 4);
    for (unsigned i = 0; i < kMaxPart; ++i) {
        list->aulMissing[i] = LoadLE32(b + 8 + 4 * i);
    }
}

}  // namespace datastore
