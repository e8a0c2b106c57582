// RF board: initialisation, band, attenuation, chip selects and chip words, DAC.
#include <cmath>

#include "RfState.h"
#include "driverapi/BoardDrivers.h"
#include "platform/time.h"

namespace {

// The position of a word matters twice: RF_WriteChipDefaults sends each list from first to last,
// and the same index addresses the word in RF_WriteChipWord and in the shadow.
constexpr DWORD kChip1Gen1[] = {0x9F8013, 0x9F8012, 0x110050, 0x006261};
constexpr DWORD kChip2Gen1[] = {0x5F8093, 0x5F8092, 0x110008, 0x001221};
constexpr DWORD kChip3Gen1[] = {0x1F8093, 0x1F8092, 0x110004, 0x000E11};
constexpr DWORD kChip4Gen1[] = {0x1F8093, 0x1F8092, 0x100320, 0x064001};
constexpr DWORD kChip1Gen2[] = {0x00000208, 0x00000110, 0x00002518, 0x80000020, 0x65432128,
                                0x001D1E30, 0x10486538, 0x036FFF40, 0xCC14A948, 0x00000050,
                                0x00D87158, 0x00001960, 0x00000068, 0x00000070, 0x0000C178};
constexpr DWORD kChip2Gen2[] = {0x5F8093, 0x5F8092, 0x110020, 0x001221};
constexpr DWORD kChip3Gen2[] = {0x1F8093, 0x1F8092, 0x11000C, 0x000A1D};
constexpr DWORD kChip4Gen2[] = {0x1F8093, 0x1F8092, 0x100064, 0x003201};
constexpr DWORD kChip5Gen2[] = {0x1F8093, 0x1F8092, 0x010004, 0x000801};

// Takes the word count from the array type, so it cannot disagree with the list. Only a pointer is
// kept, so the list must have static lifetime.
template <std::size_t N>
constexpr sRF_CHIP Chip(BYTE bits, const DWORD (&words)[N]) {
    return sRF_CHIP{bits, static_cast<BYTE>(N), words};
}
// Fills index 0 so that chip numbers index the tables directly. Its word count of 0 makes the word
// functions answer RET_OUT_OF_RANGE for chip 0.
constexpr sRF_CHIP kNoChip = {24, 0, nullptr};
constexpr sRF_CHIP kGeneration1[] = {kNoChip, Chip(24, kChip1Gen1), Chip(24, kChip2Gen1), Chip(24, kChip3Gen1),
                                     Chip(24, kChip4Gen1)};
constexpr sRF_CHIP kGeneration2[] = {kNoChip,          Chip(32, kChip1Gen2), Chip(24, kChip2Gen2),
                                     Chip(24, kChip3Gen2), Chip(24, kChip4Gen2), Chip(24, kChip5Gen2)};
// Ties RF_MAX_WORDS to the longest list, 15 words; lengthening that list means changing the
// constant too.
static_assert(sizeof kChip1Gen2 / sizeof kChip1Gen2[0] == RF_MAX_WORDS);

// Chip selects, active low: bits 0-3 go to expander D, bit 4 to bit 0 of expander E.
constexpr BYTE kSelectCodes[RF_MAX_CHIPS] = {0x1F, 0x1E, 0x1D, 0x1B, 0x17, 0x0F};

// Band codes (A, B).
constexpr BYTE kBandCodes[RF_BAND_COUNT][2] = {{0, 0}, {1, 1}, {2, 1}, {2, 2}};

// Expanders A and B each carry a band code in bits 0-1 and an attenuator code in bits 2-7. The
// masks do not overlap, so writing one field leaves the other as it was.
constexpr BYTE kBandMask = 0x03;
constexpr BYTE kAttenuatorMask = 0xFC;
constexpr BYTE kAttenuatorShift = 2;
constexpr BYTE kRelayMask = 0x03;
constexpr BYTE kRelayInsert = 1;
constexpr BYTE kRelayRemove = 2;
constexpr BYTE kRevisionMask = 0xF0;
constexpr BYTE kChipSelectMask = 0x0F;
constexpr BYTE kChip5SelectMask = 0x01;
constexpr BYTE kChip5PowerMask = 0x80;
constexpr BYTE kChip5PowerShift = 7;
constexpr float kUnknownBandAttenuation = 50.0f;
constexpr DWORD kChip5PowerSettleMs = 1;

// Everything starts at zero except the written band, which must be unknown so that the first
// RF_SetBand does not take band 0 as already set.
sRF_STATE InitialState() {
    sRF_STATE state{};
    state.nBandWritten = RF_BAND_UNKNOWN;
    return state;
}

sRF_STATE g_sRfState = InitialState();

// The last argument picks the column of the code table: 0 for expander A, 1 for expander B.
eReturnCode WriteBand(tsI2C_DEVICES expander, int band, int which) {
    return IOEXP_SetOutputs(expander, kBandMask, 0, kBandCodes[band][which]);
}

// 0.5 dB steps of a 6-bit attenuator; the value is kept to what the attenuator can do, so
// that an attenuation beyond it never wraps to a small one.
BYTE AttenuatorCode(float dB) {
    // Written as a negation so that NaN gives 0 as well, along with zero and negative values.
    if (!(dB > 0.0f)) return 0;
    // The tiny addition keeps a value a hair under a step from dropping to the step below. Other
    // values round down: 10.7 dB gives 21.4, so code 21, which is 10.5 dB; 40 dB gives 80 and is
    // held at 63.
    const double steps = std::trunc((dB + 0.0000005) * 2.0);
    return steps >= 63.0 ? 63 : static_cast<BYTE>(steps);
}

// Reaches whichever chip is selected at the moment, so RF_SelectChip must have succeeded first.
eReturnCode SendWord(const sRF_CHIP& chip, DWORD value) {
    return chip.ucWordBits == 32 ? SPI_Write32(value) : SPI_Write24(value);
}

// Writes the lines whatever the recorded selection is, whereas RF_SelectChip(0) returns early when
// chip 0 is on record.
eReturnCode Deselect(sRF_STATE& st) {
    eReturnCode r = IOEXP_SetOutputs(RF_EXPANDER_D, kChipSelectMask, 0, 0x0F);
    if (r == RET_OK && RF_SecondGeneration()) r = IOEXP_SetOutputs(RF_EXPANDER_E, kChip5SelectMask, 0, 1);
    st.nSelectedChip = r == RET_OK ? 0 : -1;
    return r;
}

eReturnCode SetChip5Power(bool on) {
    return IOEXP_SetOutputs(RF_EXPANDER_E, kChip5PowerMask, kChip5PowerShift, on ? 1 : 0);
}

}  // namespace

