// Resources carried by the program's executable image.
//
// A program embeds its resources by registering them at start (the build turns resource
// files into objects that do this before main runs, see ui/resources). FindResourceW looks
// them up by name and type; a process has one module, so every module handle (or null)
// means the program itself. String names compare case-insensitively, as the device does.
#pragma once

#include "platform/ole.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

inline const wchar_t* MAKEINTRESOURCEW(WORD id) {
    return reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const wchar_t* name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }
inline const wchar_t* const RT_RCDATA = MAKEINTRESOURCEW(10);

constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr WORD LANG_NEUTRAL = 0;
constexpr WORD LANG_GERMAN_GERMANY = 1031;

HRSRC FindResourceW(HMODULE module, const wchar_t* name, const wchar_t* type);
// The resource's bytes stay valid for the life of the process; LockResource gives them.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL loaded);

// Adds a resource of the program; the bytes are not copied and must live as long as the
// process. A second registration of the same name and type replaces the first.
bool PLAT_RegisterResource(const wchar_t* name, const wchar_t* type, WORD language, const void* data, DWORD size);
