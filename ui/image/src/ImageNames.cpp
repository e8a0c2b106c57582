/*
 * Translates logical picture names into resource names through one writable table that lives for
 * the whole run. Reading and changing go through the same search and the same rows, so a changed
 * name takes effect at the next ResolveImageName; pictures already loaded are not touched.
 */
#include "ui/Image.h"

namespace {

// The table is built at the first call, and later calls return the same rows with their changes.
// Adding a row means raising IMG_NAME_COUNT too: surplus rows do not compile, while missing ones
// would become rows with empty names.
sIMAGE_NAME* Table() {
    // Built before any screen exists and kept for the whole run.
    static sIMAGE_NAME table[IMG_NAME_COUNT] = {
        {L"SHELL_LOGO", L"RC_SHELL_LOGO_QRT", L""}, {L"SHELL_OK", L"RC_SHELL_OK", L""},
        {L"SHELL_NOT_OK", L"RC_SHELL_NOT_OK", L""}, {L"SHELL_POWER_OFF", L"RC_SHELL_POWER_OFF", L""},
        {L"BG_CURR_CHAR", L"RC_BG_CURR_CHAR", L""}, {L"DOWN_ARROW", L"RC_DOWN_ARROW", L""},
        {L"UP_ARROW", L"RC_UP_ARROW", L""},         {L"GPS_DIFF", L"RC_GPS_DIFF", L""},
        {L"GPS_FROZEN", L"RC_GPS_FROZEN", L""},     {L"GPS_INVALID", L"RC_GPS_INVALID", L""},
        {L"GPS_VALID", L"RC_GPS_VALID", L""},       {L"CHECKED", L"RC_CHECKED_BLACK", L""},
        {L"UNCHECKED", L"RC_UNCHECKED_BLACK", L""}, {L"NEXT", L"RC_NEXT", L""},
        {L"NEXT_SUB", L"RC_NEXT_SUB", L""},         {L"PREVIOUS", L"RC_PREVIOUS", L""},
        {L"PREVIOUS_SUB", L"RC_PREVIOUS_SUB", L""}, {L"PLAY", L"RC_PLAY", L""},
        {L"PLAY_HORZ", L"RC_PLAY_HORZ", L""},       {L"RECORD", L"RC_RECORD", L""},
        {L"STOP_PLAY", L"RC_STOP_PLAY", L""},       {L"STOP_PLAY_HORZ", L"RC_STOP_PLAY_HORZ", L""},
        {L"STOP_REC", L"RC_STOP_REC", L""},         {L"INDOOR_SKETCH", L"RC_INDOOR_SKETCH", L""},
        {L"BACKSPACE", L"RC_BACKSPACE", L""},
    };
    return table;
}

// Gives a pointer into the table itself, so the setters change the row in place.
sIMAGE_NAME* Find(const std::wstring& logicalName) {
    sIMAGE_NAME* table = Table();
    for (std::size_t i = 0; i < IMG_NAME_COUNT; ++i) {
        if (table[i].wstrName == logicalName) return &table[i];
    }
    return nullptr;
}

}  // namespace

std::wstring ResolveImageName(const std::wstring& logicalName) {
    const sIMAGE_NAME* entry = Find(logicalName);
    if (entry == nullptr) return std::wstring();
    // With an override X for SHELL_OK the result is X; after IMG_ClearImageOverrides it is
    // RC_SHELL_OK again. Setting an empty override therefore has the effect of clearing it.
    return entry->wstrOverride.empty() ? entry->wstrDefault : entry->wstrOverride;
}

bool IMG_SetImageDefault(const std::wstring& logicalName, const std::wstring& resourceName) {
    sIMAGE_NAME* entry = Find(logicalName);
    if (entry == nullptr) return false;
    // Has no visible effect while the row has an override, since that is preferred.
    entry->wstrDefault = resourceName;
    return true;
}

bool IMG_SetImageOverride(const std::wstring& logicalName, const std::wstring& resourceName) {
    sIMAGE_NAME* entry = Find(logicalName);
    if (entry == nullptr) return false;
    entry->wstrOverride = resourceName;
    return true;
}

void IMG_ClearImageOverrides() {
    sIMAGE_NAME* table = Table();
    for (std::size_t i = 0; i < IMG_NAME_COUNT; ++i) table[i].wstrOverride.clear();
}

const sIMAGE_NAME* IMG_GetImageNames() { return Table(); }
