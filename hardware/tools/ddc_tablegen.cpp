// ddc_tablegen DATA OUT: turns the DDC table description (hardware/data/ddc_tables.txt) into
// a C++ file of constant tables, one array of 1337 register writes per configuration.
//
// The description is checked whole: the frame must list records 0 to 1336 in order, every
// configuration of the fixed set must be given exactly once, values must fit 16 bits and
// records must lie in the table. Any fault stops the build with the line it was found on.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The generated arrays are sized with DDC_TABLE_RECORDS, so the two must agree. The messages below
// spell out 1337 and 1336 and have to change along with it.
constexpr int kRecords = 1337;

struct Record {
    unsigned selector = 0;
    unsigned address = 0;
    unsigned value = 0;
};

// Only what a configuration changes: values by record number. Selectors and addresses come from
// the frame and are the same in every table.
struct Config {
    int line = 0;
    std::optional<int> base;              // "from M"
    std::map<int, unsigned> values;       // record -> value
};

// The fixed set: 1 to 46, 1001, 1002, 2001 and 3001 to 3006, 55 in all. Its order is also the
// order of the tables in the output.
const std::vector<int>& ConfigurationNumbers() {
    static const std::vector<int> numbers = [] {
        std::vector<int> n;
        for (int i = 1; i <= 46; ++i) n.push_back(i);
        n.push_back(1001);
        n.push_back(1002);
        n.push_back(2001);
        for (int i = 3001; i <= 3006; ++i) n.push_back(i);
        return n;
    }();
    return numbers;
}

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what) {
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, what.c_str());
    std::exit(1);
}

// Accepts text only when strtoul uses all of it. Signs are refused because strtoul would turn "-1"
// into a huge value. Too large a number comes back as ULONG_MAX, which the callers' range checks
// reject. `*out` may be written even when the result is false.
bool ParseNumber(const std::string& text, int base, unsigned long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtoul(text.c_str(), &end, base);
    return *end == '\0' && text[0] != '-' && text[0] != '+';
}

// Splits at any white space, which includes the carriage return of a CRLF file.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Run reads and checks the whole description and must come first; Table then builds complete
// tables from what was stored.
class Parser {
public:
    explicit Parser(std::string file) : m_file(std::move(file)) {}

    void Run() {
        std::ifstream in(m_file);
        if (!in) Fail(m_file, 0, "cannot be read");
        std::string raw;
        int lineNo = 0;
        enum class Where { Top, Frame, Config } where = Where::Top;
        // Points into m_configs. It stays valid while more configurations are added, because a
        // std::map does not move its elements.
        Config* config = nullptr;
        while (std::getline(in, raw)) {
            ++lineNo;
            // A ";" starts a comment. Without one, find gives npos and substr keeps the whole
            // line.
            std::string line = raw.substr(0, raw.find(';'));
            std::vector<std::string> words = Words(line);
            if (words.empty()) continue;
            if (where == Where::Top) {
                if (words.size() == 1 && words[0] == "frame") {
                    if (m_frameLine != 0) Fail(m_file, lineNo, "a second frame");
                    m_frameLine = lineNo;
                    where = Where::Frame;
                } else if (words[0] == "config" && (words.size() == 2 || (words.size() == 4 && words[2] == "from"))) {
                    int number = ConfigNumber(words[1], lineNo);
                    // Has to precede the [] below, which creates the entry and would make every
                    // configuration look like a duplicate.
                    if (m_configs.count(number)) Fail(m_file, lineNo, "configuration " + words[1] + " given twice");
                    config = &m_configs[number];
                    config->line = lineNo;
                    // The base may be described further down the file, since it is only followed
                    // in Table, after everything has been read.
                    if (words.size() == 4) config->base = ConfigNumber(words[3], lineNo);
                    where = Where::Config;
                } else {
                    Fail(m_file, lineNo, "expected \"frame\" or \"config N [from M]\"");
                }
            } else if (words.size() == 1 && words[0] == "end") {
                where = Where::Top;
            } else if (where == Where::Frame) {
                FrameLine(words, lineNo);
            } else {
                ConfigLine(words, lineNo, config);
            }
        }
        // A file that ends inside a block was probably cut short, so it is refused even if its
        // counts would fit.
        if (where != Where::Top) Fail(m_file, lineNo, "missing \"end\"");
        if (static_cast<int>(m_frame.size()) != kRecords) {
            Fail(m_file, m_frameLine, "the frame has " + std::to_string(m_frame.size()) + " records, not 1337");
        }
        // Once this passes, every number Table can be asked for, bases included, is in m_configs.
        for (int number : ConfigurationNumbers()) {
            if (!m_configs.count(number)) Fail(m_file, lineNo, "configuration " + std::to_string(number) + " missing");
        }
    }

