/*
 * Checks that the Win32-style device, store and volume calls reach an installed back end and hand
 * its answers and errors back to the caller. `TestBoard` plays the back end with a fixed set of
 * names and gives out an `EchoInstance` for each driver it opens. The fixture owns the board, but
 * a test must install it before use, and the first test leaves it out on purpose. What is verified
 * is the path between handle, back end and last error, not any real device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/driver.h"
#include "platform/file.h"
#include "platform_testing/TempDevice.h"

namespace {

using platform_testing::TempDevice;

// The one control code `EchoInstance` answers. Any other takes its error path.
constexpr DWORD kEcho = 0x224080;

// Copies the input to the output, so a caller can tell that both buffers and the returned size
// made it through. An output smaller than the input is refused before the copy, which would
// otherwise write past its end.
class EchoInstance : public platform::StreamDriverInstance {
public:
    BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned, DWORD* error) override {
        if (code != kEcho || outSize < inSize) {
            *error = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
        std::memcpy(out, in, inSize);
        *returned = inSize;
        return TRUE;
    }
};

// Knows one driver, one activation path, one store and one partition name. Anything else is
// refused, which lets the tests follow a back-end error up to `GetLastError`.
class TestBoard : public platform::DriverBackend {
public:
    // Keeps the name as the back end received it, to show what the caller's spelling was turned
    // into.
    std::wstring lastOpened;
    std::unique_ptr<platform::StreamDriverInstance> OpenDriver(const std::wstring& name, DWORD, DWORD, DWORD,
                                                               DWORD* error) override {
        lastOpened = name;
        if (name != L"FPG1:") {
            *error = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        return std::make_unique<EchoInstance>();
    }
    BOOL ActivateDevice(const std::wstring& path, DWORD* handleValue, DWORD* error) override {
        if (path != L"Drivers\\VeltoBuiltin\\SDHC_ARM11_1") {
            *error = ERROR_FILE_NOT_FOUND;
            return FALSE;
        }
        *handleValue = 0x1234;
        return TRUE;
    }
    BOOL GetStoreInfo(const std::wstring& store, STOREINFO* info, DWORD* error) override {
        if (store != L"DSK1:") {
            *error = ERROR_FILE_NOT_FOUND;
            return FALSE;
        }
        // A marker byte, different from the one for partitions, so that mixed-up answers would
        // show.
        info->data[0] = 0x5A;
        return TRUE;
    }
    BOOL GetPartitionInfo(const std::wstring& store, const std::wstring& partition, PARTINFO* info, DWORD* error) override {
        if (partition != L"Part00") return FALSE;  // no error named: a general failure
        info->data[0] = 0xA5;
        return TRUE;
    }
    BOOL GetVolumeSpace(const std::wstring&, ULONGLONG* total, ULONGLONG* free) override {
        *total = 256ull << 20;
        *free = 100ull << 20;
        return TRUE;
    }
};

class Drivers : public testing::Test {
protected:
    // Runs before the fixture and its `board` are destroyed, and also after a failed ASSERT.
    // Without it the platform would keep a pointer to a dead board, and a later test that expects
    // no back end would find one.
    void TearDown() override { platform::InstallDriverBackend(nullptr); }
    TestBoard board;
};

TEST_F(Drivers, WithoutBackEndNothingOpens) {
    EXPECT_EQ(CreateFileW(L"FPG1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_AVAILABLE);
    // Failure is null here, whereas `CreateFileW` and `OpenStore` return INVALID_HANDLE_VALUE.
    EXPECT_EQ(ActivateDeviceEx(L"Drivers\\VeltoBuiltin\\SDHC_ARM11_1", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_AVAILABLE);
    EXPECT_EQ(OpenStore(L"DSK1:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_AVAILABLE);
}

TEST_F(Drivers, ControlCallsReachTheInstance) {
    platform::InstallDriverBackend(&board);
    // Opened in lower case. The board compares with upper case only, so the name must be converted
    // on the way.
    HANDLE fpga = CreateFileW(L"fpg1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(fpga, INVALID_HANDLE_VALUE);
    EXPECT_EQ(board.lastOpened, L"FPG1:");
    std::uint32_t in[2] = {0x12, 0xCAFE};
    std::uint32_t out[2] = {};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(fpga, kEcho, in, sizeof(in), out, sizeof(out), &returned, nullptr));
    EXPECT_EQ(returned, sizeof(in));
    // The second word is checked because it shows that the copy went beyond the first four bytes.
    EXPECT_EQ(out[1], 0xCAFEu);
    EXPECT_FALSE(DeviceIoControl(fpga, 0x999, in, sizeof(in), out, sizeof(out), &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseHandle(fpga));
    // The same call that succeeded before, so only the closed handle can be the reason for the
    // failure.
    EXPECT_FALSE(DeviceIoControl(fpga, kEcho, in, sizeof(in), out, sizeof(out), &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_EQ(CreateFileW(L"XYZ1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A file handle is not a driver.
    TempDevice device;
    HANDLE file = CreateFileW(L"\\f", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeviceIoControl(file, kEcho, in, sizeof(in), out, sizeof(out), &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(file);
}

TEST_F(Drivers, ActivationStoresAndVolumes) {
    platform::InstallDriverBackend(&board);
    HANDLE sd = ActivateDeviceEx(L"Drivers\\VeltoBuiltin\\SDHC_ARM11_1", nullptr, 0, nullptr);
    ASSERT_NE(sd, nullptr);
    ASSERT_NE(sd, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeactivateDevice(sd));
    EXPECT_EQ(ActivateDeviceEx(L"Drivers\\Other", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    HANDLE store = OpenStore(L"DSK1:");
    ASSERT_NE(store, INVALID_HANDLE_VALUE);
    STOREINFO storeInfo{};
    // The size has to be set before the call. With 0 the same handle is refused further down.
    storeInfo.cbSize = STOREINFO_SIZE;
    EXPECT_TRUE(GetStoreInfo(store, &storeInfo));
    EXPECT_EQ(storeInfo.data[0], 0x5A);
    // The board fills in data only, and the caller's size field must come back unchanged.
    EXPECT_EQ(storeInfo.cbSize, STOREINFO_SIZE);
    storeInfo.cbSize = 0;
    EXPECT_FALSE(GetStoreInfo(store, &storeInfo));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HANDLE partition = OpenPartition(store, L"Part00");
    ASSERT_NE(partition, INVALID_HANDLE_VALUE);
    PARTINFO partInfo{};
    partInfo.cbSize = PARTINFO_SIZE;
    EXPECT_TRUE(GetPartitionInfo(partition, &partInfo));
    EXPECT_EQ(partInfo.data[0], 0xA5);
    // `partInfo` still has its valid size, so the refusal is due to the kind of handle.
    EXPECT_FALSE(GetPartitionInfo(store, &partInfo));  // a store handle is not a partition
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The board returns FALSE for this name without setting an error, and the caller then sees the
    // general failure code.
    EXPECT_EQ(OpenPartition(store, L"Part01"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_TRUE(CloseHandle(partition));
    EXPECT_TRUE(CloseHandle(store));
    EXPECT_EQ(OpenStore(L"DSK2:"), INVALID_HANDLE_VALUE);

    TempDevice device;
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\", &available, &total, &free));
    EXPECT_EQ(total.QuadPart, 256ull << 20);
    EXPECT_EQ(free.QuadPart, 100ull << 20);
    // The back end reports just one free figure, which serves for both the free and the available
    // space.
    EXPECT_EQ(available.QuadPart, 100ull << 20);
}

}  // namespace