// The number is the last valid chip, not the array length, which is one more because of the entry
// for chip 0.
const sRF_CHIP_TABLE g_sRfChipsGeneration1 = {kGeneration1, 4};
const sRF_CHIP_TABLE g_sRfChipsGeneration2 = {kGeneration2, 5};

const sRF_SETTINGS g_sRfStartupSettings = {2, 50.0f, {0.0f, 0.0f, 0.0f}, RF_DAC_DEFAULT, 1000000000.0, 160000000.0};

sRF_STATE& RF_MutableState() { return g_sRfState; }
const sRF_STATE& RF_GetState() { return g_sRfState; }
void RF_ResetState() { g_sRfState = InitialState(); }
int RF_LastChip() { return g_sRfState.pChipTable != nullptr ? g_sRfState.pChipTable->nLastChip : 0; }
// Compares table addresses, so it is false until RF_Init has chosen a table.
bool RF_SecondGeneration() { return g_sRfState.pChipTable == &g_sRfChipsGeneration2; }

// Spreads a 10-bit code over two bytes: the upper four bits end the first byte, the lower six
// start the second. Code 0x155 becomes 0xC5, 0x54. Bits above the tenth are dropped.
eReturnCode RF_DacWrite(tsI2C_DEVICES dac, unsigned short code) {
    const BYTE bytes[2] = {static_cast<BYTE>(0xC0 | ((code >> 6) & 0x0F)), static_cast<BYTE>((code & 0x3F) << 2)};
    LONG result = -1;
    eReturnCode r = I2C_Write(dac.ucBus, dac.ucAddress, 2, bytes, &result);
    return (r == RET_OK && result == I2C_RESULT_OK) ? RET_OK : RET_FAILED;
}

