// I2C transfers and the board's chip table.
#include "DriverHandles.h"
#include "driverapi/BoardDrivers.h"
#include "hardware/DriverAccess.h"
#include "platform/driver.h"

// The references below pick entries by index, so inserting or moving a row means renumbering them.
// An address identifies a chip only together with its bus: 0x51 occurs on bus 2 and on bus 1.
const sI2C_DEVICES_DEF g_asI2cDevices[I2C_DEVICE_COUNT] = {
    {{2, 0x4F}, 0x0F, 0x0C, L"Mainboard_Temp"},
    {{2, 0x52}, 0x10, 0x00, L"CPU-Modul EEPROM"},
    {{2, 0x51}, 0x10, 0x00, L"Mainboard EEPROM"},
    {{3, 0x50}, 0x10, 0x00, L"RFboard EEPROM"},
    {{1, 0x51}, 0x10, 0x00, L"Antenna EEPROM"},
    {{1, 0x50}, 0x10, 0x00, L"Cable EEPROM"},
    {{1, 0x52}, 0x10, 0x00, L"Active Ant Handle EEPROM"},
    {{1, 0x53}, 0x10, 0x00, L"Ext Device EEPROM"},
    {{1, 0x0A}, 0x00, 0x00, L"LNB Control LNBH23"},
    {{1, 0x4D}, 0x00, 0x00, L"I2C_Bridge SC16IS750"},
    {{2, 0x21}, 0x00, 0x00, L"I2C_CompInt_HMC6352"},
};
// These are aliases of table rows, not copies, and each index must match the row of the chip it
// names.
const sI2C_DEVICES_DEF& sMainboardTemp = g_asI2cDevices[0];
const sI2C_DEVICES_DEF& sCpuModulEeprom = g_asI2cDevices[1];
const sI2C_DEVICES_DEF& sMainboardEeprom = g_asI2cDevices[2];
const sI2C_DEVICES_DEF& sRfboardEeprom = g_asI2cDevices[3];
const sI2C_DEVICES_DEF& sAntennaEeprom = g_asI2cDevices[4];
const sI2C_DEVICES_DEF& sCableEeprom = g_asI2cDevices[5];
const sI2C_DEVICES_DEF& sActiveAntHandleEeprom = g_asI2cDevices[6];
const sI2C_DEVICES_DEF& sExtDeviceEeprom = g_asI2cDevices[7];
const sI2C_DEVICES_DEF& sLnbControl = g_asI2cDevices[8];
const sI2C_DEVICES_DEF& sI2cBridge = g_asI2cDevices[9];
const sI2C_DEVICES_DEF& sCompass = g_asI2cDevices[10];

namespace {

// Hands all messages to the driver in one call. RET_OK says only that this call succeeded; how
// each message fared is in its result word, so a careful caller checks both.
eReturnCode Transfer(unsigned char bus, sI2C_MESSAGE* messages, DWORD count) {
    HANDLE h = HWD_I2cHandle(bus);
    if (!HWD_IsOpen(h)) return RET_FAILED;
    sI2C_TRANSFER transfer{messages, count};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(h, IOCTL_I2C_TRANSFER, &transfer, sizeof transfer, nullptr, 0, &returned, nullptr);
    return ok ? RET_OK : RET_FAILED;
}

// One non-const data pointer serves both directions, which is why the write callers cast const
// away. The message only points at the data and the result word, so both must outlive the
// transfer.
sI2C_MESSAGE Message(unsigned char address, BYTE direction, unsigned short length, void* data, LONG* result) {
    return sI2C_MESSAGE{address, direction, 0, static_cast<BYTE*>(data), length, 0, result};
}

}  // namespace

// The driver fills a result word for every message; callers that do not want it still
// give the driver one to fill.
eReturnCode I2C_Write(unsigned char bus, unsigned char address, unsigned short length, const void* data,
                      LONG* result) {
    LONG ignored = 0;
    sI2C_MESSAGE message =
        Message(address, I2C_DIRECTION_WRITE, length, const_cast<void*>(data), result ? result : &ignored);
    return Transfer(bus, &message, 1);
}

// The buffer must have room for length bytes; nothing here checks it.
eReturnCode I2C_Read(unsigned char bus, unsigned char address, unsigned short length, void* buffer, LONG* result) {
    LONG ignored = 0;
    sI2C_MESSAGE message = Message(address, I2C_DIRECTION_READ, length, buffer, result ? result : &ignored);
    return Transfer(bus, &message, 1);
}

// Sends the write and the read as one transfer to the same address, which is how a register or
// memory address is given before its contents are read.
eReturnCode I2C_WriteRead(unsigned char bus, unsigned char address, unsigned short writeLength,
                          const void* writeData, LONG* writeResult, unsigned short readLength, void* readBuffer,
                          LONG* readResult) {
    // Two words, so that the driver never puts both results in the same place when the caller
    // wants neither.
    LONG ignored[2] = {0, 0};
    sI2C_MESSAGE messages[2] = {
        Message(address, I2C_DIRECTION_WRITE, writeLength, const_cast<void*>(writeData),
                writeResult ? writeResult : &ignored[0]),
        Message(address, I2C_DIRECTION_READ, readLength, readBuffer, readResult ? readResult : &ignored[1]),
    };
    return Transfer(bus, messages, 2);
}
