// Stream drivers, device activation and the storage manager.
//
// CreateFileW on a driver name ("FPG1:", "I2C2:", ...) opens an instance of that driver;
// DeviceIoControl passes an input record and receives an output record, byte for byte as
// the device's drivers define them; CloseHandle closes the instance. The drivers themselves
// are not the platform's: a back-end installed by the program (the simulated board, or a
// test double) provides them. Without a back-end every driver open fails with
// ERROR_DEVICE_NOT_AVAILABLE.
//
// Addresses inside control records (I2C message lists, SPI transfer records) are the
// caller's pointers; on the host they are pointer-sized, which is the only way in which the
// records differ from the device's 32-bit layout.
#pragma once

#include <memory>
#include <string>

#include "platform/windef.h"

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize, void* outBuffer,
                     DWORD outBufferSize, DWORD* bytesReturned, void* overlapped);

// Loads the driver whose registry key is `registryPath`; returns its handle, or null
// (GetLastError says why).
HANDLE ActivateDeviceEx(const wchar_t* registryPath, const void* registryEntries, DWORD entryCount,
                        void* deviceParameter);
BOOL DeactivateDevice(HANDLE device);

// Storage manager: a store (a disk such as "DSK1:") and its partitions ("Part00"). The
// information records are opaque to system code beyond their size field; back-ends fill them.
constexpr DWORD STOREINFO_SIZE = 240;
constexpr DWORD PARTINFO_SIZE = 296;
struct STOREINFO {
    DWORD cbSize;  // STOREINFO_SIZE
    BYTE data[STOREINFO_SIZE - sizeof(DWORD)];
};
struct PARTINFO {
    DWORD cbSize;  // PARTINFO_SIZE
    BYTE data[PARTINFO_SIZE - sizeof(DWORD)];
};
HANDLE OpenStore(const wchar_t* deviceName);
BOOL GetStoreInfo(HANDLE store, STOREINFO* info);
HANDLE OpenPartition(HANDLE store, const wchar_t* partitionName);
BOOL GetPartitionInfo(HANDLE partition, PARTINFO* info);

namespace platform {

// One open instance of a stream driver.
class StreamDriverInstance {
public:
    virtual ~StreamDriverInstance() = default;
    // Returns FALSE and sets *error on failure (ERROR_GEN_FAILURE when in doubt).
    virtual BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                           DWORD* error) = 0;
};

// What a board back-end provides. Implemented by the simulated board (sim/) and by test
// doubles; installed once per process before the first driver call. Driver and store names
// reach it in capitals ("FPG1:", "DSK1:"), as CE compares them case-insensitively. Calls
// come on the callers' threads; an instance used by several threads serialises itself.
class DriverBackend {
public:
    virtual ~DriverBackend() = default;
    virtual std::unique_ptr<StreamDriverInstance> OpenDriver(const std::wstring& name, DWORD access, DWORD share,
                                                             DWORD flags, DWORD* error) = 0;
    virtual BOOL ActivateDevice(const std::wstring& registryPath, DWORD* handleValue, DWORD* error) = 0;
    virtual BOOL GetStoreInfo(const std::wstring& store, STOREINFO* info, DWORD* error) = 0;
    virtual BOOL GetPartitionInfo(const std::wstring& store, const std::wstring& partition, PARTINFO* info,
                                  DWORD* error) = 0;
    // Size and free bytes of the volume holding the folder `cePath` (GetDiskFreeSpaceExW), for
    // a board that simulates a flash of its own size. FALSE: the host's figures are used.
    virtual BOOL GetVolumeSpace(const std::wstring& cePath, ULONGLONG* totalBytes, ULONGLONG* freeBytes) {
        return FALSE;
    }
};

// The back-end stays owned by the caller and must outlive every driver handle.
void InstallDriverBackend(DriverBackend* backend);
DriverBackend* InstalledDriverBackend();

}  // namespace platform
