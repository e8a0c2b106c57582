// Power-cut test mode of the device's storage.
//
// A process kill is not a power cut: the host keeps what the process wrote. To test that
// interrupted jobs are detected and repaired, every write-type operation of the device's
// storage (file create, write, set end of file, delete, rename, folder creation and removal,
// and the simulated EEPROM's page writes) passes one gate that counts it. When armed with k,
// operation k is torn (a write keeps only part of its bytes; other operations either happen
// or not, chosen by the tear) and every later write-type operation fails as if the device
// had no power (ERROR_DEVICE_NOT_AVAILABLE), until RestorePower ("reboot"). The device's
// storage writes through, so operations are never reordered.
#pragma once

#include <cstdint>

#include "platform/windef.h"

namespace platform {

enum class WriteOp { CreateFile, Write, SetEndOfFile, Delete, Rename, CreateDirectory, RemoveDirectory, EepromPage };

// Arms the cut after operation `k` (counting from 1 after the call); `tearSeed` chooses how
// much of operation k survives. k = 0 disarms.
void ArmPowerCut(std::uint64_t k, std::uint32_t tearSeed);
void RestorePower();
bool PowerIsCut();
// Operations counted since the last ArmPowerCut / RestorePower (for sizing a sweep).
std::uint64_t WriteOperationCount();

// The gate. `bytes` is the size of a write (0 for other operations). Returns how many bytes
// may be done: `bytes` normally, fewer for the torn operation, and for non-write operations
// 1 (do it) or 0 (do not). Returns -1 when power is already cut (fail with
// ERROR_DEVICE_NOT_AVAILABLE).
std::int64_t PassWriteGate(WriteOp op, std::uint64_t bytes);

}  // namespace platform
