// CStoreToc on a device: naming, registration, ordering, the TOC files and deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "datastore/StoreToc.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "support/TocFiles.h"

using namespace datastore;
using datastore_testing::ContainerBytes;

namespace {

// Ends in a backslash because the tests append relative paths directly.
const std::wstring kRoot = L"\\NAND Flash\\DataLogger\\";

// Fixed at 1 June, so two calls with one year give equal times. The ordering test uses that to
// make the index decide.
FILETIME Year(WORD year) {
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = 6;
    st.wDay = 1;
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return ft;
}

// Each test gets its own device with an empty store folder, so none sees the files of another.
class TocTest : public testing::Test {
protected:
    void SetUp() override {
        platform::SetTimeScale(0);
        std::filesystem::create_directories(device.Host(kRoot));
    }
    // Constructing a CStoreToc already loads the TOC files it finds. A second call within a test
    // therefore shows what the first object saved.
    std::unique_ptr<CStoreToc> NewToc() { return std::make_unique<CStoreToc>(kRoot.c_str(), L"dat"); }
    bool Exists(const std::wstring& relative) { return std::filesystem::exists(device.Host(kRoot + relative)); }
    // Writes a file without registering it; the tests add the matching entry themselves.
    void Put(const std::wstring& relative, std::size_t bytes) { device.WriteFile(kRoot + relative, std::string(bytes, 'd')); }

    platform_testing::TempDevice device;
};

}  // namespace

// Checks both directions with one table: the names made from index, part and slot, and the same
// values parsed back from the file name. Refused cases have no names and stop after the return
// code.
TEST_F(TocTest, MakeNamesFollowsTheLayoutAndParsesBack) {
    struct Case {
        unsigned index, part;
        bool multi;
        int slot;
        eReturnCode rc;
        const wchar_t* folder;
        const wchar_t* file;
    };
    // The rows sit on the edges of the division by 9999 that picks the folder: 9998 is 270E in
    // folder 0000, 10000 is 2710 in folder 0001, and part 9999 is the first in 01010001. Names are
    // allowed up to index 16000, further than registration goes.
    const Case cases[] = {
        {0x10, 1, false, -1, RET_OK, L"0000\\", L"0010___M.dat"},
        {0x2A, 1, false, -1, RET_OK, L"0000\\", L"002A___M.dat"},
        {9998, 1, false, -1, RET_OK, L"0000\\", L"270E___M.dat"},
        {10000, 1, false, -1, RET_OK, L"0001\\", L"2710___M.dat"},
        {16000, 1, false, -1, RET_OK, L"0001\\", L"3E80___M.dat"},
        {0x101, 3, true, -1, RET_OK, L"01010000\\", L"01010003.dat"},
        {0x101, 0, true, -1, RET_OK, L"01010000\\", L"0101___S.dat"},
        {0x101, 9998, true, -1, RET_OK, L"01010000\\", L"0101270E.dat"},
        {0x101, 9999, true, -1, RET_OK, L"01010001\\", L"0101270F.dat"},
        {0x101, 16384, true, -1, RET_OK, L"01010001\\", L"01014000.dat"},
        {0x2A, 1, false, 0, RET_OK, L"0000\\", L"002A___M.INF"},
        {0x101, 2, true, 1, RET_OK, L"01010000\\", L"01010002.WAV"},
        {0x2A, 1, false, 3, RET_OK, L"0000\\", L"002A___M.DF"},
        {0x2A, 1, false, 4, RET_OUT_OF_RANGE, nullptr, nullptr},  // slot without extension
        {0x2A, 1, false, 10, RET_OUT_OF_RANGE, nullptr, nullptr},
        {16001, 1, false, -1, RET_OUT_OF_RANGE, nullptr, nullptr},
        {0x101, 16385, true, -1, RET_OUT_OF_RANGE, nullptr, nullptr},
        {0x2A, 2, false, -1, RET_OUT_OF_RANGE, nullptr, nullptr},
        {0x2A, 0, false, -1, RET_OUT_OF_RANGE, nullptr, nullptr},
    };
    auto toc = NewToc();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " part " << c.part << " multi " << c.multi << " slot " << c.slot);
        wchar_t folder[kFolderNameChars] = L"?";
        wchar_t file[kFileNameChars] = L"?";
        // An assertion rather than an expectation, because the lines below read the names it
        // should have filled.
        ASSERT_EQ(toc->MakeNames(c.index, c.part, c.multi, c.slot, folder, kFolderNameChars, file, kFileNameChars), c.rc);
        if (c.rc != RET_OK) continue;
        EXPECT_EQ(std::wstring(folder), c.folder);
        EXPECT_EQ(std::wstring(file), c.file);
        unsigned index, part;
        bool multi;
        // Parses companion names too, so the extension must not change the result. A single set
        // reads back as part 1 and a part list as part 0.
        ASSERT_EQ(toc->ParseName(file, &index, &part, &multi), RET_OK);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(part, c.part);
        EXPECT_EQ(multi, c.multi);
    }
    wchar_t small[4];
    wchar_t file[kFileNameChars];
    // The folder "0000\" takes five characters and a terminator, so a buffer of 4 is too small.
    EXPECT_EQ(toc->MakeNames(1, 1, false, small, 4, file, kFileNameChars), RET_OUT_OF_RANGE);
}

