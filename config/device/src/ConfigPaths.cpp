/*
 * Builds paths below the configuration root in the caller's MAX_PATH buffer. Each build writes the
 * root first, then appends the given parts in order and stops at the first failure. A directory
 * path is the same build without a name, so both forms fail alike.
 */
#include "config/ConfigPaths.h"

#include <initializer_list>

#include "config/GlobalParams.h"
#include "platform/text.h"

namespace {

bool Given(const wchar_t* part) { return part != nullptr && part[0] != L'\0'; }

// Appends the parts in order; on the first that does not fit the path is emptied.
bool Append(wchar_t* out, std::initializer_list<const wchar_t*> parts) {
    for (const wchar_t* part : parts) {
        if (FAILED(StringCchCatW(out, MAX_PATH, part))) {
            // A failed StringCchCatW leaves the cut text in the buffer, so it is cleared here.
            out[0] = L'\0';
            return false;
        }
    }
    return true;
}

bool StartAtRoot(wchar_t* out) {
    COMMON_GetRootPath(out, MAX_PATH);
    return out[0] != L'\0';
}

}  // namespace

bool DL_BuildFilePath(wchar_t* out, const wchar_t* directory, const wchar_t* subdirectory, const wchar_t* name,
                      const wchar_t* extension) {
    if (out == nullptr) return false;
    if (!StartAtRoot(out)) return false;
    if (Given(directory) && !Append(out, {directory, L"\\"})) return false;
    if (Given(subdirectory) && !Append(out, {subdirectory, L"\\"})) return false;
    if (Given(name) && !Append(out, {name})) return false;
    // An extension without a name is ignored, not appended to the directory.
    if (Given(name) && Given(extension) && !Append(out, {extension})) return false;
    return true;
}

bool DL_BuildDirPath(wchar_t* out, const wchar_t* directory, const wchar_t* subdirectory) {
    return DL_BuildFilePath(out, directory, subdirectory, nullptr, nullptr);
}
