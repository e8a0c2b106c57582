// The process's handle table: every kernel object system code holds is an entry here.
//
// Handle values are small non-zero numbers (multiples of 4 from 0x100), never pointers, so a
// handle fits the device's 32 bits (it is printed with %08X and passed on command lines) and
// a stale or forged handle is refused instead of dereferenced.
#pragma once

#include <memory>
#include <mutex>

#include "platform/windef.h"

namespace platform::detail {

enum class ObjectType {
    File,
    FindSearch,
    Mutex,
    Event,
    Thread,
    Process,
    Driver,
    RegistryKey,
    Store,
    Partition,
};

class KernelObject {
public:
    explicit KernelObject(ObjectType type) : m_type(type) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    ObjectType Type() const { return m_type; }

private:
    ObjectType m_type;
};

// Adds an object and returns its new handle (null when the table is full).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null when the handle is not open. The shared pointer keeps
// the object alive while a call uses it even if another thread closes the handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectType type) {
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    if (!object || object->Type() != type) {
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// Removes the handle; false when it was not open. The object is destroyed when the last
// user lets go of it.
bool RemoveHandle(HANDLE handle);

}  // namespace platform::detail
