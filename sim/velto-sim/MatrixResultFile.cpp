// result.ini of a scenario, written by its run and read by the matrix that gathers them.
#include <fstream>
#include <map>

#include "DeviceFolder.h"
#include "MatrixRun.h"

namespace velto_sim {

namespace fs = std::filesystem;

namespace {

// A value stays on its line.
std::string OneLine(std::string text) {
    // A line break inside a value would make the reader take the rest as a line of its own,
    // perhaps even as another key.
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

bool WriteMatrixResult(const fs::path& file, const MatrixResult& r) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "name=" << OneLine(r.name) << "\nverdict=" << (r.passed ? "PASS" : "FAIL")
        << "\nselftest=" << OneLine(r.selfTest) << "\nfirmware=" << OneLine(r.firmware)
        << "\nrestarts=" << OneLine(r.restarts) << "\ncleanup=" << OneLine(r.cleanup) << "\noff=" << OneLine(r.off)
        << "\nseconds=" << OneLine(r.seconds) << "\n";
    // The key repeats, one line per difference, and the reader appends them in the same order.
    for (const std::string& d : r.differences) out << "difference=" << OneLine(d) << "\n";
    return static_cast<bool>(out);
}

bool ReadMatrixResult(const fs::path& file, MatrixResult* r) {
    bool ok = false;
    const std::string text = ReadWholeFile(file, &ok);
    if (!ok) return false;
    // The pointers lead into *r, so a matching line is stored directly. Fields whose key is absent
    // keep what the caller had in them.
    std::map<std::string, std::string*> fields = {{"name", &r->name},         {"selftest", &r->selfTest},
                                                  {"firmware", &r->firmware}, {"restarts", &r->restarts},
                                                  {"cleanup", &r->cleanup},   {"off", &r->off},
                                                  {"seconds", &r->seconds}};
    std::size_t start = 0;
    bool verdict = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Splits at the first '=' only, so a value may itself contain one: "firmware=a=b" gives
        // "a=b". Lines without '=' and unknown keys are skipped.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "verdict") {
            verdict = true;
            // Any other text than PASS counts as failed.
            r->passed = value == "PASS";
        } else if (key == "difference") {
            // Appends to what is there, so the caller should pass a result with no differences
            // yet.
            r->differences.push_back(value);
        } else if (auto it = fields.find(key); it != fields.end()) {
            *it->second = value;
        }
    }
    // A file without a verdict line is reported as unreadable, although the fields found before
    // that are already filled in.
    return verdict;
}

}  // namespace velto_sim
