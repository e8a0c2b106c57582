// The power-cut sweep: a store job cut at write operation k (operation k torn, nothing after
// it done), then a "reboot" (power back, a new store object), then the checks:
//   - the rebooted store either distrusts its TOC or trusts one that agrees with itself and
//     equals the oracle, the TOC a rebuild computes from the files now on the flash;
//   - a rebuild, itself cut once more and rebooted, then run to its end, leaves a trusted TOC
//     equal to that oracle;
//   - judged without any rebuild: each counter of that TOC equals its sum over the entries,
//     no free entry holds counts, every file on the flash belongs to exactly one entry that
//     describes it, and every data set that was not marked still has exactly its files;
//   - the data sets that were marked can be marked again and removed: all their files go,
//     and the TOC afterwards passes the same judgement.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "StoreFixture.h"

namespace datastore_testing {

enum class Job { Rebuild, RemoveMarkedSets };
const char* JobName(Job job);

struct CutPoint {
    std::uint64_t k;
    std::uint32_t tear;
    std::uint64_t secondK;  // the cut of the rebuild after the reboot
    std::uint32_t secondTear;
};

// Write operations of the uncut job (and of an uncut rebuild of the same store).
std::uint64_t CountJobOperations(const platform_testing::TempDevice& device, const StoreKind& kind, Job job,
                                 const FixtureBuilder& build);

// Empty when the cut was survived, otherwise what went wrong.
std::string SurviveCut(const platform_testing::TempDevice& device, const StoreKind& kind, Job job,
                       const FixtureBuilder& build, const CutPoint& cut);

struct SweepResult {
    unsigned tried = 0;
    unsigned survived = 0;
    std::uint64_t operations = 0;  // of the uncut job
    std::vector<std::string> failures;  // the first few
};

// Every k from 1 to the end of the job (`tearsPerPoint` tears each), or `samples` sampled
// (k, tear) pairs when samples is not 0.
SweepResult Sweep(const platform_testing::TempDevice& device, const StoreKind& kind, Job job,
                  const FixtureBuilder& build, unsigned samples, unsigned tearsPerPoint, std::uint32_t seed);

}  // namespace datastore_testing
