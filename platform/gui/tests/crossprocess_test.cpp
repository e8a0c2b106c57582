// Windows of one device reached from another process: handle numbers, posting,
// registered messages, and what the receiving side refuses.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui_test_support.h"
#include "link_packet.h"
#include "message_table.h"
#include "platform_testing/TempDevice.h"

// Checks how windows of one device behave when messages reach them from outside the process. The
// fixture gives each test a temporary device and destroys leftover windows. One test runs a helper
// program that posts by window number, another posts to a slot with no process behind it, and a
// third writes raw packets into this process's own socket. Posted messages show up in the shared
// log only while the test pumps, so the tests clear the log, pump, and then compare lines. The
// last test needs no device and parses a message table from a string.
extern char** environ;

namespace {

using gui_test::Contains;
using gui_test::Log;

// A status of -1 covers a failed spawn, a death by signal and a timeout; other values are the
// helper's exit code. The output is the first line it printed, without the newline.
struct ChildResult {
    int status = -1;
    std::string output;
};

// Runs the helper program and waits for it at most ten seconds.
ChildResult RunHelper(const std::vector<std::string>& args) {
    const char* build = std::getenv("VELTO_BUILD_DIR");
    std::string program = std::string(build ? build : ".") + "/bin/gui_post_helper";
    std::filesystem::path out = std::filesystem::temp_directory_path() / ("gui-helper-" + std::to_string(getpid()));
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer to the strings in `all`, so that vector must not change before the spawn.
    // The null entry ends the list, as posix_spawn requires.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the helper's standard output. Sending it to a file lets the parent poll for
    // the exit without having to drain a pipe.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ChildResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) return result;
    posix_spawn_file_actions_destroy(&actions);
    // 10000 polls with a sleep of 1 ms each give the ten seconds; WNOHANG keeps waitpid from
    // blocking past that limit.
    for (int i = 0; i < 10000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        usleep(1000);
    }
    if (result.status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::ifstream in(out);
    std::getline(in, result.output);
    std::filesystem::remove(out);
    return result;
}

class CrossProcessTest : public ::testing::Test {
protected:
    void TearDown() override {
        // A failed check must not leave windows behind: they would keep this process's slot
        // on this device for the next test.
        for (HWND w : m_windows) {
            // Tests also destroy windows themselves, so handles in the list may already be dead.
            if (IsWindow(w)) DestroyWindow(w);
        }
    }
    HWND Window(const wchar_t* name, DWORD style, int w, int h) {
        HWND hwnd = gui_test::MakeWindow(name, style, 0, 0, w, h);
        m_windows.push_back(hwnd);
        return hwnd;
    }
    platform_testing::TempDevice m_device;
    std::vector<HWND> m_windows;
};

TEST_F(CrossProcessTest, AnotherProcessPostsARegisteredMessageByWindowNumber) {
    HWND w = Window(L"shell", WS_VISIBLE, 100, 100);
    gui_test::Pump();
    DWORD number = HandleToUlong(w);
    // The slot fills bits 24 to 30, which leaves the sign bit clear.
    EXPECT_LT(number, 0x80000000u) << "the number survives a signed 32-bit trip";
    EXPECT_NE(number >> 24, 0u) << "a device process has a slot";
    UINT shutdown = RegisterWindowMessageW(L"VeltoShutdown");
    ASSERT_NE(shutdown, 0u);

    Log().Clear();
    // The name is passed in lower case on purpose: registered names match without regard to case,
    // so both processes must end up with one identifier.
    ChildResult child = RunHelper({m_device.Root().string(), std::to_string(number), "veltoshutdown", "7", "-9"});
    ASSERT_EQ(child.status, 0);
    EXPECT_EQ(child.output, std::to_string(shutdown)) << "the other process got the same identifier";
    std::string expected = "shell user " + std::to_string(shutdown) + " 7 -9";
    EXPECT_TRUE(gui_test::PumpUntil([&] { return Contains(Log().lines, expected); }));

    // The run folder is private to the device's owner.
    struct stat info {};
    ASSERT_EQ(stat((m_device.Run() / "gui").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((m_device.Run() / "gui" / ("slot-" + std::to_string(number >> 24) + ".sock")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Once the window is gone, posts to its number fail in the sender and are dropped here.
    DestroyWindow(w);
    child = RunHelper({m_device.Root().string(), std::to_string(number), "VeltoShutdown", "1", "1"});
    EXPECT_EQ(child.status, 0) << "the sender cannot know; the receiver drops it";
    Log().Clear();
    // The condition never holds, so this pumps for the whole timeout and gives a stray message
    // time to appear.
    gui_test::PumpUntil([] { return false; }, 0.2);
    EXPECT_TRUE(Log().lines.empty());
}

TEST_F(CrossProcessTest, PostsToAProcessThatIsGoneFail) {
    DWORD ownSlot = 0;
    HWND w = Window(L"x", 0, 10, 10);
    ownSlot = HandleToUlong(w) >> 24;
    // Picks a slot that differs from this process's own, so the post can't be handled locally.
    // With slot 100 the handle is 0x64000005.
    DWORD otherSlot = ownSlot == 100 ? 101 : 100;
    HWND stale = UlongToHwnd((otherSlot << 24) | 5);
    EXPECT_FALSE(PostMessageW(stale, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The same dead handle gives a different error here, so the message kind is refused before the
    // missing process matters.
    EXPECT_FALSE(PostMessageW(stale, WM_SETTEXT, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
    DestroyWindow(w);
}

TEST_F(CrossProcessTest, TheReceiverDropsMalformedAndPointerCarryingPackets) {
    HWND w = Window(L"target", WS_VISIBLE, 50, 50);
    gui_test::Pump();
    DWORD number = HandleToUlong(w);
    std::filesystem::path socketPath = m_device.Run() / "gui" / ("slot-" + std::to_string(number >> 24) + ".sock");
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating zero that strcpy writes.
    ASSERT_LT(socketPath.string().size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, socketPath.c_str());
    auto send = [&](const void* data, std::size_t size) {
        return sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ==
               static_cast<ssize_t>(size);
    };
    using platform::gui::Packet;
    Packet paint{platform::gui::kPacketMagic, number, WM_PAINT, 0, 0, 0};
    // WM_SETTEXT carries a pointer in its last parameter, and an address from another process
    // means nothing in this one.
    Packet text{platform::gui::kPacketMagic, number, WM_SETTEXT, 0, 0, 0x1234};
    Packet badMagic{0, number, WM_USER + 1, 0, 0, 0};
    // The XOR flips the lowest slot bit and keeps the serial, so the packet names a window of a
    // different slot though it arrives on this socket.
    Packet otherSlot{platform::gui::kPacketMagic, number ^ (1u << 24), WM_USER + 1, 0, 0, 0};
    Packet good{platform::gui::kPacketMagic, number, WM_USER + 2, 0, 3, 4};
    ASSERT_TRUE(send(&paint, sizeof(paint)));
    ASSERT_TRUE(send(&text, sizeof(text)));
    ASSERT_TRUE(send(&badMagic, sizeof(badMagic)));
    ASSERT_TRUE(send(&otherSlot, sizeof(otherSlot)));
    ASSERT_TRUE(send(&good, 20));  // torn
    // The valid packet goes last. Unix datagrams keep their order, so once it is logged the
    // earlier ones have been handled, and a log with just this line proves they were dropped.
    // WM_USER is 1024, hence 1026.
    ASSERT_TRUE(send(&good, sizeof(good)));
    close(fd);
    Log().Clear();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return Contains(Log().lines, "target user 1026 3 4"); }));
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"target user 1026 3 4"}));
    DestroyWindow(w);
}

TEST(MessageTable, TornAndForeignLinesAreSkipped) {
    platform::gui::MessageTable t = platform::gui::ParseMessageTable(
        "C000 VeltoShutdown\nC001 Other\nzz bad\nC0 short\n0400 below range\nC002\nC003 Torn");
    EXPECT_EQ(t.Find(L"veltoshutdown"), 0xC000u);
    EXPECT_EQ(t.Find(L"other"), 0xC001u);
    EXPECT_EQ(t.Find(L"torn"), 0xC003u);
    EXPECT_EQ(t.Find(L"below range"), 0u);
    // The next identifier follows the highest accepted one: C003 gives C004, even though C002 was
    // skipped for having no name. The final line counts despite its missing newline.
    EXPECT_EQ(t.next, 0xC004u);
    EXPECT_EQ(platform::gui::FormatMessageLine(0xC00A, L"Name"), "C00A Name\n");
}

}  // namespace
