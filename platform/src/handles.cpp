#include "handles.h"

#include "platform/file.h"

#include <unordered_map>

namespace platform::detail {
namespace {

constexpr std::uintptr_t kFirstHandle = 0x100;
constexpr std::uintptr_t kHandleStep = 4;
// Keeps every handle below 2^31, so it survives a trip through a signed 32-bit number.
constexpr std::uintptr_t kLastHandle = 0x7FFFFFF0;

struct HandleTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t next = kFirstHandle;
};

HandleTable& Table() {
    // Never destroyed: handles may be closed from static destructors and exiting threads.
    static HandleTable* table = new HandleTable;
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    if (!object) {
        return nullptr;
    }
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    // Values are handed out in order and reused only after a full wrap, so a stale handle
    // rarely names a new object.
    for (std::uintptr_t tries = 0; tries < (kLastHandle - kFirstHandle) / kHandleStep; ++tries) {
        std::uintptr_t value = table.next;
        table.next = (value + kHandleStep > kLastHandle) ? kFirstHandle : value + kHandleStep;
        if (table.objects.find(value) == table.objects.end()) {
            table.objects.emplace(value, std::move(object));
            return reinterpret_cast<HANDLE>(value);
        }
    }
    return nullptr;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < kFirstHandle || value > kLastHandle) {
        return nullptr;
    }
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(value);
    return it == table.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> doomed;
    {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == table.objects.end()) {
            return false;
        }
        doomed = std::move(it->second);
        table.objects.erase(it);
    }
    // The object's destructor runs outside the table lock: it may close host resources or
    // wait for a thread.
    return true;
}

}  // namespace platform::detail

BOOL CloseHandle(HANDLE object) {
    if (!platform::detail::RemoveHandle(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
