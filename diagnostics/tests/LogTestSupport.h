// Helpers shared by the diagnostics tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "SharedLog.h"
#include "platform_testing/TempDevice.h"

namespace diagnostics_test {

// A fresh device with the flash folder the logs live in.
class LogDevice : public platform_testing::TempDevice {
public:
    LogDevice() { std::filesystem::create_directories(Host(L"\\NAND Flash\\LogFiles")); }

    std::string Debug() const { return platform_testing::ReadHostFile(Run() / "debug.log"); }
    bool Exists(const std::wstring& cePath) const { return std::filesystem::exists(Host(cePath)); }
};

// Lines of a log file without their CR LF; false when the text does not end in CR LF.
bool SplitRecords(const std::string& text, std::vector<std::string>* lines);

// n bytes of a text that shows where any byte came from (numbered 10-byte groups).
std::string NumberedBytes(std::size_t n);

// Checks that a log holds, for every process and thread, exactly records numbered 0 ..
// records-1 in order, each whole (optional thread-id prefix, full payload, CR LF). Returns
// an empty text when it does, else the first fault found. Process `killed` may have stopped
// early: it needs only a whole prefix of its records.
std::string VerifyRecords(const std::string& text, int processes, int threads, int records, int killed = -1);

}  // namespace diagnostics_test
