// DL_Init / DL_DeInit: the directories of the internal flash and the three stores with
// their EEPROM checksum slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "config/DataLoggerInit.h"
#include "platform/text.h"
#include "platform/time.h"

namespace {

namespace fs = std::filesystem;

// Runs DL_Init and DL_DeInit against a device directory on the host and checks what they leave
// behind: directories, the three global store pointers, checksum slots, and the answers about
// memory and SD card. The fixture prepares the flash root before a test and closes the stores
// after it, while m_device.Host turns device paths into host paths. The store pointers and the
// root path strings are shared by the whole process, so a test that changes a path has to put it
// back.
const std::vector<std::wstring> kDirectories = {
    L"\\NAND Flash\\ConfigFiles",          L"\\NAND Flash\\Device",
    L"\\NAND Flash\\Device\\RFboard",      L"\\NAND Flash\\ConfigFiles\\antenna",
    L"\\NAND Flash\\ConfigFiles\\cable",   L"\\NAND Flash\\ConfigFiles\\service",
    L"\\NAND Flash\\ConfigFiles\\standard", L"\\NAND Flash\\ConfigFiles\\measroutine",
    L"\\NAND Flash\\ConfigFiles\\setup",   L"\\NAND Flash\\ConfigFiles\\dirantenna",
    L"\\NAND Flash\\ConfigFiles\\ExtDevice", L"\\NAND Flash\\ConfigFiles\\transmitter",
    L"\\NAND Flash\\ConfigFiles\\Refspec", L"\\NAND Flash\\DataLogger",
    L"\\NAND Flash\\ScreenShots",          L"\\NAND Flash\\DemodWave",
};

class DataLoggerInit : public device_testing::EepromTest {
protected:
    void SetUp() override {
        // The base set-up runs first and the base tear-down last, so the additions of this class
        // work while the base fixture is in place.
        EepromTest::SetUp();
        platform::SetTimeScale(0);
        fs::create_directories(m_device.Host(L"\\NAND Flash"));
    }
    void TearDown() override {
        // Also reached when a failed ASSERT leaves a test early, so no open store passes to the
        // next test. After tests that closed the stores themselves or never opened them, DL_DeInit
        // has to cope with having nothing to close.
        DL_DeInit();
        // The time scale is process-wide and would otherwise stay at 0 for tests outside this
        // fixture.
        platform::SetTimeScale(1);
        EepromTest::TearDown();
    }
};

TEST_F(DataLoggerInit, CreatesTheDirectoriesAndOpensTheStores) {
    EXPECT_EQ(DL_Init(), RET_OK);
    for (const std::wstring& dir : kDirectories) {
        EXPECT_TRUE(fs::is_directory(m_device.Host(dir))) << PLAT_WideToUtf8(dir);
    }
    ASSERT_NE(pcDataLogger, nullptr);
    ASSERT_NE(pcScreenShots, nullptr);
    ASSERT_NE(pcDemodWave, nullptr);
    // Root() is expected with a trailing backslash, although kDirectories names the same
    // directories without one.
    EXPECT_STREQ(pcDataLogger->Root(), L"\\NAND Flash\\DataLogger\\");
    EXPECT_STREQ(pcScreenShots->Root(), L"\\NAND Flash\\ScreenShots\\");
    EXPECT_STREQ(pcDemodWave->Root(), L"\\NAND Flash\\DemodWave\\");
    EXPECT_EQ(DL_DeInit(), RET_OK);
    EXPECT_EQ(pcDataLogger, nullptr);
    EXPECT_EQ(pcScreenShots, nullptr);
    EXPECT_EQ(pcDemodWave, nullptr);

    // Again on the existing directories: nothing fails, the stores open. A second DL_Init
    // without DL_DeInit replaces the open stores (the leak check of the sanitizer build
    // sees the first ones go).
    EXPECT_EQ(DL_Init(), RET_OK);
    EXPECT_EQ(DL_Init(), RET_OK);
    EXPECT_NE(pcDataLogger, nullptr);
    EXPECT_NE(pcScreenShots, nullptr);
    EXPECT_NE(pcDemodWave, nullptr);
}

TEST_F(DataLoggerInit, DeviceDirectoryIsNotTriedAfterTheConfigurationDirectoryFailed) {
    const std::wstring saved = g_wstrDL_ROOT_PATHNAME;
    // The configuration directory would lie below a file, so it cannot be created.
    m_device.WriteFile(L"\\NAND Flash\\blocker", "");
    std::wcscpy(g_wstrDL_ROOT_PATHNAME, L"blocker\\ConfigFiles");
    // The failed configuration directory does not show in the result; the absent Device directory
    // is what proves that the creation stopped early.
    EXPECT_EQ(DL_Init(), RET_OK);
    // EXPECT does not leave the test, so the path is restored even when the check above fails.
    std::wcscpy(g_wstrDL_ROOT_PATHNAME, saved.c_str());
    EXPECT_FALSE(fs::exists(m_device.Host(L"\\NAND Flash\\Device")));
    // The stores do not depend on the configuration directories.
    EXPECT_TRUE(fs::is_directory(m_device.Host(L"\\NAND Flash\\DataLogger")));
}

// Each store publishes its checksum in its own slot: a rebuilt store is trusted at the next
// DL_Init, the others are not.
TEST_F(DataLoggerInit, StoresUseTheirOwnChecksumSlots) {
    // Keeps the address of the global pointer rather than its value: DL_Init and DL_DeInit replace
    // the store during a case, and *c.store follows them.
    struct Case {
        CStoreData** store;
        eDL_STORE_SLOT slot;
    };
    for (const Case& c : {Case{&pcDataLogger, DL_SLOT_DATALOGGER}, Case{&pcScreenShots, DL_SLOT_SCREENSHOTS},
                          Case{&pcDemodWave, DL_SLOT_DEMODWAVE}}) {
        // Clears what the previous case left, so that afterwards a single slot can hold a valid
        // checksum.
        for (int slot = 0; slot < DL_STORE_SLOT_COUNT; ++slot) {
            ASSERT_EQ(DL_ClearStoreChecksum(static_cast<eDL_STORE_SLOT>(slot)), RET_OK);
        }
        ASSERT_EQ(DL_Init(), RET_OK);
        ASSERT_NE(*c.store, nullptr);
        ASSERT_EQ((*c.store)->Rebuild({}), RET_OK);
        // Taken while the store is open, since the pointer is null after DL_DeInit.
        const ULONG checksum = (*c.store)->Toc()->Checksum();
        DL_DeInit();

        for (int slot = 0; slot < DL_STORE_SLOT_COUNT; ++slot) {
            ULONG value = 0;
            const eReturnCode read = DL_ReadStoreChecksum(static_cast<eDL_STORE_SLOT>(slot), &value);
            if (slot == c.slot) {
                EXPECT_EQ(read, RET_OK) << slot;
                EXPECT_EQ(value, checksum);
            } else {
                // A cleared slot has to read as RET_CHECKSUM, so a checksum published in a wrong
                // slot fails here.
                EXPECT_EQ(read, RET_CHECKSUM) << slot;
            }
        }
        ASSERT_EQ(DL_Init(), RET_OK);
        for (CStoreData* store : {pcDataLogger, pcScreenShots, pcDemodWave}) {
            // 0 is expected for the rebuilt store and 1 for the two whose slots were cleared. In
            // the case of pcScreenShots the loop sees 1, 0, 1.
            EXPECT_EQ(store->VerifyToc(), store == *c.store ? 0 : 1) << PLAT_WideToUtf8(store->Root());
        }
        DL_DeInit();
    }
}

TEST_F(DataLoggerInit, MemoryStateIsTheFlashVolume) {
    ASSERT_EQ(DL_Init(), RET_OK);
    ULARGE_INTEGER freeBytes{}, volumeBytes{};
    EXPECT_EQ(DL_GetMemoryState(&freeBytes, &volumeBytes), RET_OK);
    // ULONGLONG keeps the product in 64 bits: 4096 MiB would already be 4294967296 bytes, one more
    // than 32 bits can hold.
    EXPECT_EQ(volumeBytes.QuadPart, ULONGLONG{m_config.store.capacityMiB} * 1024 * 1024);
    EXPECT_GT(freeBytes.QuadPart, 0u);
    EXPECT_LE(freeBytes.QuadPart, volumeBytes.QuadPart);
    DL_DeInit();
    // Without stores nothing can be queried.
    EXPECT_EQ(DL_GetMemoryState(&freeBytes, &volumeBytes), RET_OK);
    // The result stays RET_OK without stores, so the volume size of 0 is the sign; it also shows
    // that the earlier value was overwritten.
    EXPECT_EQ(volumeBytes.QuadPart, 0u);
}

TEST_F(DataLoggerInit, SdCardPresence) {
    const std::wstring saved = g_wstrDL_EXTERNAL_ROOT_PATH;
    EXPECT_FALSE(DL_IsSdCardPresent());
    fs::create_directories(m_device.Host(L"\\SD Memory"));
    EXPECT_TRUE(DL_IsSdCardPresent());
    // An empty root path has to mean no card, even though the directory created above still
    // exists.
    g_wstrDL_EXTERNAL_ROOT_PATH[0] = L'\0';
    EXPECT_FALSE(DL_IsSdCardPresent());
    std::wcscpy(g_wstrDL_EXTERNAL_ROOT_PATH, saved.c_str());
}

}  // namespace
