// Resolution of CE paths to host paths below <device>/fs, with what the file layer needs to
// choose its error numbers and to keep every open inside the device.
#pragma once

#include <filesystem>
#include <string>

#include "platform/windef.h"

namespace platform::detail {

// A CE path that passed the syntax rules: its components as a host-relative UTF-8 path
// below <device>/fs ("NAND Flash/LogFiles/Trace.log"), spelled as given.
struct ParsedCePath {
    std::string relative;
    std::size_t components = 0;
    bool trailingSeparator = false;
};

// The syntax rules alone (no file system access), and that a device is attached. Returns
// false and sets the last error for a refused path.
bool ParseCePath(const wchar_t* cePath, ParsedCePath* out);

struct ResolvedCePath {
    std::filesystem::path host;  // below <device>/fs, without a trailing separator
    std::size_t components = 0;  // components of the CE path (0 for the root "\")
    std::size_t existing = 0;    // leading components that exist on the host
    bool trailingSeparator = false;
    // A component (the last one included) is a symbolic link: only then can the host path
    // lead outside the device, and only then is the containment check worth its cost.
    bool viaSymlink = false;
    bool finalIsSymlink = false;

    bool FinalExists() const { return existing == components; }
    bool ParentExists() const { return existing + 1 >= components; }
};

// Splits, checks and resolves a CE path (rules in platform/file.h). Returns false and sets
// the last error for a refused path or a missing device.
bool ResolveCePath(const wchar_t* cePath, ResolvedCePath* out);
bool ResolveParsedCePath(const ParsedCePath& parsed, ResolvedCePath* out);

// True when the object the path names stays inside <device>/fs on the host. With
// `followFinal` the last component is followed when it is a link (what an open does);
// without, only its folder counts (what delete and rename act on). Sets
// ERROR_ACCESS_DENIED when the answer is no.
bool StaysInsideDevice(const ResolvedCePath& path, bool followFinal);

// The error number an open of a missing object reports: ERROR_FILE_NOT_FOUND when only the
// last component is missing, ERROR_PATH_NOT_FOUND when its folder is missing too.
DWORD MissingObjectError(const ResolvedCePath& path);

// Splits "<folder>\<last>" at its last separator; false when there is none. Used by find
// patterns, whose last component may hold wildcards that a CE path refuses.
bool SplitLastComponent(const wchar_t* cePath, std::wstring* folder, std::wstring* last);

}  // namespace platform::detail
