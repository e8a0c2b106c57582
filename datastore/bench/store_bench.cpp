// The store jobs against their floors: what any implementation must at least do on the same
// files (walk the folders, look at every file, write or read the two TOC files, delete the
// files). The raw floor does it in plain system calls, the others through the platform
// layer. Sleeps are scaled to zero.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/FakeEeprom.h"
#include "datastore/StoreData.h"
#include "datastore/StoreFill.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"

using namespace datastore;

namespace {

// Ends with a backslash because folder and file names are appended to it directly.
const std::wstring kRoot = L"\\NAND Flash\\DataLogger\\";

// Creates the device on the first call, with the time scale set before it, and returns the same
// one afterwards. It is never deleted, so the files of a store last from one benchmark to the
// next.
platform_testing::TempDevice& Device() {
    static platform_testing::TempDevice* device = [] {
        platform::SetTimeScale(0);
        return new platform_testing::TempDevice();
    }();
    return *device;
}

// Puts all sets into the folder "0000", with the index as four hexadecimal digits: index 10 gives
// "0000\000A___M.dat". That is 17 characters, well within the 32 of the buffer.
std::wstring SingleName(unsigned index) {
    wchar_t name[32];
    StringCchPrintfW(name, 32, L"0000\\%04X___M.dat", index);
    return name;
}

// The 9999-set store, written once.
void EnsureSingles() {
    // A benchmark function can be entered more than once, and several of them use this store; the
    // flag keeps the costly setup to the first call.
    static bool done = false;
    if (done) return;
    for (unsigned i = 0; i < kStorePositions; ++i) Device().WriteFile(kRoot + SingleName(i), std::string(100, 'd'));
    datastore_testing::ResetSlots();
    sSTORE_CALLBACKS callbacks = datastore_testing::SlotCallbacks(0);
    CStoreData store(kRoot.c_str(), L"dat", &callbacks);
    store.Rebuild({});
    store.Close();
    done = true;
}

// Overwrites the store's own TOC files with zeros, as only the amount written counts for a floor.
// Whoever needs TOC files that match the store afterwards has to rebuild it first. The buffers are
// static, so only the first call pays for allocating them.
void WriteTocFloor() {
    static std::vector<BYTE> counters(kCountersBytes), entries(kEntryArrayBytes);
    CDataFile toc((kRoot + L"TOC.dat").c_str(), counters.data(), kCountersBytes, kContainerTypeToc);
    CDataFile toc1((kRoot + L"TOC1.dat").c_str(), entries.data(), kEntryArrayBytes, kContainerTypeToc);
    toc.WritePlain();
    toc1.WritePlain();
}

// Walks the two levels in two passes: the folder names are collected first, because the searches
// inside the folders reuse the same find data. With `stat` set, the attributes of each entry found
// are queried as well, so the difference between the two modes is the price of those queries.
unsigned WalkAndStat(bool stat) {
    unsigned files = 0;
    WIN32_FIND_DATAW data{};
    HANDLE folders = FindFirstFileW((kRoot + L"*").c_str(), &data);
    std::vector<std::wstring> names;
    if (folders != INVALID_HANDLE_VALUE) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(data.cFileName);
        } while (FindNextFileW(folders, &data));
        FindClose(folders);
    }
    for (const std::wstring& folder : names) {
        HANDLE search = FindFirstFileW((kRoot + folder + L"\\*").c_str(), &data);
        // A failed search leaves no handle to close, so the folder is simply passed over.
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            ++files;
            if (stat) benchmark::DoNotOptimize(GetFileAttributesW((kRoot + folder + L"\\" + data.cFileName).c_str()));
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    return files;
}

