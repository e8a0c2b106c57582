// Names shared by the shared-log test and its writer processes.
#pragma once

#include <string>

namespace diagnostics_test {

inline const wchar_t* const kSharedLog = L"\\NAND Flash\\LogFiles\\Shared.log";
inline const wchar_t* const kSharedMutex = L"SharedLogTest";
inline const wchar_t* const kGoEvent = L"SharedLogGo";
inline const wchar_t* const kHoldingEvent = L"SharedLogHolding";
inline std::wstring ReadyEventName(int process) { return L"SharedLogReady" + std::to_wstring(process); }

// The payload of the concurrency records "p<process> t<thread> n<5 digits> <payload>".
inline const wchar_t* const kPayload =
    L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";

}  // namespace diagnostics_test
