/*
 * Holds the one list of sections and keys that a board description may have, and everything
 * derived from it. VisitBoardConfig hands each key and a reference to its field to a visitor, in a
 * fixed order that does not depend on the values. KeyCollector turns such a visit into parallel
 * lists of names, kinds and value texts, and the lookup functions are built on these. The order of
 * the visit therefore links the results of BoardConfigKeys and BoardConfigValues.
 */
#include "sim_board/BoardConfig.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace sim_board {
namespace {

// Converter channels whose voltage board.ini sets directly (8 and 11 come from [Power]).
constexpr const char* kChannelKeys[16] = {
    "ADC_V_FREE1", "ADC_V_FREE2", "ADC_V_FREE3", "ADC_V_FREE4", "ADC_V_FREE5", "ADC_V_MEAS1",
    "ADC_V_MEAS2", "ADC_V_MEAS3", nullptr,       "ADC_V_MEAS4", "ADC_V_MEAS5", nullptr,
    "ADC_V_FREE6", "ADC_V_FREE7", "ADC_V_FREE8", "ADC_V_FREE9",
};

void Driver(ConfigVisitor& v, const char* section, DriverFaults& d) {
    v.Bool(section, "Present", d.present);
    v.Bool(section, "Fails", d.fails);
}

void Chip(ConfigVisitor& v, const char* section, ChipFaults& c) {
    v.Bool(section, "Present", c.present);
    v.Bool(section, "Fails", c.fails);
}

void Sensor(ConfigVisitor& v, const char* section, TemperatureSensorConfig& t) {
    Chip(v, section, t.chip);
    v.Real(section, "Celsius", t.celsius);
    v.Text(section, "Raw", t.raw);
}

// Without withPresence the section has no Present key at all, so BoardConfigKind does not know it
// and a setting of it is refused. AccessoryEeprom is the section visited this way.
void EepromKeys(ConfigVisitor& v, const char* section, EepromConfig& e, bool withPresence) {
    if (withPresence) {
        Chip(v, section, e.chip);
    } else {
        v.Bool(section, "Fails", e.chip.fails);
    }
    v.Real(section, "WriteCycleMs", e.writeCycleMs);
    v.Bool(section, "StuckAfterWrite", e.stuckAfterWrite);
    v.Bool(section, "PollBusError", e.pollBusError);
}

// Records a visit without changing the fields. Entry i of keys, kinds and values describes the
// same key, which holds because Add is the one place that appends and it appends to all three.
class KeyCollector : public ConfigVisitor {
public:
    void Bool(const char* s, const char* k, bool& v) override { Add(s, k, ConfigKind::Bool, v ? "true" : "false"); }
    void Number(const char* s, const char* k, std::uint32_t& v) override {
        Add(s, k, ConfigKind::Number, std::to_string(v));
    }
    void Hex(const char* s, const char* k, std::uint32_t& v) override {
        // A 32-bit value needs at most eight digits and the terminator. The text has capitals and
        // no 0x prefix, so 0x1f becomes "1F".
        char text[16];
        std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
        Add(s, k, ConfigKind::Hex, text);
    }
    void Real(const char* s, const char* k, double& v) override {
        char text[32];
        // Ten significant digits drop trailing zeros, so 1.50 becomes "1.5". ReadDeviceBoardStatus
        // compares these texts, so two values that differ only beyond the tenth digit count as
        // equal there.
        std::snprintf(text, sizeof text, "%.10g", v);
        Add(s, k, ConfigKind::Real, text);
    }
    void Text(const char* s, const char* k, std::string& v) override { Add(s, k, ConfigKind::Text, v); }
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<ConfigKind> kinds;
    std::vector<std::string> values;

private:
    void Add(const char* s, const char* k, ConfigKind kind, std::string value) {
        keys.emplace_back(s, k);
        kinds.push_back(kind);
        values.push_back(std::move(value));
    }
};

}  // namespace

