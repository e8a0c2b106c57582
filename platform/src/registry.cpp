// The registry calls over <device>/registry.reg.
//
// Readers work on a parsed copy of the file that is refreshed whenever the file changed
// (device, inode, size or modification time differ), checked at every call. Writers take a
// device-wide lock (flock on run/registry.lock), read the file afresh, change it and
// replace it by rename, so that no reader sees half a file and two writers of different
// values never lose each other's. Registry writes do not pass the power-cut gate: the
// device's registry is not part of the storage that test mode tears.
//
// Access rights are recorded and not enforced: CE ignores the access argument of
// RegOpenKeyEx (callers pass 0 and then write), and system code written for it relies on
// that.
#include "platform/registry.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "platform/debug.h"
#include "platform/device.h"
#include "platform/text.h"
#include "registry_file.h"

namespace platform::detail {
namespace {

constexpr wchar_t kRootName[] = L"HKEY_LOCAL_MACHINE";

class RegistryKeyObject : public KernelObject {
public:
    explicit RegistryKeyObject(std::wstring keyPath) : KernelObject(ObjectType::RegistryKey), path(std::move(keyPath)) {}
    std::wstring path;
};

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

struct RegistryState {
    std::mutex lock;
    std::string file;  // the registry file the copy was read from; empty: no copy
    FileIdentity identity;
    std::string bytes;  // the file's bytes the copy was read from (or written as)
    RegistryDocument document;
    RegistryFileForm form;
    // What the document does not hold of the file; checked when first asked (a write, or
    // whoever asks before one), so that a program that only reads does not pay for it.
    std::optional<std::string> problem;
};

RegistryState& State() {
    static RegistryState* state = new RegistryState;
    return *state;
}

std::string RegistryFile() { return (platform::DeviceRoot() / "registry.reg").string(); }

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity id;
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.size = info.st_size;
    id.modified = info.st_mtim;
    return id;
}

// The file's bytes; a missing file reads as none. False, with the reason, when it exists
// but cannot be read.
bool ReadBytes(const std::string& file, FileIdentity* identity, std::string* bytes, std::string* failure) {
    bytes->clear();
    *identity = FileIdentity{};
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *failure = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        *identity = IdentityOf(info);
        if (info.st_size > 0) bytes->reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *failure = std::strerror(errno);
            ok = false;
        }
        if (n <= 0) break;
        bytes->append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

// Makes the copy the document of these bytes. A file that cannot be read gives an empty
// document with the reason as its problem, so that no write replaces it.
void TakeFile(RegistryState& state, std::string file, const FileIdentity& identity, std::string bytes, bool readable,
              const std::string& failure) {
    // The old copy goes first: the new one is built in the memory it held, still in the cache.
    state.document = RegistryDocument{};
    if (readable) {
        state.document = ReadRegistryKeys(bytes, &state.form);
        state.problem.reset();
    } else {
        state.form = RegistryFileForm{};
        state.problem = "cannot be read (" + failure + ")";
    }
    state.file = std::move(file);
    state.identity = identity;
    state.bytes = std::move(bytes);
}

// What the copy does not hold of the file it was read from; call with the state locked.
const std::string& Problem(RegistryState& state) {
    if (!state.problem) state.problem = RegistryTextProblem(state.bytes);
    return *state.problem;
}

// Brings the copy up to date with the file; call with the state locked.
void Refresh(RegistryState& state) {
    std::string file = RegistryFile();
    struct stat info {};
    FileIdentity now = stat(file.c_str(), &info) == 0 ? IdentityOf(info) : FileIdentity{};
    if (!state.file.empty() && file == state.file && now == state.identity) return;
    FileIdentity identity;
    std::string bytes;
    std::string failure;
    bool readable = ReadBytes(file, &identity, &bytes, &failure);
    TakeFile(state, std::move(file), identity, std::move(bytes), readable, failure);
}

bool WriteReplacing(const std::string& file, const std::string& text) {
    std::string temporary = file + ".tmp" + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool written = fd >= 0;
    std::size_t done = 0;
    while (written && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<std::size_t>(n);
    }
    if (fd >= 0 && close(fd) != 0) written = false;
    if (written && rename(temporary.c_str(), file.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

// Runs `change` on the newest document under the device-wide lock and writes the result
// back atomically when it returns ERROR_SUCCESS. The file is read afresh every time; only
// when its bytes are exactly those of the copy is the copy changed instead of parsing them
// again.
LONG Modify(const std::function<LONG(RegistryDocument&)>& change) {
    if (!platform::IsDeviceAttached()) return ERROR_NOT_READY;
    RegistryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::string lockPath = (platform::DeviceRunDir() / "registry.lock").string();
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0) return ERROR_ACCESS_DENIED;
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string file = RegistryFile();
    FileIdentity identity;
    std::string bytes;
    std::string failure;
    bool readable = ReadBytes(file, &identity, &bytes, &failure);
    if (!readable || state.file.empty() || file != state.file || bytes != state.bytes) {
        TakeFile(state, file, identity, std::move(bytes), readable, failure);
    } else {
        state.identity = identity;
    }
    if (!Problem(state).empty()) {
        // Rewriting would drop what could not be read: the file stays as it is.
        std::wstring line = L"Registry: registry.reg " + PLAT_Utf8ToWide(*state.problem) + L"; nothing written\r\n";
        OutputDebugStringW(line.c_str());
        close(lockFd);
        return ERROR_BADDB;
    }
    LONG result = change(state.document);
    if (result == ERROR_SUCCESS) {
        std::string text = SerialiseRegistry(state.document, state.form);
        // A change that changes nothing leaves the file as it is (the shell stores the same
        // self-test record before every firmware start). Its time still moves, as after any
        // write, so whoever watches the file sees that the values were written.
        if (text == state.bytes) {
            if (utimensat(AT_FDCWD, file.c_str(), nullptr, 0) == 0) {
                struct stat info {};
                state.identity = stat(file.c_str(), &info) == 0 ? IdentityOf(info) : FileIdentity{};
            }
            close(lockFd);
            return result;
        }
        if (WriteReplacing(file, text)) {
            struct stat info {};
            state.identity = stat(file.c_str(), &info) == 0 ? IdentityOf(info) : FileIdentity{};
            state.bytes = std::move(text);
            state.problem = std::string();  // what is written reads back whole
        } else {
            result = ERROR_WRITE_FAULT;
        }
    }
    // The copy may hold a change the file does not: the next call reads the file again.
    if (result != ERROR_SUCCESS) state.file.clear();
    close(lockFd);  // releases the lock
    return result;
}

// The full path of an open key (HKEY_LOCAL_MACHINE itself or a handle).
bool KeyPath(HKEY key, std::wstring* path) {
    if (key == HKEY_LOCAL_MACHINE) {
        *path = kRootName;
        return true;
    }
    std::shared_ptr<RegistryKeyObject> object = LookupHandleAs<RegistryKeyObject>(key, ObjectType::RegistryKey);
    if (!object) return false;
    *path = object->path;
    return true;
}

// Names that the file can hold: no control characters (a line break would end the line)
// and no lone surrogates (they have no UTF-8 form).
bool IsStorableName(const wchar_t* name) {
    for (const wchar_t* p = name; *p != L'\0'; ++p) {
        auto code = static_cast<std::uint32_t>(*p);
        if (code < 0x20 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    }
    return true;
}

LONG OpenKey(HKEY key, const wchar_t* subKey, bool create, HKEY* result, DWORD* disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::wstring base;
    if (!KeyPath(key, &base)) return ERROR_INVALID_HANDLE;
    if (!platform::IsDeviceAttached()) return ERROR_NOT_READY;
    std::wstring relative = NormaliseKeyPath(subKey != nullptr ? subKey : L"");
    std::wstring full = relative.empty() ? base : base + L"\\" + relative;
    if (create && !IsStorableName(relative.c_str())) return ERROR_INVALID_PARAMETER;

    bool exists = false;
    {
        RegistryState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        Refresh(state);
        exists = full == kRootName || state.document.KeyExists(full);
    }
    if (!exists) {
        if (!create) return ERROR_FILE_NOT_FOUND;
        LONG written = Modify([&full](RegistryDocument& document) {
            document.AddKey(full);
            return ERROR_SUCCESS;
        });
        if (written != ERROR_SUCCESS) return written;
    }
    if (disposition != nullptr) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    HANDLE handle = InsertHandle(std::make_shared<RegistryKeyObject>(std::move(full)));
    if (handle == nullptr) return ERROR_TOO_MANY_OPEN_FILES;
    *result = handle;
    return ERROR_SUCCESS;
}

// The value as the caller's buffer holds it: wide text for the string types (one wchar_t
// per character), the stored bytes for everything else.
std::vector<BYTE> HostForm(const RegistryValue& value, bool* isText) {
    *isText = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
    if (!*isText) return value.data;
    std::u16string units;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        units.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
    }
    if (value.type != REG_MULTI_SZ) {
        // A string ends at its first zero unit and always comes back terminated.
        std::size_t end = units.find(u'\0');
        if (end != std::u16string::npos) units.resize(end);
        units.push_back(u'\0');
    }
    std::wstring wide = PLAT_Utf16ToWide(units);
    std::vector<BYTE> bytes(wide.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), wide.data(), bytes.size());
    return bytes;
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

LONG RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM desired, HKEY* result) {
    return OpenKey(key, subKey, false, result, nullptr);
}

LONG RegCreateKeyExW(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* className, DWORD options,
                     REGSAM desired, SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition) {
    return OpenKey(key, subKey, true, result, disposition);
}

LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize) {
    std::wstring path;
    if (!KeyPath(key, &path)) return ERROR_INVALID_HANDLE;
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (!platform::IsDeviceAttached()) return ERROR_NOT_READY;
    RegistryValue value;
    {
        RegistryState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        Refresh(state);
        const RegistryKey* entry = state.document.FindKey(path);
        const RegistryValue* found = entry != nullptr ? entry->FindValue(valueName != nullptr ? valueName : L"") : nullptr;
        if (found == nullptr) return ERROR_FILE_NOT_FOUND;
        value = *found;
    }
    if (type != nullptr) *type = value.type;
    auto deviceSize = static_cast<DWORD>(value.data.size());
    if (data == nullptr) {
        if (dataSize != nullptr) *dataSize = deviceSize;
        return ERROR_SUCCESS;
    }
    bool isText = false;
    std::vector<BYTE> host = HostForm(value, &isText);
    if (host.size() > *dataSize) {
        *dataSize = deviceSize;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, host.data(), host.size());
    *dataSize = deviceSize;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
    std::wstring path;
    if (!KeyPath(key, &path)) return ERROR_INVALID_HANDLE;
    if (data == nullptr && dataSize > 0) return ERROR_INVALID_PARAMETER;
    const wchar_t* name = valueName != nullptr ? valueName : L"";
    if (!IsStorableName(name)) return ERROR_INVALID_PARAMETER;

    RegistryValue value{name, type, {}};
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Host text: sizeof(wchar_t) per character; it ends at its terminator or at the size.
        const auto* text = reinterpret_cast<const wchar_t*>(data);
        std::size_t capacity = dataSize / sizeof(wchar_t);
        std::size_t length = 0;
        while (length < capacity && text[length] != L'\0') ++length;
        value.data = DeviceStringBytes(std::wstring_view(text != nullptr ? text : L"", length));
    } else if (type == REG_MULTI_SZ) {
        const auto* text = reinterpret_cast<const wchar_t*>(data);
        std::u16string units = PLAT_WideToUtf16(std::wstring_view(text != nullptr ? text : L"", dataSize / sizeof(wchar_t)));
        for (char16_t u : units) {
            value.data.push_back(static_cast<BYTE>(u & 0xFF));
            value.data.push_back(static_cast<BYTE>(u >> 8));
        }
    } else {
        value.data.assign(data, data + dataSize);
    }
    return Modify([&](RegistryDocument& document) {
        // A key that exists only through its subkeys gets a section of its own.
        if (!document.KeyExists(path) && path != kRootName) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        document.AddKey(path).SetValue(value);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegDeleteValueW(HKEY key, const wchar_t* valueName) {
    std::wstring path;
    if (!KeyPath(key, &path)) return ERROR_INVALID_HANDLE;
    std::wstring name = valueName != nullptr ? valueName : L"";
    return Modify([&](RegistryDocument& document) {
        RegistryKey* entry = document.FindKey(path);
        if (entry == nullptr || !entry->DeleteValue(name)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        return static_cast<LONG>(ERROR_SUCCESS);
    });
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    if (!LookupHandleAs<RegistryKeyObject>(key, ObjectType::RegistryKey) || !RemoveHandle(key)) {
        return ERROR_INVALID_HANDLE;
    }
    return ERROR_SUCCESS;
}

std::string platform::RegistryFileProblem() {
    if (!platform::IsDeviceAttached()) return "";
    RegistryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    Refresh(state);
    return Problem(state);
}
