/*
 * Produces and checks log contents for the diagnostics tests. VerifyRecords splits the text with
 * SplitRecords, then walks the lines once, counting per process and thread, and finally compares
 * the counts.
 */
#include "LogTestSupport.h"

#include <cstdio>
#include <cwchar>
#include <map>
#include <regex>

namespace diagnostics_test {

bool SplitRecords(const std::string& text, std::vector<std::string>* lines) {
    lines->clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        // The lines before an unfinished end stay in the vector: "a\r\nb" gives "a" and false.
        // Empty text gives true and no lines.
        if (end == std::string::npos) {
            return false;
        }
        lines->push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return true;
}

std::string NumberedBytes(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; text.size() < n; ++i) {
        char group[16];
        std::snprintf(group, sizeof(group), "%09zu.", i);
        text += group;
    }
    // The last group is cut to the exact length: n = 25 gives two whole groups and "00000".
    text.resize(n);
    return text;
}

std::string VerifyRecords(const std::string& text, int processes, int threads, int records, int killed) {
    std::vector<std::string> lines;
    if (!SplitRecords(text, &lines)) {
        return "the log does not end with a whole record";
    }
    const std::string payload(std::wcslen(kPayload), 'x');
    const std::regex record("(?:[0-9A-F]{4,}: )?p([0-9]+) t([0-9]+) n([0-9]{5}) " + payload);
    std::map<std::pair<int, int>, int> next;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, record)) {
            return "line " + std::to_string(i + 1) + " is torn or mixed: [" + lines[i] + "]";
        }
        const int p = std::stoi(m[1]);
        const int t = std::stoi(m[2]);
        const int n = std::stoi(m[3]);
        // A new pair starts at 0, so a gap, a repeat or a swapped record shows up as n !=
        // expected.
        int& expected = next[{p, t}];
        if (p >= processes || t >= threads || n != expected) {
            return "line " + std::to_string(i + 1) + " out of order: [" + lines[i] + "], expected n" +
                   std::to_string(expected);
        }
        ++expected;
    }
    for (int p = 0; p < processes; ++p) {
        for (int t = 0; t < threads; ++t) {
            // Pairs that never logged read as 0 here. With records = 5, a killed process passes
            // with 3; another process fails.
            if (next[{p, t}] != records && !(p == killed && next[{p, t}] < records)) {
                return "p" + std::to_string(p) + " t" + std::to_string(t) + " has " + std::to_string(next[{p, t}]) +
                       " records, expected " + std::to_string(records);
            }
        }
    }
    return "";
}

}  // namespace diagnostics_test
