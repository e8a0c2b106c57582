// Fuzz target: the battery characteristic file loader and the charge lookup over any file.
// Whatever the file, the lookup stays inside the table and answers one of the charge steps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "BatteryLoader.h"

namespace {

bool IsStep(float percent) {
    for (float step : g_afBatterySteps) {
        if (percent == step) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes, when there are as many, are the readings of two lookups.
    float readings[2] = {7.6f, 25.0f};
    if (size >= sizeof readings) {
        std::memcpy(readings, data, sizeof readings);
        data += sizeof readings;
        size -= sizeof readings;
    }
    HWD_ResetBatteryState();
    const eReturnCode r = HWD_LoadBatteryText(std::string_view(reinterpret_cast<const char*>(data), size));
    const sBATTERY_TABLE& table = HWD_BatteryTable();
    if ((r == RET_OK) != table.bValid) std::abort();
    if (r == RET_OK && (table.usFilterSizeTemp < 1 || table.usFilterSizeTemp > 10 || table.usFilterSizeVltge < 1 ||
                        table.usFilterSizeVltge > 10)) {
        std::abort();
    }
    for (int i = 0; i < 3; ++i) {
        float percent = -1.0f;
        const eReturnCode s = GetBatteryState(readings[0], readings[1], &percent);
        if (s == RET_OK ? !IsStep(percent) : (s != RET_CHECK_FAILED || percent != 33.0f)) std::abort();
    }
    return 0;
}
