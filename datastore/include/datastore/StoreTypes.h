// The on-flash records of a data store: the TOC counter block, the TOC entries, the part
// list, and the checksum they are protected with.
//
// The structures below are the in-memory form; on the flash every field is little-endian at
// the offsets noted, written and read only through the Encode/Decode functions, so the byte
// layout does not depend on the host compiler. Reserved bytes are kept as they were read so
// that a TOC read and written back keeps its checksum.
#pragma once

#include <cstddef>

#include "platform/time.h"
#include "platform/windef.h"

namespace datastore {

constexpr unsigned kStorePositions = 9999;    // entries that address data sets
constexpr unsigned kTocEntryCount = 10000;    // entries in "TOC1.dat" (the last is always zero)
constexpr unsigned kMaxIndex = 16000;         // highest index a file name may carry
constexpr unsigned kMaxPart = 16384;          // highest part number of a multi-part set
constexpr unsigned kFolderDivisor = 9999;     // numbers are split over folders by this
constexpr unsigned kDefaultDeleteBatch = 65536;
constexpr unsigned kCompanionSlots = 10;
constexpr unsigned kMaxExtension = 9;         // characters of a store's main extension
constexpr ULONG kDefaultBlockSize = 4096;

constexpr ULONG kContainerTypePartList = 1;
constexpr ULONG kContainerTypeToc = 4;
constexpr ULONG kCompressionPlain = 0;
constexpr ULONG kCompressionComp = 0x504D4F43;  // the bytes 'C', 'O', 'M', 'P'

constexpr std::size_t kContainerHeaderBytes = 32;
constexpr std::size_t kCountersBytes = 32;
constexpr std::size_t kEntryBytes = 48;
constexpr std::size_t kEntryArrayBytes = kEntryBytes * kTocEntryCount;  // 480000
constexpr std::size_t kPartListBytes = 8 + 4 * kMaxPart;                // 65544

// Entry states.
constexpr ULONG kStateFree = 1;
constexpr ULONG kStateMarked = 2;
constexpr ULONG kStateValid = 3;

}  // namespace datastore

// The counter block, "TOC.dat" (32 bytes).
struct sSTORE_COUNTERS {
    ULONG ulPartTotal;         // 0
    ULONG ulFileTotal;         // 4
    ULONG ulPendingDeletions;  // 8
    ULONG ulValidSets;         // 12
    ULONG ulUsedEntries;       // 16
    ULONG ulTotalBytes;        // 20
    ULONG ulPendingBytes;      // 24
    BYTE bNeedsSort;           // 28
    BYTE abReserved[3];        // 29
};

// One TOC entry (48 bytes).
struct sSTORE_ENTRY {
    ULONG ulState;                                  // 0
    BYTE bMulti;                                    // 4
    BYTE bIncomplete;                               // 5
    BYTE abReserved1[2];                            // 6
    ULONG ulFileCount;                              // 8
    ULONG ulHighestPart;                            // 12
    ULONG ulPartCount;                              // 16
    ULONG ulBytes;                                  // 20
    ULONG ulIndex;                                  // 24
    FILETIME ftNewest;                              // 28 (low word first)
    BYTE abCompanion[datastore::kCompanionSlots];   // 36
    BYTE abReserved2[2];                            // 46
};

// The decoded part list: highest part number, number of missing parts, and the missing part
// numbers in ascending order (only the first ulMissing slots are meaningful).
struct sPART_LIST {
    ULONG ulHighestPart;
    ULONG ulMissing;
    ULONG aulMissing[datastore::kMaxPart];
};

// The sum, modulo 2^32, of the first floor(length / 4) little-endian 32-bit words of `data`;
// trailing bytes do not count. Containers and the TOC checksum are built from it, and so are
// the device's EEPROM records.
ULONG DL_CalcChecksum(const void* data, std::size_t length);

namespace datastore {

inline ULONG LoadLE32(const BYTE* bytes) {
    return static_cast<ULONG>(bytes[0]) | (static_cast<ULONG>(bytes[1]) << 8) |
           (static_cast<ULONG>(bytes[2]) << 16) | (static_cast<ULONG>(bytes[3]) << 24);
}
inline void StoreLE32(BYTE* bytes, ULONG value) {
    bytes[0] = static_cast<BYTE>(value);
    bytes[1] = static_cast<BYTE>(value >> 8);
    bytes[2] = static_cast<BYTE>(value >> 16);
    bytes[3] = static_cast<BYTE>(value >> 24);
}

void EncodeCounters(const sSTORE_COUNTERS& counters, BYTE* bytes);  // kCountersBytes
void DecodeCounters(const BYTE* bytes, sSTORE_COUNTERS* counters);
void EncodeEntry(const sSTORE_ENTRY& entry, BYTE* bytes);           // kEntryBytes
// DL_CalcChecksum of the entry's encoded form, without encoding it.
ULONG EntryChecksum(const sSTORE_ENTRY& entry);
void DecodeEntry(const BYTE* bytes, sSTORE_ENTRY* entry);
void EncodePartList(const sPART_LIST& list, BYTE* bytes);           // kPartListBytes
void DecodePartList(const BYTE* bytes, sPART_LIST* list);

// 64-bit value of a file time, for ordering.
inline ULONGLONG FileTimeValue(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace datastore
