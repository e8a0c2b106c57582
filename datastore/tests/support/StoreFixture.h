// Stores with realistic content for tests and benchmarks, and the comparison of a TOC with
// what a rebuild computes from the files (the oracle of the power-cut sweep).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datastore/StoreData.h"
#include "platform_testing/TempDevice.h"

namespace datastore_testing {

struct StoreKind {
    const char* name;
    const wchar_t* root;
    const wchar_t* extension;
    int slot;  // index into the fake EEPROM's slots
};
extern const StoreKind kStoreKinds[3];  // data logger, screenshots, demodulated audio

struct FixturePlan {
    unsigned singles = 4;
    unsigned multis = 2;
    unsigned gaps = 1;     // multi-part sets that lose part 2 and their list (a rebuild records the gap)
    unsigned marked = 2;   // marked for deletion, alternating single and multi-part
    bool strays = true;    // stray, misplaced and unregistrable files added after the save
    unsigned seed = 1;
};

// The files of each data set found on the flash by the naming rules alone: index ->
// ("FOLDER\NAME" relative to the store root -> size), companions included.
using SetFiles = std::map<unsigned, std::map<std::string, std::uintmax_t>>;

struct Fixture {
    std::map<unsigned, sSTORE_ENTRY> sets;  // every data set by index, as its trusted TOC has it
    std::set<unsigned> marked;
    SetFiles files;  // of every data set in `sets`, as the flash held them when it was built
};

// Replaces the store's folder on `device` with a fresh store as the firmware would leave
// it: files, a saved TOC and the checksum published in the kind's fake slot (which is emptied first).
Fixture BuildFixture(const platform_testing::TempDevice& device, const StoreKind& kind, const FixturePlan& plan);

// Files a store must not register, and some it must leave alone, added to a store whose TOC
// is saved: unregistrable names, a misplaced copy of the set at `firstSingle`, an index of
// 10000, a damaged part list, another extension, a folder not beginning with a digit.
void AddStrays(const platform_testing::TempDevice& device, const StoreKind& kind, unsigned firstSingle);

// Builds the store the sweep starts from, fresh for every cut (file times are part of it).
using FixtureBuilder = std::function<Fixture(const platform_testing::TempDevice&)>;

// BuildFixture for every call, faster: the first call builds the store and keeps a copy of
// its files; later calls put the copy back (new files, new times), register them with a
// rebuild, mark the same data sets and add the strays.
FixtureBuilder CachedFixture(const StoreKind& kind, const FixturePlan& plan);

// The counters and all entries of a TOC.
struct TocView {
    sSTORE_COUNTERS counters{};
    std::vector<sSTORE_ENTRY> entries;
};
TocView Snapshot(const CStoreToc& toc);

// Empty when `toc` describes the same data sets with the same counters as `oracle` once the
// marks of `toc` are applied to the oracle, and `toc` is consistent in itself: counters that
// match its entries, every data set below the used count, and in order when it says it is.
// Otherwise what differs. Positions of the data sets do not count beyond that: a TOC left
// unordered by deletions is as good as its ordered form.
std::string CompareWithOracle(const TocView& toc, TocView oracle);

// A store of `sets` single data sets written in descending index order (so the newest has
// the lowest index), with a trusted TOC registered but not ordered, as the firmware leaves
// it after adding sets.
Fixture BuildUnorderedFixture(const platform_testing::TempDevice& device, const StoreKind& kind, unsigned sets);

// Empty when every data set of `fixture` that was not marked is valid in `toc` with the
// same files, parts, bytes and companions.
std::string UnmarkedSetsKept(const Fixture& fixture, const TocView& toc);

std::string Describe(const sSTORE_ENTRY& entry);

// Judgements that do not come from a rebuild, so a fault a rebuild shares cannot hide.
// Empty when `toc` agrees with itself: every counter equals its sum over the entries, no
// free entry holds counts, no index is held twice. Otherwise what disagrees.
std::string TocInconsistency(const TocView& toc);
// Empty when the files the store examines (main extension, in folders beginning with a
// digit) are exactly those of the TOC's data sets: each in the folder its name calls for,
// each belonging to one entry, and each entry's files, parts, highest part, bytes and
// companions as the flash has them. Read from the host's file system.
std::string FlashDisagreement(const platform_testing::TempDevice& device, const StoreKind& kind, const TocView& toc);
SetFiles FlashFilesBySet(const platform_testing::TempDevice& device, const StoreKind& kind);
// The store's files (any extension, folders beginning with a digit) whose names begin with
// the four digits of `index`, relative to the store root.
std::vector<std::string> FilesOfIndex(const platform_testing::TempDevice& device, const StoreKind& kind,
                                      unsigned index);

}  // namespace datastore_testing
