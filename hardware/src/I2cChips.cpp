// The main board's I2C chips: DS1631 temperature sensors, port expanders, serial EEPROMs.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driverapi/BoardDrivers.h"
#include "hardware/DriverAccess.h"
#include "platform/time.h"

namespace {

constexpr BYTE kDs1631ReadTemperature = 0xAA;
constexpr BYTE kDs1631AccessConfig = 0xAC;
constexpr BYTE kExpanderInputs = 0;
constexpr BYTE kExpanderOutputs = 1;
constexpr BYTE kExpanderDirection = 3;
// Acknowledge polling gives up when the chip stayed silent for longer than this; the time is
// looked at every 100th attempt.
constexpr DWORD kEepromPollLimitMs = 20;
constexpr unsigned kEepromPollCheckEvery = 100;

// Reads one register (write the register byte, read `length` bytes in the same transfer).
// Success needs the call and both messages to succeed.
eReturnCode ReadRegister(tsI2C_DEVICES dev, BYTE reg, BYTE* value, unsigned short length) {
    LONG results[2] = {-1, -1};
    eReturnCode r = I2C_WriteRead(dev.ucBus, dev.ucAddress, 1, &reg, &results[0], length, value, &results[1]);
    return (r == RET_OK && results[0] == 0 && results[1] == 0) ? RET_OK : RET_FAILED;
}

eReturnCode WriteRegister(tsI2C_DEVICES dev, BYTE reg, BYTE value) {
    const BYTE bytes[2] = {reg, value};
    LONG result = -1;
    eReturnCode r = I2C_Write(dev.ucBus, dev.ucAddress, 2, bytes, &result);
    return (r == RET_OK && result == 0) ? RET_OK : RET_FAILED;
}

}  // namespace

eReturnCode DS1631_Command(tsI2C_DEVICES dev, unsigned char command) {
    if (command != DS1631_START_CONVERT && command != DS1631_STOP_CONVERT) return RET_OUT_OF_RANGE;
    LONG result = -1;
    eReturnCode r = I2C_Write(dev.ucBus, dev.ucAddress, 1, &command, &result);
    return (r == RET_OK && result == 0) ? RET_OK : RET_FAILED;
}

eReturnCode DS1631_Config(tsI2C_DEVICES dev, unsigned char mask, unsigned char value) {
    BYTE old = 0;
    if (ReadRegister(dev, kDs1631AccessConfig, &old, 1) != RET_OK) return RET_FAILED;
    return WriteRegister(dev, kDs1631AccessConfig, static_cast<BYTE>((old & ~mask) | value));
}

eReturnCode DS1631_TempGet(tsI2C_DEVICES dev, float* celsius) {
    BYTE bytes[2] = {0, 0};
    if (ReadRegister(dev, kDs1631ReadTemperature, bytes, 2) != RET_OK) return RET_FAILED;
    const std::int16_t raw = static_cast<std::int16_t>((bytes[0] << 8) | bytes[1]);
    float value = static_cast<float>(raw) / 256.0f;
    if (celsius != nullptr) *celsius = std::clamp(value, -55.0f, 125.0f);
    return RET_OK;
}

eReturnCode IOEXP_SetOutputs(tsI2C_DEVICES dev, unsigned char mask, unsigned char shift, unsigned char value) {
    BYTE old = 0;
    if (ReadRegister(dev, kExpanderOutputs, &old, 1) != RET_OK) return RET_FAILED;
    const unsigned updated = (old & ~static_cast<unsigned>(mask)) | (static_cast<unsigned>(value) << shift);
    return WriteRegister(dev, kExpanderOutputs, static_cast<BYTE>(updated));
}

eReturnCode IOEXP_GetInputs(tsI2C_DEVICES dev, unsigned char mask, unsigned char shift, unsigned char* value) {
    BYTE inputs = 0;
    if (ReadRegister(dev, kExpanderInputs, &inputs, 1) != RET_OK) return RET_FAILED;
    if (value != nullptr) *value = static_cast<BYTE>((inputs & mask) << shift);
    return RET_OK;
}

eReturnCode IOEXP_SetDirection(tsI2C_DEVICES dev, unsigned char mask, unsigned char shift, unsigned char outputs) {
    BYTE old = 0;
    if (ReadRegister(dev, kExpanderDirection, &old, 1) != RET_OK) return RET_FAILED;
    // A set bit of the register is an input, so the wanted outputs go in inverted.
    const unsigned inputs = (~static_cast<unsigned>(outputs) << shift) & mask;
    return WriteRegister(dev, kExpanderDirection, static_cast<BYTE>((old & ~static_cast<unsigned>(mask)) | inputs));
}

eReturnCode EEPROM_Read(tsI2C_DEVICES dev, unsigned address, unsigned length, void* buffer, unsigned bufferSize) {
    // Computed wide, so that no address and length can wrap past the end of the chip.
    if (static_cast<std::uint64_t>(address) + length > EEPROM_SIZE || length > bufferSize) return RET_OUT_OF_RANGE;
    if (buffer == nullptr && length > 0) return RET_OUT_OF_RANGE;
    const BYTE addressBytes[2] = {static_cast<BYTE>(address >> 8), static_cast<BYTE>(address & 0xFF)};
    LONG results[2] = {0, 0};
    // The message results are not looked at: an EEPROM that does not acknowledge fails the
    // call itself.
    return I2C_WriteRead(dev.ucBus, dev.ucAddress, 2, addressBytes, &results[0], static_cast<unsigned short>(length),
                         buffer, &results[1]);
}

eReturnCode EEPROM_Write(tsI2C_DEVICES dev, unsigned address, const void* data, unsigned length) {
    if (static_cast<std::uint64_t>(address) + length > EEPROM_SIZE) return RET_OUT_OF_RANGE;
    if (data == nullptr && length > 0) return RET_OUT_OF_RANGE;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    unsigned chunk = std::min(EEPROM_PAGE_SIZE - address % EEPROM_PAGE_SIZE, length);
    unsigned written = 0;
    while (written < length && address < EEPROM_SIZE) {
        BYTE message[2 + EEPROM_PAGE_SIZE];
        message[0] = static_cast<BYTE>(address >> 8);
        message[1] = static_cast<BYTE>(address & 0xFF);
        std::memcpy(message + 2, bytes + written, chunk);
        LONG result = 0;
        eReturnCode r = I2C_Write(dev.ucBus, dev.ucAddress, static_cast<unsigned short>(2 + chunk), message, &result);
        if (r != RET_OK) return r;

        const BYTE pollBytes[2] = {message[0], message[1]};
        address += chunk;
        written += chunk;
        chunk = std::min(EEPROM_PAGE_SIZE, length - written);
        if (address + chunk > EEPROM_SIZE) chunk = EEPROM_SIZE - address;

        // The chip does not acknowledge while it writes the page; ask until it does.
        const DWORD start = GetTickCount();
        for (unsigned attempt = 1;; ++attempt) {
            LONG pollResult = 0;
            if (I2C_Write(dev.ucBus, dev.ucAddress, 2, pollBytes, &pollResult) == RET_OK && pollResult == 0) break;
            if (pollResult != I2C_RESULT_NO_ACK) return RET_FAILED;
            if (attempt % kEepromPollCheckEvery == 0 && GetTickCount() - start > kEepromPollLimitMs) {
                return RET_TIMEOUT;
            }
        }
    }
    return RET_OK;
}
