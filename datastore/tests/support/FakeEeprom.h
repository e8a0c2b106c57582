// A stand-in for the three EEPROM checksum slots of the stores, for tests: 8 bytes each
// (value, then its complement or 0 for the value 0), written through the platform's
// power-cut gate as one EEPROM page write, so a sweep can tear them like the flash files.
// The slots live in process memory and survive a "reboot" (a new store object).
#pragma once

#include <string>
#include <vector>

#include "datastore/StoreData.h"

namespace datastore_testing {

constexpr int kSlotCount = 3;

// Empties all slots and the call record, or only `slot`.
void ResetSlots(int slot = -1);
sSTORE_CALLBACKS SlotCallbacks(int slot);
// True and the value when the slot holds a valid checksum.
bool SlotValue(int slot, ULONG* value);
void SetSlot(int slot, ULONG value, ULONG checkWord);
// Every call the callbacks received, as "read", "clear", "write <hex>", oldest first.
std::vector<std::string>& SlotCalls();

}  // namespace datastore_testing
