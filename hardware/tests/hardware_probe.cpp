// A second program on a device, for the tests: it installs the device's simulated board as
// every program does and runs one job with the driver access layer.
//   hardware_probe init                  HWD_Init, then the mainboard temperature and battery
//   hardware_probe eeprom-write ADDR HEX  writes bytes to the CPU module EEPROM
//   hardware_probe eeprom-read ADDR LEN   prints bytes of the CPU module EEPROM
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hardware/DriverAccess.h"
#include "platform/device.h"
#include "sim_board/SimulatedBoard.h"

int main(int argc, char** argv) {
    std::string error;
    if (!platform::AttachDevice("", &error) || !sim_board::InstallSimulatedBoard(&error)) {
        std::fprintf(stderr, "hardware_probe: %s\n", error.c_str());
        return 1;
    }
    std::string job = argc > 1 ? argv[1] : "";
    if (job == "init") {
        eReturnCode init = HWD_Init();
        float celsius = -1000;
        eReturnCode temp = DS1631_TempGet(sMainboardTemp, &celsius);
        unsigned short digits = 0;
        eReturnCode adc = PMI_AdcDigitGet(ADC_V_BATT, &digits);
        float volts = 0;
        PMI_ADCCalcVolt(digits, &volts);
        std::printf("init %d temperature %d %.2f battery %d %u %.2f\n", init, temp, celsius, adc, digits, volts * 5.36f);
        return 0;
    }
    if ((job == "eeprom-write" || job == "eeprom-read") && argc == 4) {
        if (I2C_Init(2) != RET_OK) return 1;
        unsigned address = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0));
        std::vector<unsigned char> bytes;
        if (job == "eeprom-write") {
            std::string hex = argv[3];
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
            }
            eReturnCode r = EEPROM_Write(sCpuModulEeprom, address, bytes.data(), static_cast<unsigned>(bytes.size()));
            std::printf("%d\n", r);
            return r == RET_OK ? 0 : 1;
        }
        bytes.resize(std::strtoul(argv[3], nullptr, 0));
        eReturnCode r = EEPROM_Read(sCpuModulEeprom, address, static_cast<unsigned>(bytes.size()), bytes.data(),
                                    static_cast<unsigned>(bytes.size()));
        for (unsigned char b : bytes) std::printf("%02X", b);
        std::printf("\n");
        return r == RET_OK ? 0 : 1;
    }
    std::fprintf(stderr, "usage: hardware_probe init | eeprom-write ADDR HEX | eeprom-read ADDR LEN\n");
    return 2;
}