// Follows the counters through a single set, a multi-part set with a gap, and registrations that
// must be refused.
TEST_F(TocTest, RegistrationCounts) {
    auto toc = NewToc();
    const FILETIME t = Year(2010);
    ASSERT_EQ(toc->AddFile(5, 1, false, 100, t), RET_OK);
    EXPECT_EQ(toc->TotalBytes(), 100u);
    EXPECT_EQ(toc->ValidSets(), 1u);
    EXPECT_EQ(toc->Entry(5).ulPartCount, 1u);
    EXPECT_EQ(toc->Entry(5).bIncomplete, 0);
    // The used count is the highest position in use plus one, not the number of sets: index 5
    // alone gives 6, and index 8 later gives 9.
    EXPECT_EQ(toc->UsedEntries(), 6u);
    EXPECT_TRUE(toc->NeedsSort());

    // A multi-part set with part 2 missing, as a rebuild finds it: parts first, list last.
    ASSERT_EQ(toc->AddFile(8, 1, true, 10, Year(2011)), RET_OK);
    ASSERT_EQ(toc->AddFile(8, 3, true, 30, Year(2012)), RET_OK);
    EXPECT_EQ(toc->Entry(8).bIncomplete, 1);
    // One part missing out of a highest part of 3 leaves 2, which matches the two registered
    // parts, so the set becomes complete.
    ASSERT_EQ(toc->AddPartList(8, 1, 3, true, kPartListBytes), RET_OK);
    ASSERT_EQ(toc->AddCompanion(8, 7, 1), RET_OK);
    const sSTORE_ENTRY& multi = toc->Entry(8);
    EXPECT_EQ(multi.ulState, kStateValid);
    EXPECT_EQ(multi.bMulti, 1);
    // Two parts and the list. The companion adds its 7 bytes to the set but is not counted as a
    // file.
    EXPECT_EQ(multi.ulFileCount, 3u);
    EXPECT_EQ(multi.ulHighestPart, 3u);
    EXPECT_EQ(multi.ulPartCount, 2u);
    EXPECT_EQ(multi.bIncomplete, 0);  // the list accounts for the missing part
    EXPECT_EQ(multi.ulBytes, 10u + 30u + kPartListBytes + 7u);
    EXPECT_EQ(multi.abCompanion[1], 1);
    EXPECT_EQ(FileTimeValue(multi.ftNewest), FileTimeValue(Year(2012)));
    EXPECT_EQ(toc->FileTotal(), 4u);
    EXPECT_EQ(toc->TotalBytes(), 100u + 40u + kPartListBytes + 7u);
    EXPECT_EQ(toc->ValidSets(), 2u);
    EXPECT_EQ(toc->UsedEntries(), 9u);

    // Refused registrations change nothing.
    const sSTORE_COUNTERS before = toc->Counters();
    EXPECT_EQ(toc->AddFile(8, 0, true, 1, t), RET_OUT_OF_RANGE);    // a part list is not a file
    EXPECT_EQ(toc->AddFile(9999, 1, false, 1, t), RET_OUT_OF_RANGE);
    // Set 5 is a single one and cannot take a part list.
    EXPECT_EQ(toc->AddPartList(5, 0, 1, false, 1), RET_OUT_OF_RANGE);
    EXPECT_EQ(toc->AddPartList(8, 4, 3, true, 1), RET_OUT_OF_RANGE);  // more missing than parts
    EXPECT_EQ(toc->AddPartList(8, 0, 16385, true, 1), RET_OUT_OF_RANGE);
    EXPECT_EQ(toc->AddCompanion(5, 1, 10), RET_OUT_OF_RANGE);
    EXPECT_EQ(toc->AddCompanion(10000, 1, 0), RET_OUT_OF_RANGE);
    EXPECT_EQ(0, std::memcmp(&before, &toc->Counters(), sizeof(before)));
}

