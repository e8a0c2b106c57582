// The product variant table "Variants.ini" in the application directory: one section per
// product name with its display name, family prefix and parameter file names, and the
// fallback product "unknown".
//
// Every query reads the file anew. Without the file it fails; all but FindVariantByName
// empty the buffer first. Copies are bounded by `size`: a text that does not fit leaves
// the buffer empty.
#pragma once

#include <cstddef>

inline constexpr const wchar_t* VARIANTS_FILE_NAME = L"Variants.ini";
inline constexpr const wchar_t* VARIANT_UNKNOWN = L"unknown";

// "name" of the product, else "name" of "unknown".
bool GetVariantName(const wchar_t* product, wchar_t* buffer, size_t size);
// "prefix" of the product, else "prefix" of "unknown".
bool GetVariantPrefix(const wchar_t* product, wchar_t* buffer, size_t size);
// "commonINI" / "deviceINI" of the product only.
bool GetVariantCommonIni(const wchar_t* product, wchar_t* buffer, size_t size);
bool GetVariantDeviceIni(const wchar_t* product, wchar_t* buffer, size_t size);
// The first product, in section order, whose "name" is exactly `name`: its section name
// goes to `buffer`, which is changed only on success.
bool FindVariantByName(wchar_t* buffer, const wchar_t* name, size_t size);