eReturnCode RF_DacMode(tsI2C_DEVICES dac, BYTE mode) {
    const BYTE byte = static_cast<BYTE>(((mode & 3) | 0x10) << 2);
    LONG result = -1;
    eReturnCode r = I2C_Write(dac.ucBus, dac.ucAddress, 1, &byte, &result);
    return (r == RET_OK && result == I2C_RESULT_OK) ? RET_OK : RET_FAILED;
}

// Chip 0 means none selected, and it is the only number accepted before a table is chosen.
eReturnCode RF_SelectChip(int chip) {
    sRF_STATE& st = g_sRfState;
    if (chip < 0 || chip > RF_LastChip()) return RET_OUT_OF_RANGE;
    if (chip == st.nSelectedChip) return RET_OK;
    const BYTE code = kSelectCodes[chip];
    // The low four bits of the code go to D and the fifth to E. Chip 4 (0x17) gives D 0x7 and E 1;
    // chip 5 (0x0F) gives D 0xF and E 0.
    eReturnCode r = IOEXP_SetOutputs(RF_EXPANDER_D, kChipSelectMask, 0, code & 0x0F);
    if (r == RET_OK && RF_SecondGeneration()) r = IOEXP_SetOutputs(RF_EXPANDER_E, kChip5SelectMask, 0, code >> 4);
    // After a failed write the lines may select either chip; the next select writes again.
    st.nSelectedChip = r == RET_OK ? chip : -1;
    return r;
}

eReturnCode RF_WriteChipWord(int chip, int word, DWORD value) {
    sRF_STATE& st = g_sRfState;
    if (chip < 0 || chip > RF_LastChip()) return RET_FAILED;
    const sRF_CHIP* c = st.pChipTable != nullptr ? &st.pChipTable->pChips[chip] : &kNoChip;
    if (word < 0 || word >= c->ucWordCount) return RET_OUT_OF_RANGE;
    eReturnCode r = RF_SelectChip(chip);
    if (r != RET_OK) return r;
    r = SendWord(*c, value);
    // The shadow keeps the last word attempted, whatever SendWord returned.
    st.aulShadow[chip][word] = value;
    return r;
}

// Stops at the first word that fails. The chip stays selected afterwards, so a following write to
// it needs no new select.
eReturnCode RF_WriteChipDefaults(int chip) {
    sRF_STATE& st = g_sRfState;
    if (chip < 0 || chip > RF_LastChip()) return RET_FAILED;
    const sRF_CHIP* c = st.pChipTable != nullptr ? &st.pChipTable->pChips[chip] : &kNoChip;
    if (c->ucWordCount == 0) return RET_OUT_OF_RANGE;
    eReturnCode r = RF_SelectChip(chip);
    if (r != RET_OK) return r;
    for (int word = 0; word < c->ucWordCount; ++word) {
        r = SendWord(*c, c->pulDefaults[word]);
        st.aulShadow[chip][word] = c->pulDefaults[word];
        if (r != RET_OK) return r;
    }
    return RET_OK;
}

eReturnCode RF_SetBand(int band) {
    sRF_STATE& st = g_sRfState;
    // Checked first, so that the unknown band of the start can never be recorded as current.
    if (band < 0 || band >= RF_BAND_COUNT) return RET_OUT_OF_RANGE;
    if (band == st.nBandWritten) {
        st.nBand = band;
        return RET_OK;
    }
    const int from = st.nBandWritten;
    if (from >= 0 && from < RF_BAND_COUNT) {
        // The codes change in the order that passes only through valid band codes.
        const bool bFirst = band > from || (from == 3 && band == 2);
        // From band 1 to 2, B is rewritten with its 1 and then A goes from 1 to 2. From 3 to 2, B
        // drops from 2 to 1 first and A is rewritten with its 2.
        eReturnCode r = WriteBand(bFirst ? RF_EXPANDER_B : RF_EXPANDER_A, band, bFirst ? 1 : 0);
        if (r == RET_OK) r = WriteBand(bFirst ? RF_EXPANDER_A : RF_EXPANDER_B, band, bFirst ? 0 : 1);
        // Neither band field has changed yet, so a repeated call writes both codes again.
        if (r != RET_OK) return r;
    }
    // From an unknown band nothing is written; the band counts as written all the same.
    st.nBand = band;
    st.nBandWritten = band;
    return RET_OK;
}