TEST_F(TocTest, OrderPutsOlderValidSetsFirstThenMarkedThenFree) {
    auto toc = NewToc();
    ASSERT_EQ(toc->AddFile(1, 1, false, 10, Year(2009)), RET_OK);
    ASSERT_EQ(toc->AddFile(3, 1, false, 20, Year(2008)), RET_OK);
    ASSERT_EQ(toc->AddFile(4, 1, false, 30, Year(2012)), RET_OK);
    ASSERT_EQ(toc->AddFile(6, 1, false, 40, Year(2008)), RET_OK);
    ASSERT_EQ(toc->MarkForDeletion(4), RET_OK);  // before Order, position = index

    toc->SetOpenForWriting(true);
    toc->Order();
    // Position 0 was never used, so it still shows the index the reset gave it. After a sort,
    // index 3 would stand there.
    EXPECT_EQ(toc->Entry(0).ulIndex, 0u) << "no ordering while a data set is open";
    toc->SetOpenForWriting(false);
    toc->Order();

    const unsigned expected[] = {3, 6, 1, 4};  // 2008 (index 3, then 6), 2009, then the marked one
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(toc->Entry(p).ulIndex, expected[p]) << p;
    EXPECT_EQ(toc->Entry(3).ulState, kStateMarked);
    for (unsigned p = 4; p < 7; ++p) EXPECT_EQ(toc->Entry(p).ulState, kStateFree) << p;
    // The marked set leaves the valid count and the part total but still occupies a position,
    // hence 3 valid sets and 4 used entries.
    EXPECT_EQ(toc->ValidSets(), 3u);
    EXPECT_EQ(toc->UsedEntries(), 4u);
    EXPECT_EQ(toc->PartTotal(), 3u);
    EXPECT_FALSE(toc->NeedsSort());
    EXPECT_EQ(toc->PendingDeletions(), 1u);
    EXPECT_EQ(toc->PendingBytes(), 30u);
}

