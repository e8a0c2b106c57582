// DS1631 digital thermometer: command protocol, configuration register, conversions.
#pragma once

#include <cstdint>

#include "sim_board/BoardConfig.h"
#include "I2cChip.h"

namespace sim_board {

class Ds1631 : public I2cChip {
public:
    // `config` is read at every conversion, so a changed temperature shows at once while
    // the sensor converts continuously.
    explicit Ds1631(const TemperatureSensorConfig* config) : m_config(config) {}

    I2cAnswer Write(const BYTE* data, std::size_t length) override;
    I2cAnswer Read(BYTE* data, std::size_t length) override;

    // The back-end face.
    bool Converting() const { return m_converting; }
    std::uint8_t ConfigRegister() const { return m_configReg; }
    // The temperature register as the chip would hold it for `celsius` at its resolution.
    std::uint16_t Convert(double celsius) const;

    static constexpr BYTE kStartConvert = 0x51;
    static constexpr BYTE kStopConvert = 0x22;
    static constexpr BYTE kReadTemperature = 0xAA;
    static constexpr BYTE kAccessConfig = 0xAC;
    static constexpr BYTE kAccessTh = 0xA1;
    static constexpr BYTE kAccessTl = 0xA2;
    static constexpr BYTE kSoftwarePor = 0x54;

private:
    std::uint16_t CurrentReading();

    const TemperatureSensorConfig* m_config;
    BYTE m_command = 0;
    // Power-up state: 12-bit resolution, continuous mode, no conversion started; the
    // temperature register reads -60 degrees until the first conversion.
    std::uint8_t m_configReg = 0x8C;
    bool m_converting = false;
    std::uint16_t m_temperature = 0xC400;
    std::uint16_t m_th = 0x0F00;  // 15 degrees
    std::uint16_t m_tl = 0x0A00;  // 10 degrees
};

}  // namespace sim_board
