// The checksum slots of the three data stores in the CPU module EEPROM.
#include <cstring>

#include "config/DeviceInfo.h"
#include "diagnostics/Diag.h"
#include "hardware/DriverAccess.h"

namespace {

struct SlotNames {
    const wchar_t* writeFailed;
    const wchar_t* readFailed;
};

constexpr SlotNames kSlotNames[DL_STORE_SLOT_COUNT] = {
    {L"EEPROM write datalogger checksum failed", L"EEPROM read datalogger checksum failed"},
    {L"EEPROM write demod wave checksum failed", L"EEPROM read demod wave checksum failed"},
    {L"EEPROM write screenshot checksum failed", L"EEPROM read screenshot checksum failed"},
};

bool ValidSlot(eDL_STORE_SLOT slot) { return slot >= 0 && slot < DL_STORE_SLOT_COUNT; }

void Trace(const wchar_t* line) {
    if (pGlobalTraceLog != nullptr) pGlobalTraceLog->WriteLine(L"%s", line);
}

eReturnCode WriteSlot(eDL_STORE_SLOT slot, const BYTE* bytes) {
    // A slot that already holds the bytes is left alone: a page write costs the chip's write
    // cycle (5 ms) and wears it, and the stores publish an unchanged checksum at every close.
    BYTE stored[DL_CHECKSUM_SLOT_BYTES] = {};
    if (EEPROM_Read(sCpuModulEeprom, DL_SlotOffset(slot), sizeof(stored), stored, sizeof(stored)) == RET_OK &&
        std::memcmp(stored, bytes, sizeof(stored)) == 0) {
        return RET_OK;
    }
    const eReturnCode result = EEPROM_Write(sCpuModulEeprom, DL_SlotOffset(slot), bytes, DL_CHECKSUM_SLOT_BYTES);
    if (result != RET_OK) Trace(kSlotNames[slot].writeFailed);
    return result;
}

}  // namespace

eReturnCode DL_WriteStoreChecksum(eDL_STORE_SLOT slot, ULONG value) {
    if (!ValidSlot(slot)) return RET_OUT_OF_RANGE;
    BYTE bytes[DL_CHECKSUM_SLOT_BYTES];
    DL_EncodeChecksumSlot(value, bytes);
    return WriteSlot(slot, bytes);
}

eReturnCode DL_ReadStoreChecksum(eDL_STORE_SLOT slot, ULONG* value) {
    if (!ValidSlot(slot) || value == nullptr) return RET_OUT_OF_RANGE;
    BYTE bytes[DL_CHECKSUM_SLOT_BYTES] = {};
    const eReturnCode result = EEPROM_Read(sCpuModulEeprom, DL_SlotOffset(slot), sizeof(bytes), bytes, sizeof(bytes));
    if (result != RET_OK) {
        *value = 0;
        Trace(kSlotNames[slot].readFailed);
        return result;
    }
    return DL_DecodeChecksumSlot(bytes, value);
}

eReturnCode DL_ClearStoreChecksum(eDL_STORE_SLOT slot) {
    if (!ValidSlot(slot)) return RET_OUT_OF_RANGE;
    const BYTE zeros[DL_CHECKSUM_SLOT_BYTES] = {};
    return WriteSlot(slot, zeros);
}
