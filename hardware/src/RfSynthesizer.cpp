// RF board synthesizers: the frequency plan, the main synthesizer of both generations, the
// clock synthesizer and the lock bits.
#include <cmath>

#include "RfState.h"

namespace {

// The synthesizer runs this far above the wanted frequency: 100 MHz in band 2 needs 5420 MHz, and
// 3000 MHz in band 3 needs 5360 MHz.
constexpr double kBand2OffsetHz = 5320000000.0;
constexpr double kBand3OffsetHz = 2360000000.0;
constexpr double kLowBandsSynthesizerHz = 5366000000.0;

// First generation: N counter of the 24-bit synthesizer, in steps of 2 MHz.
constexpr double kGen1StepHz = 2000000.0;
// Clears bits 2 to 20, which hold A and B, and keeps the other bits of the chip's default word.
constexpr DWORD kGen1NWordKeep = 0xFFE00003;
constexpr DWORD kGen1MaxB = 0x1FFF;  // 13 bits of the B counter

// Second generation: fractional-N synthesizer on a 160 MHz reference.
constexpr double kReferenceHz = 160000000.0;
constexpr double kIntegerModeWindowHz = 100000.0;
constexpr DWORD kMinNInt = 20;
constexpr DWORD kMaxNInt = 65535;
constexpr DWORD kMaxF24 = 0xFFFFFF;
constexpr DWORD kIntegerModeBit = 1u << 13;            // register 6
constexpr DWORD kVcoFirstWord = 0xBFC00048;            // register 9, slot 0
constexpr DWORD kVcoSlotStep = 0x8100;
// Bit 30 is already 0 in the slot words, so the mask changes only bit 29: slot 0 becomes
// 0x9FC00048.
constexpr DWORD kVcoIntegerModeClear = (1u << 29) | (1u << 30);
constexpr double kVcoBaseHz = 5360000000.0;
constexpr double kVcoSlotHz = 23622047.2;
constexpr long kVcoLastSlot = 127;
// Words of chip 1 (register = word + 1).
constexpr int kWordRegister3 = 2;
constexpr int kWordRegister4 = 3;
constexpr int kWordRegister6 = 5;
constexpr int kWordRegister9 = 8;

// Clock synthesizer (chip 4): its N counter.
constexpr int kClockChip = 4;
constexpr int kClockWord = 3;
constexpr DWORD kClockNWordKeep = 0xFFE000FF;
constexpr DWORD kClockMaxN = 8191;
constexpr double kClockStepGen1Hz = 100000.0;
constexpr double kClockStepGen2Hz = 3200000.0;

constexpr BYTE kLockMaskD = 0xF0;
constexpr BYTE kLockMaskE = 0x06;

// Outside bands 2 and 3 the synthesizer stays at 5366 MHz, whatever hz is.
double SynthesizerFor(int band, double hz) {
    switch (band) {
        case 2: return hz + kBand2OffsetHz;
        case 3: return hz + kBand3OffsetHz;
        default: return kLowBandsSynthesizerHz;
    }
}

// Undoes SynthesizerFor for bands 2 and 3. In the other bands hz never entered the result, so the
// synthesizer's own frequency is reported.
double ReportedFor(int band, double synthesizerHz) {
    switch (band) {
        case 2: return synthesizerHz - kBand2OffsetHz;
        case 3: return synthesizerHz - kBand3OffsetHz;
        default: return synthesizerHz;
    }
}

// Gives 0 when there is no chip table or when the chip or word lies beyond it; the caller's word
// then consists of its count fields alone.
DWORD DefaultWord(int chip, int word) {
    const sRF_STATE& st = RF_GetState();
    if (st.pChipTable == nullptr || chip > st.pChipTable->nLastChip) return 0;
    const sRF_CHIP& c = st.pChipTable->pChips[chip];
    return word < c.ucWordCount ? c.pulDefaults[word] : 0;
}

eReturnCode SetFirstGeneration(double synthesizerHz, double* achieved) {
    // N = B x 32 + A, with B in bits 8-20 and A in bits 2-6 of the N-counter latch.
    const double n = synthesizerHz / kGen1StepHz;
    // The negated test also refuses NaN, and the upper bound keeps the cast to DWORD defined.
    if (!(n >= 0.0) || n >= 4294967296.0) return RET_OUT_OF_RANGE;
    const DWORD count = static_cast<DWORD>(n);
    const DWORD b = count / 32;
    const DWORD a = count % 32;
    // B must be at least 3 and not below A. For 5366 MHz N is 2683, so B = 83 and A = 27, which
    // puts 0x536C into the cleared bits.
    if (b < 3 || b < a || b > kGen1MaxB) return RET_OUT_OF_RANGE;
    const DWORD word = (DefaultWord(1, 3) & kGen1NWordKeep) | (a << 2) | (b << 8);
    eReturnCode r = RF_WriteChipWord(1, 3, word);
    if (r == RET_OK) *achieved = synthesizerHz;
    return r;
}

eReturnCode SetSecondGeneration(double synthesizerHz, double* achieved) {
    const double ratio = synthesizerHz / kReferenceHz;
    if (!(ratio >= kMinNInt) || ratio >= kMaxNInt + 1.0) return RET_OUT_OF_RANGE;
    const DWORD nInt = static_cast<DWORD>(ratio);
    // The fraction is rounded to 16 bits, in steps of about 2441 Hz, and then moved to the top of
    // the 24-bit field. At 5366 MHz the ratio 33.5375 gives nInt 33 and frac 35226, so actual
    // becomes 5366000976.5625 Hz.
    const DWORD frac = static_cast<DWORD>(std::llround((ratio - nInt) * 65536.0));
    const DWORD f24 = frac << 8;
    // A fraction just below 1 rounds to 65536, which no longer fits 24 bits; the call then fails
    // before a register is written.
    if (f24 > kMaxF24) return RET_OUT_OF_RANGE;
    const double actual = (f24 / 16777216.0 + nInt) * kReferenceHz;
    const double nearest = std::round(actual / kReferenceHz) * kReferenceHz;
    const bool integerMode = std::fabs(actual - nearest) < kIntegerModeWindowHz;

    const sRF_STATE& st = RF_GetState();
    eReturnCode r = RET_OK;
    // The shadow supplies the register's other bits, and the write is skipped when the mode bit
    // already stands as needed.
    const DWORD register6 = st.aulShadow[1][kWordRegister6];
    const DWORD newRegister6 = integerMode ? (register6 | kIntegerModeBit) : (register6 & ~kIntegerModeBit);
    if (newRegister6 != register6 && (r = RF_WriteChipWord(1, kWordRegister6, newRegister6)) != RET_OK) return r;
    if ((r = RF_WriteChipWord(1, kWordRegister3, (nInt << 8) | 0x18)) != RET_OK) return r;
    if (!integerMode && (r = RF_WriteChipWord(1, kWordRegister4, (f24 << 8) | 0x20)) != RET_OK) return r;

    // The VCO slot that covers the frequency.
    long slot = std::lround((actual - kVcoBaseHz) / kVcoSlotHz);
    // Below the base frequency slot 0 is used, and from about 8.36 GHz upwards slot 127. Its word,
    // 0xBFFFFF48, still has bits 29 to 31 as in slot 0.
    slot = slot < 0 ? 0 : (slot > kVcoLastSlot ? kVcoLastSlot : slot);
    DWORD register9 = kVcoFirstWord + static_cast<DWORD>(slot) * kVcoSlotStep;
    if (integerMode) register9 &= ~kVcoIntegerModeClear;
    if (register9 != st.aulShadow[1][kWordRegister9] &&
        (r = RF_WriteChipWord(1, kWordRegister9, register9)) != RET_OK) {
        return r;
    }
    *achieved = actual;
    return RET_OK;
}

}  // namespace

