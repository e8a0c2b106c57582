// CStoreData: the integrity check, rebuild, deletion job, checksum discipline and usage.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "config/GlobalParams.h"
#include "datastore/StoreData.h"
#include "datastore/StoreFill.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "support/FakeEeprom.h"
#include "support/StoreFixture.h"
#include "support/TocFiles.h"

using namespace datastore;
using namespace datastore_testing;

namespace {

const std::wstring kRoot = L"\\NAND Flash\\DataLogger\\";

// Gives each test its own device with an empty store folder and the callbacks of slot 0. The
// parameters and the slots belong to the whole program, so they have to be put back for each test.
class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        platform::SetTimeScale(0);
        ResetSlots();
        g_bSAVE_TOC_ALWAYS_DATALOGGER = false;
        g_bDELETE_SUB_DATALOGGER = false;
        std::filesystem::create_directories(device.Host(kRoot));
    }
    // Runs after a failed ASSERT as well, so a parameter that a test switched on does not reach
    // the tests that follow.
    void TearDown() override {
        g_bSAVE_TOC_ALWAYS_DATALOGGER = false;
        g_bDELETE_SUB_DATALOGGER = false;
    }
    // Only constructs the object. Whether the TOC is checked or rebuilt is up to the test, which
    // calls VerifyToc or Rebuild itself.
    std::unique_ptr<CStoreData> Open() { return std::make_unique<CStoreData>(kRoot.c_str(), L"dat", &callbacks); }
    bool Exists(const std::wstring& relative) { return std::filesystem::exists(device.Host(kRoot + relative)); }
    void Put(const std::wstring& relative, std::size_t bytes) { device.WriteFile(kRoot + relative, std::string(bytes, 'd')); }
    // The TOC the files on the flash hold now, read by a fresh object.
    ULONG ChecksumOnFlash() { return std::make_unique<CStoreToc>(kRoot.c_str(), L"dat")->Checksum(); }

    platform_testing::TempDevice device;
    sSTORE_CALLBACKS callbacks = SlotCallbacks(0);
};

}  // namespace