// Pins the layout on the flash by reading the saved bytes at fixed offsets, then loads them into a
// second object. A change in the order or width of a field fails here even if saving and loading
// still agree with each other.
TEST_F(TocTest, SavedFilesAreByteExactAndLoadBack) {
    auto toc = NewToc();
    // The size has two different bytes, so a wrong byte order would show in the words read below.
    ASSERT_EQ(toc->AddFile(2, 1, false, 0x1234, Year(2010)), RET_OK);
    ASSERT_EQ(toc->AddCompanion(2, 6, 3), RET_OK);
    toc->Order();
    ASSERT_EQ(toc->Save(), RET_OK);
    EXPECT_FALSE(toc->TocDirty());

    const std::string counters = device.ReadFile(kRoot + L"TOC.dat");
    const std::string entries = device.ReadFile(kRoot + L"TOC1.dat");
    ASSERT_EQ(counters.size(), 32u + 32u);
    // 10000 entries of 48 bytes after a 32-byte header.
    ASSERT_EQ(entries.size(), 32u + 480000u);
    // Reads little-endian words whatever the byte order of the host.
    auto word = [](const std::string& s, std::size_t at) { return LoadLE32(reinterpret_cast<const BYTE*>(s.data()) + at); };
    EXPECT_EQ(word(counters, 0), 4u);                // type
    EXPECT_EQ(word(counters, 8), 32u);               // length
    EXPECT_EQ(word(counters, 12), 0u);               // plain
    EXPECT_EQ(word(counters, 32 + 4), 1u);           // ulFileTotal
    EXPECT_EQ(word(counters, 32 + 12), 1u);          // ulValidSets
    EXPECT_EQ(word(counters, 32 + 16), 1u);          // ulUsedEntries
    // The 6 bytes of the companion count towards the total.
    EXPECT_EQ(word(counters, 32 + 20), 0x1234u + 6);  // ulTotalBytes
    EXPECT_EQ(word(entries, 8), 480000u);
    const std::size_t e0 = 32;  // the set, ordered to position 0
    EXPECT_EQ(word(entries, e0 + 0), kStateValid);
    EXPECT_EQ(entries[e0 + 4], 0);   // bMulti
    EXPECT_EQ(entries[e0 + 5], 0);   // bIncomplete
    EXPECT_EQ(word(entries, e0 + 8), 1u);   // ulFileCount
    EXPECT_EQ(word(entries, e0 + 12), 1u);  // ulHighestPart
    EXPECT_EQ(word(entries, e0 + 16), 1u);  // ulPartCount
    EXPECT_EQ(word(entries, e0 + 20), 0x1234u + 6);
    EXPECT_EQ(word(entries, e0 + 24), 2u);  // ulIndex
    EXPECT_EQ(word(entries, e0 + 28), Year(2010).dwLowDateTime);
    EXPECT_EQ(word(entries, e0 + 32), Year(2010).dwHighDateTime);
    EXPECT_EQ(entries[e0 + 36 + 3], 1);  // companion slot 3
    const std::size_t e1 = 32 + 48;  // a free entry: state 1, incomplete, its own index
    EXPECT_EQ(word(entries, e1 + 0), kStateFree);
    EXPECT_EQ(entries[e1 + 5], 1);
    EXPECT_EQ(entries.substr(32 + 9999 * 48), std::string(48, '\0'));  // the last entry

    const BYTE* c = reinterpret_cast<const BYTE*>(counters.data()) + 32;
    const BYTE* e = reinterpret_cast<const BYTE*>(entries.data()) + 32;
    // The TOC checksum is the sum over the data of both files without their headers, while each
    // header holds the checksum of its own data, as the next line checks.
    EXPECT_EQ(toc->Checksum(), DL_CalcChecksum(c, 32) + DL_CalcChecksum(e, 480000));
    EXPECT_EQ(word(entries, 4), DL_CalcChecksum(e, 480000));

    auto loaded = NewToc();
    EXPECT_FALSE(loaded->TocDirty());
    EXPECT_TRUE(loaded->FilesPresent());
    EXPECT_EQ(loaded->Checksum(), toc->Checksum());
    EXPECT_EQ(loaded->Entry(0).ulIndex, 2u);
}