// The kept frequencies change only after the chip writes have succeeded. In the second generation
// a failure can come after some registers were already written.
eReturnCode RF_SetFrequency(double hz) {
    sRF_STATE& st = RF_MutableState();
    const double synthesizerHz = SynthesizerFor(st.nBand, hz);
    double achieved = st.dSynthesizer;
    const eReturnCode r = st.ucRevision <= 1 ? SetFirstGeneration(synthesizerHz, &achieved)
                                             : SetSecondGeneration(synthesizerHz, &achieved);
    if (r != RET_OK) return r;
    st.dSynthesizer = achieved;
    st.dFrequency = ReportedFor(st.nBand, achieved);
    return RET_OK;
}

eReturnCode RF_GetFrequency(double* hz) {
    if (hz != nullptr) *hz = RF_GetState().dFrequency;
    return RET_OK;
}

eReturnCode RF_SetClockFrequency(double hz) {
    const double step = RF_GetState().ucRevision <= 1 ? kClockStepGen1Hz : kClockStepGen2Hz;
    // The cast below truncates, so half a hertz is added for a frequency that lies a rounding
    // error under its step. 80 MHz gives a count of 800 in the first generation and 25 in the
    // second.
    const double n = (hz + 0.5) / step;
    if (!(n >= 1.0) || n >= kClockMaxN + 1.0) return RET_OUT_OF_RANGE;
    const DWORD count = static_cast<DWORD>(n);
    return RF_WriteChipWord(kClockChip, kClockWord, (DefaultWord(kClockChip, kClockWord) & kClockNWordKeep) | (count << 8));
}

// Packs the lock inputs into the low bits of *state, which is written only after the reads have
// succeeded. First generation: D4 to D7 become bits 0 to 3. Second generation: D = 0xE0 with E =
// 0x06 gives 0x1F, all five locked.
eReturnCode RF_PllStatesGet(BYTE* state) {
    if (state == nullptr) return RET_OUT_OF_RANGE;
    BYTE d = 0;
    eReturnCode r = IOEXP_GetInputs(RF_EXPANDER_D, kLockMaskD, 0, &d);
    if (r != RET_OK) return r;
    if (RF_GetState().ucRevision <= 1) {
        *state = static_cast<BYTE>(d >> 4);
        return RET_OK;
    }
    BYTE e = 0;
    r = IOEXP_GetInputs(RF_EXPANDER_E, kLockMaskE, 0, &e);
    if (r != RET_OK) return r;
    // Second generation wiring: chip 1 on E2, chips 2 to 4 on D5 to D7, chip 5 on E1.
    *state = static_cast<BYTE>(((e >> 2) & 1) | (((d >> 5) & 1) << 1) | (((d >> 6) & 1) << 2) |
                               (((d >> 7) & 1) << 3) | (((e >> 1) & 1) << 4));
    return RET_OK;
}
