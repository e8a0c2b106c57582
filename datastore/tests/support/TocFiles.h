// Writing TOC files of any content straight onto a test device, for stores whose TOC
// disagrees with itself or with its files.
#pragma once

#include <string>
#include <vector>

#include "datastore/StoreTypes.h"
#include "platform_testing/TempDevice.h"

namespace datastore_testing {

// All entries free as after a reset (index = position), counters zero.
std::vector<sSTORE_ENTRY> FreeEntries();
// Writes "TOC.dat" and "TOC1.dat" (plain containers of type 4) below `root`; returns the
// TOC checksum of that content.
ULONG WriteTocFiles(const platform_testing::TempDevice& device, const std::wstring& root,
                    const sSTORE_COUNTERS& counters, const std::vector<sSTORE_ENTRY>& entries);
// A plain or compressed container file of the given type and data, as bytes.
std::string ContainerBytes(ULONG type, const std::vector<BYTE>& data);

}  // namespace datastore_testing
