/*
 * Smooths successive voltage readings into a running average and an average change per sample, in
 * one mutex-guarded state shared by all callers. Each reading is weighted by one over the sample
 * count, capped at GRADIENT_WINDOW, so a plain mean becomes an exponential one once the window is
 * full. ResetAvgGradient starts the series afresh.
 */
#include "hardware/Gradient.h"

#include <algorithm>
#include <mutex>

namespace {

struct Filter {
    std::mutex lock;
    WORD count = 0;
    float average = 0.0f;
    float gradient = 0.0f;
};
Filter& BatteryFilter() {
    static Filter filter;
    return filter;
}

}  // namespace

// Returns true from sample number GRADIENT_WINDOW on; the outputs are filled before that too, and
// null ones are skipped.
bool CalcAvgGradient(float volts, float* average, float* gradient, float* value, WORD* count) {
    Filter& f = BatteryFilter();
    std::lock_guard<std::mutex> guard(f.lock);
    // Stops at 65535, because a wrap to 0 would make the weight below a division by zero.
    if (f.count < 0xFFFF) ++f.count;
    const float weight = 1.0f / static_cast<float>(std::min<WORD>(f.count, GRADIENT_WINDOW));
    const float previous = f.average;
    f.average = f.count == 1 ? volts : f.average + (volts - f.average) * weight;
    if (f.count >= 2) {
        // The first difference needs two samples; it then counts from the second on.
        const float change = f.average - previous;
        const float gradientWeight = 1.0f / static_cast<float>(std::min<WORD>(f.count - 1, GRADIENT_WINDOW));
        f.gradient = f.count == 2 ? change : f.gradient + (change - f.gradient) * gradientWeight;
    }
    if (average != nullptr) *average = f.average;
    if (gradient != nullptr) *gradient = f.gradient;
    if (value != nullptr) *value = volts;
    if (count != nullptr) *count = f.count;
    return f.count >= GRADIENT_WINDOW;
}

bool ResetAvgGradient(DWORD channel) {
    if (channel != GRADIENT_CHANNEL_BATTERY) return false;
    Filter& f = BatteryFilter();
    std::lock_guard<std::mutex> guard(f.lock);
    f.count = 0;
    f.average = 0.0f;
    f.gradient = 0.0f;
    return true;
}
