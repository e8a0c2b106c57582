// The power-cut sweep over the store jobs, for each kind of store.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "platform/text.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "support/FakeEeprom.h"
#include "support/PowerCutSweep.h"

using namespace datastore_testing;

namespace {

FixturePlan SmallStore() { return FixturePlan{}; }

// The 220 single and 40 multi-part sets are the 260 sets that the report line names.
FixturePlan LargeStore() {
    FixturePlan plan;
    plan.singles = 220;
    plan.multis = 40;
    plan.gaps = 6;
    plan.marked = 30;
    return plan;
}

// Sampled cuts of the large store: 200 unless VELTO_SWEEP_SAMPLES says otherwise. Under the
// sanitizers, which look for memory and thread faults rather than lost data, 40 suffice.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kDefaultLargeSamples = 40;
#else
constexpr unsigned kDefaultLargeSamples = 200;
#endif

// atoi returns 0 for text that is no number, so unset, unreadable, zero and negative values all
// give the default. The result must not be 0, because Sweep takes a sample count of 0 as a request
// for every cut.
unsigned LargeSamples() {
    const char* text = std::getenv("VELTO_SWEEP_SAMPLES");
    return text != nullptr && std::atoi(text) > 0 ? static_cast<unsigned>(std::atoi(text)) : kDefaultLargeSamples;
}

void Report(const char* what, const StoreKind& kind, Job job, const SweepResult& result) {
    std::printf("[sweep] %s %s %s: job of %llu write operations, %u cuts tried, %u survived\n", what, kind.name,
                JobName(job), static_cast<unsigned long long>(result.operations), result.tried, result.survived);
    for (const std::string& failure : result.failures) std::printf("[sweep]   %s\n", failure.c_str());
}

// Each test runs for one pair of a store kind, given as an index into kStoreKinds, and a job.
class PowerCutSweep : public testing::TestWithParam<std::tuple<int, Job>> {
protected:
    void SetUp() override {
        platform::SetTimeScale(0);
        ResetSlots();
    }
    const StoreKind& Kind() const { return kStoreKinds[std::get<0>(GetParam())]; }
    Job TheJob() const { return std::get<1>(GetParam()); }
    FixtureBuilder Builder(const FixturePlan& plan) const { return CachedFixture(Kind(), plan); }

    platform_testing::TempDevice device;
};

}  // namespace

TEST_P(PowerCutSweep, SmallStoreSurvivesEveryCut) {
    // With the sample count 0 each write operation is cut once, which the comparison of tried with
    // operations confirms. The lower bound on the operations shows that the job had writes to cut
    // at all.
    SweepResult result = Sweep(device, Kind(), TheJob(), Builder(SmallStore()), 0, 1, 11);
    Report("small store", Kind(), TheJob(), result);
    EXPECT_GT(result.operations, 10u);
    EXPECT_EQ(result.tried, result.operations);
    EXPECT_EQ(result.survived, result.tried);
}

TEST_P(PowerCutSweep, LargeStoreSurvivesSampledCuts) {
    const unsigned samples = LargeSamples();
    SweepResult result = Sweep(device, Kind(), TheJob(), Builder(LargeStore()), samples, 1, 23);
    Report("260 sets", Kind(), TheJob(), result);
    // Without this check a sweep that tried no cut would pass, since 0 survived of 0 tried.
    EXPECT_EQ(result.tried, samples);
    EXPECT_EQ(result.survived, result.tried);
}

TEST_P(PowerCutSweep, UnorderedTocSurvivesEveryCut) {
    const StoreKind& kind = Kind();
    // kind refers to an element of the kStoreKinds table, so the captured reference stays valid as
    // long as the builder is used.
    FixtureBuilder build = [&kind](const platform_testing::TempDevice& device) {
        return BuildUnorderedFixture(device, kind, 6);
    };
    SweepResult result = Sweep(device, kind, TheJob(), build, 0, 3, 31);
    Report("unordered TOC", kind, TheJob(), result);
    EXPECT_EQ(result.survived, result.tried);
}

// Three kinds and two jobs give six instances of each test above. A kind added to kStoreKinds is
// swept only when its index is added here and in the suite below. The generated names have to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(AllStores, PowerCutSweep,
                         testing::Combine(testing::Values(0, 1, 2), testing::Values(Job::Rebuild, Job::RemoveMarkedSets)),
                         [](const testing::TestParamInfo<std::tuple<int, Job>>& info) {
                             return std::string(kStoreKinds[std::get<0>(info.param)].name) + "_" +
                                    (std::get<1>(info.param) == Job::Rebuild ? "Rebuild" : "RemoveMarkedSets");
                         });

// A store whose checksum was lost and whose multi-part sets lost their part lists: the
// rebuild writes lists while it is cut.
class DamagedStoreSweep : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        platform::SetTimeScale(0);
        ResetSlots();
    }
    platform_testing::TempDevice device;
};

// Only the rebuild: a store that is not trusted deletes nothing.
TEST_P(DamagedStoreSweep, RebuildSurvivesEveryCut) {
    const StoreKind& kind = kStoreKinds[GetParam()];
    FixturePlan plan;
    plan.multis = 4;
    FixtureBuilder intact = CachedFixture(kind, plan);
    // Each call lays down the intact fixture first and then damages it. The inner builder is
    // captured by value, so this one keeps its own copy.
    FixtureBuilder build = [intact, &kind](const platform_testing::TempDevice& device) {
        Fixture fixture = intact(device);
        for (const auto& [index, entry] : fixture.sets) {
            if (entry.bMulti == 0) continue;
            wchar_t name[32];
            // The folder is the index followed by four zeros and the list is the index with ___S:
            // set 7 has its list in 00070000\\0007___S with the extension of the kind. Single sets
            // have no list and are skipped above.
            StringCchPrintfW(name, 32, L"%04X0000\\%04X___S.", index, index);
            std::filesystem::remove(device.Host(std::wstring(kind.root) + name + kind.extension));
        }
        // With the slot emptied the TOC left by the fixture no longer counts as valid. The
        // returned fixture still describes the sets as they were before the lists were removed.
        ResetSlots(kind.slot);
        return fixture;
    };
    SweepResult result = Sweep(device, kind, Job::Rebuild, build, 0, 3, 41);
    Report("damaged store", kind, Job::Rebuild, result);
    EXPECT_GT(result.operations, 20u) << "the lists are written again";
    EXPECT_EQ(result.survived, result.tried);
}

INSTANTIATE_TEST_SUITE_P(AllStores, DamagedStoreSweep, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) { return std::string(kStoreKinds[info.param].name); });
