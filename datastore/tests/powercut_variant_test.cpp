// The sweep must be able to fail: linked against a deliberately broken build of the store
// (one that publishes the checksum before the TOC files are written, one that never
// withdraws it before changing files, one whose rebuild registers part lists left without
// parts), it has to find cut points the broken store does not survive. The same fixtures
// pass with the real store (powercut_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "support/FakeEeprom.h"
#include "support/PowerCutSweep.h"

using namespace datastore_testing;

// One test suite name per broken build, so the two programs' results are told apart.
#define BROKEN_STORE_TEST(suite) TEST(suite, IsCaughtByTheSweep)
BROKEN_STORE_TEST(VELTO_BROKEN_SUITE) {
    platform::SetTimeScale(0);
    ResetSlots();
    platform_testing::TempDevice device;
    const StoreKind& kind = kStoreKinds[0];
    const FixtureBuilder marked = CachedFixture(kind, FixturePlan{});
    const FixtureBuilder unordered = [&kind](const platform_testing::TempDevice& d) {
        return BuildUnorderedFixture(d, kind, 6);
    };
    unsigned failures = 0;
    for (const FixtureBuilder* build : {&marked, &unordered}) {
        for (Job job : {Job::Rebuild, Job::RemoveMarkedSets}) {
            SweepResult result = Sweep(device, kind, job, *build, 0, 3, 5);
            std::printf("[sweep] broken store (%s) %s %s: %u of %u cuts caught\n", VELTO_BROKEN_VARIANT,
                        build == &marked ? "marked sets" : "unordered TOC", JobName(job), result.tried - result.survived,
                        result.tried);
            if (!result.failures.empty()) std::printf("[sweep]   e.g. %s\n", result.failures.front().c_str());
            failures += result.tried - result.survived;
        }
    }
    EXPECT_GT(failures, 0u) << "the sweep did not notice the broken store";
}