// Reads the port pins instead of the recorded state, and gives RF_BAND_UNKNOWN when the pair of
// codes matches no band.
eReturnCode RF_GetBand(int* band) {
    if (band == nullptr) return RET_OUT_OF_RANGE;
    BYTE a = 0;
    BYTE b = 0;
    eReturnCode r = IOEXP_GetInputs(RF_EXPANDER_A, kBandMask, 0, &a);
    if (r == RET_OK) r = IOEXP_GetInputs(RF_EXPANDER_B, kBandMask, 0, &b);
    if (r != RET_OK) return r;
    *band = RF_BAND_UNKNOWN;
    for (int i = 0; i < RF_BAND_COUNT; ++i) {
        if (kBandCodes[i][0] == a && kBandCodes[i][1] == b) *band = i;
    }
    return RET_OK;
}

// Splits the attenuation between a switched pad and the attenuator of the current band, while the
// other attenuator stays at its maximum. It works from st.nBand and the stored offsets, so both
// must be set before the call.
eReturnCode RF_SetAttenuation(float dB) {
    sRF_STATE& st = g_sRfState;
    // At exactly RF_PAD_DB the pad takes the whole value and the attenuator is left with just the
    // band offset.
    float pad = dB >= RF_PAD_DB ? RF_PAD_DB : 0.0f;
    float requested = dB;
    float attenuator1 = RF_ATTENUATOR_MAX_DB;
    float attenuator2 = RF_ATTENUATOR_MAX_DB;
    switch (st.nBand) {
        case 1: attenuator1 = dB - pad + st.afBandOffset[0]; break;
        case 2: attenuator2 = dB - pad + st.afBandOffset[1]; break;
        case 3: attenuator2 = dB - pad + st.afBandOffset[2]; break;
        default:
            // Without a band of 1 to 3 the request is ignored: pad in, both attenuators at
            // maximum, and 50 dB recorded.
            pad = RF_PAD_DB;
            requested = kUnknownBandAttenuation;
            break;
    }
    const BYTE code1 = AttenuatorCode(attenuator1);
    const BYTE code2 = AttenuatorCode(attenuator2);
    eReturnCode r = RET_OK;
    // The relay is pulsed only when the pad has to change. The new pad is recorded at the very
    // end, so a call that failed midway pulses it again next time.
    if (pad != st.fPad) {
        r = IOEXP_SetOutputs(RF_EXPANDER_C, kRelayMask, 0, pad > 0.0f ? kRelayInsert : kRelayRemove);
        if (r != RET_OK) return r;
        Sleep(RF_RELAY_PULSE_MS);
        r = IOEXP_SetOutputs(RF_EXPANDER_C, kRelayMask, 0, 0);
        if (r != RET_OK) return r;
    }
    r = IOEXP_SetOutputs(RF_EXPANDER_A, kAttenuatorMask, kAttenuatorShift, code1);
    if (r == RET_OK) r = IOEXP_SetOutputs(RF_EXPANDER_B, kAttenuatorMask, kAttenuatorShift, code2);
    if (r != RET_OK) return r;
    // The attenuator fields hold what was really set after rounding to 0.5 dB, while fAttenuation
    // keeps the unrounded request.
    st.fAttenuator1 = code1 * 0.5f;
    st.fAttenuator2 = code2 * 0.5f;
    st.fAttenuation = requested;
    st.fPad = pad;
    return RET_OK;
}

// The band comes first and the attenuation last, because RF_SetAttenuation depends on the band and
// on the offsets stored just before it. A failure ends the sequence and leaves the earlier steps
// in force.
eReturnCode RF_ApplySettings(const sRF_SETTINGS* settings) {
    if (settings == nullptr) return RET_OUT_OF_RANGE;
    eReturnCode r = RF_SetBand(settings->nBand);
    if (r == RET_OK) r = RF_SetFrequency(settings->dFrequency);
    if (r == RET_OK) r = RF_SetClockFrequency(settings->dClockFrequency);
    if (r == RET_OK) r = RF_DacWrite(RF_DAC, settings->usDac);
    if (r != RET_OK) return r;
    sRF_STATE& st = g_sRfState;
    st.usDac = settings->usDac;
    for (int i = 0; i < 3; ++i) st.afBandOffset[i] = settings->afBandOffset[i];
    return RF_SetAttenuation(settings->fAttenuation);
}

