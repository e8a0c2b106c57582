// The SC16IS750 I2C-to-UART bridge on bus 1. Its registers are addressed by the register
// number shifted left by 3.
#include <atomic>

#include "hardware/DriverAccess.h"
#include "platform/sync.h"

namespace {

constexpr unsigned char kLineControl = 0x03;
constexpr unsigned char kIoControl = 0x0E;
constexpr unsigned char kSoftwareReset = 0x08;
constexpr unsigned char kDivisorLatchEnable = 0x80;

CRITICAL_SECTION g_csBridge;
std::atomic<bool> g_bBridgeLockReady{false};

// One transfer with the bridge under its lock.
class BridgeLock {
public:
    BridgeLock() { EnterCriticalSection(&g_csBridge); }
    ~BridgeLock() { LeaveCriticalSection(&g_csBridge); }
    BridgeLock(const BridgeLock&) = delete;
    BridgeLock& operator=(const BridgeLock&) = delete;
};

eReturnCode ReadLineControl(unsigned char* value) {
    const unsigned char reg = static_cast<unsigned char>(kLineControl << 3);
    LONG result = 0;
    {
        BridgeLock lock;
        eReturnCode r = I2C_Write(sI2cBridge.sDevice.ucBus, sI2cBridge.sDevice.ucAddress, 1, &reg, &result);
        if (r != RET_OK) return r;
    }
    BridgeLock lock;
    return I2C_Read(sI2cBridge.sDevice.ucBus, sI2cBridge.sDevice.ucAddress, 1, value, &result);
}

}  // namespace

eReturnCode BRIDGE_InitLock() {
    // Creating the lock twice would re-initialise it under a possible user.
    static std::atomic<bool> created{false};
    if (!created.exchange(true)) {
        InitializeCriticalSection(&g_csBridge);
        g_bBridgeLockReady.store(true);
    }
    return RET_OK;
}

eReturnCode BRIDGE_WriteReg(unsigned char reg, unsigned char value) {
    // Without its lock the bridge is not usable yet: nothing may touch it unlocked.
    if (!g_bBridgeLockReady.load()) return RET_FAILED;
    const unsigned char bytes[2] = {static_cast<unsigned char>(reg << 3), value};
    LONG result = 0;
    eReturnCode r;
    {
        BridgeLock lock;
        r = I2C_Write(sI2cBridge.sDevice.ucBus, sI2cBridge.sDevice.ucAddress, 2, bytes, &result);
    }
    // The bridge resets while it receives the reset bit and cannot acknowledge the write.
    if (reg == kIoControl && (value & kSoftwareReset)) return RET_OK;
    return r;
}

eReturnCode BRIDGE_SetDivisor(unsigned short divisor) {
    if (!g_bBridgeLockReady.load()) return RET_FAILED;
    unsigned char lcr = 0;
    eReturnCode r = ReadLineControl(&lcr);
    if (r != RET_OK) return r;
    eReturnCode first = BRIDGE_WriteReg(kLineControl, static_cast<unsigned char>(lcr | kDivisorLatchEnable));
    if (first == RET_OK) first = BRIDGE_WriteReg(0x00, static_cast<unsigned char>(divisor & 0xFF));
    if (first == RET_OK) first = BRIDGE_WriteReg(0x01, static_cast<unsigned char>(divisor >> 8));
    // The divisor latch is closed again whatever happened, so the UART registers stay
    // reachable.
    eReturnCode last = BRIDGE_WriteReg(kLineControl, static_cast<unsigned char>(lcr & ~kDivisorLatchEnable));
    return first != RET_OK ? first : last;
}

eReturnCode BRIDGE_Init() {
    if (!g_bBridgeLockReady.load()) return RET_FAILED;
    BRIDGE_WriteReg(kIoControl, kSoftwareReset);
    eReturnCode r = BRIDGE_WriteReg(0x02, 0x01);  // FIFO enable
    if (r == RET_OK) r = BRIDGE_WriteReg(kLineControl, 0x03);  // eight data bits, one stop bit, no parity
    if (r == RET_OK) r = BRIDGE_SetDivisor(0x30);
    if (r == RET_OK) r = BRIDGE_WriteReg(0x0A, 0xC0);  // the two top bridge pins as outputs
    return r;
}
