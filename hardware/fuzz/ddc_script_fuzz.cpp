// Fuzz target: the DDC script reader over any bytes, against registers in memory. The
// result is always one of the defined kinds with its return code.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "DdcScript.h"

namespace {

// Direct registers that read what was written; address 0xDEAD refuses writes and 0xBEEF
// reads, so that the failure paths run too.
class MemoryRegisters : public CDdcScriptRegisters {
public:
    bool Write(WORD address, WORD value) override {
        if (address == 0xDEAD) return false;
        m_registers[address] = value;
        return true;
    }
    bool Read(WORD address, WORD* value) override {
        if (address == 0xBEEF) return false;
        *value = m_registers[address];
        return true;
    }

private:
    std::map<WORD, WORD> m_registers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* script = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (script == nullptr) return 0;
    MemoryRegisters registers;
    sDDC_SCRIPT_RESULT result{};
    const eReturnCode r = DDC_RunScriptLines(script, registers, &result);
    std::fclose(script);
    const bool consistent = (r == RET_OK && result.usKind == DDC_SCRIPT_PASSED) ||
                            (r == RET_FAILED && (result.usKind == DDC_SCRIPT_WRITE_FAILED ||
                                                 result.usKind == DDC_SCRIPT_READ_FAILED)) ||
                            (r == RET_OUT_OF_LIMITS && result.usKind == DDC_SCRIPT_COMPARE_FAILED);
    // A failing command is on a line that was read; there is at least one line per 29 bytes.
    if (!consistent || (r != RET_OK && result.usLine == 0)) std::abort();
    return 0;
}
