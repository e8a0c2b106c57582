// Stream drivers, device activation and the storage manager, routed to the back-end the
// program installed.
#include "platform/driver.h"

#include <atomic>

#include "drivers.h"
#include "handles.h"

namespace platform {
namespace {

// Keeps one process-wide pointer to the installed back-end and turns driver, device and storage
// calls into calls on it. An opening call asks the back-end first and, only when that succeeds,
// wraps the result in a kernel object and hands out a handle; later calls turn the handle back
// into the object by its type. Stores and partitions hold just names, so each query goes to the
// back-end installed at that moment, whereas an open driver keeps its own instance and needs no
// back-end lookup. A back-end must therefore be installed before anything can be opened.
std::atomic<DriverBackend*> g_backend{nullptr};

using detail::KernelObject;
using detail::ObjectType;

// An open driver instance, or (without instance) a device that ActivateDeviceEx loaded.
class DriverObject : public KernelObject {
public:
    // Takes sole ownership of the instance, which dies with this object. m_activated stays false,
    // so DeactivateDevice refuses the handle.
    explicit DriverObject(std::unique_ptr<StreamDriverInstance> instance)
        : KernelObject(ObjectType::Driver), m_instance(std::move(instance)) {}
    // The back-end's own value for an activated device is not needed after activation.
    struct ActivatedTag {};
    // Leaves m_instance empty, so DeviceIoControl answers such a handle with ERROR_INVALID_HANDLE.
    explicit DriverObject(ActivatedTag) : KernelObject(ObjectType::Driver), m_activated(true) {}

