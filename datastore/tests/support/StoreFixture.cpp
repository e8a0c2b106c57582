/*
 * Fills a store folder on a test device with data sets, gaps, marks and stray files, and judges a
 * TOC against the files on the host or against a second TOC. The builders work through the store's
 * own classes, close the store, and read the result back through a new CStoreData into a Fixture.
 * The judging functions work on a TocView copy and return a text that is empty on agreement, so
 * several problems can add up in one message. ReadFlash is the independent witness: it derives the
 * data sets from folder and file names with its own arithmetic, without CStoreToc. Strays have to
 * go in after the TOC is saved, or they would be part of what the store knows.
 */
#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "FakeEeprom.h"
#include "datastore/StoreFill.h"
#include "platform/file.h"
#include "platform/text.h"

using namespace datastore;

namespace datastore_testing {

// CachedFixture keeps a reference to the StoreKind it is given, so elements of this array, which
// live as long as the program, can be passed to it without care for lifetime.
const StoreKind kStoreKinds[3] = {
    {"datalogger", L"\\NAND Flash\\DataLogger\\", L"dat", 0},
    {"screenshots", L"\\NAND Flash\\ScreenShots\\", L"png", 1},
    {"demodwave", L"\\NAND Flash\\DemodWave\\", L"wma", 2},
};

namespace {

// Larger state value first, then older, then lower index. The same rule sorts the sets in
// SetsInOrder and checks a TOC that claims to be ordered, so a change here moves both.
bool Before(const sSTORE_ENTRY& a, const sSTORE_ENTRY& b) {
    if (a.ulState != b.ulState) return a.ulState > b.ulState;
    if (FileTimeValue(a.ftNewest) != FileTimeValue(b.ftNewest)) return FileTimeValue(a.ftNewest) < FileTimeValue(b.ftNewest);
    return a.ulIndex < b.ulIndex;
}

// A marked set still owns its files until they are deleted, so it counts as in use here.
bool InUse(const sSTORE_ENTRY& e) { return e.ulState == kStateValid || e.ulState == kStateMarked; }

// Compares field by field because a memcmp of the whole structure would also compare any padding
// between the fields.
bool SameSet(const sSTORE_ENTRY& a, const sSTORE_ENTRY& b) {
    return a.ulState == b.ulState && a.bMulti == b.bMulti && a.bIncomplete == b.bIncomplete &&
           a.ulFileCount == b.ulFileCount && a.ulHighestPart == b.ulHighestPart && a.ulPartCount == b.ulPartCount &&
           a.ulBytes == b.ulBytes && a.ulIndex == b.ulIndex && FileTimeValue(a.ftNewest) == FileTimeValue(b.ftNewest) &&
           std::memcmp(a.abCompanion, b.abCompanion, sizeof(a.abCompanion)) == 0;
}

// Drops the positions, so that two TOCs holding the same sets in different places give the same
// list.
std::vector<sSTORE_ENTRY> SetsInOrder(const TocView& view) {
    std::vector<sSTORE_ENTRY> sets;
    for (unsigned p = 0; p < kStorePositions; ++p) {
        if (InUse(view.entries[p])) sets.push_back(view.entries[p]);
    }
    std::sort(sets.begin(), sets.end(), Before);
    return sets;
}

// The data sets of the store's trusted TOC.
Fixture ReadFixture(const platform_testing::TempDevice& device, const StoreKind& kind) {
    const sSTORE_CALLBACKS callbacks = SlotCallbacks(kind.slot);
    CStoreData check(kind.root, kind.extension, &callbacks);
    EXPECT_FALSE(check.TocInvalid()) << "the fixture's TOC must be trusted";
    Fixture fixture;
    // Read from the host before the TOC is walked, so the fixture pairs what the TOC claims with
    // what the flash really holds.
    SetFiles files = FlashFilesBySet(device, kind);
    if (check.Toc() != nullptr) {
        TocView view = Snapshot(*check.Toc());
        for (const sSTORE_ENTRY& e : view.entries) {
            if (InUse(e)) {
                fixture.sets[e.ulIndex] = e;
                // A set without files gets an empty map through operator[], so each set in
                // fixture.sets also has a key in fixture.files.
                fixture.files[e.ulIndex] = files[e.ulIndex];
                if (e.ulState == kStateMarked) fixture.marked.insert(e.ulIndex);
            }
        }
    }
    return fixture;
}

}  // namespace

// The int casts make the byte-sized flags print as digits; a stream would otherwise write them as
// characters.
std::string Describe(const sSTORE_ENTRY& e) {
    std::ostringstream out;
    out << "{index " << e.ulIndex << " state " << e.ulState << " multi " << int(e.bMulti) << " incomplete "
        << int(e.bIncomplete) << " files " << e.ulFileCount << " highest " << e.ulHighestPart << " parts "
        << e.ulPartCount << " bytes " << e.ulBytes << " newest " << FileTimeValue(e.ftNewest) << " companions ";
    for (BYTE c : e.abCompanion) out << int(c);
    out << "}";
    return out.str();
}

Fixture BuildFixture(const platform_testing::TempDevice& device, const StoreKind& kind, const FixturePlan& plan) {
    std::error_code ec;
    // The error_code overload does not throw, and a folder that does not exist yet is no error.
    std::filesystem::remove_all(device.Host(kind.root), ec);
    ResetSlots(kind.slot);
    const sSTORE_CALLBACKS callbacks = SlotCallbacks(kind.slot);
    {
        // The inner block ends the life of this store before ReadFixture opens a second one on the
        // same folder.
        CStoreData store(kind.root, kind.extension, &callbacks);
        // The code below takes the first plan.multis indices in here as multi-part sets and the
        // rest as singles. The gap loop and the choice of sets to mark both rest on that order.
        std::vector<unsigned> written;
        EXPECT_EQ(FillStore(store, plan.singles + plan.multis, plan.multis, plan.seed, &written), RET_OK);
        if (plan.gaps > 0) {
            store.PrepareChange();
            // A plan with more gaps than multi-part sets is cut to the sets there are: 5 gaps with
            // 2 multi-part sets give 2 gaps.
            for (unsigned g = 0; g < plan.gaps && g < plan.multis; ++g) {
                wchar_t path[MAX_PATH];
                // Part 2 with slot -1 is the part file itself; slot 1 below names the companion
                // beside it, and part 0 is the set's part list.
                store.Toc()->MakePath(written[g], 2, true, -1, path, MAX_PATH);
                EXPECT_TRUE(DeleteFileW(path));
                store.Toc()->MakePath(written[g], 2, true, 1, path, MAX_PATH);
                DeleteFileW(path);  // its companion, when it has one
                // Without its list the rebuild finds the gap and writes a list that records it.
                store.Toc()->MakePath(written[g], 0, true, -1, path, MAX_PATH);
                EXPECT_TRUE(DeleteFileW(path));
            }
            store.Rebuild({});
        }
        std::vector<unsigned> toMark;
        // Singles follow the multi-part sets in written, hence the start at plan.multis.
        unsigned nextSingle = plan.multis;
        unsigned nextMulti = 0;
        for (unsigned i = 0; i < plan.marked; ++i) {
            // Odd turns take a multi-part set while there is one, and so does any turn after the
            // singles run out. With 4 singles, 2 multis and 2 marks, turn 0 takes written[2] and
            // turn 1 takes written[0]. That second one is also the first set to get a gap, so
            // marking covers a set with a missing part. The plan must not ask for more marks than
            // there are sets.
            bool multi = (i % 2 == 1 && nextMulti < plan.multis) || nextSingle >= written.size();
            toMark.push_back(multi ? written[nextMulti++] : written[nextSingle++]);
        }
        EXPECT_EQ(MarkSets(store, toMark, nullptr), RET_OK);
        store.Close();
    }
    if (plan.strays) {
        AddStrays(device, kind, plan.multis);
    }
    return ReadFixture(device, kind);
}

// The set at firstSingle must be a single one with an index below 9999, because its copy goes to
// folder 0001 while such an index calls for 0000.
void AddStrays(const platform_testing::TempDevice& device, const StoreKind& kind, unsigned firstSingle) {
    const std::wstring root = kind.root;
    const std::wstring ext = kind.extension;
    wchar_t folder[kFolderNameChars], file[kFileNameChars];
    // The folder that MakeNames returns is deliberately not used; the file name alone goes into
    // the wrong folder below.
    std::make_unique<CStoreToc>(kind.root, kind.extension)
        ->MakeNames(firstSingle, 1, false, folder, kFolderNameChars, file, kFileNameChars);
    device.WriteFile(root + L"0000\\readme." + ext, "stray");
    device.WriteFile(root + L"0001\\" + file, "misplaced copy of a set");
    // 0x2710 is 10000, and 10000 / 9999 gives folder 0001, so the place is right and only the size
    // of the index rules the file out.
    device.WriteFile(root + L"0001\\2710___M." + ext, "index 10000 where its name calls for it");
    device.WriteFile(root + L"0000\\2710___M." + ext, "index 10000 in the wrong folder");
    // Hex4 refuses the semicolon. A decoder that merely subtracted '0' would get 11 from it and
    // read the name as index 00B5.
    device.WriteFile(root + L"0000\\00;5___M." + ext, "a name that reads as another set");
    device.WriteFile(root + L"0000\\0005___MX." + ext, "a name too long");
    // Name and folder are correct for index 0x0F00, so it is the content that makes this one
    // unregistrable. ReadFlash goes by names and still reports a set with a list and no parts.
    device.WriteFile(root + L"0F000000\\0F00___S." + ext, std::string(80, 'x'));  // a damaged part list
    device.WriteFile(root + L"0000\\notes.txt", "other extension, left alone");
    device.WriteFile(root + L"Other\\0005___M." + ext, "folder not starting with a digit, left alone");
}

// The returned builder carries its state between calls: the first call builds through
// BuildFixture, later ones restore the copied files. Either way the strays come last and the
// fixture is read from the finished store, so callers cannot tell the two paths apart by the
// result's form.
FixtureBuilder CachedFixture(const StoreKind& kind, const FixturePlan& plan) {
    struct Cache {
        bool ready = false;
        std::filesystem::path snapshot;
        std::vector<unsigned> marked;
    };
    // Copies of a std::function copy its captures; the shared pointer makes them all use one cache
    // instead of building the store once per copy.
    auto cache = std::make_shared<Cache>();
    // The plan is copied but the kind is held by reference, so the StoreKind must outlive the
    // builder.
    return [cache, &kind, plan](const platform_testing::TempDevice& device) {
        const std::filesystem::path store = device.Host(kind.root);
        if (!cache->ready) {
            FixturePlan plain = plan;
            // Without strays the snapshot holds just the regular store. Both paths then add the
            // strays in the same place further down.
            plain.strays = false;
            Fixture built = BuildFixture(device, kind, plain);
            // The copy lies below the root of the device used in the first call, so that directory
            // must still exist when later calls restore from it.
            cache->snapshot = device.Root() / (std::string("snapshot-") + kind.name);
            // A plain recursive copy fails on files that already exist, so an old snapshot has to
            // go first.
            std::filesystem::remove_all(cache->snapshot);
            std::filesystem::copy(store, cache->snapshot, std::filesystem::copy_options::recursive);
            cache->marked.assign(built.marked.begin(), built.marked.end());
            // Set last: when a copy throws, the cache stays unready and the next call builds
            // afresh.
            cache->ready = true;
        } else {
            std::filesystem::remove_all(store);
            // This brings back the snapshot's TOC files as well, but they describe the times of
            // the earlier files. The rebuild below registers the files as they are now.
            std::filesystem::copy(cache->snapshot, store, std::filesystem::copy_options::recursive);
            ResetSlots(kind.slot);
            const sSTORE_CALLBACKS callbacks = SlotCallbacks(kind.slot);
            CStoreData data(kind.root, kind.extension, &callbacks);
            EXPECT_EQ(data.Rebuild({}), RET_OK);
            // A rebuild works from the files, which carry no mark, so the marks have to be set
            // again.
            EXPECT_EQ(MarkSets(data, cache->marked, nullptr), RET_OK);
            data.Close();
        }
        if (plan.strays) AddStrays(device, kind, plan.multis);
        return ReadFixture(device, kind);
    };
}

// One pass sums the entries, then the sums are held against the counters. Valid and marked sets
// feed different sums: a valid single plus a marked set of 2 parts and a list give a part total of
// 1, a valid count of 1, a file total of 4 and 3 pending deletions.
std::string TocInconsistency(const TocView& toc) {
    std::ostringstream problem;
    ULONG partTotal = 0, fileTotal = 0, valid = 0, used = 0, pendingDeletions = 0;
    // Kept in 64 bits so that the byte sums do not wrap round and match a wrapped counter by
    // chance.
    ULONGLONG totalBytes = 0, pendingBytes = 0;
    std::map<ULONG, unsigned> positionOf;
    for (unsigned p = 0; p < kStorePositions; ++p) {
        const sSTORE_ENTRY& e = toc.entries[p];
        // An unknown state is reported here and then handled as a free position, which must be
        // empty.
        if (e.ulState != kStateFree && !InUse(e)) problem << "position " << p << " in state " << e.ulState << "; ";
        if (!InUse(e)) {
            // ulIndex and bIncomplete are left out on purpose: a free entry keeps its position as
            // index and has the incomplete flag set, as FreeEntries builds it.
            const bool empty = e.bMulti == 0 && e.ulFileCount == 0 && e.ulHighestPart == 0 && e.ulPartCount == 0 &&
                               e.ulBytes == 0 && FileTimeValue(e.ftNewest) == 0 &&
                               std::all_of(std::begin(e.abCompanion), std::end(e.abCompanion), [](BYTE b) { return b == 0; });
            if (!empty) problem << "free position " << p << " holds " << Describe(e) << "; ";
            continue;
        }
        // emplace does not replace an existing key, so held points to the first position with this
        // index and the message can name both.
        auto [held, fresh] = positionOf.emplace(e.ulIndex, p);
        if (!fresh) problem << "index " << e.ulIndex << " at positions " << held->second << " and " << p << "; ";
        ++used;
        fileTotal += e.ulFileCount;
        totalBytes += e.ulBytes;
        if (e.ulState == kStateValid) {
            ++valid;
            partTotal += e.ulPartCount;
        } else {
            // A multi-part set counts one deletion per part and one more for its list, so parts 1
            // and 3 give 3. Companions are not counted.
            pendingDeletions += e.bMulti != 0 ? e.ulPartCount + 1 : 1;
            pendingBytes += e.ulBytes;
        }
        if (p >= toc.counters.ulUsedEntries) problem << "data set at position " << p << " beyond the used count; ";
    }
    const sSTORE_COUNTERS& c = toc.counters;
    auto sum = [&](const char* name, ULONGLONG counted, ULONGLONG summed) {
        if (counted != summed) problem << name << " " << counted << " where the entries sum to " << summed << "; ";
    };
    sum("ulPartTotal", c.ulPartTotal, partTotal);
    sum("ulFileTotal", c.ulFileTotal, fileTotal);
    sum("ulValidSets", c.ulValidSets, valid);
    sum("ulTotalBytes", c.ulTotalBytes, totalBytes);
    sum("ulPendingBytes", c.ulPendingBytes, pendingBytes);
    sum("ulPendingDeletions", c.ulPendingDeletions, pendingDeletions);
    // Deletions free positions without recounting; only an ordered TOC counts exactly.
    if (c.bNeedsSort == 0) sum("ulUsedEntries", c.ulUsedEntries, used);
    return problem.str();
}

namespace {

// The place in this array is the companion slot, so the order must match the slots CStoreToc uses:
// 0 is INF, 1 is WAV, 3 is DF.
const char* const kCompanions[] = {"INF", "WAV", "DEA", "DF"};

// Ignores case. The casts to unsigned char matter because toupper is undefined for negative char
// values.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Reads exactly four hex digits in either case, with no sign, space or prefix allowed. "0101270E"
// read at 4 gives 0x270E, which is 9998. After a bad digit the value holds what was read so far,
// so callers must look at the result first.
bool Hex4(const std::string& text, std::size_t at, unsigned* value) {
    if (text.size() < at + 4) return false;
    *value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (c >= '0' && c <= '9') *value = *value * 16 + unsigned(c - '0');
        else if (c >= 'A' && c <= 'F') *value = *value * 16 + unsigned(c - 'A' + 10);
        else return false;
    }
    return true;
}

// The mask keeps the text at four digits whatever the value, as folder and file names need.
std::string Hex4Text(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04X", value & 0xFFFF);
    return text;
}

// What one index owns on the flash. The ordered map of parts yields the highest part as its last
// key. bytes is built to be comparable with ulBytes and can therefore differ from the sum of the
// sizes in files, because a part list enters it with a fixed size.
struct FilesOfSet {
    bool single = false;
    bool list = false;
    std::map<unsigned, std::uintmax_t> parts;
    ULONGLONG bytes = 0;
    BYTE companions[kCompanionSlots] = {};
    std::map<std::string, std::uintmax_t> files;  // "FOLDER\NAME" -> size, companions included
};

// Looks exactly one folder deep, so files in the store's root, such as TOC.dat, are not visited.
// If the root cannot be opened the loop simply has nothing to visit. The order of the visits is
// whatever the host gives.
template <typename Visit>
void ForEachStoreFile(const platform_testing::TempDevice& device, const StoreKind& kind, Visit visit) {
    std::error_code ec;
    const std::filesystem::path root = device.Host(kind.root);
    for (const auto& folder : std::filesystem::directory_iterator(root, ec)) {
        const std::string folderName = folder.path().filename().string();
        if (!folder.is_directory() || folderName.empty() || folderName[0] < '0' || folderName[0] > '9') continue;
        for (const auto& file : std::filesystem::directory_iterator(folder.path(), ec)) {
            if (file.is_regular_file()) visit(folderName, file.path().filename().string(), file.file_size());
        }
    }
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The data sets the flash holds, read by the naming rules alone; files the store examines
// that name no data set, or lie where their names do not call for them, go to `strays`.
std::map<unsigned, FilesOfSet> ReadFlash(const platform_testing::TempDevice& device, const StoreKind& kind,
                                         std::ostream* strays) {
    const std::string extension = PLAT_WideToUtf8(kind.extension);
    std::map<unsigned, FilesOfSet> sets;
    std::map<std::string, std::uintmax_t> companionFiles;  // upper-case "FOLDER\NAME" -> size
    // A directory may list a companion before its main file, so the companions are matched in a
    // second pass once all names are known.
    std::vector<std::pair<std::string, std::string>> mainFiles;
    ForEachStoreFile(device, kind, [&](const std::string& folder, const std::string& name, std::uintmax_t size) {
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || name[0] == '.') return;
        // Files with another extension are only remembered here. One that no main file claims
        // later is dropped without being reported as a stray.
        if (!SameText(name.substr(dot + 1), extension)) {
            companionFiles[Upper(folder + "\\" + name)] = size;
            return;
        }
        unsigned index = 0, part = 0;
        // Regular names have eight characters before the dot: four index digits, then a kind mark
        // or four part digits.
        const std::string kindText = dot == 8 ? name.substr(4, 4) : "";
        std::string expectedFolder;
        bool ok = dot == 8 && Hex4(name, 0, &index);
        if (ok && SameText(kindText, "___M")) {
            // Singles share a folder in groups of 9999: index 9998 goes to 0000 and index 10000
            // would go to 0001.
            expectedFolder = Hex4Text(index / 9999);
        } else if (ok && SameText(kindText, "___S")) {
            expectedFolder = Hex4Text(index) + "0000";
        } else if (ok && Hex4(name, 4, &part) && part >= 1 && part <= 16384) {
            // Multi-part sets have folders of their own, again split by 9999: for index 0x0101,
            // part 9998 lies in 01010000 and part 9999 in 01010001.
            expectedFolder = Hex4Text(index) + Hex4Text(part / 9999);
        } else {
            ok = false;
        }
        // Tests the index separately from the folder, since a file can lie exactly where its name
        // calls for and still have an index the TOC has no position for.
        if (!ok || index >= kStorePositions || !SameText(folder, expectedFolder)) {
            if (strays != nullptr) *strays << "file " << folder << "\\" << name << " belongs to no data set; ";
            return;
        }
        FilesOfSet& set = sets[index];
        if (SameText(kindText, "___M")) {
            set.single = true;
            set.bytes += size;
        } else if (SameText(kindText, "___S")) {
            set.list = true;
            // The TOC counts a list at its full unpacked size, while the file on the flash is
            // compressed and smaller. Using the file size here would make correct sets disagree.
            set.bytes += kPartListBytes;
        } else {
            set.parts[part] = size;
            set.bytes += size;
        }
        set.files[folder + "\\" + name] = size;
        mainFiles.emplace_back(folder, name);
    });
    for (const auto& [folder, name] : mainFiles) {
        unsigned index = 0;
        // Cannot fail here, as the name went through Hex4 in the first pass.
        Hex4(name, 0, &index);
        FilesOfSet& set = sets[index];
        for (unsigned slot = 0; slot < 4; ++slot) {
            // The first nine characters include the dot, so "002A___M.dat" leads to
            // "002A___M.INF". The lookup ignores case, while the key stored in set.files takes the
            // spelling built here.
            const std::string companionName = folder + "\\" + name.substr(0, 9) + kCompanions[slot];
            auto companion = companionFiles.find(Upper(companionName));
            if (companion != companionFiles.end()) {
                // In a multi-part set several parts may have a companion of the same slot; the
                // flag stays 1 but the bytes of each are added.
                set.companions[slot] = 1;
                set.bytes += companion->second;
                set.files[companionName] = companion->second;
            }
        }
    }
    return sets;
}

}  // namespace

