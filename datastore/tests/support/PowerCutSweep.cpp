/*
 * Runs a store job repeatedly, cutting the power at chosen writes, and checks what a freshly
 * opened store makes of the remains. An uncut run first counts the writes, which bounds the cut
 * points. Each cut then starts from a newly built fixture and goes through a reboot, a rebuild
 * with a cut of its own, a completed rebuild and the removal of the marked sets. The first stage
 * that finds a problem ends that cut with a text; an empty text means it passed.
 */
#include "PowerCutSweep.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "FakeEeprom.h"
#include "datastore/StoreFill.h"
#include "platform/powercut.h"

namespace datastore_testing {

namespace {

// The power cut is modelled by the platform's gate; the host's own write-through (O_DSYNC)
// adds nothing here but time, so the sweep's devices live on a memory file system when the
// host has one and TMPDIR does not say otherwise.
[[maybe_unused]] const bool s_memoryDevices = [] {
    // With the error code overload a missing /dev/shm yields false instead of an exception.
    std::error_code ec;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ec) &&
        access("/dev/shm", W_OK) == 0) {
        setenv("TMPDIR", "/dev/shm", 0);
    }
    return true;
}();

// The job's results are dropped because a cut job may well fail; callers judge what it left
// behind. The callbacks are declared before the store, which receives their address, so they
// outlive it.
void RunJob(const StoreKind& kind, Job job) {
    const sSTORE_CALLBACKS callbacks = SlotCallbacks(kind.slot);
    CStoreData store(kind.root, kind.extension, &callbacks);
    if (job == Job::Rebuild) {
        store.Rebuild({});
    } else {
        store.RemoveMarkedSets({});
    }
    // Closing before the return keeps anything the close writes inside the period in which the
    // caller has the gate armed.
    store.Close();
}

// What the TOC, the flash and the fixture must satisfy whatever a rebuild computes: the TOC
// agrees with itself and with the files, and every data set that was not marked still has
// exactly the files it had.
std::string IndependentProblems(const platform_testing::TempDevice& device, const StoreKind& kind,
                                const Fixture& fixture, const TocView& toc) {
    std::string problem = TocInconsistency(toc) + FlashDisagreement(device, kind, toc);
    const SetFiles now = FlashFilesBySet(device, kind);
    for (const auto& [index, files] : fixture.files) {
        // A marked set may have lost some or all of its files, so no fixed list can be expected of
        // it.
        if (fixture.marked.count(index) != 0) continue;
        auto found = now.find(index);
        if (found == now.end() || found->second != files) {
            problem += "the files of unmarked set " + std::to_string(index) + " changed; ";
        }
    }
    return problem;
}

}  // namespace

const char* JobName(Job job) { return job == Job::Rebuild ? "rebuild" : "remove-marked"; }

std::uint64_t CountJobOperations(const platform_testing::TempDevice& device, const StoreKind& kind, Job job,
                                 const FixtureBuilder& build) {
    // The fixture is built before the gate is armed, so that its writes are not part of the job.
    // Operations are numbered from 1, so arming at 0 cuts none of them.
    build(device);
    platform::ArmPowerCut(0, 0);
    RunJob(kind, job);
    std::uint64_t count = platform::WriteOperationCount();
    platform::RestorePower();
    return count;
}

