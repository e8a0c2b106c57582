// Fuzzes the line parser and the Load / Save round trip. The first byte picks the line
// size (small sizes reach the over-long line and the writer's limits); the rest is the file.
//
// Checks: a saved document loads back equal to the one saved, except for what Save
// reported as left out, whose remaining entries must still be equal; saving that reloaded
// document again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/IniFile.h"

namespace {

int CountEntries(const wchar_t*, const wchar_t* key, const wchar_t* value, bool, void* context) {
    // Touch the texts so a bad pointer shows up under the address sanitizer.
    *static_cast<size_t*>(context) += std::wstring_view(key).size() + std::wstring_view(value).size();
    return 0;
}

bool IsSubset(const CIniFile& part, const CIniFile& whole) {
    for (const CIniFile::sSECTION& section : part.Sections()) {
        for (const CIniFile::sENTRY& entry : section.entries) {
            const CIniFile::sENTRY* other = whole.Find(section.name.data(), entry.key.data());
            if (other == nullptr || other->text != entry.text || other->bQuoted != entry.bQuoted) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    int lineSize = 1 + data[0] % 64;
    if (data[0] >= 192) lineSize = 256;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    size_t touched = 0;
    if (!ParseIniText(text, CountEntries, lineSize, &touched)) std::abort();

    std::unique_ptr<CIniFile> doc = CIniFile::LoadText(text, lineSize);
    if (doc == nullptr) std::abort();
    bool complete = false;
    std::string saved = doc->SaveText(&complete);
    std::unique_ptr<CIniFile> again = CIniFile::LoadText(saved, lineSize);
    if (again == nullptr) std::abort();
    if (complete ? !(*again == *doc) : !IsSubset(*again, *doc)) std::abort();

    bool completeAgain = false;
    if (again->SaveText(&completeAgain) != saved || !completeAgain) std::abort();
    return 0;
}