// Goes by the first four characters alone, so misplaced copies, overlong names and companions of
// the index are included. That makes it useful for proving that nothing of a set is left.
std::vector<std::string> FilesOfIndex(const platform_testing::TempDevice& device, const StoreKind& kind,
                                      unsigned index) {
    std::vector<std::string> files;
    ForEachStoreFile(device, kind, [&](const std::string& folder, const std::string& name, std::uintmax_t) {
        if (SameText(name.substr(0, 4), Hex4Text(index))) files.push_back(folder + "\\" + name);
    });
    return files;
}

SetFiles FlashFilesBySet(const platform_testing::TempDevice& device, const StoreKind& kind) {
    SetFiles files;
    // Passing nullptr drops the strays silently. The file maps can be moved because the result of
    // ReadFlash lives just for this loop.
    for (auto& [index, set] : ReadFlash(device, kind, nullptr)) files[index] = std::move(set.files);
    return files;
}

// Checks both directions: entries are looked up among the files, then sets of files that no entry
// claimed are reported. ReadFlash writes the strays into the same text first.
std::string FlashDisagreement(const platform_testing::TempDevice& device, const StoreKind& kind, const TocView& toc) {
    std::ostringstream problem;
    const std::map<unsigned, FilesOfSet> sets = ReadFlash(device, kind, &problem);
    std::set<unsigned> seen;
    for (unsigned p = 0; p < kStorePositions; ++p) {
        const sSTORE_ENTRY& e = toc.entries[p];
        if (!InUse(e)) continue;
        auto found = sets.find(e.ulIndex);
        if (found == sets.end()) {
            problem << Describe(e) << " has no files; ";
            continue;
        }
        seen.insert(e.ulIndex);
        const FilesOfSet& files = found->second;
        const ULONG highest = files.parts.empty() ? 0 : files.parts.rbegin()->first;
        // Compares all companion slots. ReadFlash fills just the first four, so a flag in a higher
        // slot counts as a disagreement.
        bool agrees = files.bytes == e.ulBytes && std::memcmp(files.companions, e.abCompanion, kCompanionSlots) == 0;
        if (e.bMulti == 0) {
            agrees = agrees && files.single && !files.list && files.parts.empty() && e.ulFileCount == 1 &&
                     e.ulPartCount == 1 && e.ulHighestPart == 1;
        } else {
            // The list counts as a file but not as a part: parts 1 and 3 with a list mean 3 files,
            // 2 parts and a highest part of 3. A set without a list can agree too, with one file
            // fewer.
            agrees = agrees && !files.single && !files.parts.empty() &&
                     e.ulFileCount == files.parts.size() + (files.list ? 1 : 0) && e.ulPartCount == files.parts.size() &&
                     e.ulHighestPart == highest;
        }
        if (!agrees) {
            problem << Describe(e) << " where the flash holds " << (files.single ? "a main file, " : "")
                    << (files.list ? "a part list, " : "") << files.parts.size() << " parts up to " << highest << ", "
                    << files.bytes << " bytes; ";
        }
    }
    for (const auto& [index, files] : sets) {
        if (seen.count(index) == 0) problem << "the files of index " << index << " belong to no entry; ";
    }
    return problem.str();
}

