// Reading any board.ini text: the reader never crashes, refuses with one line, and a board it
// accepts has only values its keys take (every voltage, temperature and angle finite).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim_board/BoardConfig.h"

namespace {

class FiniteCheck : public sim_board::ConfigVisitor {
public:
    void Bool(const char*, const char*, bool&) override {}
    void Number(const char*, const char*, std::uint32_t&) override {}
    void Hex(const char*, const char*, std::uint32_t&) override {}
    void Real(const char*, const char*, double& value) override {
        if (!std::isfinite(value)) std::abort();
    }
    void Text(const char*, const char*, std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim_board::BoardConfig config;
    std::string error;
    if (!sim_board::ParseBoardConfigText(text, "board.ini", &config, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    FiniteCheck check;
    sim_board::VisitBoardConfig(config, check);
    return 0;
}
