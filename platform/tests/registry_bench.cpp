// What the registry costs as it grows: the image's platform key plus 0 to 40 000 extra keys
// of two values each. Beside each size, the raw anchor: reading and writing the same bytes
// with plain system calls (read the file, write a temporary copy, rename it over), which is
// what a registry rewrite cannot go below.
//
//   BM_RawReadWrite/N     read + write + rename of the file's bytes
//   BM_RegistrySet/N      one RegSetValueExW: the file is re-read, changed and replaced
//   BM_RawRead/N          read of the file's bytes
//   BM_RegistryBootRead/N what a starting program does: a first read of a changed file and
//                         the platform information queries of the boot
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry.h"
#include "platform_testing/TempDevice.h"

namespace {

std::string RegistryText(int extraKeys) {
    std::string text =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\_WINCE_Platform]\n\"APPMode\"=\"Application\"\n"
        "\"USBMode\"=\"Velto\"\n\"OSVersion\"=\"6.00.3122 R3\"\n\"Version\"=\"6.00\"\n\"Device\"=\"VMX-Analyzer\"\n"
        "\"BLVersion0\"=dword:00000002\n\"BLVersion1\"=dword:00000001\n\"BLVersion2\"=dword:00000005\n"
        "\"BLVersion3_InfoString\"=\"b\"\n";
    char key[160];
    for (int i = 0; i < extraKeys; ++i) {
        std::snprintf(key, sizeof key, "\n[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\Extra%05d]\n\"Dll\"=\"extra%05d.dll\"\n\"Index\"=dword:%08x\n",
                      i, i, static_cast<unsigned>(i));
        text += key;
    }
    return text;
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return bytes;
}

void BM_RawReadWrite(benchmark::State& state) {
    platform_testing::TempDevice device(RegistryText(static_cast<int>(state.range(0))));
    const std::string file = (device.Root() / "registry.reg").string();
    const std::string temporary = file + ".tmp";
    for (auto _ : state) {
        std::string bytes = ReadAll(file);
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(write(fd, bytes.data(), bytes.size()));
        close(fd);
        rename(temporary.c_str(), file.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(ReadAll(file).size()));
}

void BM_RegistrySet(benchmark::State& state) {
    platform_testing::TempDevice device(RegistryText(static_cast<int>(state.range(0))));
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"_SelfTest", 0, nullptr, 0, 0, nullptr, &key, nullptr);
    DWORD count = 0;
    for (auto _ : state) {
        ++count;
        if (RegSetValueExW(key, L"NrOfTests", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count) !=
            ERROR_SUCCESS) {
            state.SkipWithError("RegSetValueExW failed");
            break;
        }
    }
    RegCloseKey(key);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(ReadAll((device.Root() / "registry.reg").string()).size()));
}

void BM_RawRead(benchmark::State& state) {
    platform_testing::TempDevice device(RegistryText(static_cast<int>(state.range(0))));
    const std::string file = (device.Root() / "registry.reg").string();
    for (auto _ : state) benchmark::DoNotOptimize(ReadAll(file));
}

void BM_RegistryBootRead(benchmark::State& state) {
    platform_testing::TempDevice device(RegistryText(static_cast<int>(state.range(0))));
    const std::string file = (device.Root() / "registry.reg").string();
    const wchar_t* const names[] = {L"APPMode", L"USBMode", L"OSVersion", L"Device", L"BLVersion0",
                                    L"BLVersion1", L"BLVersion2", L"BLVersion3_InfoString"};
    long stamp = 1000000;
    for (auto _ : state) {
        // Another modification time: the next call reads the file as a starting program does.
        const timespec times[2] = {{stamp, 0}, {stamp, 0}};
        ++stamp;
        utimensat(AT_FDCWD, file.c_str(), times, 0);
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"_WINCE_Platform", 0, 0, &key);
        for (const wchar_t* name : names) {
            wchar_t value[128];
            DWORD size = sizeof value;
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        }
        RegCloseKey(key);
    }
}

void Sizes(benchmark::internal::Benchmark* bench) {
    for (int keys : {0, 5000, 10000, 20000, 40000}) bench->Arg(keys);
    bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_RawReadWrite)->Apply(Sizes);
BENCHMARK(BM_RegistrySet)->Apply(Sizes);
BENCHMARK(BM_RawRead)->Apply(Sizes);
BENCHMARK(BM_RegistryBootRead)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
