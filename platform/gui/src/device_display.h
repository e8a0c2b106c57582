// The device's one display across its programs: the order in which programs came to the
// front, the published front buffers, and input handed to the program in front.
//   <device>/run/display/front              the front order (binary, under flock)
//   <device>/run/display/frame-<slot>.buf   a program's front buffer (header + pixels)
// Input for another program travels as one datagram to its slot socket (devicelink.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/display.h"

namespace platform::gui {

// A program of the device: its slot and process.
struct DeviceProgram {
    DWORD slot = 0;
    DWORD pid = 0;
    std::uint64_t start = 0;  // the process's start time, so a reused pid is not taken for it
};

// The program in front; slot 0 when nobody is.
DeviceProgram FrontProgram();
// This process as a program of the device (slot 0 without one).
DeviceProgram ThisProgram(DWORD slot);

// Enters this process into the front order (at the front when `raise`), or takes it out
// when it has no visible top-level window. Called with the window lock held, after each
// change of a top-level window's visibility or activation.
void UpdateFrontOrderLocked(bool raise);
// Takes this process out of the front order (the display goes down).
void LeaveFrontOrder();

// ---- Published frames ---------------------------------------------------------------------
struct FrameHeader {
    std::uint32_t magic;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t pid;
    std::uint64_t changes;
    std::uint64_t start;
};
static_assert(sizeof(FrameHeader) == 32, "frame header layout");
constexpr std::uint32_t kFrameMagic = 0x31424656;  // "VFB1"

// Creates the shared front buffer of this process for `slot`; null when it cannot (the
// caller keeps a private one).
FrameHeader* PublishFrame(DWORD slot, int width, int height);
// The writer's lock around a copy into the published pixels (no-op when not published).
void LockPublishedFrame();
void UnlockPublishedFrame();
void UnpublishFrame();
// Reads another program's published frame; false when it is not (or no longer) there.
bool ReadProgramFrame(const DeviceProgram& program, const std::function<void(const DisplayFrame&)>& reader,
                      std::uint64_t* changes);
bool ProgramFrameChanges(const DeviceProgram& program, std::uint64_t* changes);

// ---- Input between programs -----------------------------------------------------------------
constexpr std::uint32_t kInputMagic = 0x31494756;  // "VGI1"
struct InputPacketHeader {
    std::uint32_t magic;
    std::uint32_t count;
    std::uint32_t pid;  // the receiver, so a reused slot does not take input meant for another
    std::uint32_t reserved;
};
struct InputPacketEvent {
    std::uint32_t kind;
    std::uint32_t virtualKey;
    std::int32_t x;
    std::int32_t y;
    std::int64_t lParam;
};
static_assert(sizeof(InputPacketHeader) == 16 && sizeof(InputPacketEvent) == 24, "input packet layout");
constexpr std::size_t kMaxInputPacket = sizeof(InputPacketHeader) + kMaxDeviceInput * sizeof(InputPacketEvent);

// Delivers input that arrived from another program (the receiver thread of the link).
void HandleInputPacket(const void* data, std::size_t size);
// Sends a datagram to the slot socket of another program (devicelink.cpp).
bool SendToSlot(DWORD slot, const void* data, std::size_t size);

// Reads a process's start time from /proc; 0 when the process does not exist.
std::uint64_t ProcessStartTime(DWORD pid);

}  // namespace platform::gui
