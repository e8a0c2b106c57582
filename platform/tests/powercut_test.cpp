#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/file.h"
#include "platform/powercut.h"
#include "platform_testing/TempDevice.h"

namespace {

namespace fs = std::filesystem;
using platform::WriteOp;
using platform_testing::TempDevice;

class PowerCut : public testing::Test {
protected:
    void TearDown() override { platform::RestorePower(); }
};

TEST_F(PowerCut, GateTearsOperationKAndRefusesTheRest) {
    platform::ArmPowerCut(3, 42);
    EXPECT_EQ(platform::PassWriteGate(WriteOp::Write, 100), 100);
    EXPECT_EQ(platform::PassWriteGate(WriteOp::Delete, 0), 1);
    EXPECT_FALSE(platform::PowerIsCut());
    std::int64_t kept = platform::PassWriteGate(WriteOp::Write, 100);
    EXPECT_GE(kept, 0);
    EXPECT_LT(kept, 100);  // a torn write always loses something
    EXPECT_TRUE(platform::PowerIsCut());
    EXPECT_EQ(platform::PassWriteGate(WriteOp::Write, 10), -1);
    EXPECT_EQ(platform::PassWriteGate(WriteOp::EepromPage, 16), -1);
    EXPECT_EQ(platform::WriteOperationCount(), 3u);

    // The same cut point and seed tear the same way; seeds spread the tear.
    platform::ArmPowerCut(1, 42);
    std::int64_t again = platform::PassWriteGate(WriteOp::Write, 1000);
    platform::ArmPowerCut(1, 42);
    EXPECT_EQ(platform::PassWriteGate(WriteOp::Write, 1000), again);
    std::set<std::int64_t> tears;
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
        platform::ArmPowerCut(1, seed);
        tears.insert(platform::PassWriteGate(WriteOp::Write, 1000));
    }
    EXPECT_GT(tears.size(), 10u);

    platform::RestorePower();
    EXPECT_FALSE(platform::PowerIsCut());
    EXPECT_EQ(platform::WriteOperationCount(), 0u);
    EXPECT_EQ(platform::PassWriteGate(WriteOp::Write, 5), 5);
    platform::ArmPowerCut(0, 0);  // disarmed: nothing is ever cut
    for (int i = 0; i < 100; ++i) EXPECT_EQ(platform::PassWriteGate(WriteOp::Rename, 0), 1);
}

// A small job of the kind the data stores do: create a file, write it in two parts, move it
// into place. Returns whether every step succeeded.
bool SaveRecord(const std::string& record) {
    HANDLE h = CreateFileW(L"\\Store\\TOC.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(h, record.data(), 10, &n, nullptr) &&
              WriteFile(h, record.data() + 10, static_cast<DWORD>(record.size() - 10), &n, nullptr);
    CloseHandle(h);
    return ok && MoveFileW(L"\\Store\\TOC.tmp", L"\\Store\\TOC.dat");
}

TEST_F(PowerCut, SweepOverAFileJob) {
    const std::string record(64, 'r');
    std::uint64_t operations = 0;
    {
        TempDevice device;
        std::filesystem::create_directories(device.Fs() / "Store");
        platform::RestorePower();
        ASSERT_TRUE(SaveRecord(record));
        operations = platform::WriteOperationCount();
    }
    ASSERT_EQ(operations, 4u);  // create, two writes, rename

    for (std::uint64_t k = 1; k <= operations; ++k) {
        SCOPED_TRACE(k);
        TempDevice device;
        std::filesystem::create_directories(device.Fs() / "Store");
        platform::ArmPowerCut(k, 7);
        EXPECT_FALSE(SaveRecord(record));
        EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_AVAILABLE);
        EXPECT_TRUE(platform::PowerIsCut());

        std::string temporary = device.ReadFile(L"\\Store\\TOC.tmp");
        bool moved = fs::exists(device.Fs() / "Store" / "TOC.dat");
        if (k <= 3) {
            // The file holds a prefix of the record, never bytes beyond what was cut.
            EXPECT_FALSE(moved);
            EXPECT_LT(temporary.size(), record.size());
            EXPECT_EQ(temporary, record.substr(0, temporary.size()));
            if (k == 3) {
                EXPECT_GE(temporary.size(), 10u);
            }
        } else {
            // The rename happened or not; either way the content is whole.
            EXPECT_EQ(moved ? device.ReadFile(L"\\Store\\TOC.dat") : temporary, record);
        }
        // Without power nothing more is written, but reading still works.
        EXPECT_FALSE(CreateDirectoryW(L"\\Store\\x", nullptr));
        EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_AVAILABLE);
        EXPECT_FALSE(DeleteFileW(L"\\Store\\TOC.tmp"));
        HANDLE h = CreateFileW(L"\\Store\\TOC.tmp", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (!moved && k > 1) {
            EXPECT_NE(h, INVALID_HANDLE_VALUE);
        }
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);

        platform::RestorePower();
        DeleteFileW(L"\\Store\\TOC.dat");
        EXPECT_TRUE(SaveRecord(record));
        EXPECT_EQ(device.ReadFile(L"\\Store\\TOC.dat"), record);
    }
}

}  // namespace
