#include "platform/powercut.h"

#include "gate.h"

#include <mutex>

namespace platform {
namespace {

// The state is per process: a sweep arms the cut in the process whose storage it tests.
struct PowerCutState {
    std::mutex lock;
    std::uint64_t armedAt = 0;  // 0: not armed
    std::uint32_t seed = 0;
    std::uint64_t count = 0;
    bool cut = false;
};

PowerCutState& State() {
    static PowerCutState* state = new PowerCutState;
    return *state;
}

// A fixed mixing function, so that one (k, seed) always tears the same way on every host.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

bool CarriesBytes(WriteOp op) { return op == WriteOp::Write || op == WriteOp::EepromPage; }

}  // namespace

void ArmPowerCut(std::uint64_t k, std::uint32_t tearSeed) {
    PowerCutState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.armedAt = k;
    state.seed = tearSeed;
    state.count = 0;
    state.cut = false;
}

void RestorePower() {
    PowerCutState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.armedAt = 0;
    state.count = 0;
    state.cut = false;
}

bool PowerIsCut() {
    PowerCutState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.cut;
}

std::uint64_t WriteOperationCount() {
    PowerCutState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.count;
}

std::int64_t PassWriteGate(WriteOp op, std::uint64_t bytes) {
    bool torn = false;
    return detail::PassWriteGateTorn(op, bytes, &torn);
}

namespace detail {

std::int64_t PassWriteGateTorn(WriteOp op, std::uint64_t bytes, bool* torn) {
    *torn = false;
    PowerCutState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.cut) {
        return -1;
    }
    ++state.count;
    bool carriesBytes = CarriesBytes(op);
    if (state.armedAt == 0 || state.count != state.armedAt) {
        return carriesBytes ? static_cast<std::int64_t>(bytes) : 1;
    }
    state.cut = true;
    *torn = true;
    std::uint64_t tear = Mix((static_cast<std::uint64_t>(state.seed) << 32) ^ state.count);
    if (carriesBytes) {
        // A torn write keeps a strict prefix: at least one byte of it is lost.
        return bytes == 0 ? 0 : static_cast<std::int64_t>(tear % bytes);
    }
    return static_cast<std::int64_t>(tear & 1);
}

}  // namespace detail
}  // namespace platform
