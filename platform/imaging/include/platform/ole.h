// COM basics the device's imaging library is reached through: class and interface
// identifiers, reference counting, COM start-up, the task allocator, movable global memory
// and streams on it.
//
// Interfaces are C++ classes with virtual methods returning HRESULT. Objects are created
// with a reference count of 1 and delete themselves when Release brings it to 0.
// CoCreateInstance works only on a thread that called CoInitializeEx (CO_E_NOTINITIALIZED
// otherwise); the in-process servers known here are those of platform/imaging.h.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/windef.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using CLSID = GUID;
using IID = GUID;
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);
constexpr DWORD ERROR_NOT_LOCKED = 158;
inline HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};
extern const IID IID_IUnknown;

// ---- COM start-up and the task allocator --------------------------------------------------
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// S_OK the first time on a thread, S_FALSE when already initialised in the same mode,
// RPC_E_CHANGED_MODE for another mode. Every successful call needs a CoUninitialize.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object);
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);

// ---- Movable global memory ------------------------------------------------------------------
using HGLOBAL = void*;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
// Blocks are reached through handles (also with GMEM_FIXED); GlobalLock gives the bytes.
// Blocks above 256 MB are refused (ERROR_NOT_ENOUGH_MEMORY).
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
void* GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);   // TRUE while still locked
HGLOBAL GlobalFree(HGLOBAL memory);  // null on success, the handle on failure
std::size_t GlobalSize(HGLOBAL memory);

// ---- Streams --------------------------------------------------------------------------------
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

class IStream : public IUnknown {
public:
    virtual HRESULT Read(void* buffer, ULONG bytes, ULONG* bytesRead) = 0;
    // Writing past the end grows the stream.
    virtual HRESULT Write(const void* buffer, ULONG bytes, ULONG* bytesWritten) = 0;
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
};
extern const IID IID_IStream;

// A stream over a movable block (a new empty one when `memory` is null). With
// deleteOnRelease the block is freed when the stream is released.
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream);
