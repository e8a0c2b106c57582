// CStoreData::RemoveInvalidFiles: the background clean-up of empty files that interrupted
// writes leave, bounded per call, and the set-open flag that keeps it away.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "datastore/StoreData.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "support/FakeEeprom.h"

using namespace datastore_testing;

namespace {

const std::wstring kRoot = L"\\NAND Flash\\DataLogger\\";

TEST(StoreCleanupTest, RemovesEmptyMainFilesBoundedPerCallAndWithdrawsTheChecksum) {
    platform::SetTimeScale(0);
    ResetSlots();
    platform_testing::TempDevice device;
    std::filesystem::create_directories(device.Host(kRoot));
    sSTORE_CALLBACKS callbacks = SlotCallbacks(0);
    CStoreData store(kRoot.c_str(), L"dat", &callbacks);
    ASSERT_EQ(store.Open(kRoot.c_str(), L"dat"), RET_OK);
    // The rebuild of the empty folder publishes a checksum, which the clean-up below then has to
    // withdraw.
    ASSERT_EQ(store.Rebuild({}), RET_OK);
    ULONG published = 0;
    ASSERT_TRUE(SlotValue(0, &published)) << "a rebuilt store publishes its checksum";

    // The capital extension of the second name has to match too. Were it passed over, the first
    // call would still remove three files, but the second would find nothing left to delete.
    for (const wchar_t* empty : {L"00000001.dat", L"00000002.DAT", L"00000003.dat", L"00000004.dat"}) {
        device.WriteFile(kRoot + empty, "");
    }
    device.WriteFile(kRoot + L"00000005.dat", "data");   // holds data: stays
    device.WriteFile(kRoot + L"00000006.wav", "");        // another kind of file: stays
    device.WriteFile(kRoot + L"0001\\00000007.dat", "");  // below the root: only with subfolders
    auto exists = [&](const std::wstring& name) { return std::filesystem::exists(device.Host(kRoot + name)); };

    // Four empty files match and the limit is three. Which one stays depends on the order in which
    // the folder is listed, so the test counts the files and names none.
    EXPECT_EQ(store.RemoveInvalidFiles(3, false), RET_OK);
    int left = 0;
    for (const wchar_t* empty : {L"00000001.dat", L"00000002.DAT", L"00000003.dat", L"00000004.dat"}) {
        left += exists(empty) ? 1 : 0;
    }
    EXPECT_EQ(left, 1) << "three per call";
    EXPECT_FALSE(SlotValue(0, &published)) << "the files changed: the next start checks the TOC";

    // One deletion is enough for RET_OK, even below the limit; RET_NOTHING_TO_DELETE comes only
    // from a call that removes no file.
    EXPECT_EQ(store.RemoveInvalidFiles(3, false), RET_OK);
    EXPECT_EQ(store.RemoveInvalidFiles(3, false), RET_NOTHING_TO_DELETE);
    EXPECT_TRUE(exists(L"00000005.dat"));
    EXPECT_TRUE(exists(L"00000006.wav"));
    EXPECT_TRUE(exists(L"0001\\00000007.dat"));
    EXPECT_EQ(store.RemoveInvalidFiles(3, true), RET_OK);
    EXPECT_FALSE(exists(L"0001\\00000007.dat"));

    // IsOpen follows MarkSetOpen and not Open: the store has been open since the start of the
    // test, yet the flag is still false.
    EXPECT_FALSE(store.IsOpen());
    store.MarkSetOpen(true);
    EXPECT_TRUE(store.IsOpen());
    store.Close();
    EXPECT_EQ(store.RemoveInvalidFiles(3, true), RET_CHECK_FAILED) << "a closed store is left alone";
}

}  // namespace
