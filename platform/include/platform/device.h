// The simulated device a program runs on.
//
// A device is a host folder (named by the environment variable VELTO_DEVICE, inherited by
// every process the device starts) holding:
//   fs/            the device's file system: CE path "\NAND Flash\x.ini" is fs/NAND Flash/x.ini
//   registry.reg   the registry (registry.h)
//   board.ini      the simulated hardware (read by the board back-end)
//   run/           what a run leaves: debug.log, keys.log, power.log, board.log, the shared
//                  kernel objects of the device's processes, sockets
//   board-state/   hardware state that survives reboots (EEPROM images, FPGA flag)
// A folder counts as a device when it has fs/ and registry.reg. Nothing is written outside
// it: a run/ or board-state/ that is a link leading out of the device folder is refused at
// attach time, and the files in them are opened with OpenBelowDevice.
#pragma once

#include <filesystem>
#include <string>

#include "platform/windef.h"

namespace platform {

// Binds the process to its device. `folder` empty means: take VELTO_DEVICE. Returns false
// and fills `error` with one readable line when the folder is missing or not a device.
// Programs call this once at start (the program entry does it); tests may call it again to
// switch devices between cases.
bool AttachDevice(const std::filesystem::path& folder, std::string* error);
bool IsDeviceAttached();
// Forgets the device (tests that remove their device folder call it).
void DetachDevice();

// Host folders of the attached device.
const std::filesystem::path& DeviceRoot();   // the device folder
std::filesystem::path DeviceFsRoot();        // <device>/fs
std::filesystem::path DeviceRunDir();        // <device>/run (created on demand)

// Opens the host file `path`, which lies below the device folder `root`, with open(2)
// `flags` and `mode`, resolving below `root`: neither ".." nor a link may lead out of it
// (-1 with errno EXDEV). For the simulator's own files (run/, board-state/).
int OpenBelowDevice(const std::filesystem::path& root, const std::filesystem::path& path, int flags,
                    unsigned mode = 0644);
// The folder that holds `path`, opened (O_PATH) the same way, for the *at calls on its last
// component (link, unlink, rename); -1 with errno set.
int OpenParentBelowDevice(const std::filesystem::path& root, const std::filesystem::path& path);

// The CE path of the running program ("\NAND Flash\VeltoShell.exe"), as it was started by
// CreateProcessW or by the device's boot (VELTO_CE_PROGRAM). Empty when unknown.
const std::wstring& CurrentProgramPath();
void SetCurrentProgramPath(const std::wstring& cePath);

}  // namespace platform

// GetModuleFileNameW(NULL, ...) gives the running program's CE path; bounded copy, returns
// the length copied (0 on failure).
DWORD GetModuleFileNameW(HMODULE module, wchar_t* fileName, DWORD size);