BoardConfig::BoardConfig() {
    // The supplies the voltage test checks, at their nominal voltages.
    converter.volts[5] = 1.64;
    converter.volts[6] = 1.45;
    converter.volts[7] = 1.46;
    converter.volts[9] = 1.50;
    converter.volts[10] = 1.73;
    mainboardTemp.celsius = 31.5;
    rfTemp.celsius = 35.0;
}

// A key added here becomes readable from board.ini, settable and part of the fault comparison at
// once. If its text has a syntax of its own, ValidText needs a rule for it, and if a healthy board
// may have differing values, it belongs in the kInputs list of ReadDeviceBoardStatus. Each section
// and key pair must be visited once, since the map in BoardConfigKind keeps one kind per pair.
void VisitBoardConfig(BoardConfig& c, ConfigVisitor& v) {
    v.Bool("Trace", "Enabled", c.trace);

    Driver(v, "FPG1", c.fpga.driver);
    v.Number("FPG1", "DownloadStatus", c.fpga.downloadStatus);
    v.Bool("FPG1", "TraceCounterRuns", c.fpga.traceCounterRuns);
    v.Text("FPG1", "RegisterOverrides", c.fpga.registerOverrides);

    Driver(v, "DDC1", c.ddc.driver);
    v.Text("DDC1", "RegisterOverrides", c.ddc.registerOverrides);

    Driver(v, "PMI1", c.converter.driver);
    v.Text("PMI1", "FailingChannels", c.converter.failingChannels);
    for (unsigned channel = 0; channel < 16; ++channel) {
        // The index in kChannelKeys is the channel number, so ADC_V_MEAS4 sets volts[9]. Channels
        // 8 and 11 have a null name and must be skipped, because the visitors build strings from
        // the name.
        if (kChannelKeys[channel]) v.Real("PMI1", kChannelKeys[channel], c.converter.volts[channel]);
    }

    v.Real("Power", "BatteryVolts", c.power.batteryVolts);
    v.Real("Power", "BufferBatteryVolts", c.power.bufferBatteryVolts);
    v.Bool("Power", "ExternalPower", c.power.externalPower);

    Driver(v, "GIO1", c.gpio.driver);
    v.Number("GIO1", "PWR_OFF", c.gpio.powerOff);
    v.Number("GIO1", "PRB_CTL0", c.gpio.probeCtl0);
    v.Number("GIO1", "ROT_INT", c.gpio.rotInt);
    v.Number("GIO1", "RES_GPIO0", c.gpio.resGpio[0]);
    v.Number("GIO1", "RES_GPIO1", c.gpio.resGpio[1]);
    v.Number("GIO1", "RES_GPIO2", c.gpio.resGpio[2]);

    Driver(v, "SPI1", c.spi);
    Driver(v, "PWM1", c.pwm);
    Driver(v, "ROT1", c.rot);
    Driver(v, "I2C1", c.i2c[0].driver);
    Driver(v, "I2C2", c.i2c[1].driver);
    Driver(v, "I2C3", c.i2c[2].driver);

    v.Bool("DSK1", "StorePresent", c.store.storePresent);
    v.Bool("DSK1", "PartitionPresent", c.store.partitionPresent);
    v.Number("DSK1", "CapacityMiB", c.store.capacityMiB);

    v.Bool("SDHC", "Present", c.sdHostPresent);
    v.Bool("SDHC", "CardInserted", c.sdCardInserted);

    Sensor(v, "MainboardTemp", c.mainboardTemp);
    Sensor(v, "RfTemp", c.rfTemp);
    EepromKeys(v, "CpuEeprom", c.cpuEeprom, true);
    EepromKeys(v, "MainboardEeprom", c.mainboardEeprom, true);
    EepromKeys(v, "RfEeprom", c.rfEeprom, true);
    EepromKeys(v, "AccessoryEeprom", c.accessoryEeprom, false);

    Chip(v, "Bridge", c.bridge.chip);
    v.Bool("Bridge", "AcknowledgeReset", c.bridge.acknowledgeReset);
    Chip(v, "Lnb", c.lnb);
    Chip(v, "Compass", c.compass.chip);
    v.Real("Compass", "Heading", c.compass.headingDegrees);

    v.Bool("RfBoard", "Present", c.rf.present);
    v.Number("RfBoard", "Revision", c.rf.revision);
    v.Text("RfBoard", "AbsentExpanders", c.rf.absentExpanders);
    v.Bool("RfBoard", "DacPresent", c.rf.dacPresent);
    v.Text("RfBoard", "LockBand0", c.rf.lockOverride[0]);
    v.Text("RfBoard", "LockBand1", c.rf.lockOverride[1]);
    v.Text("RfBoard", "LockBand2", c.rf.lockOverride[2]);
    v.Text("RfBoard", "LockBand3", c.rf.lockOverride[3]);

    v.Hex("Accessories", "Antenna", c.accessories.antenna);
    v.Hex("Accessories", "Cable", c.accessories.cable);
    v.Hex("Accessories", "ActiveAntennaHandle", c.accessories.activeAntennaHandle);
    v.Hex("Accessories", "ExtDevice", c.accessories.extDevice);
    v.Hex("Accessories", "HandleId", c.accessories.handleId);
    v.Number("Accessories", "HandleButtons", c.accessories.handleButtons);
    v.Real("Accessories", "HandleHeading", c.accessories.handleHeading);
    v.Real("Accessories", "HandlePitch", c.accessories.handlePitch);
    v.Real("Accessories", "HandleRoll", c.accessories.handleRoll);
    v.Bool("Accessories", "HandleAnswers", c.accessories.handleAnswers);

    v.Bool("Positioning", "Present", c.positioning.present);
    v.Text("Positioning", "ChipName", c.positioning.chipName);
    v.Bool("Positioning", "Fix", c.positioning.fix);
    v.Real("Positioning", "Latitude", c.positioning.latitude);
    v.Real("Positioning", "Longitude", c.positioning.longitude);
    v.Real("Positioning", "Altitude", c.positioning.altitude);
    v.Number("Positioning", "Satellites", c.positioning.satellites);
}

