// The parameter name table: the texts under which enumerated parameters are stored and
// exchanged, with the system's internal codes. The order matters (the first match wins in
// both directions), so the duplicate rows stay where they are.
#include "config/ParamNames.h"

#include <cstring>

namespace {

// The row with the empty name closes the table. Both lookups stop there, so a new row must go
// before it, and no other row may have an empty name. Some names differ only in case, such as "NO"
// (11) and "No" (229), or "AUTO" (152) and "Auto" (231), so the spelling must be kept exactly.
// MAX_RMS stands under 198 and 324: code 324 gives that name, but the name gives back 198, the
// earlier row.
constexpr sPARAM_NAME kParamNames[] = {
    {"NO_PARA", 0}, {"MRSEARCH", 122}, {"SPECTRUM", 123}, {"SAFETY", 124}, {"UMTS", 125}, {"LTE", 250},
    {"LTE_TDD", 357}, {"SCOPE", 126}, {"LEVEL", 127}, {"DIRECTION", 214}, {"DIRECTION_EXTERNAL", 242},
    {"SLIDE_SHOW", 215}, {"MIXED", 128}, {"SPECTRUM_SPECTROGRAM", 312}, {"PIQ", 319}, {"IQSTREAM", 320},
    {"SCOPE_SPECTROGRAM", 340}, {"IQ_ANALYZER", 351}, {"AUDIOSTREAM", 354}, {"dB", 106}, {"dBm", 107},
    {"dBV", 108}, {"dBmV", 109}, {"dBuV", 110}, {"V", 228}, {"dbV/m", 111}, {"dBmV/m", 112},
    {"dBuV/m", 113}, {"dBA/m", 114}, {"V/m", 115}, {"A/m", 116}, {"W/m^2", 117}, {"W/cm^2", 118},
    {"%", 119}, {"dBA", 120}, {"A", 121}, {"ACT", 88}, {"MAX", 89}, {"MAX_AVG", 90}, {"AVG", 91},
    {"MIN_AVG", 92}, {"MIN", 93}, {"STD", 94}, {"RMS", 196}, {"PEAK", 197}, {"MAX_RMS", 198},
    {"MAX_PEAK", 199}, {"I", 234}, {"Q", 235}, {"REF", 313}, {"SORT_INDEX", 95}, {"SORT_FREQUENCY", 96},
    {"SORT_SRV_NAME", 97}, {"SORT_TRACE_STND", 98}, {"SORT_SELECTED_RT", 99}, {"SORT_DISTRIBUTION", 100},
    {"VIEW_TABLE", 149}, {"VIEW_BARGRAPH", 150}, {"VIEW_VALUE", 216}, {"VIEW_SCAN", 217},
    {"VIEW_SPECTROGRAM_OV", 342}, {"VIEW_SPECTROGRAM_ZOOM", 341}, {"VIEW_TIME_DOMAIN", 315},
    {"VIEW_IQ_DATA", 353}, {"VIEW_PERSISTENCE_SPEC", 352}, {"MANUAL", 151}, {"AUTO", 152},
    {"INDIVIDUAL", 153}, {"3CH_ISO_AUTO", 158}, {"X_AXIS", 159}, {"Y_AXIS", 160}, {"Z_AXIS", 161},
    {"UNI_SINGLE", 164}, {"UNCHECKED", 169}, {"OK", 170}, {"LOW", 171}, {"MAN", 181}, {"COND_FIRST", 182},
    {"COND_ALL", 183}, {"TIME", 184}, {"MR_USER", 185}, {"MR_NUM", 186}, {"MR_TIME", 187},
    {"MEAS_ROUTINE", 188}, {"LOCALIZATION", 232}, {"AUTO_SAVE", 318}, {"TRG_FREE_RUN", 189},
    {"TRG_USER", 190}, {"TRG_TIME", 191}, {"TRG_SINGLE", 192}, {"TRG_MULTI", 193}, {"TRG_EDG_POS", 194},
    {"TRG_EDG_NEG", 195}, {"SAVG_DISCRETE", 200}, {"SAVG_CONTINUOUS", 201}, {"SAVG_DISCRETE_AXIS", 202},
    {"SAFETY_CONDENSED", 212}, {"SAVG", 213}, {"SCAN_CONTINUOUS", 218}, {"SCAN_DISCRETE", 219},
    {"DEMOD_OFF", 220}, {"DEMOD_LSB", 223}, {"DEMOD_USB", 224}, {"DEMOD_AM", 222}, {"DEMOD_FM", 221},
    {"DEMOD_CW", 314}, {"TSEARCH_OFF", 225}, {"TSEARCH_BARGRAPH", 226}, {"TSEARCH_LEVELING", 227},
    {"DMS", 135}, {"MINDEC", 136}, {"DEGDEC", 137}, {"DMY", 129}, {"MDY", 130}, {"YMD", 131},
    {"YMD_ISO", 132}, {"24H", 133}, {"12H", 134}, {"NORMAL", 138}, {"CONSERVATIVE", 139},
    {"POWER_ON_LAST", 140}, {"POWER_ON_USER", 141}, {"FACTORY", 142}, {"NO_COMMENT", 143},
    {"STANDARD_COMMENT", 144}, {"INDIVIDUAL_COMMENT", 145}, {"SPEECH_COMMENT", 146}, {"SORT_INDEX", 95},
    {"SORT_FREQUENCY", 96}, {"SORT_SRV_NAME", 97}, {"SORT_TRACE_STND", 98}, {"SORT_SELECTED_RT", 99},
    {"SORT_DISTRIBUTION", 100}, {"SORT_LONG_NAME", 101}, {"SORT_SHORT_NAME", 102}, {"SORT_MEAS_MODE", 103},
    {"SORT_DATE", 104}, {"SORT_TIME", 105}, {"REMOTE_OPTICAL", 175}, {"REMOTE_USB", 176}, {"No", 229},
    {"Man", 230}, {"Auto", 231}, {"METER", 239}, {"FOOT", 240}, {"DL_INTERNAL", 243}, {"DL_SD_CARD", 244},
    {"POLARIZATION_HORIZONTAL", 246}, {"POLARIZATION_VERTICAL", 247}, {"CP_NORMAL", 251},
    {"CP_EXTENDED", 252}, {"SIGNAL_PSS", 253}, {"SIGNAL_SSS", 254}, {"SIGNAL_RS_AVG", 255},
    {"SIGNAL_RS_SUM", 256}, {"SIGNAL_RS_MAX", 257}, {"SIGNAL_RS_0", 258}, {"SIGNAL_RS_1", 259},
    {"SIGNAL_RS_2", 260}, {"SIGNAL_RS_3", 261}, {"DETECTOR_RMS", 300}, {"DETECTOR_PLUS_PEAK", 301},
    {"DETECTOR_MINUS_PEAK", 302}, {"SPECTROGRAM_INVISIBLE", 303}, {"SPECTROGRAM_ADDITIONAL", 304},
    {"SPECTROGRAM_ONLY", 305}, {"DELTA_MARKER_B_A", 306}, {"DELTA_MARKER_TIME", 307},
    {"DELTA_MARKER_FREQUENCY", 308}, {"MARKER_NAV_FREQUENCY", 309}, {"MARKER_NAV_TIME", 310},
    {"SCAN_DISCRETE_MAX", 311}, {"NO", 11}, {"YES", 10}, {"SEQDEMOD_RBW_COUPLED", 316},
    {"SEQDEMOD_RBW_MANUAL", 317}, {"PK_TRACKING_ON", 343}, {"PK_TRACKING_OFF", 344},
    {"PK_TRACKING_HIGHEST", 345}, {"FCENT_ROT_KNOB_IMMEDIATE", 346}, {"FCENT_ROT_KNOB_PRESELECT", 347},
    {"FCENT_ROT_KNOB_TXTBL", 348}, {"FCENT_STEP_SIZE_FIX", 349}, {"FCENT_STEP_SIZE_AUTO", 350},
    {"ACT_RMS", 321}, {"ACT_PLUS_PEAK", 322}, {"ACT_MINUS_PEAK", 323}, {"MAX_RMS", 324},
    {"MAX_PLUS_PEAK", 325}, {"MAX_MINUS_PEAK", 326}, {"MAX_AVG_RMS", 327}, {"MAX_AVG_PLUS_PEAK", 328},
    {"MAX_AVG_MINUS_PEAK", 329}, {"AVG_RMS", 330}, {"AVG_PLUS_PEAK", 331}, {"AVG_MINUS_PEAK", 332},
    {"MIN_AVG_RMS", 333}, {"MIN_AVG_PLUS_PEAK", 334}, {"MIN_AVG_MINUS_PEAK", 335}, {"MIN_RMS", 336},
    {"MIN_PLUS_PEAK", 337}, {"MIN_MINUS_PEAK", 338},
    {"", 0},
};

}  // namespace