    // Null for an activated device, so test it before use. The pointer is good only while the
    // caller holds the object's shared_ptr.
    StreamDriverInstance* Instance() const { return m_instance.get(); }
    bool Activated() const { return m_activated; }

private:
    std::unique_ptr<StreamDriverInstance> m_instance;
    bool m_activated = false;
};

// Holds the store's name in capitals, as OpenStore made it, and no back-end state; GetStoreInfo
// passes the name again on each call.
class StoreObject : public KernelObject {
public:
    explicit StoreObject(std::wstring name) : KernelObject(ObjectType::Store), store(std::move(name)) {}
    std::wstring store;
};

// Has its own copy of the store's name instead of a link to the StoreObject, so a partition handle
// does not depend on the store handle staying open.
class PartitionObject : public KernelObject {
public:
    PartitionObject(std::wstring storeName, std::wstring partitionName)
        : KernelObject(ObjectType::Partition), store(std::move(storeName)), partition(std::move(partitionName)) {}
    std::wstring store;
    std::wstring partition;
};

// Device names compare case-insensitively on CE; back-ends see them in capitals.
std::wstring DeviceName(const wchar_t* name) {
    // The name must not be null, because std::wstring reads up to the terminator; OpenStore and
    // CreateFileW check before they get here.
    std::wstring upper(name);
    for (wchar_t& c : upper) {
        // Only a to z change, whatever the locale: L"dsk1:" becomes L"DSK1:", and an accented
        // letter stays as it is.
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return upper;
}

// The back-end's error, or a general failure when it did not name one.
void SetBackendError(DWORD error) { SetLastError(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE); }

DriverBackend* BackendOrFail() {
    // The acquire load pairs with the release store in InstallDriverBackend, so a thread that sees
    // the pointer also sees the back-end fully built.
    DriverBackend* backend = g_backend.load(std::memory_order_acquire);
    if (backend == nullptr) {
        SetLastError(ERROR_DEVICE_NOT_AVAILABLE);
    }
    return backend;
}

// The failure value is a parameter because callers differ: ActivateDeviceEx reports null, the
// opening calls INVALID_HANDLE_VALUE.
HANDLE Insert(std::shared_ptr<KernelObject> object, HANDLE failure) {
    HANDLE handle = detail::InsertHandle(std::move(object));
    if (handle == nullptr) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return failure;
    }
    return handle;
}

}  // namespace

// Stores the bare pointer and takes no ownership, so the back-end must outlive every call that may
// still use it. After a null, new opens fail with ERROR_DEVICE_NOT_AVAILABLE.
void InstallDriverBackend(DriverBackend* backend) { g_backend.store(backend, std::memory_order_release); }

// Returns null without touching the last error, unlike BackendOrFail, for callers such as
// GetDiskFreeSpaceExW that have a fallback.
DriverBackend* InstalledDriverBackend() { return g_backend.load(std::memory_order_acquire); }

namespace detail {

HANDLE OpenDriverHandle(const wchar_t* name, DWORD access, DWORD share, DWORD flags) {
    DriverBackend* backend = BackendOrFail();
    if (backend == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    // Starts as success so that SetBackendError can tell whether the back-end named an error.
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<StreamDriverInstance> instance = backend->OpenDriver(DeviceName(name), access, share, flags, &error);
    if (!instance) {
        SetBackendError(error);
        return INVALID_HANDLE_VALUE;
    }
    return Insert(std::make_shared<DriverObject>(std::move(instance)), INVALID_HANDLE_VALUE);
}

}  // namespace detail
}  // namespace platform

using platform::DriverObject;
using platform::PartitionObject;
using platform::StoreObject;
using platform::detail::LookupHandleAs;
using platform::detail::ObjectType;

namespace {

// An information query on an open store or partition: the caller's record must name its own
// size, and it keeps that size whatever the back-end wrote into it.
template <class Object, class Info, class Query>
BOOL QueryInfo(HANDLE handle, ObjectType type, Info* info, DWORD size, Query query) {
    // The shared_ptr keeps the object alive through the query even if another thread closes the
    // handle meanwhile.
    std::shared_ptr<Object> object = LookupHandleAs<Object>(handle, type);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Checked before the back-end is asked, so a record of another size is never handed on to be
    // filled.
    if (info == nullptr || info->cbSize != size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::DriverBackend* backend = platform::BackendOrFail();
    if (backend == nullptr) {
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    const bool ok = query(*backend, *object, &error);
    // Restored before the result is tested, so that it also holds after a failed query.
    info->cbSize = size;
    if (!ok) {
        platform::SetBackendError(error);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize, void* outBuffer,
                     DWORD outBufferSize, DWORD* bytesReturned, void* overlapped) {
    std::shared_ptr<DriverObject> driver = LookupHandleAs<DriverObject>(device, ObjectType::Driver);
    if (!driver || driver->Instance() == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Locals take the driver's results, so the driver gets valid pointers even when the caller
    // passes a null bytesReturned.
    DWORD returned = 0;
    DWORD error = ERROR_SUCCESS;
    // The call runs on the caller's thread without a lock of ours: a driver that is used by
    // several threads serialises itself, as the device's drivers do.
    BOOL ok = driver->Instance()->IoControl(ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                                            &returned, &error);
    // Stored before the result is tested: the caller learns the count on failure too.
    if (bytesReturned != nullptr) {
        *bytesReturned = returned;
    }
    if (!ok) {
        platform::SetBackendError(error);
        return FALSE;
    }
    return TRUE;
}

HANDLE ActivateDeviceEx(const wchar_t* registryPath, const void* registryEntries, DWORD entryCount,
                        void* deviceParameter) {
    if (registryPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    platform::DriverBackend* backend = platform::BackendOrFail();
    if (backend == nullptr) {
        return nullptr;
    }
    DWORD value = 0;
    DWORD error = ERROR_SUCCESS;
    if (!backend->ActivateDevice(registryPath, &value, &error)) {
        platform::SetBackendError(error);
        return nullptr;
    }
    return platform::Insert(std::make_shared<DriverObject>(DriverObject::ActivatedTag{}), nullptr);
}

BOOL DeactivateDevice(HANDLE device) {
    std::shared_ptr<DriverObject> driver = LookupHandleAs<DriverObject>(device, ObjectType::Driver);
    // A handle from OpenDriverHandle has the same object type, so the type lookup alone would
    // accept it; the activated mark tells the two apart.
    if (!driver || !driver->Activated()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::detail::RemoveHandle(device);
    return TRUE;
}

HANDLE OpenStore(const wchar_t* deviceName) {
    if (deviceName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    platform::DriverBackend* backend = platform::BackendOrFail();
    if (backend == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    // A store opens only when the back-end knows it.
    std::wstring name = platform::DeviceName(deviceName);
    // The probe's contents are dropped; only whether the back-end answers counts. Its size is
    // filled in just as GetStoreInfo demands it of a caller.
    STOREINFO probe{};
    probe.cbSize = STOREINFO_SIZE;
    DWORD error = ERROR_SUCCESS;
    if (!backend->GetStoreInfo(name, &probe, &error)) {
        platform::SetBackendError(error);
        return INVALID_HANDLE_VALUE;
    }
    return platform::Insert(std::make_shared<StoreObject>(std::move(name)), INVALID_HANDLE_VALUE);
}

BOOL GetStoreInfo(HANDLE store, STOREINFO* info) {
    return QueryInfo<StoreObject>(store, ObjectType::Store, info, STOREINFO_SIZE,
                                  [info](platform::DriverBackend& backend, const StoreObject& object, DWORD* error) {
                                      return backend.GetStoreInfo(object.store, info, error);
                                  });
}

HANDLE OpenPartition(HANDLE store, const wchar_t* partitionName) {
    std::shared_ptr<StoreObject> object = LookupHandleAs<StoreObject>(store, ObjectType::Store);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    if (partitionName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    platform::DriverBackend* backend = platform::BackendOrFail();
    if (backend == nullptr) {
        return INVALID_HANDLE_VALUE;
    }
    PARTINFO probe{};
    probe.cbSize = PARTINFO_SIZE;
    DWORD error = ERROR_SUCCESS;
    // The store's name is already in capitals from OpenStore, but the partition's name goes
    // through exactly as the caller spelled it, here and in the object made below.
    if (!backend->GetPartitionInfo(object->store, partitionName, &probe, &error)) {
        platform::SetBackendError(error);
        return INVALID_HANDLE_VALUE;
    }
    return platform::Insert(std::make_shared<PartitionObject>(object->store, partitionName), INVALID_HANDLE_VALUE);
}

BOOL GetPartitionInfo(HANDLE partition, PARTINFO* info) {
    return QueryInfo<PartitionObject>(
        partition, ObjectType::Partition, info, PARTINFO_SIZE,
        [info](platform::DriverBackend& backend, const PartitionObject& object, DWORD* error) {
            return backend.GetPartitionInfo(object.store, object.partition, info, error);
        });
}
