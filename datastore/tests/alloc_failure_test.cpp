// A store whose table of contents cannot be allocated reports failure from its operations.
// This program replaces the allocation that the store uses for it.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "datastore/StoreData.h"
#include "platform/time.h"
#include "platform_testing/TempDevice.h"
#include "support/FakeEeprom.h"

namespace {
std::atomic<bool> g_refuseTocs{false};
}

// Replaces the nothrow form for the whole program, so a `new (std::nothrow)` of a single object
// comes through here. It refuses only while the flag is set and only sizes from a CStoreToc up, so
// smaller requests go on working.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_refuseTocs && size >= sizeof(CStoreToc)) {
        return nullptr;
    }
    // The ordinary form throws when memory runs out. The exception has to end here, since one
    // leaving a noexcept function ends the program.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

TEST(StoreWithoutToc, FailsInsteadOfUsingIt) {
    platform::SetTimeScale(0);
    platform_testing::TempDevice device;
    device.WriteFile(L"\\NAND Flash\\DataLogger\\0000\\0001___M.dat", "data");
    datastore_testing::ResetSlots();
    const sSTORE_CALLBACKS callbacks = datastore_testing::SlotCallbacks(0);
    // Set before the constructor runs and kept through Open, so neither gets a TOC. The later
    // checks run with memory available again and still find none.
    g_refuseTocs = true;
    CStoreData store(L"\\NAND Flash\\DataLogger\\", L"dat", &callbacks);
    EXPECT_EQ(store.Open(L"\\NAND Flash\\DataLogger\\", L"dat"), RET_TOO_LARGE);
    g_refuseTocs = false;
    EXPECT_EQ(store.Toc(), nullptr);
    EXPECT_EQ(store.VerifyToc(), 1);
    EXPECT_EQ(store.Rebuild({}), RET_FAILED);
    EXPECT_EQ(store.RemoveMarkedSets({}), RET_FAILED);
    EXPECT_EQ(store.SaveToc(false), RET_FAILED);
    ULARGE_INTEGER free{}, volume{}, pending{};
    EXPECT_EQ(store.GetUsage(&free, &volume, &pending), RET_FAILED);
    EXPECT_EQ(store.ComputeToc(), nullptr);
    store.Close();
    EXPECT_TRUE(device.ReadFile(L"\\NAND Flash\\DataLogger\\TOC.dat").empty()) << "nothing was written";

    CStoreData healthy(L"\\NAND Flash\\DataLogger\\", L"dat", &callbacks);
    EXPECT_EQ(healthy.Rebuild({}), RET_OK);
    EXPECT_EQ(healthy.Toc()->ValidSets(), 1u);
}
