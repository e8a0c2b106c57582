// The running average and gradient of the battery voltage, one sample per battery check.
//
// The filter averages the last GRADIENT_WINDOW samples (a running mean that, once the window
// is full, lets each new sample replace 1/GRADIENT_WINDOW of the mean) and differentiates
// the mean: the gradient is the change of the mean per sample, in volts, averaged the same
// way. It becomes valid once the window is full. The filter lives for the process; its one
// channel is the main battery voltage (GRADIENT_CHANNEL_BATTERY).
#pragma once

#include "platform/windef.h"

constexpr DWORD GRADIENT_CHANNEL_BATTERY = 0;
constexpr WORD GRADIENT_WINDOW = 6;

// Takes one sample: *average the running mean, *gradient the change of the mean per sample,
// *value the sample taken, *count the samples since the last reset (stops at 65535). True
// when the gradient is valid. The pointers may be null.
bool CalcAvgGradient(float volts, float* average, float* gradient, float* value, WORD* count);
// Starts the channel's filter anew. False for a channel the board does not have.
bool ResetAvgGradient(DWORD channel);