const std::vector<std::pair<std::string, std::string>>& BoardConfigKeys() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The values of the temporary config do not matter, as only the names are returned.
    static const std::vector<std::pair<std::string, std::string>> keys = [] {
        BoardConfig config;
        KeyCollector collector;
        VisitBoardConfig(config, collector);
        return collector.keys;
    }();
    return keys;
}

std::vector<std::string> BoardConfigValues(const BoardConfig& config) {
    // Visitors take the fields by non-const reference, so a const config has to be copied before
    // the visit. Value i belongs to BoardConfigKeys()[i].
    BoardConfig copy = config;
    KeyCollector collector;
    VisitBoardConfig(copy, collector);
    return collector.values;
}

std::optional<ConfigKind> BoardConfigKind(const std::string& section, const std::string& key) {
    // The visit runs once and later calls only search the map. Names must match exactly, including
    // case: FPG1 with DownloadStatus gives Number, FPG1 with downloadstatus gives nothing.
    static const std::map<std::pair<std::string, std::string>, ConfigKind> kinds = [] {
        BoardConfig config;
        KeyCollector collector;
        VisitBoardConfig(config, collector);
        std::map<std::pair<std::string, std::string>, ConfigKind> map;
        for (std::size_t i = 0; i < collector.keys.size(); ++i) map[collector.keys[i]] = collector.kinds[i];
        return map;
    }();
    auto it = kinds.find({section, key});
    if (it == kinds.end()) return std::nullopt;
    return it->second;
}

bool IsBoardConfigKey(const std::string& section, const std::string& key) {
    return BoardConfigKind(section, key).has_value();
}

}  // namespace sim_board