TEST_F(StoreTest, VerifyTocTrustsOnlyMatchingChecksums) {
    struct Case {
        const char* what;
        bool files;
        int slot;  // 0 empty, 1 the TOC's checksum, 2 another valid value
        bool saveAlways;
        bool withCallbacks;
        int result;
        bool reads;
    };
    // The slot is read only when the files are there, callbacks are given and the parameter is
    // off. With the parameter on the files alone decide: the result is 0 even with an empty slot,
    // and 1 when TOC1.dat is missing even though the slot holds the right checksum.
    const Case cases[] = {
        {"files missing: the slot is not read", false, 1, false, true, 1, false},
        {"slot empty (418)", true, 0, false, true, 1, true},
        {"slot holds another checksum", true, 2, false, true, 1, true},
        {"slot holds the TOC's checksum", true, 1, false, true, 0, true},
        {"no read callback", true, 1, false, false, 1, false},
        {"trusted on the files alone with the parameter", true, 0, true, true, 0, false},
        {"files missing with the parameter", false, 1, true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(device.Host(kRoot));
        std::filesystem::create_directories(device.Host(kRoot));
        std::vector<sSTORE_ENTRY> entries = FreeEntries();
        sSTORE_COUNTERS counters{};
        ULONG checksum = WriteTocFiles(device, kRoot, counters, entries);
        if (!c.files) std::filesystem::remove(device.Host(kRoot + L"TOC1.dat"));
        ResetSlots();
        // A slot stores a value together with its complement. The second variant is off by one but
        // has a matching complement, so the slot itself reads as valid and only the comparison
        // with the TOC can refuse it.
        if (c.slot == 1) SetSlot(0, checksum, ~checksum);
        if (c.slot == 2) SetSlot(0, checksum + 1, ~(checksum + 1));
        g_bSAVE_TOC_ALWAYS_DATALOGGER = c.saveAlways;
        CStoreData store(kRoot.c_str(), L"dat", c.withCallbacks ? &callbacks : nullptr);
        // Cleared after the constructor, so that only the slot accesses of VerifyToc are counted.
        SlotCalls().clear();
        EXPECT_EQ(store.VerifyToc(), c.result);
        EXPECT_EQ(store.TocInvalid(), c.result == 1);
        EXPECT_EQ(!SlotCalls().empty(), c.reads);
        // When the parameter makes the files sufficient, the slot is not read, so no confirmed
        // checksum is expected in that row.
        if (c.result == 0 && !c.saveAlways) {
            EXPECT_EQ(store.ConfirmedChecksum(), checksum);
        }
        if (c.result == 1) {
            EXPECT_EQ(store.ConfirmedChecksum(), 0u);
        }
    }
}

TEST_F(StoreTest, RebuildRegistersTheSetAndDeletesAStrayFile) {
    Put(L"0000\\0005___M.dat", 100);
    // ParseStoreName accepts this name as index 0, so parsing alone does not sort it out. It goes
    // because it is not the name that a set of that index has.
    Put(L"0000\\readme.dat", 7);
    auto store = Open();
    EXPECT_EQ(store->VerifyToc(), 1);
    std::vector<int> progress;
    ASSERT_EQ(store->Rebuild([&](int percent) { progress.push_back(percent); }), RET_OK);
    EXPECT_FALSE(Exists(L"0000\\readme.dat"));
    const CStoreToc& toc = *store->Toc();
    EXPECT_EQ(toc.ValidSets(), 1u);
    EXPECT_EQ(toc.Entry(0).ulState, kStateValid);
    EXPECT_EQ(toc.Entry(0).ulIndex, 5u);
    EXPECT_EQ(toc.Entry(0).ulBytes, 100u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    ULONG slot = 0;
    ASSERT_TRUE(SlotValue(0, &slot));
    EXPECT_EQ(slot, ChecksumOnFlash());
    EXPECT_EQ(Open()->VerifyToc(), 0) << "the next start trusts the rebuilt TOC";
}

TEST_F(StoreTest, RebuildKeepsOnlyFilesWhereTheirNamesCallForThem) {
    Put(L"0000\\0003___M.dat", 30);
    Put(L"0000\\0003___M.INF", 3);
    Put(L"0001\\0003___M.dat", 31);        // a copy in the wrong folder
    // The character ';' is 0x3B and its low four bits are 11, so 00;3 reads as 00B3.
    Put(L"0000\\00;3___M.dat", 32);        // reads as index 0x0B3 but is not its name
    // ParseStoreName takes indexes up to 16000, so 10000 still parses. The table has no room for
    // it, and the file is deleted from either folder.
    Put(L"0001\\2710___M.dat", 10);        // index 10000: beyond the 9999 entries
    Put(L"0000\\2710___M.dat", 10);        // the same in the wrong folder
    Put(L"0000\\0004___MX.dat", 10);       // longer than twelve characters
    Put(L"0000\\0004___M.txt", 10);        // other extension: left alone
    Put(L"Other\\0004___M.dat", 10);       // folder not beginning with a digit: left alone
    Put(L"0000\\.0004___M.dat", 10);       // begins with a point: left alone
    auto store = Open();
    ASSERT_EQ(store->Rebuild({}), RET_OK);
    const CStoreToc& toc = *store->Toc();
    EXPECT_EQ(toc.ValidSets(), 1u);
    EXPECT_EQ(toc.FileTotal(), 1u) << "the original counts once";
    EXPECT_EQ(toc.Entry(0).ulIndex, 3u);
    // The 30 bytes of the data file and the 3 of its .INF companion. The companion counts in the
    // bytes and sets its flag, but it does not raise the file total.
    EXPECT_EQ(toc.Entry(0).ulBytes, 33u);
    EXPECT_EQ(toc.Entry(0).abCompanion[0], 1);
    EXPECT_TRUE(Exists(L"0000\\0003___M.dat"));
    EXPECT_TRUE(Exists(L"0000\\0003___M.INF"));
    for (const wchar_t* gone : {L"0001\\0003___M.dat", L"0000\\00;3___M.dat", L"0001\\2710___M.dat",
                                L"0000\\2710___M.dat", L"0000\\0004___MX.dat"}) {
        EXPECT_FALSE(Exists(gone)) << PLAT_WideToUtf8(gone);
    }
    for (const wchar_t* kept : {L"0000\\0004___M.txt", L"Other\\0004___M.dat", L"0000\\.0004___M.dat"}) {
        EXPECT_TRUE(Exists(kept)) << PLAT_WideToUtf8(kept);
    }
}

TEST_F(StoreTest, RebuildRepairsPartListsAndIsRepeatable) {
    // Set 7: parts 1 and 3 without a list. Set 8: parts 1-3 and a list that claims part 4
    // is missing out of 4. Set 9: a list with a bad checksum and parts 1-2. Set 10: parts 1-2
    // and a list that matches them.
    Put(L"00070000\\00070001.dat", 11);
    Put(L"00070000\\00070003.dat", 13);
    for (int p = 1; p <= 3; ++p) Put(L"00080000\\0008000" + std::to_wstring(p) + L".dat", 20);
    // A part list is a row of 32-bit words: the highest part, the number of missing parts and then
    // their numbers. This one reads 4, 1, 4, so part 4 is the highest and also the one missing.
    std::vector<BYTE> list(kPartListBytes, 0);
    StoreLE32(list.data(), 4);
    StoreLE32(list.data() + 4, 1);
    StoreLE32(list.data() + 8, 4);
    device.WriteFile(kRoot + L"00080000\\0008___S.dat", ContainerBytes(kContainerTypePartList, list));
    std::string damaged = ContainerBytes(kContainerTypePartList, list);
    // Byte 40 lies behind the 32-byte container header, so type and length stay readable and only
    // the content no longer fits.
    damaged[40] ^= 1;
    device.WriteFile(kRoot + L"00090000\\0009___S.dat", damaged);
    Put(L"00090000\\00090001.dat", 5);
    Put(L"00090000\\00090002.dat", 5);
    std::vector<BYTE> twoParts(kPartListBytes, 0);
    StoreLE32(twoParts.data(), 2);
    const std::string goodList = ContainerBytes(kContainerTypePartList, twoParts);
    device.WriteFile(kRoot + L"000A0000\\000A___S.dat", goodList);
    Put(L"000A0000\\000A0001.dat", 5);
    Put(L"000A0000\\000A0002.dat", 5);
    // Set 11: a list of 3 parts, none missing, and parts 1-2 (a deletion cut after part 3):
    // its counts agree with the list, the list does not agree with the parts.
    std::vector<BYTE> threeParts(kPartListBytes, 0);
    StoreLE32(threeParts.data(), 3);
    device.WriteFile(kRoot + L"000B0000\\000B___S.dat", ContainerBytes(kContainerTypePartList, threeParts));
    Put(L"000B0000\\000B0001.dat", 5);
    Put(L"000B0000\\000B0002.dat", 5);

    auto store = Open();
    ASSERT_EQ(store->Rebuild({}), RET_OK);
    CStoreToc& toc = *store->Toc();
    // Returns a copy of the entry, which stays as it is when the TOC changes later. FindSet gives
    // -1 for an index without a set, and the cast would turn that into a huge position, so use it
    // only for sets that must be there.
    auto entryOf = [&](unsigned index) { return toc.Entry(static_cast<unsigned>(FindSet(toc, index))); };

    const sSTORE_ENTRY seven = entryOf(7);
    // Parts 1 and 3 give a highest part of 3 and a count of 2, so the new list reads 3, 1, 2: one
    // part missing, number 2. The bytes are 11 + 13 for the parts plus the decoded size of the
    // list.
    EXPECT_EQ(seven.ulHighestPart, 3u);
    EXPECT_EQ(seven.ulPartCount, 2u);
    EXPECT_EQ(seven.ulFileCount, 3u) << "the written list counts";
    EXPECT_EQ(seven.ulBytes, 24u + kPartListBytes);
    std::vector<BYTE> back(kPartListBytes);
    ASSERT_EQ(toc.ReadPartList(static_cast<unsigned>(FindSet(toc, 7)), back.data()), RET_OK);
    EXPECT_EQ(LoadLE32(back.data()), 3u);
    EXPECT_EQ(LoadLE32(back.data() + 4), 1u);
    EXPECT_EQ(LoadLE32(back.data() + 8), 2u);

    // The list is made from the parts found: part 4, which only the old list named, is not
    // kept.
    const sSTORE_ENTRY eight = entryOf(8);
    EXPECT_EQ(eight.ulHighestPart, 3u);
    EXPECT_EQ(eight.ulPartCount, 3u);
    EXPECT_EQ(eight.ulFileCount, 4u);
    EXPECT_EQ(eight.ulBytes, 60u + kPartListBytes);
    EXPECT_EQ(eight.bIncomplete, 0);

    // A damaged list is deleted and written anew from the parts.
    const sSTORE_ENTRY nine = entryOf(9);
    // The set has two parts and a list again, hence three files. The content of the old list has
    // no influence: the new one names 2 as the highest part, where the damaged one was made with
    // 4.
    EXPECT_EQ(nine.ulPartCount, 2u);
    EXPECT_EQ(nine.ulFileCount, 3u);
    EXPECT_EQ(nine.bIncomplete, 0);
    ASSERT_EQ(toc.ReadPartList(static_cast<unsigned>(FindSet(toc, 9)), back.data()), RET_OK);
    EXPECT_EQ(LoadLE32(back.data()), 2u);

    // A list that matches its parts is left as it is.
    EXPECT_EQ(device.ReadFile(kRoot + L"000A0000\\000A___S.dat"), goodList);
    EXPECT_EQ(entryOf(10).ulFileCount, 3u);

    const sSTORE_ENTRY eleven = entryOf(11);
    EXPECT_EQ(eleven.ulHighestPart, 2u);
    EXPECT_EQ(eleven.ulPartCount, 2u);
    EXPECT_EQ(eleven.ulFileCount, 3u);
    ASSERT_EQ(toc.ReadPartList(static_cast<unsigned>(FindSet(toc, 11)), back.data()), RET_OK);
    EXPECT_EQ(LoadLE32(back.data()), 2u);
    // Both helpers return an empty text when they find nothing to object to. The first gets only
    // the snapshot, the second also the device with the files.
    EXPECT_EQ(TocInconsistency(Snapshot(toc)), "");
    EXPECT_EQ(FlashDisagreement(device, kStoreKinds[0], Snapshot(toc)), "");

    // toc refers to the TOC inside the store, which the second rebuild fills again, so the first
    // result has to be kept as a snapshot. The reference is used after that rebuild too and relies
    // on Rebuild keeping the same object.
    const TocView first = Snapshot(toc);
    EXPECT_EQ(CompareWithOracle(first, Snapshot(*store->ComputeToc())), "");
    ASSERT_EQ(store->Rebuild({}), RET_OK);
    EXPECT_EQ(0, std::memcmp(&first.counters, &toc.Counters(), sizeof(sSTORE_COUNTERS)));
    // The entries are compared position by position and byte by byte. A second rebuild that found
    // the same sets but put them in another order would fail here.
    for (unsigned p = 0; p < kTocEntryCount; ++p) {
        ASSERT_EQ(0, std::memcmp(&first.entries[p], &toc.Entry(p), sizeof(sSTORE_ENTRY))) << p;
    }
}

// A deletion cut between the last part and the part list leaves the list alone on the
// flash; a single data set may take that index later. The list belongs to no data set.
TEST_F(StoreTest, RebuildDeletesAPartListWhoseSetHasNoPart) {
    for (bool singleTakesTheIndex : {false, true}) {
        SCOPED_TRACE(singleTakesTheIndex ? "a single set took the index" : "the list alone");
        std::filesystem::remove_all(device.Host(kRoot));
        ResetSlots();
        auto store = Open();
        // Three sets at the low indexes leave 7 free. The list and the single file are then put on
        // the flash without the store's knowledge, so only the rebuild can find them.
        ASSERT_EQ(FillStore(*store, 3, 0, 5, nullptr), RET_OK);
        std::vector<BYTE> list(kPartListBytes, 0);
        StoreLE32(list.data(), 4);  // highest part 4, none missing
        device.WriteFile(kRoot + L"00070000\\0007___S.dat", ContainerBytes(kContainerTypePartList, list));
        if (singleTakesTheIndex) Put(L"0000\\0007___M.dat", 100);

        ASSERT_EQ(store->Rebuild({}), RET_OK);
        EXPECT_FALSE(Exists(L"00070000\\0007___S.dat"));
        const TocView view = Snapshot(*store->Toc());
        EXPECT_EQ(TocInconsistency(view), "");
        EXPECT_EQ(FlashDisagreement(device, kStoreKinds[0], view), "");
        const int seven = FindSet(*store->Toc(), 7);
        // FindSet returns -1 without an entry, so set 7 has to exist exactly when its single file
        // was written.
        ASSERT_EQ(seven >= 0, singleTakesTheIndex);
        if (singleTakesTheIndex) {
            const sSTORE_ENTRY& entry = store->Toc()->Entry(static_cast<unsigned>(seven));
            EXPECT_EQ(entry.bMulti, 0) << Describe(entry);
            EXPECT_EQ(entry.ulFileCount, 1u) << Describe(entry);
            EXPECT_EQ(entry.ulHighestPart, 1u) << Describe(entry);
            EXPECT_EQ(entry.ulBytes, 100u) << Describe(entry);
            EXPECT_EQ(entry.bIncomplete, 0) << Describe(entry);
            // Marked and removed, it is gone for good.
            ASSERT_EQ(MarkSets(*store, {7}, nullptr), RET_OK);
            ASSERT_EQ(store->RemoveMarkedSets({}), RET_OK);
            EXPECT_FALSE(Exists(L"0000\\0007___M.dat"));
            EXPECT_EQ(FindSet(*store->Toc(), 7), -1);
        }
        // Three in both rounds: the list alone makes no set, and the single set 7 has been removed
        // again just above.
        EXPECT_EQ(store->Toc()->ValidSets(), 3u);
        store->Close();
        auto again = Open();
        EXPECT_EQ(again->VerifyToc(), 0);
        // The rebuild goes by the files on the flash, so a file of set 7 that had merely lost its
        // entry would turn up here as a fourth set.
        ASSERT_EQ(again->Rebuild({}), RET_OK);
        EXPECT_EQ(again->Toc()->ValidSets(), 3u) << "nothing of set 7 comes back";
        EXPECT_EQ(TocInconsistency(Snapshot(*again->Toc())), "");
    }
}

// A deletion of a multi-part set cut before its last parts and its list leaves them on the
// flash; a single data set that takes the index later is the one data set there. The
// leftovers are deleted, never merged into it: merged, the entry names a multi-part set, so
// removing it leaves the single set's file behind to come back at the next rebuild.
TEST_F(StoreTest, RebuildKeepsTheSingleSetOfAnIndexAndDeletesLeftoverParts) {
    for (bool withList : {true, false}) {
        SCOPED_TRACE(withList ? "parts and their list" : "parts without a list");
        std::filesystem::remove_all(device.Host(kRoot));
        ResetSlots();
        auto store = Open();
        ASSERT_EQ(FillStore(*store, 3, 0, 5, nullptr), RET_OK);
        Put(L"00070000\\00070001.dat", 40);
        Put(L"00070000\\00070002.dat", 40);
        if (withList) {
            std::vector<BYTE> list(kPartListBytes, 0);
            StoreLE32(list.data(), 2);  // highest part 2, none missing
            device.WriteFile(kRoot + L"00070000\\0007___S.dat", ContainerBytes(kContainerTypePartList, list));
        }
        // Index 7 is now claimed twice, by parts of 40 + 40 bytes and by a single file of 100. An
        // entry with one file and 100 bytes shows that nothing of the parts went into it.
        Put(L"0000\\0007___M.dat", 100);

        ASSERT_EQ(store->Rebuild({}), RET_OK);
        EXPECT_TRUE(Exists(L"0000\\0007___M.dat"));
        EXPECT_FALSE(Exists(L"00070000\\00070001.dat"));
        EXPECT_FALSE(Exists(L"00070000\\00070002.dat"));
        EXPECT_FALSE(Exists(L"00070000\\0007___S.dat"));
        const TocView view = Snapshot(*store->Toc());
        EXPECT_EQ(TocInconsistency(view), "");
        EXPECT_EQ(FlashDisagreement(device, kStoreKinds[0], view), "");
        const int seven = FindSet(*store->Toc(), 7);
        ASSERT_GE(seven, 0);
        const sSTORE_ENTRY& entry = store->Toc()->Entry(static_cast<unsigned>(seven));
        EXPECT_EQ(entry.bMulti, 0) << Describe(entry);
        EXPECT_EQ(entry.ulFileCount, 1u) << Describe(entry);
        EXPECT_EQ(entry.ulHighestPart, 1u) << Describe(entry);
        EXPECT_EQ(entry.ulPartCount, 1u) << Describe(entry);
        EXPECT_EQ(entry.ulBytes, 100u) << Describe(entry);
        EXPECT_EQ(entry.bIncomplete, 0) << Describe(entry);
        // The three filled sets and the single set 7, which goes again below.
        EXPECT_EQ(store->Toc()->ValidSets(), 4u);

        // Marked and removed, it is gone for good.
        ASSERT_EQ(MarkSets(*store, {7}, nullptr), RET_OK);
        ASSERT_EQ(store->RemoveMarkedSets({}), RET_OK);
        EXPECT_FALSE(Exists(L"0000\\0007___M.dat"));
        EXPECT_EQ(FindSet(*store->Toc(), 7), -1);
        store->Close();
        auto again = Open();
        EXPECT_EQ(again->VerifyToc(), 0);
        ASSERT_EQ(again->Rebuild({}), RET_OK);
        EXPECT_EQ(again->Toc()->ValidSets(), 3u) << "nothing of set 7 comes back";
        EXPECT_EQ(TocInconsistency(Snapshot(*again->Toc())), "");
    }
}

TEST_F(StoreTest, RemoveMarkedSetsReportsProgressPerDeletion) {
    Put(L"0000\\0001___M.dat", 10);
    Put(L"0000\\0002___M.dat", 10);
    Put(L"0000\\0003___M.dat", 10);
    Put(L"0000\\0004___M.dat", 10);
    {
        // This store is closed and gone before the job starts, so the marks must come from the TOC
        // saved on the flash.
        auto store = Open();
        ASSERT_EQ(store->Rebuild({}), RET_OK);
        ASSERT_EQ(MarkSets(*store, {1, 2, 4}, nullptr), RET_OK);
        store->Close();
    }
    auto store = Open();
    // The job refuses a TOC that failed its check, so the saved one has to be accepted first.
    ASSERT_EQ(store->VerifyToc(), 0);
    std::vector<std::pair<int, unsigned>> progress;
    ASSERT_EQ(store->RemoveMarkedSets([&](int p, unsigned r) { progress.emplace_back(p, r); }), RET_OK);
    // Each pair is the percentage done and the deletions still to do. Three files go, so the steps
    // are 33 and 66, rounded down from 1/3 and 2/3. The first call comes before any deletion, and
    // the pair 100, 0 is reported twice, by the last deletion and once more at the end.
    const std::vector<std::pair<int, unsigned>> expected = {{0, 3}, {33, 2}, {66, 1}, {100, 0}, {100, 0}};
    EXPECT_EQ(progress, expected);
    EXPECT_TRUE(Exists(L"0000\\0003___M.dat"));
    EXPECT_FALSE(Exists(L"0000\\0001___M.dat"));

    progress.clear();
    EXPECT_EQ(store->RemoveMarkedSets([&](int p, unsigned r) { progress.emplace_back(p, r); }), RET_OK);
    EXPECT_TRUE(progress.empty()) << "nothing pending: no progress at all";
    store->Close();
    auto reopened = Open();
    EXPECT_EQ(reopened->VerifyToc(), 0);
    // The TOC was only updated entry by entry during the job, so it is compared with one that
    // ComputeToc works out separately.
    EXPECT_EQ(CompareWithOracle(Snapshot(*reopened->Toc()), Snapshot(*reopened->ComputeToc())), "");
}

TEST_F(StoreTest, WithTheParameterTheDeletionJobSavesTheToc) {
    Put(L"0000\\0001___M.dat", 10);
    Put(L"0000\\0002___M.dat", 10);
    for (bool saveAlways : {false, true}) {
        SCOPED_TRACE(saveAlways);
        g_bSAVE_TOC_ALWAYS_DATALOGGER = saveAlways;
        auto store = Open();
        ASSERT_EQ(store->Rebuild({}), RET_OK);
        ASSERT_EQ(MarkSets(*store, {1}, nullptr), RET_OK);
        // Read after MarkSets, which saves the TOC itself, so a difference found below comes from
        // the deletion job.
        const std::string before = device.ReadFile(kRoot + L"TOC.dat");
        ASSERT_EQ(store->RemoveMarkedSets({}), RET_OK);
        // Compared before Close, because Close saves a changed TOC as well and would hide whether
        // the job had already done so.
        EXPECT_EQ(device.ReadFile(kRoot + L"TOC.dat") != before, saveAlways) << "saved by the job itself";
        store->Close();
        // Puts the deleted file back, so that the second round starts from the same two sets.
        Put(L"0000\\0001___M.dat", 10);
    }
}

TEST_F(StoreTest, RemoveMarkedSetsEndsWhenTheTocDisagreesWithItself) {
    Put(L"0000\\0000___M.dat", 10);
    Put(L"0000\\0001___M.dat", 10);
    struct Case {
        const char* what;
        ULONG pending;
        ULONG used;
        ULONG valid;
        bool markBadEntry;
    };
    // Each row promises five deletions that the entries cannot supply. A job that only waited for
    // the pending counter to run down would never end.
    const Case cases[] = {
        {"deletions pending, nothing marked, used equals valid", 5, 1, 1, false},
        {"deletions pending, used above valid, nothing marked", 5, 3, 1, false},
        {"a marked entry whose part count is beyond its highest part", 5, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<sSTORE_ENTRY> entries = FreeEntries();
        // The entries are filled by position and so depend on the field order of sSTORE_ENTRY. In
        // the marked entry below, the 7 is the part count and stands against a highest part of 1.
        entries[0] = sSTORE_ENTRY{kStateValid, 0, 0, {}, 1, 1, 1, 10, 0, {}, {}, {}};
        if (c.markBadEntry) entries[1] = sSTORE_ENTRY{kStateMarked, 0, 0, {}, 1, 1, 7, 10, 1, {}, {}, {}};
        sSTORE_COUNTERS counters{};
        counters.ulPendingDeletions = c.pending;
        counters.ulUsedEntries = c.used;
        counters.ulValidSets = c.valid;
        counters.ulPartTotal = 1;
        counters.ulFileTotal = 2;
        ULONG checksum = WriteTocFiles(device, kRoot, counters, entries);
        // The slot gets the right checksum of a contradictory TOC, so VerifyToc accepts it. The
        // checksum shows that the files are the ones saved, not that their content makes sense,
        // and the job has to cope with the rest.
        SetSlot(0, checksum, ~checksum);
        auto store = Open();
        ASSERT_EQ(store->VerifyToc(), 0);
        unsigned calls = 0;
        EXPECT_EQ(store->RemoveMarkedSets([&](int, unsigned) { ++calls; }), RET_OK);
        // The bound shows that the job gives up soon instead of repeating itself. It then leaves
        // the pending counter at 0 and deletes neither file, also in the row with a marked entry.
        EXPECT_LT(calls, 10u);
        EXPECT_EQ(store->Toc()->PendingDeletions(), 0u);
        EXPECT_TRUE(Exists(L"0000\\0000___M.dat"));
        EXPECT_TRUE(Exists(L"0000\\0001___M.dat"));
    }
}

TEST_F(StoreTest, AnUntrustedTocIsNeitherUsedForDeletionNorBlessed) {
    Put(L"0000\\0001___M.dat", 10);
    Put(L"0000\\0002___M.dat", 10);
    {
        auto store = Open();
        ASSERT_EQ(store->Rebuild({}), RET_OK);
        ASSERT_EQ(MarkSets(*store, {1}, nullptr), RET_OK);
        store->Close();
    }
    // Kept for the comparison after Close, which has to leave the file as it is.
    const std::string tocBefore = device.ReadFile(kRoot + L"TOC1.dat");
    ResetSlots();  // the checksum is lost: the TOC no longer counts as the files' TOC
    auto store = Open();
    ASSERT_EQ(store->VerifyToc(), 1);
    unsigned calls = 0;
    // The refusal comes before the first progress call and before any deletion, so the file of the
    // marked set 1 stays.
    EXPECT_EQ(store->RemoveMarkedSets([&](int, unsigned) { ++calls; }), RET_REORGANISE);
    EXPECT_EQ(calls, 0u);
    EXPECT_TRUE(Exists(L"0000\\0001___M.dat"));
    store->Close();
    ULONG slot = 0;
    EXPECT_FALSE(SlotValue(0, &slot)) << "closing must not publish a TOC that failed its check";
    EXPECT_EQ(device.ReadFile(kRoot + L"TOC1.dat"), tocBefore);
    // Neither the slot nor the file was written, so the next object meets the same state and
    // refuses the TOC again.
    EXPECT_EQ(Open()->VerifyToc(), 1);
}

TEST_F(StoreTest, ChecksumIsWithdrawnBeforeChangesAndPublishedAfterTheSave) {
    Put(L"0000\\0001___M.dat", 10);
    Put(L"0000\\0002___M.dat", 10);
    {
        auto store = Open();
        ASSERT_EQ(store->Rebuild({}), RET_OK);
        ASSERT_EQ(MarkSets(*store, {2}, nullptr), RET_OK);
        store->Close();
    }
    // At each slot access, whether the file of the marked set and the TOC files still are
    // as before the job.
    static platform_testing::TempDevice* s_device;
    // The callbacks are plain function pointers, and a lambda converts to one only without
    // captures. What they need is therefore static, and it is set anew at the start because
    // statics keep their values when the test runs again in the same process.
    static std::vector<std::string> s_events;
    static ULONG s_checksumBefore;
    s_device = &device;
    s_events.clear();
    s_checksumBefore = ChecksumOnFlash();
    static sSTORE_CALLBACKS inner;
    inner = callbacks;
    // Reads the TOC files through a fresh object, so it tells what is on the flash at that moment
    // and not what the store holds in memory.
    auto state = [] {
        bool setFile = std::filesystem::exists(s_device->Host(kRoot + L"0000\\0002___M.dat"));
        bool tocSame = std::make_unique<CStoreToc>(kRoot.c_str(), L"dat")->Checksum() == s_checksumBefore;
        return std::string(setFile ? "file" : "nofile") + (tocSame ? "/oldtoc" : "/newtoc");
    };
    static std::string (*s_state)() = state;
    sSTORE_CALLBACKS watching = {
        [](ULONG v) {
            // The value is called matching when it equals the checksum of the TOC files as they
            // are now. Publishing before the save would be recorded as stale.
            s_events.push_back("write " + s_state() +
                               (v == std::make_unique<CStoreToc>(kRoot.c_str(), L"dat")->Checksum() ? " matching" : " stale"));
            return inner.pfnWriteChecksum(v);
        },
        [](ULONG* v) { return inner.pfnReadChecksum(v); },
        [] {
            s_events.push_back("clear " + s_state());
            return inner.pfnClearChecksum();
        },
    };
    CStoreData store(kRoot.c_str(), L"dat", &watching);
    ASSERT_EQ(store.VerifyToc(), 0);
    ASSERT_EQ(store.RemoveMarkedSets({}), RET_OK);
    store.Close();
    // Exactly one withdrawal and one publication are allowed. The slot is emptied while the set's
    // file and the old TOC are untouched, and filled when the file is gone and the new TOC is
    // written. A power cut in between finds an empty slot, so the next start does not trust the
    // TOC.
    const std::vector<std::string> expected = {"clear file/oldtoc", "write nofile/newtoc matching"};
    EXPECT_EQ(s_events, expected);
}

TEST_F(StoreTest, AFailedSaveLeavesTheSlotEmpty) {
    Put(L"0000\\0001___M.dat", 10);
    auto store = Open();
    ASSERT_EQ(store->Rebuild({}), RET_OK);
    ULONG slot = 0;
    ASSERT_TRUE(SlotValue(0, &slot));
    // Without its folder the store has nowhere to write the TOC, so the save inside MarkSets
    // fails.
    std::filesystem::remove_all(device.Host(kRoot));
    ASSERT_EQ(MarkSets(*store, {1}, nullptr), RET_FAILED);
    EXPECT_FALSE(SlotValue(0, &slot)) << "no checksum for a TOC that is not on the flash";
    // The mark exists only in memory, so the TOC still counts as unsaved.
    EXPECT_TRUE(store->Toc()->TocDirty());
}

TEST_F(StoreTest, CreateFolderAndUsage) {
    const std::wstring root = L"\\NAND Flash\\ScreenShots\\";
    CStoreData store(root.c_str(), L"png", &callbacks);
    EXPECT_EQ(store.CreateFolder(), RET_OK);
    EXPECT_TRUE(std::filesystem::is_directory(device.Host(root)));
    EXPECT_EQ(store.CreateFolder(), RET_OK) << "an existing folder is fine";
    // Two levels are missing here. CreateFolder makes only the last one, so it fails when the
    // parent folder is not there.
    CStoreData orphan(L"\\NAND Flash\\Missing\\Deeper\\", L"png", &callbacks);
    EXPECT_EQ(orphan.CreateFolder(), RET_FAILED);

    device.WriteFile(root + L"0000\\0001___M.png", std::string(500, 'p'));
    ASSERT_EQ(store.Rebuild({}), RET_OK);
    ASSERT_EQ(MarkSets(store, {1}, nullptr), RET_OK);
    ULARGE_INTEGER freeBytes{}, volume{}, pending{};
    ASSERT_EQ(store.GetUsage(&freeBytes, &volume, &pending), RET_OK);
    EXPECT_GT(volume.QuadPart, 0u);
    EXPECT_LE(freeBytes.QuadPart, volume.QuadPart);
    // The pending bytes are those of the one marked set, whose file still lies on the flash.
    EXPECT_EQ(pending.QuadPart, 500u);

    ULARGE_INTEGER combinedFree{}, combinedVolume{};
    // The same store is passed twice, so its 500 pending bytes are added twice, which gives the
    // 1000. The missing first store does not disturb the result.
    EXPECT_EQ(DL_CombineMemoryState(nullptr, &store, &store, &combinedFree, &combinedVolume), RET_OK);
    EXPECT_EQ(combinedVolume.QuadPart, volume.QuadPart);
    EXPECT_GE(combinedFree.QuadPart, 1000u) << "pending bytes of both stores added";
    // Without the third store the call still returns RET_OK, but the free and volume figures of
    // the flash are missing. What remains is a volume of 0 and the 2 * 500 pending bytes as free
    // space.
    EXPECT_EQ(DL_CombineMemoryState(&store, &store, nullptr, &combinedFree, &combinedVolume), RET_OK);
    EXPECT_EQ(combinedVolume.QuadPart, 0u) << "the demodulated-audio store's query failed";
    EXPECT_EQ(combinedFree.QuadPart, 1000u);
}

TEST_F(StoreTest, FillWritesSetsAndKeepsMarks) {
    auto store = Open();
    std::vector<unsigned> written;
    ASSERT_EQ(FillStore(*store, 5, 2, 7, &written), RET_OK);
    EXPECT_EQ(written, (std::vector<unsigned>{0, 1, 2, 3, 4}));
    // Index 77 has no set. MarkSets still returns RET_OK and marks the other two, so a caller
    // learns of the unknown index only from the vector.
    ASSERT_EQ(MarkSets(*store, {1, 3, 77}, &written), RET_OK);
    EXPECT_EQ(written.back(), 77u) << "an index without a data set is reported";
    // Sets added after the marking must not cost the marks, which are checked on the reopened
    // store.
    ASSERT_EQ(FillStore(*store, 2, 0, 8, nullptr), RET_OK);
    store->Close();
    auto reopened = Open();
    ASSERT_EQ(reopened->VerifyToc(), 0);
    const CStoreToc& toc = *reopened->Toc();
    // Five and two sets were filled and two of them marked. Marked sets keep their entries, so
    // seven are used and five are valid.
    EXPECT_EQ(toc.ValidSets(), 5u);
    EXPECT_EQ(toc.UsedEntries(), 7u);
    const sSTORE_ENTRY& multi = toc.Entry(static_cast<unsigned>(FindSet(toc, 1)));
    EXPECT_EQ(multi.ulState, kStateMarked);
    EXPECT_EQ(multi.bMulti, 1);
    // Pending deletions count files and not sets: the parts of set 1, its part list and the one
    // file of set 3.
    EXPECT_EQ(toc.PendingDeletions(), multi.ulPartCount + 1 + 1);
    EXPECT_EQ(CompareWithOracle(Snapshot(toc), Snapshot(*reopened->ComputeToc())), "");
}

TEST_F(StoreTest, StoresWorkFromSeveralThreads) {
    // Two stores in parallel, and a reader of the first store while its job runs.
    FixturePlan plan;
    plan.singles = 20;
    plan.multis = 4;
    plan.marked = 8;
    BuildFixture(device, kStoreKinds[0], plan);
    BuildFixture(device, kStoreKinds[1], plan);
    sSTORE_CALLBACKS second = SlotCallbacks(1);
    // The two stores have separate folders and separate slots, so neither job can withdraw or
    // publish the checksum of the other.
    CStoreData first(kStoreKinds[0].root, kStoreKinds[0].extension, &callbacks);
    CStoreData other(kStoreKinds[1].root, kStoreKinds[1].extension, &second);
    std::atomic<bool> done{false};
    std::thread remover([&] {
        // A failed EXPECT does not leave the lambda, so done is set and the loop below ends even
        // when the job fails.
        EXPECT_EQ(first.RemoveMarkedSets({}), RET_OK);
        done = true;
    });
    std::thread rebuilder([&] { EXPECT_EQ(other.Rebuild({}), RET_OK); });
    unsigned queries = 0;
    // Asks for the usage as often as it can while the deletions run; each query has to succeed in
    // the middle of the job. The upper limit keeps the loop finite.
    while (!done && queries < 100000) {
        ULARGE_INTEGER f{}, v{}, p{};
        EXPECT_EQ(first.GetUsage(&f, &v, &p), RET_OK);
        ++queries;
    }
    remover.join();
    rebuilder.join();
    // Read only after both threads have been joined, when nothing changes the TOCs any more. The
    // second store has only been rebuilt, and a rebuild leaves no deletions pending either.
    EXPECT_EQ(first.Toc()->PendingDeletions(), 0u);
    EXPECT_EQ(other.Toc()->PendingDeletions(), 0u);
}
