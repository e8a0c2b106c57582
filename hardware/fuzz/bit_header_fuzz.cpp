// Fuzz target: the header scan of FPGA configuration files. Whatever the bytes, the scan
// reads only inside the image, and a success hands out pointers into the image and a data
// length that fits behind the data pointer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hardware/Fpga.h"

namespace {

bool Inside(const BYTE* p, const BYTE* begin, const BYTE* end) { return p != nullptr && p >= begin && p <= end; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so that the sanitizer sees any read past the image.
    std::vector<BYTE> image(data, data + size);
    const BYTE* begin = image.data();
    const BYTE* end = begin + image.size();
    sFPGA_BIT_INFO info{};
    const eReturnCode r = FPGA_ParseBitHeader(begin, static_cast<DWORD>(image.size()), &info);
    if (r == RET_OK) {
        if (!Inside(info.pDesign, begin, end) || !Inside(info.pPart, begin, end) || !Inside(info.pDate, begin, end) ||
            !Inside(info.pTime, begin, end) || !Inside(info.pData, begin, end) ||
            info.ulDataLength > static_cast<std::size_t>(end - info.pData)) {
            std::abort();
        }
    } else if (r != RET_CHECK_FAILED && r != RET_OUT_OF_RANGE) {
        std::abort();
    } else if (info.pData != nullptr || info.ulDataLength != 0) {
        std::abort();
    }
    return 0;
}