// The counters are loaded before the entries, so losing the second file leaves counters that the
// entries do not bear out. The load keeps that half and does not fall back to zero.
TEST_F(TocTest, LoadKeepsWhatItCouldReadAndSaveRewritesMissingFiles) {
    {
        auto toc = NewToc();
        ASSERT_EQ(toc->AddFile(2, 1, false, 50, Year(2010)), RET_OK);
        ASSERT_EQ(toc->Save(), RET_OK);
    }
    std::filesystem::remove(device.Host(kRoot + L"TOC1.dat"));
    auto toc = NewToc();
    EXPECT_FALSE(toc->FilesPresent());
    EXPECT_EQ(toc->ValidSets(), 1u) << "the counters were read";
    // The set was saved without ordering, so it would be at position 2 if the entries had been
    // read.
    EXPECT_EQ(toc->Entry(2).ulState, kStateFree) << "the entries stay as reset";
    EXPECT_FALSE(toc->TocDirty());
    // The TOC is not dirty here, so it is the missing file alone that makes this save write.
    EXPECT_EQ(toc->Save(), RET_OK);
    EXPECT_TRUE(toc->FilesPresent()) << "a missing file makes the save write";

    // A counter file of another type stops the load.
    device.WriteFile(kRoot + L"TOC.dat", ContainerBytes(kContainerTypePartList, std::vector<BYTE>(32, 1)));
    // The constructor has already met the wrong type; Load is called again to see its return code.
    auto wrongType = NewToc();
    EXPECT_EQ(wrongType->Load(), RET_WRONG_TYPE);
    EXPECT_FALSE(wrongType->FilesPresent());
    EXPECT_TRUE(wrongType->TocDirty());
}

TEST_F(TocTest, SaveFailureKeepsTheTocDirty) {
    auto toc = NewToc();
    // With the store folder gone the TOC files cannot be created, which makes the save fail.
    std::filesystem::remove_all(device.Host(kRoot));
    EXPECT_EQ(toc->Save(), RET_FAILED);
    EXPECT_TRUE(toc->TocDirty());
}

// Writes a part list through the TOC and reads it back, checking the registered size as well as
// the size on the flash.
TEST_F(TocTest, PartListsRoundTripCompressed) {
    auto toc = NewToc();
    ASSERT_EQ(toc->AddFile(0x101, 1, true, 10, Year(2010)), RET_OK);
    std::filesystem::create_directories(device.Host(kRoot + L"01010000"));
    std::vector<BYTE> list(kPartListBytes, 0);
    // The list starts with the highest part and the number of missing parts, followed by the
    // numbers of those parts: part 2 of 3 is missing.
    StoreLE32(list.data(), 3);
    StoreLE32(list.data() + 4, 1);
    StoreLE32(list.data() + 8, 2);
    ASSERT_EQ(toc->WritePartList(0x101, list.data()), RET_OK);
    // Writing the list also registers it, and at its unpacked size, not at the 80 bytes the file
    // takes.
    EXPECT_EQ(toc->Entry(0x101).ulBytes, 10u + kPartListBytes);
    const std::string file = device.ReadFile(kRoot + L"01010000\\0101___S.dat");
    EXPECT_EQ(file.size(), 32u + 8 + 32 + 8) << "a 32-byte literal prefix and one run";
    // Filled with 0xFF so that a byte the read leaves untouched would differ from the zeros in the
    // list.
    std::vector<BYTE> back(kPartListBytes, 0xFF);
    ASSERT_EQ(toc->ReadPartList(0x101, back.data()), RET_OK);
    EXPECT_EQ(back, list);

    EXPECT_EQ(toc->ReadPartList(9999, back.data()), RET_OUT_OF_RANGE);
}