// Copies everything, so the view stays as it was when the store changes or closes. It includes the
// entry beyond kStorePositions, which the comparisons leave out.
TocView Snapshot(const CStoreToc& toc) {
    TocView view;
    view.counters = toc.Counters();
    view.entries.resize(kTocEntryCount);
    for (unsigned p = 0; p < kTocEntryCount; ++p) view.entries[p] = toc.Entry(p);
    return view;
}

// Works in three steps: check the TOC against itself, carry its marks over to the oracle, then
// compare counters and sets. The oracle is taken by value because the second step changes it.
std::string CompareWithOracle(const TocView& toc, TocView expected) {
    std::ostringstream problem;
    ULONG valid = 0, partTotal = 0;
    // kStorePositions stands for "no free position seen yet".
    unsigned firstFree = kStorePositions;
    const unsigned limit = std::min<ULONG>(toc.counters.ulUsedEntries, kStorePositions);
    for (unsigned p = 0; p < kStorePositions; ++p) {
        const sSTORE_ENTRY& e = toc.entries[p];
        if (e.ulState == kStateValid) {
            ++valid;
            partTotal += e.ulPartCount;
        }
        if (InUse(e) && p >= limit) {
            problem << "data set at position " << p << " beyond the used count " << toc.counters.ulUsedEntries << "; ";
        }
        if (!InUse(e) && firstFree == kStorePositions) firstFree = p;
        if (toc.counters.bNeedsSort == 0 && InUse(e) && p > firstFree) {
            problem << "says it is ordered but position " << p << " follows a free one; ";
        }
        // Below the first free position both neighbours are in use, so comparing them is
        // meaningful. Entries that tie are not reported.
        if (toc.counters.bNeedsSort == 0 && p > 0 && p < firstFree && Before(e, toc.entries[p - 1])) {
            problem << "says it is ordered but position " << p << " comes before " << p - 1 << "; ";
        }
    }
    if (valid != toc.counters.ulValidSets) problem << "ulValidSets " << toc.counters.ulValidSets << " for " << valid << "; ";
    if (partTotal != toc.counters.ulPartTotal) problem << "ulPartTotal " << toc.counters.ulPartTotal << " for " << partTotal << "; ";

    // The firmware's marking applied to the oracle: what the deletion job will consume.
    for (const sSTORE_ENTRY& e : toc.entries) {
        if (e.ulState != kStateMarked) continue;
        // Looks for a valid set only. Once it is marked below, a second marked entry with the same
        // index finds nothing and is reported too.
        auto same = std::find_if(expected.entries.begin(), expected.entries.begin() + kStorePositions,
                                 [&](const sSTORE_ENTRY& o) { return o.ulState == kStateValid && o.ulIndex == e.ulIndex; });
        if (same == expected.entries.begin() + kStorePositions) {
            problem << "marked set " << e.ulIndex << " has no files; ";
            continue;
        }
        same->ulState = kStateMarked;
        // The file total and total bytes stay as they are, because marked files are still on the
        // flash. Marking a set of 2 parts takes 2 from the part total and adds 3 pending
        // deletions.
        expected.counters.ulValidSets -= 1;
        expected.counters.ulPartTotal -= same->ulPartCount;
        expected.counters.ulPendingDeletions += same->bMulti ? same->ulPartCount + 1 : 1;
        expected.counters.ulPendingBytes += same->ulBytes;
    }
    const sSTORE_COUNTERS& a = toc.counters;
    const sSTORE_COUNTERS& b = expected.counters;
    auto counter = [&](const char* name, ULONG got, ULONG want) {
        if (got != want) problem << name << " " << got << " where the files give " << want << "; ";
    };
    // ulUsedEntries is not compared, since a TOC left unordered by deletions may rightly count
    // further than its oracle.
    counter("ulPartTotal", a.ulPartTotal, b.ulPartTotal);
    counter("ulFileTotal", a.ulFileTotal, b.ulFileTotal);
    counter("ulPendingDeletions", a.ulPendingDeletions, b.ulPendingDeletions);
    counter("ulValidSets", a.ulValidSets, b.ulValidSets);
    counter("ulTotalBytes", a.ulTotalBytes, b.ulTotalBytes);
    counter("ulPendingBytes", a.ulPendingBytes, b.ulPendingBytes);
    std::vector<sSTORE_ENTRY> got = SetsInOrder(toc);
    std::vector<sSTORE_ENTRY> want = SetsInOrder(expected);
    // The lists are compared place by place, so one set lost from the middle makes the following
    // pairs differ as well. The first difference is the one to look at.
    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        if (i >= got.size()) {
            problem << "missing " << Describe(want[i]) << "; ";
        } else if (i >= want.size()) {
            problem << "extra " << Describe(got[i]) << "; ";
        } else if (!SameSet(got[i], want[i])) {
            problem << Describe(got[i]) << " where the files give " << Describe(want[i]) << "; ";
        }
    }
    return problem.str();
}

