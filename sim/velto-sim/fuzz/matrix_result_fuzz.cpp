// Fuzz target: result.ini as the matrix gathers it from a work folder that a batch system
// may have left half written. Whatever the file holds, what is read writes back and reads
// again the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "MatrixRun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("matrix-result-fuzz-" + std::to_string(::getpid()) + ".ini");
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    velto_sim::MatrixResult first;
    if (!velto_sim::ReadMatrixResult(file, &first)) return 0;
    if (!velto_sim::WriteMatrixResult(file, first)) __builtin_trap();
    velto_sim::MatrixResult second;
    if (!velto_sim::ReadMatrixResult(file, &second)) __builtin_trap();
    if (second.name != first.name || second.passed != first.passed || second.selfTest != first.selfTest ||
        second.firmware != first.firmware || second.restarts != first.restarts || second.cleanup != first.cleanup ||
        second.off != first.off || second.seconds != first.seconds || second.differences != first.differences) {
        __builtin_trap();
    }
    return 0;
}