// Hands out the static rows themselves, which stay valid for the whole run and must not be freed.
// The count leaves out the closing row, yet that row still follows the last counted one, so a
// caller can loop by count or up to the empty name.
const sPARAM_NAME* PARAM_GetTable(size_t* count) {
    if (count != nullptr) {
        *count = sizeof(kParamNames) / sizeof(kParamNames[0]) - 1;
    }
    return kParamNames;
}

// Walks the rows from the top and compares exact, case-sensitive text. Code 0 belongs to NO_PARA
// and is also what a failed search leaves in the result, so only the return value tells the two
// apart. A null result pointer is allowed and turns the call into a test of whether the name
// exists.
bool PARAM_GetValue(const char* name, LONG* value) {
    // Done before the name is checked, so that a null name also leaves a defined value.
    if (value != nullptr) {
        *value = 0;
    }
    if (name == nullptr) {
        return false;
    }
    // The closing row ends the loop before it is compared, so an empty name is not found.
    for (const sPARAM_NAME* entry = kParamNames; entry->szName[0] != '\0'; ++entry) {
        if (std::strcmp(entry->szName, name) == 0) {
            if (value != nullptr) {
                *value = entry->lValue;
            }
            return true;
        }
    }
    return false;
}

// The reverse lookup, again by the first matching row: code 0 gives "NO_PARA". It returns false
// both for an unknown code and for a buffer that is null or too small, and the caller cannot tell
// these cases apart.
bool PARAM_GetName(LONG value, char* buffer, size_t size) {
    // Emptied first, so either failure leaves a terminated string. With size 0 there is no room
    // even for the terminator, and nothing is written.
    if (buffer != nullptr && size > 0) {
        buffer[0] = '\0';
    }
    for (const sPARAM_NAME* entry = kParamNames; entry->szName[0] != '\0'; ++entry) {
        if (entry->lValue == value) {
            // A cut name could read as another one, so a name that does not fit is not copied.
            size_t length = std::strlen(entry->szName);
            // The size includes the terminator: "SPECTRUM" has 8 characters and needs a size of at
            // least 9. A name that does not fit ends the search, and later rows with the same code
            // are not tried.
            if (buffer == nullptr || length >= size) {
                return false;
            }
            // The extra character is the terminator.
            std::memcpy(buffer, entry->szName, length + 1);
            return true;
        }
    }
    return false;
}
