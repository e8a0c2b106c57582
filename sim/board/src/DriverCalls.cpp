// The control calls of each driver: record checks, the chip models, the trace record.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "BoardImpl.h"
#include "driverapi/BoardDrivers.h"

namespace sim_board {
namespace {

// Answers the control calls made to the simulated drivers. Each call enters through Call, which
// applies the configured driver faults, hands the request to the handler of that driver, then
// records it and publishes the board's status where the call may have changed it. The handlers
// share one pattern: name the request, check the input and output records, reach the chip model or
// the configuration, and put an answer into the call record. A refusal passes through Refuse, so
// the error code and the traced answer are set together. This constant caps the messages of one
// I2C transfer.
constexpr std::size_t kMaxI2cMessages = 64;

// Returns FALSE so that a handler can refuse in a single return statement. The error pointer is
// written without a check, so it must be valid; it is written only on refusal, and a successful
// call leaves it as it was.
BOOL Refuse(DriverCallRecord& r, DWORD* error, DWORD code, const char* why) {
    *error = code;
    r.answer = std::string("failed: ") + why;
    return FALSE;
}

// Yields the caller's output buffer as a T, or null when the buffer is missing or too small. Only
// the first sizeof(T) bytes are cleared, so fields a handler does not set read as 0 and a larger
// buffer keeps its tail. An input held in the same buffer must be copied before this runs.
template <class T>
T* OutRecord(void* out, DWORD outSize) {
    if (out == nullptr || outSize < sizeof(T)) return nullptr;
    std::memset(out, 0, sizeof(T));
    return static_cast<T*>(out);
}

// Port indexes count from 0 here and in pinLevels, while FindPin counts ports from 1, hence the +
// 1. A pin without wiring gives an empty string and not null, so callers may test *name directly.
const char* PinName(unsigned portIndex, unsigned pin, bool preferInput) {
    const PinWiring* wiring = FindPin(portIndex + 1, pin, preferInput);
    return wiring ? wiring->name : "";
}

// Looks for the channel in a comma-separated list by comparing whole numbers: in "3, 11" channel
// 11 matches and channel 1 does not. Blanks before a number are skipped by strtoul.
bool ChannelFails(const std::string& list, unsigned channel) {
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        char* stop = nullptr;
        unsigned long value = std::strtoul(item.c_str(), &stop, 10);
        // When no digits were read, stop still points at the start of the item. Without this test
        // the empty item in "3,,11" would count as channel 0.
        if (stop != item.c_str() && value == channel) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Takes no lock itself, so the caller must hold Impl::lock for the whole call. A removed driver is
// tested before a failing one, so a driver with both faults answers ERROR_DEVICE_REMOVED. Neither
// fault lets the request reach a chip model.
BOOL SimulatedBoard::Impl::Call(DriverKind kind, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                DWORD* returned, DWORD* error) {
    // Decided once per call, so that the handlers' texts and the Record at the end agree on
    // whether anyone reads them.
    describing = Describing();
    DriverCallRecord r;
    r.driver = DriverName(kind);
    r.code = code;
    if (returned) *returned = 0;
    BOOL ok = FALSE;
    const DriverFaults& faults = Faults(kind);
    if (!faults.present) {
        // The configuration removed the driver after it was opened.
        r.request = Text("code 0x%06X", code);
        ok = Refuse(r, error, ERROR_DEVICE_REMOVED, "driver removed");
    } else if (faults.fails) {
        r.request = Text("code 0x%06X", code);
        if (kind == DriverKind::I2c1 || kind == DriverKind::I2c2 || kind == DriverKind::I2c3) {
            // A broken bus controller reports the break in every message of the transfer.
            if (code == IOCTL_I2C_TRANSFER && in != nullptr && inSize >= sizeof(sI2C_TRANSFER)) {
                const sI2C_TRANSFER* t = static_cast<const sI2C_TRANSFER*>(in);
                // This runs ahead of the checks in I2cCall, so it guards against null pointers and
                // excessive counts on its own. The loop marks at most kMaxI2cMessages results.
                for (DWORD i = 0; t->pMessages != nullptr && i < t->ulCount && i < kMaxI2cMessages; ++i) {
                    if (t->pMessages[i].pResult) *t->pMessages[i].pResult = I2C_RESULT_BUS_ERROR;
                }
            }
        }
        ok = Refuse(r, error, ERROR_GEN_FAILURE, "driver fault");
    } else {
        switch (kind) {
            case DriverKind::Fpga: ok = FpgaCall(code, in, inSize, out, outSize, r, error); break;
            case DriverKind::Ddc: ok = DdcCall(code, in, inSize, out, outSize, r, error); break;
            case DriverKind::Pmi: ok = PmiCall(code, in, inSize, out, outSize, r, error); break;
            case DriverKind::Gpio: ok = GpioCall(code, in, inSize, out, outSize, r, error); break;
            case DriverKind::Spi: ok = SpiCall(code, in, inSize, r, error); break;
            case DriverKind::Rot:
                // Only a configure call with a full record changes the stored value. Any other
                // call to this driver is still answered with ok and a cleared output buffer.
                if (code == IOCTL_ROT_CONFIGURE && in != nullptr && inSize >= sizeof(sROT_CONFIGURE_IN)) {
                    rotConfiguration = static_cast<const sROT_CONFIGURE_IN*>(in)->ulValue;
                    r.request = Text("configure %u", rotConfiguration);
                } else {
                    r.request = Text("code 0x%06X", code);
                }
                if (out != nullptr) std::memset(out, 0, outSize);
                r.answer = "ok";
                ok = TRUE;
                break;
            case DriverKind::Pwm:
                // The buzzer and backlight driver: every call is accepted and changes nothing
                // the board models.
                r.request = Text("code 0x%06X", code);
                if (out != nullptr) std::memset(out, 0, outSize);
                r.answer = "ok";
                ok = TRUE;
                break;
            case DriverKind::I2c1: ok = I2cCall(1, code, in, inSize, r, error); break;
            case DriverKind::I2c2: ok = I2cCall(2, code, in, inSize, r, error); break;
            case DriverKind::I2c3: ok = I2cCall(3, code, in, inSize, r, error); break;
        }
    }
    r.succeeded = ok != FALSE;
    // The count reported on success is the size of the caller's output buffer, not of the record
    // written into it: a converter reading of 2 bytes into an 8-byte buffer reports 8. A refused
    // call leaves the 0 set at the start.
    if (ok && returned != nullptr && out != nullptr) *returned = outSize;
    if (describing) Record(r);
    describing = true;
    // Publishing is limited to successful calls on these drivers and, for the FPGA, to the
    // download, so register traffic does not cause status work. A handler that starts to change
    // published state on another driver needs its kind added here.
    if (ok && (kind == DriverKind::Gpio || kind == DriverKind::Spi || kind == DriverKind::I2c3 ||
               (kind == DriverKind::Fpga && code == IOCTL_FPGA_DOWNLOAD))) {
        PublishStatus();
    }
    return ok;
}

// Each request gets a plain name first and a detailed one once the input record has been checked,
// so even a call refused for a short record is named in the trace. The model is touched only after
// both records and the register number have passed.
BOOL SimulatedBoard::Impl::FpgaCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                    DriverCallRecord& r, DWORD* error) {
    switch (code) {
        case IOCTL_FPGA_REG_WRITE:
        case IOCTL_FPGA_REG_READ: {
            bool write = code == IOCTL_FPGA_REG_WRITE;
            r.request = write ? "write register" : "read register";
            if (in == nullptr || inSize < sizeof(sFPGA_REG_IN)) return Refuse(r, error, ERROR_INVALID_PARAMETER, "input record too short");
            const sFPGA_REG_IN* rin = static_cast<const sFPGA_REG_IN*>(in);
            if (write) {
                r.request = Text("write register 0x%02X = 0x%08X", rin->usRegister, rin->ulValue);
            } else {
                r.request = Text("read register 0x%02X", rin->usRegister);
            }
            sFPGA_OUT* fout = OutRecord<sFPGA_OUT>(out, outSize);
            if (fout == nullptr) return Refuse(r, error, ERROR_INVALID_PARAMETER, "output record too short");
            if (rin->usRegister >= Fpga::kRegisters) return Refuse(r, error, ERROR_INVALID_PARAMETER, "no such register");
            if (write) {
                fpga.Write(rin->usRegister, rin->ulValue);
                // Register access succeeds whether or not the FPGA is configured; the difference
                // shows only in the answer text, and the caller sees TRUE either way.
                r.answer = fpga.Configured() ? "ok" : "ok (FPGA not configured)";
            } else {
                fout->ulValue = fpga.Read(rin->usRegister);
                r.answer = Text("0x%08X%s", fout->ulValue, fpga.Configured() ? "" : " (FPGA not configured)");
            }
            return TRUE;
        }
        case IOCTL_FPGA_DOWNLOAD: {
            r.request = "configuration download";
            if (in == nullptr || inSize < sizeof(sFPGA_DOWNLOAD_IN)) return Refuse(r, error, ERROR_INVALID_PARAMETER, "input record too short");
            const sFPGA_DOWNLOAD_IN* din = static_cast<const sFPGA_DOWNLOAD_IN*>(in);
            r.request = Text("configuration download of %u bytes", din->ulLength);
            sFPGA_OUT* fout = OutRecord<sFPGA_OUT>(out, outSize);
            if (fout == nullptr) return Refuse(r, error, ERROR_INVALID_PARAMETER, "output record too short");
            if (din->pData == nullptr || din->ulLength == 0) return Refuse(r, error, ERROR_INVALID_PARAMETER, "no configuration data");
            // The data is shifted into the FPGA byte by byte, as the real driver does; a
            // caller that passes a length beyond its buffer is caught here.
            std::uint32_t sum = 0;
            for (DWORD i = 0; i < din->ulLength; ++i) sum += din->pData[i];
            // The outcome of the programming travels in usStatus, where 0 means programmed. The
            // call itself returns TRUE for other values too, so a caller has to look at the
            // status.
            fout->usStatus = fpga.Download(din->pData, din->ulLength);
            r.request += Text(" (byte sum 0x%08X)", sum);
            r.answer = Text("status %u%s", fout->usStatus, fout->usStatus == 0 ? " (programmed)" : "");
            return TRUE;
        }
        case IOCTL_FPGA_CONFIG_STATUS: {
            r.request = "configuration status";
            sFPGA_OUT* fout = OutRecord<sFPGA_OUT>(out, outSize);
            if (fout == nullptr) return Refuse(r, error, ERROR_INVALID_PARAMETER, "output record too short");
            // The sense is the reverse of the download's: here 1 stands for configured and 0 for
            // not configured, although both use the same field of sFPGA_OUT.
            fout->usStatus = fpga.Configured() ? 1 : 0;
            r.answer = fout->usStatus ? "configured" : "not configured";
            return TRUE;
        }
        default:
            r.request = Text("code 0x%06X", code);
            return Refuse(r, error, ERROR_NOT_SUPPORTED, "unknown code");
    }
}

// Registers are reached by a pair of selector and address. Initialising also demands an output
// record, although nothing but zeroes comes back in it.
BOOL SimulatedBoard::Impl::DdcCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                   DriverCallRecord& r, DWORD* error) {
    switch (code) {
        case IOCTL_DDC_INIT: {
            r.request = "initialise";
            if (OutRecord<sDDC_OUT>(out, outSize) == nullptr) return Refuse(r, error, ERROR_INVALID_PARAMETER, "output record too short");
            ddc.Initialise();
            r.answer = "ok";
            return TRUE;
        }
        case IOCTL_DDC_REG_WRITE:
        case IOCTL_DDC_REG_READ: {
            bool write = code == IOCTL_DDC_REG_WRITE;
            r.request = write ? "write register" : "read register";
            // Reads and writes take the same input record, so a read must also supply the full
            // sDDC_REG_WRITE; its usValue is then ignored.
            if (in == nullptr || inSize < sizeof(sDDC_REG_WRITE)) return Refuse(r, error, ERROR_INVALID_PARAMETER, "input record too short");
            sDDC_REG_WRITE reg;
            // Copied before OutRecord clears the output, so selector, address and value survive
            // when the caller passes one buffer as both input and output. The copy also needs no
            // particular alignment of the input.
            std::memcpy(&reg, in, sizeof reg);
            sDDC_OUT* dout = OutRecord<sDDC_OUT>(out, outSize);
            if (write) {
                r.request = Text("write 0x%04X:0x%04X = 0x%04X", reg.usSelector, reg.usAddress, reg.usValue);
            } else {
                r.request = Text("read 0x%04X:0x%04X", reg.usSelector, reg.usAddress);
            }
            if (dout == nullptr) return Refuse(r, error, ERROR_INVALID_PARAMETER, "output record too short");
            if (write) {
                ddc.Write(reg.usSelector, reg.usAddress, reg.usValue);
                r.answer = "ok";
            } else {
                dout->usValue = ddc.Read(reg.usSelector, reg.usAddress);
                r.answer = Text("0x%04X", dout->usValue);
            }
            return TRUE;
        }
        default:
            r.request = Text("code 0x%06X", code);
            return Refuse(r, error, ERROR_NOT_SUPPORTED, "unknown code");
    }
}

// Gives the voltage at the converter input, not at the battery. Channels 8 and 11 are derived from
// the power settings by a division: a battery of 12.0 V appears on channel 8 as 12.0 / 5.36, about
// 2.24 V. The other channels take their configured voltage directly. PmiCall passes 0 to 15, the
// bit positions of a WORD.
double SimulatedBoard::Impl::ChannelVolts(unsigned channel) {
    if (channel == 8) return config.power.batteryVolts / 5.36;
    // The buffer battery reaches its channel only while LI_TEST switches it on.
    if (channel == 11) return pinLevels[2][31] ? config.power.bufferBatteryVolts / 2.01 : 0.0;
    return config.converter.volts[channel];
}

// Reads one channel per call, chosen by a mask with a single bit set. The output is written only
// at the very end, so a refused reading or a channel configured to fail leaves the caller's buffer
// untouched.
BOOL SimulatedBoard::Impl::PmiCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                   DriverCallRecord& r, DWORD* error) {
    if (code != IOCTL_PMI_ADC_READ) {
        r.request = Text("code 0x%06X", code);
        return Refuse(r, error, ERROR_NOT_SUPPORTED, "unknown code");
    }
    r.request = "converter reading";
    if (in == nullptr || inSize < sizeof(WORD)) return Refuse(r, error, ERROR_INVALID_PARAMETER, "input record too short");
    WORD mask;
    std::memcpy(&mask, in, sizeof mask);
    r.request = Text("converter reading, mask 0x%04X", mask);
    if (out == nullptr || outSize < sizeof(WORD)) return Refuse(r, error, ERROR_INVALID_PARAMETER, "output record too short");
    // Clearing the lowest set bit must leave nothing: 0x0100 & 0x00FF is 0 and passes as channel
    // 8, while 0x0101 & 0x0100 is not 0 and is refused. The test for 0 also protects the search
    // below, which would find no bit to stop at.
    if (mask == 0 || (mask & (mask - 1)) != 0) return Refuse(r, error, ERROR_INVALID_PARAMETER, "not one channel");
    unsigned channel = 0;
    while (!(mask & (1u << channel))) ++channel;
    r.request = Text("converter reading of channel %u", channel);
    if (ChannelFails(config.converter.failingChannels, channel)) return Refuse(r, error, ERROR_GEN_FAILURE, "conversion failed");
    double volts = ChannelVolts(channel);
    WORD digits = ConverterDigits(volts);
    std::memcpy(out, &digits, sizeof digits);
    r.answer = Text("%u digits (%.3f V at the input)", digits, volts);
    return TRUE;
}