// Brings the board up in a fixed order and returns at the first failure. The chip table must be
// chosen before any chip is selected or written, since the valid chip numbers and word lists come
// from it.
eReturnCode RF_Init() {
    sRF_STATE& st = g_sRfState;
    for (auto& words : st.aulShadow) {
        for (DWORD& w : words) w = 0;
    }
    st.bChip5Power = false;

    // The revision is wired to the upper half of expander C.
    eReturnCode r = IOEXP_SetDirection(RF_EXPANDER_C, kRevisionMask, 0, 0x03);
    if (r != RET_OK) return r;
    BYTE inputs = 0;
    r = IOEXP_GetInputs(RF_EXPANDER_C, kRevisionMask, 0, &inputs);
    if (r != RET_OK) return r;
    // The inputs arrive masked but still in the upper half, so 0x20 reads as revision 2, which
    // selects the second generation.
    st.ucRevision = static_cast<BYTE>(inputs >> 4);
    st.pChipTable = st.ucRevision <= 1 ? &g_sRfChipsGeneration1 : &g_sRfChipsGeneration2;

    // 12-bit resolution, continuous conversion.
    if ((r = DS1631_Config(RF_TEMP_SENSOR, 0x0D, 0x0C)) != RET_OK) return r;
    if ((r = DS1631_Command(RF_TEMP_SENSOR, DS1631_START_CONVERT)) != RET_OK) return r;
    if ((r = RF_DacWrite(RF_DAC, st.usDac)) != RET_OK) return r;
    if ((r = RF_DacMode(RF_DAC, 0)) != RET_OK) return r;

    // The ports get their values before they become outputs.
    if ((r = RF_SetBand(st.nBand)) != RET_OK) return r;
    if ((r = RF_SetAttenuation(st.fAttenuation)) != RET_OK) return r;
    if (st.nSelectedChip != 0 && (r = Deselect(st)) != RET_OK) return r;
    if ((r = IOEXP_SetDirection(RF_EXPANDER_A, 0xFF, 0, 0xFF)) != RET_OK) return r;
    if ((r = IOEXP_SetDirection(RF_EXPANDER_B, 0xFF, 0, 0xFF)) != RET_OK) return r;
    if ((r = IOEXP_SetDirection(RF_EXPANDER_C, kRelayMask, 0, kRelayMask)) != RET_OK) return r;
    if ((r = IOEXP_SetDirection(RF_EXPANDER_D, kChipSelectMask, 0, kChipSelectMask)) != RET_OK) return r;
    const bool second = RF_SecondGeneration();
    // Expander E: chip 5 select and power as outputs, the lock bits as inputs (0x7E).
    if (second && (r = IOEXP_SetDirection(RF_EXPANDER_E, 0xFF, 0, kChip5PowerMask | kChip5SelectMask)) != RET_OK) {
        return r;
    }

    // Chip 5 takes its words only while powered; it keeps the power it had before.
    if (second) {
        if ((r = SetChip5Power(true)) != RET_OK) return r;
        Sleep(kChip5PowerSettleMs);
        if ((r = RF_WriteChipDefaults(5)) != RET_OK) return r;
        Sleep(kChip5PowerSettleMs);
        if (!st.bChip5Power) {
            if ((r = SetChip5Power(false)) != RET_OK) return r;
            Sleep(kChip5PowerSettleMs);
        }
    }
    // Chips 1 to 4 exist in both generations; chip 5 was loaded above.
    for (int chip = 1; chip <= 4; ++chip) {
        if ((r = RF_WriteChipDefaults(chip)) != RET_OK) return r;
    }
    // The startup settings replace the band and attenuation written earlier, which only gave the
    // ports defined values before they became outputs.
    return RF_ApplySettings(&g_sRfStartupSettings);
}