std::string SurviveCut(const platform_testing::TempDevice& device, const StoreKind& kind, Job job,
                       const FixtureBuilder& build, const CutPoint& cut) {
    const Fixture fixture = build(device);
    const sSTORE_CALLBACKS callbacks = SlotCallbacks(kind.slot);
    std::ostringstream where;
    where << kind.name << " " << JobName(job) << " cut at " << cut.k << " tear " << cut.tear << ": ";

    platform::ArmPowerCut(cut.k, cut.tear);
    RunJob(kind, job);
    platform::RestorePower();

    CStoreData rebooted(kind.root, kind.extension, &callbacks);
    if (rebooted.Toc() == nullptr) return where.str() + "no TOC after the reboot";
    // The oracle is taken after the cut, because an interrupted removal may already have deleted
    // files. It stays fixed from here on, and the TOCs found after both later rebuilds are
    // measured against it.
    const std::unique_ptr<CStoreToc> computed = rebooted.ComputeToc();
    const TocView oracle = Snapshot(*computed);
    // A distrusted TOC passes at this stage, since the rebuilds below have to replace it anyway.
    if (!rebooted.TocInvalid()) {
        const TocView trusted = Snapshot(*rebooted.Toc());
        std::string problem = TocInconsistency(trusted);
        if (!problem.empty()) return where.str() + "trusted a TOC that disagrees with itself: " + problem;
        problem = CompareWithOracle(trusted, oracle);
        if (!problem.empty()) return where.str() + "trusted a TOC that is not the files' TOC: " + problem;
    }

    platform::ArmPowerCut(cut.secondK, cut.secondTear);
    rebooted.Rebuild({});
    rebooted.Close();
    platform::RestorePower();
    {
        CStoreData again(kind.root, kind.extension, &callbacks);
        // The same rule holds after the second cut: distrust is accepted, but a trusted TOC must
        // equal the oracle.
        if (!again.TocInvalid()) {
            std::string problem = CompareWithOracle(Snapshot(*again.Toc()), oracle);
            if (!problem.empty()) {
                return where.str() + "after the cut rebuild (at " + std::to_string(cut.secondK) +
                       ") trusted a TOC that is not the files' TOC: " + problem;
            }
        }
        again.Rebuild({});
        again.Close();
    }
    // Once a rebuild has run uncut, distrust no longer counts as survival.
    CStoreData settled(kind.root, kind.extension, &callbacks);
    if (settled.TocInvalid()) return where.str() + "the TOC of a completed rebuild is not trusted";
    const TocView result = Snapshot(*settled.Toc());
    std::string problem = IndependentProblems(device, kind, fixture, result);
    if (!problem.empty()) return where.str() + "after the recovery: " + problem;
    problem = CompareWithOracle(result, oracle);
    if (!problem.empty()) return where.str() + "the rebuild did not end at the oracle: " + problem;
    problem = UnmarkedSetsKept(fixture, result);
    if (!problem.empty()) return where.str() + problem;

    // The sets the firmware had marked (a rebuild forgets marks) are marked again and must
    // go, all their files with them, and nothing else.
    std::vector<unsigned> marked(fixture.marked.begin(), fixture.marked.end());
    std::vector<unsigned> gone;
    // The removal runs only if the marking succeeded.
    if (datastore::MarkSets(settled, marked, &gone) != RET_OK || settled.RemoveMarkedSets({}) != RET_OK) {
        return where.str() + "the marked sets could not be marked and removed again";
    }
    settled.Close();
    // The problem text is empty here, as every earlier finding has returned, so the checks below
    // can gather all their findings in it.
    for (unsigned index : fixture.marked) {
        for (const std::string& file : FilesOfIndex(device, kind, index)) {
            problem += "marked set " + std::to_string(index) + " kept " + file + "; ";
        }
    }
    CStoreData removed(kind.root, kind.extension, &callbacks);
    if (removed.TocInvalid()) return where.str() + "the TOC after removing the marked sets is not trusted";
    const TocView after = Snapshot(*removed.Toc());
    for (unsigned index : fixture.marked) {
        if (datastore::FindSet(*removed.Toc(), index) >= 0) problem += "marked set " + std::to_string(index) + " is still in the TOC; ";
    }
    // The oracle cannot serve here, as it may still contain the marked sets; the fixture's own
    // file lists are used instead.
    problem += IndependentProblems(device, kind, fixture, after);
    if (!problem.empty()) return where.str() + "after removing the marked sets: " + problem;
    return "";
}

// All random numbers come from one generator, so the same seed and operation counts give the same
// cuts.
SweepResult Sweep(const platform_testing::TempDevice& device, const StoreKind& kind, Job job,
                  const FixtureBuilder& build, unsigned samples, unsigned tearsPerPoint, std::uint32_t seed) {
    SweepResult result;
    result.operations = CountJobOperations(device, kind, job, build);
    // Counted separately because the second cut always hits a rebuild, whatever the job is.
    const std::uint64_t rebuildOperations = CountJobOperations(device, kind, Job::Rebuild, build);
    std::mt19937 rng(seed);
    std::vector<CutPoint> cuts;
    if (samples == 0) {
        for (std::uint64_t k = 1; k <= result.operations; ++k) {
            for (unsigned t = 0; t < tearsPerPoint; ++t) {
                // The 0 is a placeholder for secondK, which is drawn in the loop below. With 40
                // operations and 3 tears per point this makes 120 cuts.
                cuts.push_back({k, static_cast<std::uint32_t>(rng()), 0, static_cast<std::uint32_t>(rng())});
            }
        }
    } else {
        for (unsigned i = 0; i < samples; ++i) {
            // Gives k from 1 to result.operations, which must not be 0 here. The same k may be
            // drawn more than once.
            cuts.push_back({1 + rng() % result.operations, static_cast<std::uint32_t>(rng()), 0,
                            static_cast<std::uint32_t>(rng())});
        }
    }
    // With 10 rebuild operations secondK falls between 1 and 12, where 11 and 12 lie past the end.
    for (CutPoint& cut : cuts) {
        // Now and then past the end: the rebuild after the reboot then runs uncut.
        cut.secondK = 1 + rng() % (rebuildOperations + 2);
        ++result.tried;
        std::string failure = SurviveCut(device, kind, job, build, cut);
        if (failure.empty()) {
            ++result.survived;
        } else if (result.failures.size() < 5) {
            // Only five texts are kept, but tried minus survived still gives the full number of
            // failures.
            result.failures.push_back(failure);
        }
    }
    return result;
}

}  // namespace datastore_testing
