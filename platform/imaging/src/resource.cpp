// The program's embedded resources.
#include "platform/resource.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Keeps one process-wide table of registered resources and answers the find, load and size calls
// from it. Registration and lookup both turn name and type into keys the same way, so differences
// in case disappear before they are compared. The address of a table entry serves as its HRSRC,
// and the load and size calls look that address up in the table before reading through it. The
// bytes are not copied, so registered data must stay valid as long as it may be loaded.
struct Resource {
    std::wstring name;  // folded, or "#<id>"
    std::wstring type;
    WORD language;
    const void* data;
    DWORD size;
};

struct ResourceTable {
    std::mutex lock;
    std::vector<Resource*> entries;  // never freed: handles point at them for the process's life
};

ResourceTable& Table() {
    static ResourceTable* table = new ResourceTable;
    return *table;
}

// An integer id becomes text, so id 3 gives "#3", the same key as the string "#3". Null would pass
// for id 0, which is why callers reject it first.
std::wstring Key(const wchar_t* name) {
    if (IS_INTRESOURCE(name)) return L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name));
    std::wstring folded;
    for (const wchar_t* p = name; *p; ++p) folded.push_back(PLAT_FoldCase(*p));
    return folded;
}

// Compares addresses without dereferencing the handle, so a value that was never handed out gives
// null.
Resource* FromHandle(HRSRC handle) {
    ResourceTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (Resource* r : t.entries) {
        if (reinterpret_cast<HRSRC>(r) == handle) return r;
    }
    return nullptr;
}

}  // namespace

bool PLAT_RegisterResource(const wchar_t* name, const wchar_t* type, WORD language, const void* data, DWORD size) {
    if (name == nullptr || type == nullptr || (data == nullptr && size > 0)) return false;
    ResourceTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    std::wstring key = Key(name);
    std::wstring typeKey = Key(type);
    for (Resource* r : t.entries) {
        if (r->name == key && r->type == typeKey) {
            // Updating in place keeps earlier handles valid; they now yield the new data. Language
            // is not part of the key.
            r->language = language;
            r->data = data;
            r->size = size;
            return true;
        }
    }
    t.entries.push_back(new Resource{key, typeKey, language, data, size});
    return true;
}

HRSRC FindResourceW(HMODULE, const wchar_t* name, const wchar_t* type) {
    if (name == nullptr || type == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::wstring key = Key(name);
    std::wstring typeKey = Key(type);
    ResourceTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (Resource* r : t.entries) {
        if (r->name == key && r->type == typeKey) return reinterpret_cast<HRSRC>(r);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    Resource* r = FromHandle(resource);
    if (r == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<void*>(r->data);
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    Resource* r = FromHandle(resource);
    return r ? r->size : 0;
}

void* LockResource(HGLOBAL loaded) { return loaded; }
