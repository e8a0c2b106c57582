/*
 * Looks up product variants in the ini table beside the running program. Every query loads the
 * table afresh, so no state is kept between calls and an edited table shows at the next one. The
 * getters share one lookup and differ in the key and in whether the VARIANT_UNKNOWN section may
 * stand in; the reverse search walks the sections instead.
 */
#include "config/Variants.h"

#include <cwchar>
#include <memory>

#include "config/GlobalParams.h"
#include "config/IniFile.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

// The variant table of the application directory, or null when there is none.
std::unique_ptr<CIniFile> LoadVariantTable() {
    wchar_t path[MAX_PATH];
    COMMON_GetApplicationPath(path, MAX_PATH);
    if (path[0] == L'\0' || FAILED(StringCchCatW(path, MAX_PATH, VARIANTS_FILE_NAME))) return nullptr;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return nullptr;
    return CIniFile::Load(path, INI_DEFAULT_LINE_SIZE);
}

// True means the key was found, not that its text fitted: a text too long for the buffer leaves it
// empty.
bool QueryVariant(const wchar_t* product, const wchar_t* key, bool fallBack, wchar_t* buffer, size_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = L'\0';
    std::unique_ptr<CIniFile> table = LoadVariantTable();
    if (table == nullptr) return false;
    const wchar_t* section = product != nullptr ? product : L"";
    if (!table->HasKey(section, key)) {
        // The fall-back goes key by key: a product with a name but no prefix borrows just the
        // prefix.
        if (!fallBack || !table->HasKey(VARIANT_UNKNOWN, key)) return false;
        section = VARIANT_UNKNOWN;
    }
    table->GetString(section, key, buffer, size, nullptr);
    return true;
}

}  // namespace

bool GetVariantName(const wchar_t* product, wchar_t* buffer, size_t size) {
    return QueryVariant(product, L"name", true, buffer, size);
}

bool GetVariantPrefix(const wchar_t* product, wchar_t* buffer, size_t size) {
    return QueryVariant(product, L"prefix", true, buffer, size);
}

bool GetVariantCommonIni(const wchar_t* product, wchar_t* buffer, size_t size) {
    return QueryVariant(product, L"commonINI", false, buffer, size);
}

bool GetVariantDeviceIni(const wchar_t* product, wchar_t* buffer, size_t size) {
    return QueryVariant(product, L"deviceINI", false, buffer, size);
}

// The first section with an equal name wins, and the buffer stays untouched on false.
bool FindVariantByName(wchar_t* buffer, const wchar_t* name, size_t size) {
    if (name == nullptr) return false;
    std::unique_ptr<CIniFile> table = LoadVariantTable();
    if (table == nullptr) return false;
    for (const CIniFile::sSECTION& section : table->Sections()) {
        const CIniFile::sENTRY* entry = table->Find(section.name.data(), L"name");
        if (entry == nullptr || entry->text != name) continue;
        // A cut section name would be another product: only a whole name counts.
        if (buffer == nullptr || section.name.size() >= size) return false;
        std::wmemcpy(buffer, section.name.data(), section.name.size());
        buffer[section.name.size()] = L'\0';
        return true;
    }
    return false;
}
