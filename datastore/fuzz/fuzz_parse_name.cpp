// Reading of store file names: any text, within its length, within the limits.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "datastore/StoreToc.h"

using namespace datastore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two bytes per character, so every code unit (and the terminator) can occur.
    std::vector<wchar_t> name(size / 2 + 1, L'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        name[i / 2] = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    }
    unsigned index = 0, part = 0;
    bool multi = false;
    if (ParseStoreName(name.data(), &index, &part, &multi) == RET_OK) {
        if (index > kMaxIndex || part > kMaxPart) std::abort();
        if (!multi && part > 1) std::abort();  // a single set is part 1 (or 0 when unnamed)
    }
    return 0;
}