// The wiring decides where a level comes from. A pin without wiring counts as an output and reads
// back the level last set, whereas a pin wired to another source ignores what was written to it.
// Both arguments index pinLevels unchecked, so the caller must have checked them to be below 3 and
// 32.
std::uint32_t SimulatedBoard::Impl::ReadPin(unsigned portIndex, unsigned pin) {
    const PinWiring* wiring = FindPin(portIndex + 1, pin, true);
    PinSource source = wiring ? wiring->source : PinSource::Output;
    switch (source) {
        case PinSource::Output: return pinLevels[portIndex][pin];
        // The line is low while external power is present, so 0 means powered and 1 means not.
        case PinSource::PowerLine: return config.power.externalPower ? 0 : 1;
        case PinSource::Pll1Lock: return rf.Chip1Locked() ? 1 : 0;
        case PinSource::GpsDetect: return config.positioning.present ? 1 : 0;
        case PinSource::PowerOff: return config.gpio.powerOff;
        case PinSource::ProbeCtl0: return config.gpio.probeCtl0;
        case PinSource::RotInt: return config.gpio.rotInt;
        case PinSource::ResGpio0: return config.gpio.resGpio[0];
        case PinSource::ResGpio1: return config.gpio.resGpio[1];
        case PinSource::ResGpio2: return config.gpio.resGpio[2];
        case PinSource::ReadsZero: return 0;
    }
    return 0;
}

