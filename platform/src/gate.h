// The power-cut gate with the one fact its callers in the platform need besides the count:
// whether this operation is the one the power went with.
#pragma once

#include <cstdint>

#include "platform/powercut.h"

namespace platform::detail {

// PassWriteGate, and *torn true exactly for the operation that was torn.
std::int64_t PassWriteGateTorn(WriteOp op, std::uint64_t bytes, bool* torn);

}  // namespace platform::detail
