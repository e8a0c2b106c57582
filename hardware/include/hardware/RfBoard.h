// The RF board behind I2C bus 3 and the SPI bus: four bands, a latching 20 dB pad, two step
// attenuators, the PLL synthesizers, a 10-bit tuning DAC and a temperature sensor.
//
// RF_Init (called by HWD_Init) reads the board revision, which decides the synthesizer chips
// of the board's generation, and brings the board to the start-up setting. Only changed
// registers are written: the band bits when the band changes, the pad relay when the pad
// changes, synthesizer registers 6 and 9 when their value changes, the chip select when
// another chip is addressed.
//
// Results: 0 success; 404 an argument out of range (nothing is touched then); 408 a failed
// I2C or SPI transfer, which ends the operation (the state keeps what was recorded before,
// except the chips' shadow words, which always take the value sent).
#pragma once

#include "config/ReturnCode.h"
#include "hardware/DriverAccess.h"
#include "platform/windef.h"

// The chips of the RF board, all on bus 3.
constexpr tsI2C_DEVICES RF_TEMP_SENSOR = {3, 0x48};
constexpr tsI2C_DEVICES RF_DAC = {3, 0x10};
constexpr tsI2C_DEVICES RF_EXPANDER_A = {3, 0x20};  // bits 0-1 band code A, 2-7 attenuator 1
constexpr tsI2C_DEVICES RF_EXPANDER_B = {3, 0x21};  // bits 0-1 band code B, 2-7 attenuator 2
constexpr tsI2C_DEVICES RF_EXPANDER_C = {3, 0x22};  // bits 0-1 pad relay coils, 4-7 board revision
constexpr tsI2C_DEVICES RF_EXPANDER_D = {3, 0x23};  // bits 0-3 chip selects (low), 4-7 lock inputs
constexpr tsI2C_DEVICES RF_EXPANDER_E = {3, 0x24};  // revision 2 on: bit 0 chip 5 select, 1-2 lock, 7 chip 5 power

constexpr int RF_BAND_COUNT = 4;
constexpr int RF_BAND_UNKNOWN = 4;
constexpr unsigned short RF_DAC_DEFAULT = 512;
constexpr float RF_PAD_DB = 20.0f;
constexpr float RF_ATTENUATOR_MAX_DB = 31.5f;
// The latching pad relay moves on a coil pulse of this length.
constexpr DWORD RF_RELAY_PULSE_MS = 41;

// One synthesizer chip: its word type and the default words that load it (chip 0, no chip,
// has none).
struct sRF_CHIP {
    BYTE ucWordBits;  // 24 or 32
    BYTE ucWordCount;
    const DWORD* pulDefaults;
};
constexpr int RF_MAX_CHIPS = 6;  // chip 0 and chips 1 to 5
constexpr int RF_MAX_WORDS = 15;
// The chips of a generation, indexed by chip number; nLastChip is 4 or 5.
struct sRF_CHIP_TABLE {
    const sRF_CHIP* pChips;
    int nLastChip;
};
extern const sRF_CHIP_TABLE g_sRfChipsGeneration1;  // revisions 0 and 1
extern const sRF_CHIP_TABLE g_sRfChipsGeneration2;  // revision 2 and later

// The board state kept in memory. At process start everything is zero except the band last
// written to the band bits, which is unknown.
struct sRF_STATE {
    int nBand;               // current band
    int nBandWritten;        // band last written to the band bits, RF_BAND_UNKNOWN at start
    float fAttenuation;      // requested attenuation, dB
    float fPad;              // 0 or 20 dB
    float fAttenuator1;      // attenuator values set, dB
    float fAttenuator2;
    float afBandOffset[3];   // correction of bands 1, 2 and 3, dB
    unsigned short usDac;    // tuning DAC code
    double dFrequency;       // reported frequency, Hz
    double dSynthesizer;     // synthesizer frequency set, Hz
    bool bChip5Power;
    BYTE ucRevision;
    const sRF_CHIP_TABLE* pChipTable;  // null until RF_Init has read the revision
    int nSelectedChip;                 // -1 when a failed select left it unknown
    DWORD aulShadow[RF_MAX_CHIPS][RF_MAX_WORDS];  // the words last written, per chip
};

// A complete setting.
struct sRF_SETTINGS {
    int nBand;
    float fAttenuation;
    float afBandOffset[3];
    unsigned short usDac;
    double dFrequency;
    double dClockFrequency;
};
// Band 2, 50 dB, no offsets, DAC 512, 1 GHz, clock 160 MHz.
extern const sRF_SETTINGS g_sRfStartupSettings;

const sRF_STATE& RF_GetState();

eReturnCode RF_Init();
eReturnCode RF_SetBand(int band);
// Reads the band code back from the expanders; RF_BAND_UNKNOWN when it matches no band.
eReturnCode RF_GetBand(int* band);
// The pad goes in at 20 dB and more; the attenuators take the rest in 0.5 dB steps,
// limited to 0 .. 31.5 dB.
eReturnCode RF_SetAttenuation(float dB);
eReturnCode RF_SetFrequency(double hz);
// The reported frequency kept in the state; always 0.
eReturnCode RF_GetFrequency(double* hz);
eReturnCode RF_SetClockFrequency(double hz);
// The PLL lock bits: bit k is chip k + 1.
eReturnCode RF_PllStatesGet(BYTE* state);
eReturnCode RF_SelectChip(int chip);
eReturnCode RF_WriteChipWord(int chip, int word, DWORD value);
eReturnCode RF_WriteChipDefaults(int chip);
eReturnCode RF_ApplySettings(const sRF_SETTINGS* settings);
eReturnCode RF_DacWrite(tsI2C_DEVICES dac, unsigned short code);
eReturnCode RF_DacMode(tsI2C_DEVICES dac, BYTE mode);