// The raw floor of a rebuild, in plain system calls on the host folder: walk the root and
// each folder beginning with a digit, one stat per file, then write both TOC files (header
// and data, as the store writes them) with write-through.
std::size_t RawWalkStatWriteToc() {
    // The host path is worked out once, so translating it weighs only on the first run. The
    // buffers hold header and data together, which lets a single write put out a whole file.
    static const std::string root = Device().Host(kRoot).string() + "/";
    static std::vector<char> counters(kContainerHeaderBytes + kCountersBytes), entries(kContainerHeaderBytes + kEntryArrayBytes);
    std::size_t files = 0;
    if (DIR* top = opendir(root.c_str())) {
        while (dirent* folder = readdir(top)) {
            // Lets "0000" through and drops ".", ".." and the TOC files, which lie beside the
            // folders.
            if (folder->d_name[0] < '0' || folder->d_name[0] > '9') continue;
            // Opening relative to the parent's descriptor spares the system from resolving the
            // full path again; the stat below does the same for the files.
            int folderFd = openat(dirfd(top), folder->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* listing = folderFd >= 0 ? fdopendir(folderFd) : nullptr;
            if (listing == nullptr) continue;
            while (dirent* file = readdir(listing)) {
                if (file->d_name[0] == '.') continue;
                struct stat info {};
                if (fstatat(dirfd(listing), file->d_name, &info, 0) == 0) ++files;
            }
            // Also closes folderFd, which belongs to the listing since fdopendir succeeded.
            closedir(listing);
        }
        closedir(top);
    }
    for (const auto& [name, bytes] : {std::pair{"TOC.dat", &counters}, std::pair{"TOC1.dat", &entries}}) {
        // O_DSYNC makes the write return only once the data has reached the storage; without it
        // the floor would measure a copy into the cache. As in WriteTocFloor, zeros replace the
        // store's TOC contents.
        int fd = open((root + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DSYNC | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        benchmark::DoNotOptimize(write(fd, bytes->data(), bytes->size()));
        close(fd);
    }
    return files;
}

// Takes a copy because sorting reorders it, and the callers keep their values in run order. An
// even count gives the mean of the middle two: 1, 2, 3 and 4 give 2.5. The check for an empty list
// protects the index middle - 1.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs the job once and returns the elapsed seconds by the steady clock, which is not moved by
// changes of the system time. Results leave the job through its captures.
template <class Job>
double SecondsOf(Job&& job) {
    const auto start = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The rebuild and its raw floor in alternating runs on the same store (in turn the one and
// the other first), so that a load coming and going on the machine weighs on both alike.
// The time shown is the rebuild's; "ratio" is the median of the ratios of neighbouring
// runs, "ratio_min" the ratio of the fastest runs, "raw_ms" the floor's median.
void BM_Rebuild9999Singles_RawFloor(benchmark::State& state) {
    EnsureSingles();
    sSTORE_CALLBACKS callbacks = datastore_testing::SlotCallbacks(0);
    // Opened once, outside the measured stretch, and used for all the runs, so the times hold
    // Rebuild alone without opening or closing.
    CStoreData store(kRoot.c_str(), L"dat", &callbacks);
    std::vector<double> rebuilds, raws, ratios;
    std::size_t files = 0;
    for (auto _ : state) {
        // The number of finished runs picks the order: runs 0, 2 and 4 start with the floor, runs
        // 1, 3 and 5 with the rebuild.
        const bool rawFirst = rebuilds.size() % 2 == 0;
        double raw = rawFirst ? SecondsOf([&] { files = RawWalkStatWriteToc(); }) : 0;
        const double rebuild = SecondsOf([&] { store.Rebuild({}); });
        if (!rawFirst) raw = SecondsOf([&] { files = RawWalkStatWriteToc(); });
        // Reports only the rebuild. The registration asks for manual time, as the clock around the
        // whole loop body would count the floor too.
        state.SetIterationTime(rebuild);
        rebuilds.push_back(rebuild);
        raws.push_back(raw);
        ratios.push_back(rebuild / raw);
    }
    state.counters["sets"] = store.Toc()->ValidSets();
    state.counters["files"] = static_cast<double>(files);
    state.counters["raw_ms"] = Median(raws) * 1e3;
    state.counters["ratio"] = Median(ratios);
    // Dereferencing the minimum needs at least one run, which the fixed iteration count provides.
    state.counters["ratio_min"] = *std::min_element(rebuilds.begin(), rebuilds.end()) /
                                  *std::min_element(raws.begin(), raws.end());
    store.Close();
}

void BM_Floor_WalkStatWriteToc(benchmark::State& state) {
    EnsureSingles();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WalkAndStat(true));
        WriteTocFloor();
    }
}

// Same as the benchmark above but without the attribute queries, so the gap between the two shows
// what looking at each file costs.
void BM_Floor_WalkWriteToc(benchmark::State& state) {
    EnsureSingles();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WalkAndStat(false));
        WriteTocFloor();
    }
}

void BM_OpenVerifyToc(benchmark::State& state) {
    EnsureSingles();
    sSTORE_CALLBACKS callbacks = datastore_testing::SlotCallbacks(0);
    {
        // The floors leave zeros in the TOC files, so the store is rebuilt here to give the loop
        // matching ones. The inner scope ends this store before the loop opens the next.
        CStoreData store(kRoot.c_str(), L"dat", &callbacks);
        store.Rebuild({});
        store.Close();
    }
    int trusted = 0;
    for (auto _ : state) {
        CStoreData store(kRoot.c_str(), L"dat", &callbacks);  // Open and VerifyToc
        trusted += store.TocInvalid() ? 0 : 1;
    }
    // Shows 1 only if each opening accepted the TOC; 19 out of 20 already gives 0, and the time
    // then no longer stands for accepted openings alone.
    state.counters["trusted"] = trusted == static_cast<int>(state.iterations()) ? 1 : 0;
}

// Creates the two file objects anew in each iteration, as opening a store would need them, but
// keeps the data buffers, so allocating those is not timed.
void BM_Floor_ReadToc(benchmark::State& state) {
    EnsureSingles();
    static std::vector<BYTE> counters(kCountersBytes), entries(kEntryArrayBytes);
    for (auto _ : state) {
        CDataFile toc((kRoot + L"TOC.dat").c_str(), counters.data(), kCountersBytes, kContainerTypeToc);
        CDataFile toc1((kRoot + L"TOC1.dat").c_str(), entries.data(), kEntryArrayBytes, kContainerTypeToc);
        benchmark::DoNotOptimize(toc.Read(false, false));
        benchmark::DoNotOptimize(toc1.Read(false, false));
    }
}

// A store of 2000 single sets, 1000 of them marked; each iteration restores the marked files,
// the TOC files and the slot.
const std::wstring kMarkedRoot = L"\\NAND Flash\\ScreenShots\\";
// Snapshot of the store right after marking. The two TOC files and the checksum from the slot
// belong together and have to be restored together.
struct MarkedStore {
    std::string toc, toc1;
    ULONG checksum = 0;
    std::vector<unsigned> marked;
};

// Marks the odd indexes, 1 to 1999, which makes 1000 sets. The sets must be in the TOC before they
// can be marked, hence the rebuild first, and the files and the slot are read only after Close.
// Slot 1 keeps this store apart from the 9999-set one, which uses slot 0.
const MarkedStore& EnsureMarked() {
    static MarkedStore* store = [] {
        auto* s = new MarkedStore;
        for (unsigned i = 0; i < 2000; ++i) {
            wchar_t name[32];
            StringCchPrintfW(name, 32, L"0000\\%04X___M.png", i);
            Device().WriteFile(kMarkedRoot + name, std::string(100, 'p'));
            if (i % 2 == 1) s->marked.push_back(i);
        }
        datastore_testing::ResetSlots(1);
        sSTORE_CALLBACKS callbacks = datastore_testing::SlotCallbacks(1);
        CStoreData data(kMarkedRoot.c_str(), L"png", &callbacks);
        data.Rebuild({});
        MarkSets(data, s->marked, nullptr);
        data.Close();
        s->toc = Device().ReadFile(kMarkedRoot + L"TOC.dat");
        s->toc1 = Device().ReadFile(kMarkedRoot + L"TOC1.dat");
        datastore_testing::SlotValue(1, &s->checksum);
        return s;
    }();
    return *store;
}

// Writes back only the marked files, since the jobs delete no others. It has to run while no store
// is open on the folder, because it replaces the TOC files and the slot beneath it.
void RestoreMarked(const MarkedStore& s) {
    for (unsigned i : s.marked) {
        wchar_t name[32];
        StringCchPrintfW(name, 32, L"0000\\%04X___M.png", i);
        Device().WriteFile(kMarkedRoot + name, std::string(100, 'p'));
    }
    Device().WriteFile(kMarkedRoot + L"TOC.dat", s.toc);
    Device().WriteFile(kMarkedRoot + L"TOC1.dat", s.toc1);
    datastore_testing::SetSlot(1, s.checksum, ~s.checksum);
}

// Times opening, removal and closing together; only the restore is left out. The store ends with
// each iteration, so the next restore finds none open.
void BM_RemoveMarkedSets1000(benchmark::State& state) {
    const MarkedStore& s = EnsureMarked();
    sSTORE_CALLBACKS callbacks = datastore_testing::SlotCallbacks(1);
    for (auto _ : state) {
        state.PauseTiming();
        RestoreMarked(s);
        state.ResumeTiming();
        CStoreData store(kMarkedRoot.c_str(), L"png", &callbacks);
        store.RemoveMarkedSets({});
        store.Close();
    }
}

// Does the least a removal needs: one attribute query and one deletion per marked file, then both
// TOC files. The zeros written there do no harm to later runs, as each iteration begins with a
// restore.
void BM_Floor_StatDeleteWriteToc(benchmark::State& state) {
    const MarkedStore& s = EnsureMarked();
    for (auto _ : state) {
        state.PauseTiming();
        RestoreMarked(s);
        state.ResumeTiming();
        for (unsigned i : s.marked) {
            wchar_t path[MAX_PATH];
            StringCchPrintfW(path, MAX_PATH, L"%s0000\\%04X___M.png", kMarkedRoot.c_str(), i);
            benchmark::DoNotOptimize(GetFileAttributesW(path));
            DeleteFileW(path);
        }
        static std::vector<BYTE> counters(kCountersBytes), entries(kEntryArrayBytes);
        CDataFile toc((kMarkedRoot + L"TOC.dat").c_str(), counters.data(), kCountersBytes, kContainerTypeToc);
        CDataFile toc1((kMarkedRoot + L"TOC1.dat").c_str(), entries.data(), kEntryArrayBytes, kContainerTypeToc);
        toc.WritePlain();
        toc1.WritePlain();
    }
}

}  // namespace

BENCHMARK(BM_Rebuild9999Singles_RawFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(BM_Floor_WalkStatWriteToc)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Floor_WalkWriteToc)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenVerifyToc)->Unit(benchmark::kMillisecond)->Iterations(20);
// Reads whatever TOC files the benchmarks before it left; in this order those are the ones rebuilt
// in BM_OpenVerifyToc.
BENCHMARK(BM_Floor_ReadToc)->Unit(benchmark::kMillisecond)->Iterations(20);
// The restore is not timed but still takes real time in each iteration. A fixed count bounds it,
// where the library would otherwise choose the count from the measured time alone.
BENCHMARK(BM_RemoveMarkedSets1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Floor_StatDeleteWriteToc)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
