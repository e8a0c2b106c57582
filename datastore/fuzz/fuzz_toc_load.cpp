// Loading a store's TOC from damaged files, and the work done on what was loaded: checksum,
// ordering, deletion steps and part lists. Input: a 2-byte length of "TOC.dat", its bytes,
// then the bytes of "TOC1.dat".
//
// The two files are read from memory and one TOC object serves every input, so an input
// costs the decoding and the work on the entries, not a file system; the deletion steps
// still look for their files on an empty device store.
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

CStoreToc* Setup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-fuzz-toc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::path device = pattern;
    std::filesystem::create_directories(device / "fs" / "NAND Flash" / "DataLogger");
    std::filesystem::create_directories(device / "run");
    std::ofstream(device / "registry.reg") << "Windows Registry Editor Version 5.00\n";
    std::string error;
    if (!platform::AttachDevice(device, &error)) std::abort();
    platform::SetTimeScale(0);
    return new CStoreToc(L"\\NAND Flash\\DataLogger\\", L"dat");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CStoreToc* const toc = Setup();
    static std::vector<BYTE> list(datastore::kPartListBytes);
    if (size < 2) return 0;
    std::size_t first = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    datastore::CMemorySource counters(data + 2, first);
    datastore::CMemorySource entries(data + 2 + first, size - 2 - first);
    // An odd first byte stands for a missing "TOC1.dat".
    toc->Reset();
    toc->LoadFrom(&counters, (data[0] & 1) != 0 && first == 0 ? nullptr : &entries);
    toc->Checksum();
    toc->ReadPartList(0, list.data());
    toc->RemoveMarked(4);
    toc->Order();
    toc->RemoveMarked(4);
    for (unsigned p = 0; p < 4; ++p) toc->RemoveSetFiles(p, toc->Entry(p).ulPartCount);
    return 0;
}