// Pins are addressed by a port index from 0 to 2 and a pin from 0 to 31, while the trace shows
// ports counted from 1. A set stores the level in pinLevels; a read goes through ReadPin and may
// come from the configuration or the RF board instead.
BOOL SimulatedBoard::Impl::GpioCall(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                    DriverCallRecord& r, DWORD* error) {
    switch (code) {
        case IOCTL_GPIO_INIT: {
            r.request = "initialise";
            if (OutRecord<sGPIO_OUT>(out, outSize) == nullptr) return Refuse(r, error, ERROR_INVALID_PARAMETER, "output record too short");
            r.answer = "ok";
            return TRUE;
        }
        case IOCTL_GPIO_SET_PIN:
        case IOCTL_GPIO_GET_PIN: {
            bool set = code == IOCTL_GPIO_SET_PIN;
            r.request = set ? "set pin" : "read pin";
            if (in == nullptr || inSize < sizeof(sGPIO_PIN_IN)) return Refuse(r, error, ERROR_INVALID_PARAMETER, "input record too short");
            sGPIO_PIN_IN pin;
            std::memcpy(&pin, in, sizeof pin);
            // The range is tested here as well as below because the name is looked up before the
            // refusal, so that a call for a pin that does not exist still appears in the trace
            // with its numbers.
            const char* name = pin.ulPortIndex < 3 && pin.ulPin < 32 ? PinName(pin.ulPortIndex, pin.ulPin, !set) : "";
            if (set) {
                r.request = Text("set port %u pin %u%s%s%s = %u", pin.ulPortIndex + 1, pin.ulPin, *name ? " (" : "",
                                   name, *name ? ")" : "", pin.ulLevel);
            } else {
                r.request = Text("read port %u pin %u%s%s%s", pin.ulPortIndex + 1, pin.ulPin, *name ? " (" : "", name,
                                   *name ? ")" : "");
            }
            sGPIO_OUT* gout = OutRecord<sGPIO_OUT>(out, outSize);
            if (gout == nullptr) return Refuse(r, error, ERROR_INVALID_PARAMETER, "output record too short");
            if (pin.ulPortIndex >= 3 || pin.ulPin >= 32) return Refuse(r, error, ERROR_INVALID_PARAMETER, "no such pin");
            if (set) {
                const bool led = pin.ulPortIndex == 0 && (pin.ulPin == 25 || pin.ulPin == 26);
                if (led) {
                    bool red = false, green = false;
                    // When this returns true, the red and green it reports replace both stored LED
                    // levels before the new one is set. The order matters, as the write changes
                    // one LED and then reports both: with red on and green off taken over, setting
                    // pin 26 to 1 reports both as on.
                    if (leds.TakeOver(&red, &green)) {
                        pinLevels[0][25] = red ? 1 : 0;
                        pinLevels[0][26] = green ? 1 : 0;
                    }
                }
                // Any level other than 0 is stored as 1, so a later read gives 0 or 1 whatever the
                // caller passed; the request text keeps the original number.
                pinLevels[pin.ulPortIndex][pin.ulPin] = pin.ulLevel ? 1 : 0;
                if (led) {
                    leds.Write(pin.ulPin == 25 ? "LED_SR" : "LED_SG", pin.ulLevel != 0, pinLevels[0][25] != 0,
                               pinLevels[0][26] != 0);
                }
                r.answer = "ok";
            } else {
                gout->ulLevel = ReadPin(pin.ulPortIndex, pin.ulPin);
                r.answer = Text("%u", gout->ulLevel);
            }
            return TRUE;
        }
        default:
            r.request = Text("code 0x%06X", code);
            return Refuse(r, error, ERROR_NOT_SUPPORTED, "unknown code");
    }
}

