// Loading a store's TOC from damaged files, and the work done on what was loaded: checksum,
// ordering, deletion steps and part lists. Input: a 2-byte length of "TOC.dat", its bytes,
// then the bytes of "TOC1.dat".
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "datastore/StoreToc.h"
#include "platform/device.h"
#include "platform/time.h"

namespace {

std::filesystem::path g_store;

bool Setup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-fuzz-toc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::path device = pattern;
    std::filesystem::create_directories(device / "fs" / "NAND Flash" / "DataLogger");
    std::filesystem::create_directories(device / "run");
    std::ofstream(device / "registry.reg") << "Windows Registry Editor Version 5.00\n";
    std::string error;
    if (!platform::AttachDevice(device, &error)) std::abort();
    platform::SetTimeScale(0);
    g_store = device / "fs" / "NAND Flash" / "DataLogger";
    return true;
}

void Put(const char* name, const std::uint8_t* data, std::size_t size) {
    std::ofstream(g_store / name, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = Setup();
    (void)ready;
    if (size < 2) return 0;
    std::size_t first = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    Put("TOC.dat", data + 2, first);
    Put("TOC1.dat", data + 2 + first, size - 2 - first);

    auto toc = std::make_unique<CStoreToc>(L"\\NAND Flash\\DataLogger\\", L"dat");
    toc->Checksum();
    toc->FilesPresent();
    std::vector<BYTE> list(datastore::kPartListBytes);
    toc->ReadPartList(0, list.data());
    toc->RemoveMarked(16);
    toc->Order();
    toc->RemoveMarked(16);
    for (unsigned p = 0; p < 4; ++p) toc->RemoveSetFiles(p, toc->Entry(p).ulPartCount);
    return 0;
}
