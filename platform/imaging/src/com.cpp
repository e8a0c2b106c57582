// COM start-up, the task allocator, movable global memory and streams on it.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "imaging_internal.h"
#include "platform/ole.h"

// Provides, in ordinary process memory, the COM start-up and global memory calls that the imaging
// code needs. CoInitializeEx raises a per-thread count that CoCreateInstance checks before it
// passes the request to the imaging server. Global memory handles are numbers, not pointers: each
// is a key into one process-wide table guarded by a single mutex, and a stream keeps the handle
// and looks the block up again for every read, write, seek or resize. That mutex is not recursive,
// so code holding it must not call the Global functions, which lock it themselves.
bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

struct ComThread {
    int count = 0;
    DWORD mode = 0;
};
thread_local ComThread t_com;

constexpr std::size_t kMaxGlobalBlock = 256u * 1024 * 1024;
constexpr std::uintptr_t kFirstGlobal = 0x20000;
constexpr std::uintptr_t kGlobalStep = 4;

struct GlobalBlock {
    std::vector<std::uint8_t> bytes;
    int locks = 0;
};

// next is the handle to try first, not one known to be free: after the numbers wrap round, an old
// block may still hold it.
struct GlobalTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::unique_ptr<GlobalBlock>> blocks;
    std::uintptr_t next = kFirstGlobal;
};

// The table is allocated once and never destroyed, so a stream released during static destruction
// can still reach it.
GlobalTable& Globals() {
    static GlobalTable* table = new GlobalTable;
    return *table;
}

// The caller must hold the table lock and keep it while using the result, since GlobalFree on
// another thread destroys the block. Null and unknown handles both give nullptr.
GlobalBlock* FindBlockLocked(HGLOBAL memory) {
    auto it = Globals().blocks.find(reinterpret_cast<std::uintptr_t>(memory));
    return it == Globals().blocks.end() ? nullptr : it->second.get();
}

class HGlobalStream final : public IStream {
public:
    HGlobalStream(HGLOBAL memory, bool deleteOnRelease) : m_memory(memory), m_delete(deleteOnRelease) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is copied first because the object is gone after the delete.
        ULONG left = --m_refs;
        if (left == 0) {
            if (m_delete) GlobalFree(m_memory);
            delete this;
        }
        return left;
    }

    HRESULT Read(void* buffer, ULONG bytes, ULONG* bytesRead) override {
        if (bytesRead) *bytesRead = 0;
        if (buffer == nullptr && bytes > 0) return E_POINTER;
        std::lock_guard<std::mutex> guard(Globals().lock);
        GlobalBlock* block = FindBlockLocked(m_memory);
        if (block == nullptr) return E_FAIL;
        std::uint64_t size = block->bytes.size();
        // Reads stop at the end of the block: with 10 bytes and the position at 8, a request for 4
        // copies 2 and returns S_FALSE. A position past the end gives 0 bytes rather than an
        // error.
        std::uint64_t n = m_position >= size ? 0 : std::min<std::uint64_t>(bytes, size - m_position);
        if (n > 0) std::memcpy(buffer, block->bytes.data() + m_position, static_cast<std::size_t>(n));
        m_position += n;
        if (bytesRead) *bytesRead = static_cast<ULONG>(n);
        return n == bytes ? S_OK : S_FALSE;
    }

    HRESULT Write(const void* buffer, ULONG bytes, ULONG* bytesWritten) override {
        if (bytesWritten) *bytesWritten = 0;
        if (buffer == nullptr && bytes > 0) return E_POINTER;
        std::lock_guard<std::mutex> guard(Globals().lock);
        GlobalBlock* block = FindBlockLocked(m_memory);
        if (block == nullptr) return E_FAIL;
        // The limit is tested before anything changes, so a refused write leaves block and
        // position as they were. Writing past the end zero-fills the gap: 10 bytes, position 20
        // and a write of 5 give 25 bytes, with 10 to 19 zero.
        std::uint64_t end = m_position + bytes;
        if (end > kMaxGlobalBlock) return STG_E_MEDIUMFULL;
        if (end > block->bytes.size()) block->bytes.resize(static_cast<std::size_t>(end), 0);
        if (bytes > 0) std::memcpy(block->bytes.data() + m_position, buffer, bytes);
        m_position = end;
        if (bytesWritten) *bytesWritten = bytes;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        std::lock_guard<std::mutex> guard(Globals().lock);
        GlobalBlock* block = FindBlockLocked(m_memory);
        if (block == nullptr) return E_FAIL;
        long long base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = static_cast<long long>(m_position);
        } else if (origin == STREAM_SEEK_END) {
            base = static_cast<long long>(block->bytes.size());
        } else if (origin != STREAM_SEEK_SET) {
            return STG_E_INVALIDFUNCTION;
        }
        // The target may lie beyond the end; the block does not grow until a write. From the end
        // of 10 bytes a move of -4 gives 6, while -11 is refused and the position stays.
        long long target = base + move.QuadPart;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        m_position = static_cast<std::uint64_t>(target);
        if (newPosition) newPosition->QuadPart = m_position;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER size) override {
        if (size.QuadPart > kMaxGlobalBlock) return STG_E_MEDIUMFULL;
        std::lock_guard<std::mutex> guard(Globals().lock);
        GlobalBlock* block = FindBlockLocked(m_memory);
        if (block == nullptr) return E_FAIL;
        block->bytes.resize(static_cast<std::size_t>(size.QuadPart), 0);
        return S_OK;
    }