// The input buffer holds the address of a transfer record and not the record itself, so its size
// is checked against a pointer. The address is copied out and the record then read in place.
BOOL SimulatedBoard::Impl::SpiCall(DWORD code, void* in, DWORD inSize, DriverCallRecord& r, DWORD* error) {
    if (code != IOCTL_SPI_WRITE) {
        r.request = Text("code 0x%06X", code);
        return Refuse(r, error, ERROR_NOT_SUPPORTED, "unknown code");
    }
    r.request = "write word";
    if (in == nullptr || inSize < sizeof(sSPI_TRANSFER*)) return Refuse(r, error, ERROR_INVALID_PARAMETER, "input record too short");
    sSPI_TRANSFER* transfer = nullptr;
    std::memcpy(&transfer, in, sizeof transfer);
    if (transfer == nullptr || transfer->pTxWord == nullptr || transfer->ulCount == 0) {
        return Refuse(r, error, ERROR_INVALID_PARAMETER, "no transfer record");
    }
    std::string words;
    // At most the first 16 words of a transfer are handed to the RF board, in order. Nothing is
    // received in return, so the receive word, where the caller supplied room for it, is set to 0.
    for (DWORD i = 0; i < transfer->ulCount && i < 16; ++i) {
        DWORD word = transfer->pTxWord[i];
        rf.SpiWord(word);
        if (transfer->pRxWord) transfer->pRxWord[i] = 0;
        words += Text(i == 0 ? "0x%08X" : " 0x%08X", word);
    }
    if (describing) {
        r.request = "write word " + words;
        r.answer = "ok, " + rf.LastSpiNote();
    }
    return TRUE;
}

