// Loading a store's TOC from damaged files, and the work done on what was loaded: checksum,
// ordering, deletion steps and part lists. Input: a 2-byte length of "TOC.dat", its bytes,
// a 2-byte length of "TOC1.dat", its bytes, then the bytes of the part list of data set 0
// (none when nothing is left).
//
// The two TOC files are read from memory and one TOC object serves every input, so an input
// costs the decoding and the work on the entries. The deletion steps work on a device store
// that holds the files of data set 0 (its part list from the input, its first part and its
// single-set main file and companion), so the walk over missing parts and the removal of
// files that are there both run.
#include <unistd.h>

#include <algorithm>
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

std::filesystem::path g_device;
std::filesystem::path g_store;

CStoreToc* Setup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-fuzz-toc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::path device = g_device = pattern;
    // A run that ends normally takes its device with it; a crash leaves it for a look.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_device, ignored);
    });
    g_store = device / "fs" / "NAND Flash" / "DataLogger";
    std::filesystem::create_directories(g_store);
    std::filesystem::create_directories(device / "run");
    std::ofstream(device / "registry.reg") << "Windows Registry Editor Version 5.00\n";
    std::string error;
    if (!platform::AttachDevice(device, &error)) std::abort();
    platform::SetTimeScale(0);
    return new CStoreToc(L"\\NAND Flash\\DataLogger\\", L"dat");
}

void Put(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
}

// The files of data set 0 as the previous input's deletions left them: whatever was removed
// comes back, the part list is the input's.
void PlaceFiles(const std::uint8_t* partList, std::size_t size) {
    static const std::uint8_t kData[100] = {};
    const std::filesystem::path multi = g_store / "00000000";
    const std::filesystem::path single = g_store / "0000";
    for (const std::filesystem::path& file : {multi / "00000001.dat", single / "0000___M.dat", single / "0000___M.INF"}) {
        if (!std::filesystem::exists(file)) Put(file, kData, sizeof(kData));
    }
    std::error_code ignored;
    if (size > 0) {
        Put(multi / "0000___S.dat", partList, size);
    } else {
        std::filesystem::remove(multi / "0000___S.dat", ignored);
    }
}

std::size_t TakeLength(const std::uint8_t*& data, std::size_t& size) {
    if (size < 2) {
        size = 0;
        return 0;
    }
    std::size_t length = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    data += 2;
    size -= 2;
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CStoreToc* const toc = Setup();
    static std::vector<BYTE> list(datastore::kPartListBytes);
    if (size < 2) return 0;
    // An odd first byte with an empty "TOC.dat" stands for a missing "TOC1.dat".
    const bool entriesMissing = (data[0] & 1) != 0;
    const std::size_t first = TakeLength(data, size);
    datastore::CMemorySource counters(data, first);
    data += first;
    size -= first;
    const std::size_t second = TakeLength(data, size);
    datastore::CMemorySource entries(data, second);
    PlaceFiles(data + second, size - second);

    toc->Reset();
    toc->LoadFrom(&counters, entriesMissing && first == 0 ? nullptr : &entries);
    toc->Checksum();
    toc->ReadPartList(0, list.data());
    toc->RemoveMarked(4);
    toc->Order();
    toc->RemoveMarked(4);
    for (unsigned p = 0; p < 4; ++p) toc->RemoveSetFiles(p, toc->Entry(p).ulPartCount);
    return 0;
}