// SameSet includes the state and the newest time, so a set that has become marked is reported as
// changed. Sets the fixture does not know are not looked at.
std::string UnmarkedSetsKept(const Fixture& fixture, const TocView& toc) {
    std::ostringstream problem;
    for (const auto& [index, was] : fixture.sets) {
        if (fixture.marked.count(index) != 0) continue;
        auto found = std::find_if(toc.entries.begin(), toc.entries.begin() + kStorePositions,
                                  [&](const sSTORE_ENTRY& e) { return InUse(e) && e.ulIndex == index; });
        if (found == toc.entries.begin() + kStorePositions) {
            problem << "lost " << Describe(was) << "; ";
        } else if (!SameSet(*found, was)) {
            problem << "changed " << Describe(was) << " to " << Describe(*found) << "; ";
        }
    }
    return problem.str();
}

Fixture BuildUnorderedFixture(const platform_testing::TempDevice& device, const StoreKind& kind, unsigned sets) {
    std::error_code ec;
    std::filesystem::remove_all(device.Host(kind.root), ec);
    ResetSlots(kind.slot);
    const std::wstring root = kind.root;
    // Counts down from sets - 1 to 0 and does nothing for 0; the test before the decrement keeps
    // the unsigned value from wrapping.
    for (unsigned i = sets; i-- > 0;) {
        wchar_t index[8];
        StringCchPrintfW(index, 8, L"%04X", i);
        // The fixed folder 0000 is right for indices below 9999. The length tells the sets apart:
        // index 2 has 102 bytes.
        device.WriteFile(root + L"0000\\" + index + L"___M." + kind.extension, std::string(100 + i, 'u'));
    }
    const sSTORE_CALLBACKS callbacks = SlotCallbacks(kind.slot);
    {
    CStoreData store(kind.root, kind.extension, &callbacks);
    EXPECT_EQ(store.Rebuild({}), RET_OK);
    CStoreToc& toc = *store.Toc();
    // Drops the entries the rebuild registered. AddFile then puts index i at position i, which has
    // the newest file first, the reverse of the order that Before asks for.
    toc.Reset();
    for (unsigned i = 0; i < sets; ++i) {
        wchar_t path[MAX_PATH];
        toc.MakePath(i, 1, false, -1, path, MAX_PATH);
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        // GetFileTime fills in the creation time here, so the entries carry the times of the files
        // just written.
        FILETIME created{};
        GetFileTime(file, &created, nullptr, nullptr);
        DWORD size = GetFileSize(file, nullptr);
        CloseHandle(file);
        EXPECT_EQ(toc.AddFile(i, 1, false, size, created), RET_OK);
    }
    EXPECT_EQ(store.SaveToc(false), RET_OK);
    store.Close();
    }
    return ReadFixture(device, kind);
}

}  // namespace datastore_testing
