/*
 * Keeps three checksum slots in a static byte array and hands each out as a set of plain function
 * callbacks. A callback first records its call, then works on its slot under the shared lock.
 * Writes and clears also pass the platform's write gate, which may let only part of the eight
 * bytes through. Tests can also read or set a slot directly, which leaves no record.
 */
#include "FakeEeprom.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/powercut.h"

namespace datastore_testing {

namespace {

// Stores of different threads reach their slots at the same time.
std::recursive_mutex g_lock;
BYTE g_slots[kSlotCount][8];
std::vector<std::string> g_calls;

void Record(const std::string& call) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_calls.push_back(call);
}

// A negative allowance leaves the slot as it was. An allowance of 5 stores the new value and one
// byte of the check word, keeps three old bytes and returns RET_FAILED.
eReturnCode WriteSlot(int slot, ULONG value, ULONG checkWord) {
    BYTE bytes[8];
    datastore::StoreLE32(bytes, value);
    datastore::StoreLE32(bytes + 4, checkWord);
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    std::int64_t allowed = platform::PassWriteGate(platform::WriteOp::EepromPage, sizeof(bytes));
    if (allowed < 0) {
        return RET_FAILED;
    }
    std::memcpy(g_slots[slot], bytes, static_cast<std::size_t>(allowed));
    return allowed == static_cast<std::int64_t>(sizeof(bytes)) ? RET_OK : RET_FAILED;
}

template <int Slot>
eReturnCode Write(ULONG value) {
    char text[32];
    std::snprintf(text, sizeof(text), "write %08X", value);
    Record(text);
    // Value 0 gets check word 0 instead of its complement FFFFFFFF, so it reads back as
    // RET_CHECKSUM, just like a cleared slot.
    return WriteSlot(Slot, value, value == 0 ? 0 : ~value);
}

template <int Slot>
eReturnCode Read(ULONG* value) {
    Record("read");
    ULONG stored = 0;
    if (!SlotValue(Slot, &stored)) {
        *value = 0;
        return RET_CHECKSUM;
    }
    *value = stored;
    return RET_OK;
}

template <int Slot>
eReturnCode Clear() {
    Record("clear");
    return WriteSlot(Slot, 0, 0);
}

// The callbacks take no slot argument, so each slot needs its own instantiation.
template <int Slot>
sSTORE_CALLBACKS CallbacksOf() {
    return {&Write<Slot>, &Read<Slot>, &Clear<Slot>};
}

}  // namespace

void ResetSlots(int slot) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (slot >= 0) {
        std::memset(g_slots[slot], 0, sizeof(g_slots[slot]));
        // Emptying a single slot keeps the call record.
        return;
    }
    std::memset(g_slots, 0, sizeof(g_slots));
    g_calls.clear();
}

sSTORE_CALLBACKS SlotCallbacks(int slot) {
    switch (slot) {
        case 0: return CallbacksOf<0>();
        case 1: return CallbacksOf<1>();
        default: return CallbacksOf<2>();
    }
}

bool SlotValue(int slot, ULONG* value) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    ULONG stored = datastore::LoadLE32(g_slots[slot]);
    ULONG check = datastore::LoadLE32(g_slots[slot] + 4);
    if (check != ~stored) {
        return false;
    }
    *value = stored;
    return true;
}

// Bypasses the gate and the record, so a test can plant a mismatched pair.
void SetSlot(int slot, ULONG value, ULONG checkWord) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    datastore::StoreLE32(g_slots[slot], value);
    datastore::StoreLE32(g_slots[slot] + 4, checkWord);
}

std::vector<std::string>& SlotCalls() { return g_calls; }

}  // namespace datastore_testing