// Handles the clock setting and the transfers of one bus, numbered 1 to 3. A transfer runs its
// messages in order and stops at the first that fails, yet each message gets its own result: if
// the second of three meets no chip, the results are OK, NO_ACK and NO_ACK, and the call fails
// with ERROR_GEN_FAILURE.
BOOL SimulatedBoard::Impl::I2cCall(int bus, DWORD code, void* in, DWORD inSize, DriverCallRecord& r, DWORD* error) {
    // Set before any check, since the trace uses a bus other than 0 together with recorded
    // messages to tell bus traffic from other calls. A clock setting records no messages and is
    // therefore traced with its code.
    r.bus = bus;
    if (code == IOCTL_I2C_SET_CLOCK) {
        r.request = "set clock";
        if (in == nullptr || inSize < sizeof(DWORD)) return Refuse(r, error, ERROR_INVALID_PARAMETER, "input record too short");
        DWORD hz;
        std::memcpy(&hz, in, sizeof hz);
        r.request = Text("set clock %u Hz", hz);
        if (hz == 0 || hz > 400000) return Refuse(r, error, ERROR_INVALID_PARAMETER, "clock rate out of range");
        i2cClockHz[bus - 1] = hz;
        r.answer = "ok";
        return TRUE;
    }
    if (code != IOCTL_I2C_TRANSFER) {
        r.request = Text("code 0x%06X", code);
        return Refuse(r, error, ERROR_NOT_SUPPORTED, "unknown code");
    }
    r.request = "transfer";
    if (in == nullptr || inSize < sizeof(sI2C_TRANSFER)) return Refuse(r, error, ERROR_INVALID_PARAMETER, "input record too short");
    const sI2C_TRANSFER* t = static_cast<const sI2C_TRANSFER*>(in);
    if (t->pMessages == nullptr || t->ulCount == 0 || t->ulCount > kMaxI2cMessages) {
        return Refuse(r, error, ERROR_INVALID_PARAMETER, "no messages");
    }
    // All messages are checked before the first is carried out, so a malformed one cannot leave a
    // transfer half done. An empty message may come without a buffer, but a place for the result
    // is required, because the loop below writes it unconditionally.
    for (DWORD i = 0; i < t->ulCount; ++i) {
        const sI2C_MESSAGE& m = t->pMessages[i];
        bool direction = m.ucDirection == I2C_DIRECTION_WRITE || m.ucDirection == I2C_DIRECTION_READ;
        if (!direction || m.pResult == nullptr || (m.usLength > 0 && m.pBuffer == nullptr) || m.ucAddress > 0x7F) {
            return Refuse(r, error, ERROR_INVALID_PARAMETER, "malformed message");
        }
    }
    std::string request;
    std::string failure;
    bool failed = false;  // the texts may not be made; this is what counts
    DWORD failCode = 0;
    for (DWORD i = 0; i < t->ulCount; ++i) {
        sI2C_MESSAGE& m = t->pMessages[i];
        bool read = m.ucDirection == I2C_DIRECTION_READ;
        I2cMessageRecord mr;
        mr.address = m.ucAddress;
        mr.read = read;
        if (failed) {
            // After a message broke off, the controller sends nothing more.
            *m.pResult = I2C_RESULT_NO_ACK;
            mr.result = I2C_RESULT_NO_ACK;
            if (describing) r.messages.push_back(mr);
            continue;
        }
        ChipSlot slot = Chip(bus, m.ucAddress);
        // This stands when the address has no chip or the chip is not present, just as nobody
        // would acknowledge on a real bus.
        I2cAnswer answer = I2cAnswer::NoAck;
        std::optional<std::int32_t> forced;
        if (i2cHook) {
            // The hook sees the message before any chip does. It gets the bytes of a write, but
            // for a read only the address and direction, as nothing has been received yet.
            I2cMessageRecord seen = mr;
            if (!read) seen.bytes.assign(m.pBuffer, m.pBuffer + m.usLength);
            forced = i2cHook(bus, seen);
        }
        // A forced result replaces the chip altogether: the model neither sees the write nor fills
        // the read buffer. Values other than 0 and I2C_RESULT_NO_ACK count as a bus error and are
        // passed on unchanged as the message's result.
        if (forced) {
            answer = *forced == I2C_RESULT_NO_ACK ? I2cAnswer::NoAck : (*forced == 0 ? I2cAnswer::Ack : I2cAnswer::BusError);
        } else if (slot.chip != nullptr && slot.present) {
            answer = slot.fails ? I2cAnswer::BusError
                                : (read ? slot.chip->Read(m.pBuffer, m.usLength) : slot.chip->Write(m.pBuffer, m.usLength));
        }
        if (describing) {
            // The address is printed only where it changes, so a write followed by a read of the
            // same chip becomes "0x50 write [AA] read 2 [19 80]". A change of address within the
            // transfer is marked with a bar.
            if (i == 0 || t->pMessages[i - 1].ucAddress != m.ucAddress) {
                request += Text("%s0x%02X ", i ? "| " : "", m.ucAddress);
            }
            if (read) {
                request += "read " + std::to_string(m.usLength);
                if (answer == I2cAnswer::Ack) request += " [" + HexBytes(m.pBuffer, m.usLength) + "]";
            } else {
                request += "write [" + HexBytes(m.pBuffer, m.usLength) + "]";
            }
            request += ' ';
            // Bytes of a read are recorded only when it was acknowledged, since otherwise the
            // buffer holds nothing received. Those of a write are kept even on failure, because
            // they show what was attempted.
            if (answer == I2cAnswer::Ack || !read) mr.bytes.assign(m.pBuffer, m.pBuffer + m.usLength);
        }
        switch (answer) {
            case I2cAnswer::Ack: *m.pResult = I2C_RESULT_OK; break;
            case I2cAnswer::NoAck:
                *m.pResult = I2C_RESULT_NO_ACK;
                failure = Text("no acknowledge (message %u)", i + 1);
                failed = true;
                failCode = ERROR_GEN_FAILURE;
                break;
            case I2cAnswer::BusError:
                *m.pResult = forced ? *forced : I2C_RESULT_BUS_ERROR;
                failure = Text("bus error (message %u)", i + 1);
                failed = true;
                failCode = ERROR_GEN_FAILURE;
                break;
            // The message result is the same as for a bus error; only the error code of the call,
            // ERROR_DEVICE_NOT_AVAILABLE, tells a caller that power was missing.
            case I2cAnswer::NoPower:
                *m.pResult = I2C_RESULT_BUS_ERROR;
                failure = Text("no power (message %u)", i + 1);
                failed = true;
                failCode = ERROR_DEVICE_NOT_AVAILABLE;
                break;
        }
        mr.result = *m.pResult;
        if (describing) r.messages.push_back(mr);
    }
    // Drops the space that follows the last message. The text is empty when nobody reads it, and
    // pop_back must not be called on an empty string.
    if (!request.empty()) request.pop_back();
    r.request = request;
    if (failed) return Refuse(r, error, failCode, failure.c_str());
    r.answer = "ok";
    return TRUE;
}

}  // namespace sim_board