// The files are written by hand and registered to match, so the test can check the flash and the
// counters after each removal.
TEST_F(TocTest, RemoveMarkedDeletesTheFilesOfMarkedSetsOnly) {
    // Set 1 single with a companion, set 2 multi-part with parts 1 and 3 (2 missing), set 3
    // valid; sets 1 and 2 marked.
    Put(L"0000\\0001___M.dat", 100);
    Put(L"0000\\0001___M.INF", 5);
    Put(L"00020000\\00020001.dat", 10);
    Put(L"00020000\\00020003.dat", 30);
    Put(L"0000\\0003___M.dat", 300);
    auto toc = NewToc();
    ASSERT_EQ(toc->AddFile(1, 1, false, 100, Year(2010)), RET_OK);
    ASSERT_EQ(toc->AddCompanion(1, 5, 0), RET_OK);
    ASSERT_EQ(toc->AddFile(2, 1, true, 10, Year(2010)), RET_OK);
    ASSERT_EQ(toc->AddFile(2, 3, true, 30, Year(2010)), RET_OK);
    ASSERT_EQ(toc->AddFile(3, 1, false, 300, Year(2010)), RET_OK);
    std::vector<BYTE> list(kPartListBytes, 0);
    StoreLE32(list.data(), 3);
    StoreLE32(list.data() + 4, 1);
    StoreLE32(list.data() + 8, 2);
    // Written directly rather than through WritePartList, so AddPartList below has to register it.
    CDataFile listFile((kRoot + L"00020000\\0002___S.dat").c_str(), list.data(), kPartListBytes, kContainerTypePartList);
    ASSERT_EQ(listFile.WriteCompressed(32, 64), RET_OK);
    ASSERT_EQ(toc->AddPartList(2, 1, 3, true, kPartListBytes), RET_OK);
    const ULONG bytesOfSet3 = 300;
    // All three sets have the same date, so the index decides and indices 1, 2 and 3 end up at
    // positions 0, 1 and 2. The marking below relies on that.
    toc->Order();
    EXPECT_EQ(toc->RemoveMarked(0), RET_NOTHING_TO_DELETE);
    ASSERT_EQ(toc->MarkForDeletion(0), RET_OK);  // index 1
    ASSERT_EQ(toc->MarkForDeletion(1), RET_OK);  // index 2
    // One for the single set, and three for the other: parts 1 and 3 and the list.
    EXPECT_EQ(toc->PendingDeletions(), 1u + 3u);
    // Moves the valid set 3 to position 0 and the two marked sets behind it.
    toc->Order();

    EXPECT_EQ(toc->RemoveMarked(1), RET_OK);
    // The first removal took set 1 whole, companion included, which leaves the three of set 2.
    EXPECT_EQ(toc->PendingDeletions(), 3u) << "one removal per call with a count of 1";
    // A count of 0 sets no limit, so the remaining removals happen in one call.
    EXPECT_EQ(toc->RemoveMarked(0), RET_OK);
    EXPECT_EQ(toc->PendingDeletions(), 0u);
    EXPECT_EQ(toc->PendingBytes(), 0u);
    EXPECT_EQ(toc->TotalBytes(), bytesOfSet3);
    EXPECT_EQ(toc->FileTotal(), 1u);
    EXPECT_FALSE(Exists(L"0000\\0001___M.dat"));
    EXPECT_FALSE(Exists(L"0000\\0001___M.INF"));
    EXPECT_FALSE(Exists(L"00020000")) << "the part past the gap and the folder went too";
    EXPECT_TRUE(Exists(L"0000\\0003___M.dat"));
    EXPECT_EQ(toc->Entry(0).ulState, kStateValid);
    EXPECT_EQ(toc->Entry(0).ulIndex, 3u);
    EXPECT_EQ(toc->Entry(1).ulState, kStateFree);
    EXPECT_EQ(toc->Entry(2).ulState, kStateFree);
    EXPECT_EQ(toc->RemoveMarked(0), RET_NOTHING_TO_DELETE);
    // Position 0 holds single set 3, whose highest part is 1.
    EXPECT_EQ(toc->RemoveSetFiles(0, 2), RET_OUT_OF_RANGE) << "a part above the highest";
}
