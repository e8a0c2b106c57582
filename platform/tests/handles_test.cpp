/*
 * Follows two kernel objects through the handle table: inserted, looked up by type, closed and
 * then refused. The order matters, as the second close of a must fail because the first succeeded.
 */
#include <gtest/gtest.h>

#include <memory>

#include "handles.h"
#include "platform/file.h"

namespace {

using platform::detail::KernelObject;
using platform::detail::ObjectType;

TEST(HandleTable, HandlesAreSmallDistinctAndRefusedAfterClose) {
    HANDLE a = platform::detail::InsertHandle(std::make_shared<KernelObject>(ObjectType::Event));
    HANDLE b = platform::detail::InsertHandle(std::make_shared<KernelObject>(ObjectType::Mutex));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(a), 0x80000000u);

    // The handle is still open here; the lookup gives null because the stored object is an Event,
    // as the next line confirms.
    EXPECT_EQ(platform::detail::LookupHandleAs<KernelObject>(a, ObjectType::Mutex), nullptr);
    EXPECT_NE(platform::detail::LookupHandleAs<KernelObject>(a, ObjectType::Event), nullptr);

    EXPECT_TRUE(CloseHandle(a));
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(platform::detail::LookupHandle(a), nullptr);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_TRUE(CloseHandle(b));
}

}  // namespace