private:
    ~HGlobalStream() override = default;
    std::atomic<ULONG> m_refs{1};
    HGLOBAL m_memory;
    bool m_delete;
    std::uint64_t m_position = 0;
};

}  // namespace

namespace platform::imaging {
bool ComInitialisedOnThisThread() { return t_com.count > 0; }
}  // namespace platform::imaging

HRESULT CoInitializeEx(void*, DWORD coInit) {
    if (t_com.count > 0) {
        // A further call must ask for the same mode. A refused call does not raise the count, so
        // it needs no matching CoUninitialize.
        if (t_com.mode != coInit) return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.count = 1;
    t_com.mode = coInit;
    return S_OK;
}

void CoUninitialize() {
    if (t_com.count > 0) --t_com.count;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!platform::imaging::ComInitialisedOnThisThread()) return CO_E_NOTINITIALIZED;
    if (outer != nullptr) return E_INVALIDARG;  // no aggregation
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    return platform::imaging::CreateServer(clsid, iid, object);
}

// malloc(0) may return null, which callers would take for failure, so a zero size asks for one
// byte. CodecList depends on this when no codec is listed.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
void CoTaskMemFree(void* block) { std::free(block); }

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) {
    if (bytes > kMaxGlobalBlock || (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0) {
        SetLastError(bytes > kMaxGlobalBlock ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto block = std::make_unique<GlobalBlock>();
    block->bytes.assign(bytes, 0);
    GlobalTable& t = Globals();
    std::lock_guard<std::mutex> guard(t.lock);
    // Handles run in steps of 4 from 0x20000 up to 0x7FFFFFEC and then start over. The bound on
    // tries limits how long a crowded table can hold the lock.
    for (std::size_t tries = 0; tries < 0x1000000; ++tries) {
        std::uintptr_t value = t.next;
        t.next = value + kGlobalStep >= 0x7FFFFFF0 ? kFirstGlobal : value + kGlobalStep;
        if (t.blocks.count(value) == 0) {
            t.blocks.emplace(value, std::move(block));
            return reinterpret_cast<HGLOBAL>(value);
        }
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

void* GlobalLock(HGLOBAL memory) {
    std::lock_guard<std::mutex> guard(Globals().lock);
    GlobalBlock* block = FindBlockLocked(memory);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The count rises even when a zero-sized block returns null, so that call still needs its
    // GlobalUnlock.
    ++block->locks;
    // A zero-sized block has no bytes to give, as on the device.
    return block->bytes.empty() ? nullptr : block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory) {
    std::lock_guard<std::mutex> guard(Globals().lock);
    GlobalBlock* block = FindBlockLocked(memory);
    if (block == nullptr || block->locks == 0) {
        SetLastError(block == nullptr ? ERROR_INVALID_HANDLE : ERROR_NOT_LOCKED);
        return FALSE;
    }
    --block->locks;
    // FALSE here means the last lock is gone, not a failure; only the failing branch above sets
    // the last error.
    return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    std::lock_guard<std::mutex> guard(Globals().lock);
    if (Globals().blocks.erase(reinterpret_cast<std::uintptr_t>(memory)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    return nullptr;
}

std::size_t GlobalSize(HGLOBAL memory) {
    std::lock_guard<std::mutex> guard(Globals().lock);
    GlobalBlock* block = FindBlockLocked(memory);
    return block ? block->bytes.size() : 0;
}

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream) {
    if (stream == nullptr) return E_POINTER;
    *stream = nullptr;
    if (memory == nullptr) {
        memory = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (memory == nullptr) return E_OUTOFMEMORY;
    } else {
        // The guard covers only this branch, because GlobalAlloc above locks the same mutex.
        std::lock_guard<std::mutex> guard(Globals().lock);
        if (FindBlockLocked(memory) == nullptr) return E_INVALIDARG;
    }
    *stream = new HGlobalStream(memory, deleteOnRelease != FALSE);
    return S_OK;
}
