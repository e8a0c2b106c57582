// What only the firmware asks of the board: audio, the release of the board at its end, a
// pending firmware update, whether the FPGA already runs a configuration, and the operation
// hours the device keeps.
#pragma once

#include "config/ReturnCode.h"
#include "platform/windef.h"

// The audio output is the beeper on the "PWM1:" driver: 0, or 408 when the driver does not
// open. HWD_AudioDeinit silences it (always 0).
eReturnCode HWD_AudioInit();
eReturnCode HWD_AudioDeinit();
bool HWD_IsAudioOn();

// Releases the board at the firmware's end. The driver handles stay open until the process
// ends (another thread may still be mid-call); the status LEDs keep their levels. Always 0.
eReturnCode HWD_Deinit();

// A firmware update waits as the file "\NAND Flash\Update\FirmwareUpdate.bin". Nothing can
// be flashed on the simulated board: the file is left in place and the trace log says it was
// found. 0 without a pending update, 407 with one.
inline constexpr const wchar_t* HWD_FIRMWARE_UPDATE_FILE = L"\\NAND Flash\\Update\\FirmwareUpdate.bin";
eReturnCode HWD_CheckFWUpdate();

// Asks the FPGA driver whether the FPGA holds a valid configuration (for instance the one
// the shell downloaded during this boot): 0 with *ok, or 408 when the driver is not open or
// the call fails (*ok false).
eReturnCode FPGA_IsProgDownloadOK(bool* ok);

// The operation-hour counters, kept in the mainboard EEPROM at HWD_OPERATION_HOURS_ADDRESS
// (two little-endian 32-bit counters and their check word, the bit-inverted sum):
//   *total      minutes the device has been running, over its whole life
//   *onBattery  of these, the minutes it ran on its main battery
// Each call adds the time since this process's previous call (the first call of a process
// adds nothing; whole minutes are added, the rest carries over), writes the counters back
// and returns them. A record that does not read or check as valid counts from the values
// passed in. 0, or the EEPROM error (the counters passed back are still the updated ones).
constexpr unsigned HWD_OPERATION_HOURS_ADDRESS = 0x200;
eReturnCode HWD_RefreshOperationHours(ULONG* total, ULONG* onBattery);
// Forgets the process's previous call (tests).
void HWD_ResetOperationHoursClock();
