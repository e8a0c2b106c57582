// ParseIniFile and CIniFile::Load against libinih's ini_parse on generated files: a large
// one of 20 000 entries in 200 sections and a small one of 65 keys in 5 sections, the size of
// the device's own files, with comment lines, trailing comments, quoted values and blank
// lines, keys in no particular order. Every handler does the same small work (count the
// entries and their value lengths), so the figures compare the parsers.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "config/IniFile.h"
#include "platform_testing/TempDevice.h"

namespace {

// The benchmarks compare their entry and section counts with these constants, so GenerateFile must
// write exactly sections * keysPerSection entries: 200 * 100 = 20 000 for the large file and 5 *
// 13 = 65 for the small one.
constexpr int kSections = 200;
constexpr int kKeysPerSection = 100;
constexpr int kSmallSections = 5;
constexpr int kSmallKeysPerSection = 13;

std::string GenerateFile(int sections, int keysPerSection) {
    std::string text = "; generated benchmark file\n\n";
    // A fixed seed gives the same text on every run, which keeps timings comparable between runs.
    unsigned seed = 12345;
    for (int s = 0; s < sections; ++s) {
        text += "[section" + std::to_string(s) + "]\n; settings of block " + std::to_string(s) + "\n";
        for (int k = 0; k < keysPerSection; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The shift drops the low bits, which repeat quickly in a generator modulo 2^32. The
            // suffix k keeps keys distinct within a section even when the random part repeats;
            // CIniFile would merge equal keys.
            std::string key = "key" + std::to_string((seed >> 8) % 100000) + "_" + std::to_string(k);
            // The line shapes rotate with k: 13 keys give three lines each of cases 0 to 2 and two
            // each of cases 3 and 4.
            switch (k % 5) {
                case 0: text += key + " = plain value " + std::to_string(k) + "\n"; break;
                case 1: text += key + "=\"quoted = text ; kept\"\n"; break;
                case 2: text += key + " = 12345 ; trailing comment\n"; break;
                case 3: text += "  " + key + "\t=\t3.14159\n"; break;
                default: text += key + "=\"C:\\path\\to\\file" + std::to_string(k) + ".ini\" ; where\n\n"; break;
            }
        }
    }
    return text;
}

// Both files are written once through device paths; the host paths are kept because ini_parse
// opens a narrow host path.
struct Fixture {
    platform_testing::TempDevice device;
    std::string hostPath, smallHostPath;
    Fixture() {
        device.WriteFile(L"\\NAND Flash\\bench.ini", GenerateFile(kSections, kKeysPerSection));
        device.WriteFile(L"\\NAND Flash\\small.ini", GenerateFile(kSmallSections, kSmallKeysPerSection));
        hostPath = device.Host(L"\\NAND Flash\\bench.ini").string();
        smallHostPath = device.Host(L"\\NAND Flash\\small.ini").string();
    }
};

Fixture& Shared() {
    // Built on the first call and never destroyed, so references into it stay valid until the
    // process ends.
    static Fixture* fixture = new Fixture;
    return *fixture;
}

struct Tally {
    size_t entries = 0;
    size_t valueChars = 0;
};

// Must return 0: a non-zero result ends the parse after the first entry.
int VeltoHandler(const wchar_t*, const wchar_t*, const wchar_t* value, bool, void* context) {
    auto* t = static_cast<Tally*>(context);
    ++t->entries;
    t->valueChars += std::wcslen(value);
    return 0;
}

// The convention is the reverse of VeltoHandler's: inih takes zero as an error.
int InihHandler(void* context, const char*, const char*, const char* value) {
    auto* t = static_cast<Tally*>(context);
    ++t->entries;
    t->valueChars += std::strlen(value);
    return 1;
}

void BM_ParseIniFile(benchmark::State& state) {
    // Called before the loop so that generating the files is not timed.
    Shared();
    for (auto _ : state) {
        Tally t;
        ParseIniFile(L"\\NAND Flash\\bench.ini", VeltoHandler, 256, &t);
        benchmark::DoNotOptimize(t);
        // ParseIniFile also returns true when an over-long line ends the parse early, so the entry
        // count is what reveals a partial read.
        if (t.entries != kSections * kKeysPerSection) state.SkipWithError("wrong entry count");
    }
}

void BM_CIniFileLoad(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        // The document is destroyed at the end of each iteration, so the time covers building and
        // freeing it as well as parsing.
        std::unique_ptr<CIniFile> doc = CIniFile::Load(L"\\NAND Flash\\bench.ini", 256);
        if (doc == nullptr || doc->GetSectionCount() != kSections) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(doc);
    }
}

void BM_InihParse(benchmark::State& state) {
    const std::string& path = Shared().hostPath;
    for (auto _ : state) {
        Tally t;
        ini_parse(path.c_str(), InihHandler, &t);
        benchmark::DoNotOptimize(t);
        if (t.entries != kSections * kKeysPerSection) state.SkipWithError("wrong entry count");
    }
}

// With only 65 entries per pass, the cost of opening the file weighs more than in the large run.
void BM_ParseIniFileSmall(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        Tally t;
        ParseIniFile(L"\\NAND Flash\\small.ini", VeltoHandler, 256, &t);
        benchmark::DoNotOptimize(t);
        if (t.entries != kSmallSections * kSmallKeysPerSection) state.SkipWithError("wrong entry count");
    }
}

void BM_InihParseSmall(benchmark::State& state) {
    const std::string& path = Shared().smallHostPath;
    for (auto _ : state) {
        Tally t;
        ini_parse(path.c_str(), InihHandler, &t);
        benchmark::DoNotOptimize(t);
        if (t.entries != kSmallSections * kSmallKeysPerSection) state.SkipWithError("wrong entry count");
    }
}

// Benchmarks run in registration order, which puts each inih figure directly before its
// counterpart.
BENCHMARK(BM_InihParseSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseIniFileSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InihParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseIniFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CIniFileLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