    // The complete table of a configuration.
    std::vector<Record> Table(int number, int depth = 0) const {
        const Config& c = m_configs.at(number);
        // A chain without repeats visits each configuration at most once, so a depth beyond their
        // number proves a circle. This also catches a configuration based on itself.
        if (depth > static_cast<int>(m_configs.size())) Fail(m_file, c.line, "configurations based on each other in a circle");
        // Starts from the base's complete table, or from the frame, and lays its own values on
        // top. If the frame has 1 in record 10, the base sets 2 and this configuration sets 3, the
        // result is 3; without its own value it would be 2.
        std::vector<Record> table = c.base ? Table(*c.base, depth + 1) : m_frame;
        for (const auto& [record, value] : c.values) table[record].value = value;
        return table;
    }

private:
    int ConfigNumber(const std::string& text, int lineNo) const {
        unsigned long n = 0;
        if (!ParseNumber(text, 10, &n)) Fail(m_file, lineNo, "configuration number expected: " + text);
        for (int number : ConfigurationNumbers()) {
            // Compared as unsigned long, so a huge number cannot be narrowed to an int that
            // happens to match.
            if (static_cast<unsigned long>(number) == n) return number;
        }
        Fail(m_file, lineNo, "no such configuration: " + text);
    }

    void FrameLine(const std::vector<std::string>& words, int lineNo) {
        if (words.size() != 4) Fail(m_file, lineNo, "frame line: record selector address value");
        unsigned long record = 0;
        unsigned long fields[3] = {};
        if (!ParseNumber(words[0], 10, &record)) Fail(m_file, lineNo, "record number expected");
        // Keeps the record number equal to the index in m_frame, which Table relies on when it
        // applies values by record.
        if (record != m_frame.size()) {
            Fail(m_file, lineNo, "record " + words[0] + " out of order (expected " + std::to_string(m_frame.size()) + ")");
        }
        for (int i = 0; i < 3; ++i) {
            if (!ParseNumber(words[i + 1], 16, &fields[i]) || fields[i] > 0xFFFF) {
                Fail(m_file, lineNo, "16-bit hexadecimal number expected: " + words[i + 1]);
            }
        }
        m_frame.push_back(Record{static_cast<unsigned>(fields[0]), static_cast<unsigned>(fields[1]),
                                 static_cast<unsigned>(fields[2])});
    }

    // Reads a run of values for consecutive records: "100: 1A 2B 3C" sets records 100, 101 and
    // 102.
    void ConfigLine(const std::vector<std::string>& words, int lineNo, Config* config) {
        const std::string& first = words[0];
        unsigned long record = 0;
        // The colon must touch the number and be followed by a space; both "100 :" and "100:1A"
        // are refused.
        if (first.size() < 2 || first.back() != ':' || !ParseNumber(first.substr(0, first.size() - 1), 10, &record)) {
            Fail(m_file, lineNo, "expected \"record: value ...\"");
        }
        if (words.size() < 2) Fail(m_file, lineNo, "no values");
        for (std::size_t i = 1; i < words.size(); ++i, ++record) {
            unsigned long value = 0;
            // Checked for each value, as a run can start inside the table and leave it: three
            // values from record 1335 fail at the third.
            if (record >= static_cast<unsigned long>(kRecords)) Fail(m_file, lineNo, "record beyond 1336");
            if (!ParseNumber(words[i], 16, &value) || value > 0xFFFF) {
                Fail(m_file, lineNo, "16-bit hexadecimal number expected: " + words[i]);
            }
            // emplace leaves an existing value alone and reports it, so a record given twice is
            // caught even across lines. Overriding a value of the base is no duplicate, because
            // each configuration has its own map.
            if (!config->values.emplace(static_cast<int>(record), static_cast<unsigned>(value)).second) {
                Fail(m_file, lineNo, "record " + std::to_string(record) + " given twice");
            }
        }
    }

    std::string m_file;
    // 0 until a frame is seen, which is how a second one is noticed.
    int m_frameLine = 0;
    std::vector<Record> m_frame;
    std::map<int, Config> m_configs;
};

}  // namespace

// Returns 2 for wrong usage and 1 when the output cannot be written; faults in the description
// exit through Fail. The whole text is built in memory first, so such a fault leaves the output
// file untouched.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ddc_tablegen DATA OUT\n");
        return 2;
    }
    Parser parser(argv[1]);
    parser.Run();

    std::string text;
    text += "// Generated by ddc_tablegen from hardware/data/ddc_tables.txt; edit that file instead.\n";
    text += "#include \"DdcTables.h\"\n\nnamespace {\n\n";
    // A row takes 24 characters and a terminator, as the parser has limited each number to four
    // hexadecimal digits.
    char row[64];
    for (int number : ConfigurationNumbers()) {
        text += "const sDDC_REG_WRITE kConfiguration" + std::to_string(number) + "[DDC_TABLE_RECORDS] = {\n";
        for (const Record& r : parser.Table(number)) {
            std::snprintf(row, sizeof row, "{0x%04X,0x%04X,0x%04X},\n", r.selector, r.address, r.value);
            text += row;
        }
        text += "};\n";
    }
    text += "\n}  // namespace\n\nconst sDDC_CONFIGURATION g_asDdcConfigurations[DDC_CONFIGURATION_COUNT] = {\n";
    // Second pass: the index that pairs each configuration number with the array written for it
    // above.
    for (int number : ConfigurationNumbers()) {
        text += "    {" + std::to_string(number) + ", kConfiguration" + std::to_string(number) + "},\n";
    }
    text += "};\n";

    // Written through a temporary file so that a failed run leaves no half file behind.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        // Binary mode keeps the line ends as "\n" on every platform. The enclosing block closes
        // the file before it is renamed.
        std::ofstream out(temporary, std::ios::binary);
        out << text;
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
