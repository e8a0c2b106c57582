#include "datastore/StoreFill.h"

#include <cwchar>
#include <random>
#include <string>

#include "platform/file.h"
#include "platform/text.h"

namespace datastore {

namespace {

bool WriteBytes(const wchar_t* path, const std::vector<BYTE>& bytes) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size());
    CloseHandle(file);
    return ok;
}

std::vector<BYTE> RandomBytes(std::mt19937& rng, std::size_t minimum, std::size_t maximum) {
    std::vector<BYTE> bytes(minimum + rng() % (maximum - minimum + 1));
    for (BYTE& b : bytes) b = static_cast<BYTE>(rng());
    return bytes;
}

bool MakeFolderOf(const wchar_t* path) {
    std::wstring folder(path);
    folder.resize(folder.rfind(L'\\'));
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteSet(const CStoreToc& toc, unsigned index, bool multi, std::mt19937& rng) {
    wchar_t path[MAX_PATH];
    if (!multi) {
        if (toc.MakePath(index, 1, false, -1, path, MAX_PATH) != RET_OK || !MakeFolderOf(path) ||
            !WriteBytes(path, RandomBytes(rng, 64, 4096))) {
            return false;
        }
        if (rng() % 3 == 0) {
            std::string note = "comment of data set " + std::to_string(index) + "\r\n";
            return toc.MakePath(index, 1, false, 0, path, MAX_PATH) == RET_OK &&
                   WriteBytes(path, std::vector<BYTE>(note.begin(), note.end()));
        }
        return true;
    }
    const unsigned parts = 2 + rng() % 3;
    const bool withAudio = rng() % 2 == 0;
    for (unsigned part = 1; part <= parts; ++part) {
        if (toc.MakePath(index, part, true, -1, path, MAX_PATH) != RET_OK || !MakeFolderOf(path) ||
            !WriteBytes(path, RandomBytes(rng, 64, 2048))) {
            return false;
        }
        if (withAudio && (toc.MakePath(index, part, true, 1, path, MAX_PATH) != RET_OK ||
                          !WriteBytes(path, RandomBytes(rng, 32, 512)))) {
            return false;
        }
    }
    std::vector<BYTE> list(kPartListBytes, 0);
    StoreLE32(list.data(), parts);
    if (toc.MakePath(index, 0, true, -1, path, MAX_PATH) != RET_OK) {
        return false;
    }
    CDataFile listFile(path, list.data(), kPartListBytes, kContainerTypePartList);
    return listFile.WriteCompressed(32, 64) == RET_OK;
}

// Creates the store's folder and any folder above it that is missing.
bool MakeStoreFolder(const wchar_t* root) {
    std::wstring path(root);
    for (std::size_t at = path.find(L'\\', 1); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        std::wstring folder = path.substr(0, at);
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    return true;
}

}  // namespace

int FindSet(const CStoreToc& toc, unsigned index) {
    for (unsigned position = 0; position < kStorePositions; ++position) {
        const sSTORE_ENTRY& entry = toc.Entry(position);
        if ((entry.ulState == kStateValid || entry.ulState == kStateMarked) && entry.ulIndex == index) {
            return static_cast<int>(position);
        }
    }
    return -1;
}

eReturnCode FillStore(CStoreData& store, unsigned sets, unsigned multi, unsigned seed, std::vector<unsigned>* written) {
    if (store.Toc() == nullptr || !MakeStoreFolder(store.Root())) {
        return RET_FAILED;
    }
    if (store.TocInvalid()) {
        store.Rebuild({});
    }
    const CStoreToc& toc = *store.Toc();
    std::vector<bool> taken(kStorePositions, false);
    std::vector<unsigned> marked;
    for (unsigned position = 0; position < kStorePositions; ++position) {
        const sSTORE_ENTRY& entry = toc.Entry(position);
        if ((entry.ulState == kStateValid || entry.ulState == kStateMarked) && entry.ulIndex < kStorePositions) {
            taken[entry.ulIndex] = true;
            if (entry.ulState == kStateMarked) marked.push_back(entry.ulIndex);
        }
    }
    std::vector<unsigned> indices;
    for (unsigned index = 0; index < kStorePositions && indices.size() < sets; ++index) {
        if (!taken[index]) indices.push_back(index);
    }
    if (indices.size() < sets) {
        return RET_OUT_OF_RANGE;
    }

    store.PrepareChange();
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (!WriteSet(toc, indices[i], i < multi, rng)) {
            return RET_FAILED;
        }
        if (written != nullptr) written->push_back(indices[i]);
    }
    store.Rebuild({});
    if (!marked.empty()) {
        return MarkSets(store, marked, nullptr);
    }
    return RET_OK;
}

eReturnCode MarkSets(CStoreData& store, const std::vector<unsigned>& indices, std::vector<unsigned>* unknown) {
    CStoreToc* toc = store.Toc();
    if (toc == nullptr) {
        return RET_FAILED;
    }
    if (store.TocInvalid()) {
        return RET_REORGANISE;
    }
    for (unsigned index : indices) {
        int position = FindSet(*toc, index);
        if (position < 0 || toc->MarkForDeletion(static_cast<unsigned>(position)) != RET_OK) {
            if (unknown != nullptr) unknown->push_back(index);
        }
    }
    toc->Order();
    return store.SaveToc(false);
}

}  // namespace datastore
