// The board's stream drivers as their callers see them: control codes and the input and
// output records of each code, as the board support package defines them.
//
// Both sides of a driver call use this header: the driver access layer (hardware/) fills
// the records, and a driver back-end (the simulated board, a test double) reads them. It
// holds layouts only, no code, and includes nothing beyond the platform's basic types, so
// neither side depends on the other.
//
// All fields are little-endian. The records are laid out exactly as on the device's 32-bit
// processor, except that fields holding the caller's addresses (I2C message list, data
// buffers, result words, SPI transfer records, FPGA configuration data) are pointer-sized on
// a 64-bit host; the static assertions below pin both layouts.
#pragma once

#include <cstddef>

#include "platform/windef.h"

// ---- FPGA "FPG1:" ---------------------------------------------------------------------------
constexpr DWORD IOCTL_FPGA_REG_WRITE = 0x224080;
constexpr DWORD IOCTL_FPGA_REG_READ = 0x2240C0;
constexpr DWORD IOCTL_FPGA_DOWNLOAD = 0x224240;
// Whether the FPGA holds a valid configuration (output: the 16-bit word at offset 88 is 1
// when it does, 0 otherwise). The other codes exist on every board; this one is how the
// firmware asks the driver before it decides to download again.
constexpr DWORD IOCTL_FPGA_CONFIG_STATUS = 0x224280;

// Register write and read input (24 bytes).
struct sFPGA_REG_IN {
    WORD usRegister;  // offset 0
    WORD usReserved;
    DWORD ulValue;    // offset 4 (write only)
    DWORD aulReserved[4];
};
static_assert(sizeof(sFPGA_REG_IN) == 24 && offsetof(sFPGA_REG_IN, ulValue) == 4);

// Configuration download input (24 bytes on the device).
struct sFPGA_DOWNLOAD_IN {
    BYTE aucReserved[12];
    const BYTE* pData;  // offset 12: the configuration data, in the caller's memory
    DWORD ulLength;     // offset 16: its length in bytes
    DWORD ulReserved;
};

// Output of every FPGA code (92 bytes).
struct sFPGA_OUT {
    DWORD ulReserved0;
    DWORD ulValue;     // offset 4: register value (register read)
    BYTE aucReserved[80];
    WORD usStatus;     // offset 88: download status, configuration status
    WORD usReserved;
};
static_assert(sizeof(sFPGA_OUT) == 92 && offsetof(sFPGA_OUT, ulValue) == 4 && offsetof(sFPGA_OUT, usStatus) == 88);

// Download status (sFPGA_OUT::usStatus).
constexpr WORD FPGA_STATUS_PROGRAMMED = 0;
constexpr WORD FPGA_STATUS_CLEAR_TIMEOUT = 1;
constexpr WORD FPGA_STATUS_CHECKSUM_ERROR = 2;
constexpr WORD FPGA_STATUS_STARTUP_TIMEOUT = 3;

// ---- DDC "DDC1:" ----------------------------------------------------------------------------
constexpr DWORD IOCTL_DDC_INIT = 0x224004;
constexpr DWORD IOCTL_DDC_REG_WRITE = 0x224008;
constexpr DWORD IOCTL_DDC_REG_READ = 0x22400C;
constexpr WORD DDC_SELECTOR_DIRECT = 0xFFFF;

// One register access (6 bytes): the input of write and read (value 0 in a read).
struct sDDC_REG_WRITE {
    WORD usSelector;  // register block; DDC_SELECTOR_DIRECT: usAddress is a direct register
    WORD usAddress;
    WORD usValue;
};
static_assert(sizeof(sDDC_REG_WRITE) == 6);

// Output of every DDC code (88 bytes).
struct sDDC_OUT {
    DWORD ulReserved0;
    WORD usValue;  // offset 4: register value (register read)
    BYTE aucReserved[82];
};
static_assert(sizeof(sDDC_OUT) == 88 && offsetof(sDDC_OUT, usValue) == 4);

// ---- Converter "PMI1:" ----------------------------------------------------------------------
constexpr DWORD IOCTL_PMI_ADC_READ = 0x224030;
constexpr unsigned PMI_ADC_CHANNELS = 16;
// Input: WORD channel mask (1 << channel). Output: WORD raw reading, 10 significant bits.

// ---- GPIO "GIO1:" ---------------------------------------------------------------------------
constexpr DWORD IOCTL_GPIO_INIT = 0x224400;
constexpr DWORD IOCTL_GPIO_SET_PIN = 0x224800;
constexpr DWORD IOCTL_GPIO_GET_PIN = 0x224C00;

// Set and read input (28 bytes).
struct sGPIO_PIN_IN {
    DWORD ulPortIndex;  // offset 0: port number - 1
    DWORD ulPin;        // offset 4
    DWORD aulReserved[4];
    DWORD ulLevel;      // offset 24 (set only)
};
static_assert(sizeof(sGPIO_PIN_IN) == 28 && offsetof(sGPIO_PIN_IN, ulLevel) == 24);

// Output of every GPIO code (88 bytes).
struct sGPIO_OUT {
    DWORD aulReserved[20];
    DWORD ulLevel;  // offset 80: level read
    DWORD aulReserved2;
};
static_assert(sizeof(sGPIO_OUT) == 88 && offsetof(sGPIO_OUT, ulLevel) == 80);

// ---- Rotary knob "ROT1:" --------------------------------------------------------------------
constexpr DWORD IOCTL_ROT_CONFIGURE = 0x224408;

struct sROT_CONFIGURE_IN {
    DWORD aulReserved[7];
    DWORD ulValue;  // offset 28
};
static_assert(sizeof(sROT_CONFIGURE_IN) == 32 && offsetof(sROT_CONFIGURE_IN, ulValue) == 28);

// Output of the rotary-knob code (88 bytes; nothing in it is read).
struct sROT_OUT {
    BYTE aucReserved[88];
};

// ---- I2C buses "I2C1:" to "I2C3:" -----------------------------------------------------------
constexpr DWORD IOCTL_I2C_SET_CLOCK = 0x2A2EF8;  // input: DWORD clock rate in Hz; no output
constexpr DWORD IOCTL_I2C_TRANSFER = 0x2A2F04;   // input: sI2C_TRANSFER; no output

constexpr BYTE I2C_DIRECTION_WRITE = 1;
constexpr BYTE I2C_DIRECTION_READ = 2;
// Message result words the driver fills.
constexpr LONG I2C_RESULT_OK = 0;
constexpr LONG I2C_RESULT_NO_ACK = -7;     // the slave did not acknowledge
constexpr LONG I2C_RESULT_BUS_ERROR = -5;  // the transfer broke off (bus or controller fault)

// One message of a transfer (16 bytes on the device).
struct sI2C_MESSAGE {
    BYTE ucAddress;    // offset 0: 7-bit slave address
    BYTE ucDirection;  // offset 1: I2C_DIRECTION_WRITE or _READ
    WORD usReserved0;
    BYTE* pBuffer;     // offset 4: the data
    WORD usLength;     // offset 8: number of bytes
    WORD usReserved1;
    LONG* pResult;     // offset 12: result word the driver fills
};

// Transfer input (8 bytes on the device): the messages run in one transfer, each after a
// repeated start.
struct sI2C_TRANSFER {
    sI2C_MESSAGE* pMessages;  // offset 0
    DWORD ulCount;            // offset 4
};

// A transfer that fails leaves the driver call failing; a message the slave did not
// acknowledge makes the call fail too, with I2C_RESULT_NO_ACK in that message's result word
// and in the words of the messages after it, which are not sent.

// ---- SPI "SPI1:" ----------------------------------------------------------------------------
constexpr DWORD IOCTL_SPI_WRITE = 0x10;  // input: the address of an sSPI_TRANSFER; no output

// Channel configuration.
struct sSPI_CONFIG {
    BYTE ucEnable;         // 1
    DWORD ulClockHz;       // 4000000
    BYTE ucBitsMinusOne;   // 23 for 24-bit words, 31 for 32-bit words
    DWORD ulField1;        // 1
    DWORD ulField2;        // 1
    DWORD ulField3;        // 0
    DWORD ulField4;        // 0
    BYTE ucField5;         // 0
};
static_assert(sizeof(sSPI_CONFIG) == 32 && offsetof(sSPI_CONFIG, ulClockHz) == 4 &&
              offsetof(sSPI_CONFIG, ucBitsMinusOne) == 8);

// Transfer record.
struct sSPI_TRANSFER {
    DWORD ulReserved0;  // 0
    DWORD* pTxWord;     // the word to send
    DWORD* pRxWord;     // the word received
    DWORD ulCount;      // 1
    DWORD ulReserved1;  // 0
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(sFPGA_DOWNLOAD_IN) == 24 && offsetof(sFPGA_DOWNLOAD_IN, pData) == 12 &&
              offsetof(sFPGA_DOWNLOAD_IN, ulLength) == 16);
static_assert(sizeof(sI2C_MESSAGE) == 16 && offsetof(sI2C_MESSAGE, pBuffer) == 4 &&
              offsetof(sI2C_MESSAGE, usLength) == 8 && offsetof(sI2C_MESSAGE, pResult) == 12);
static_assert(sizeof(sI2C_TRANSFER) == 8);
static_assert(sizeof(sSPI_TRANSFER) == 20);
#else
static_assert(sizeof(sFPGA_DOWNLOAD_IN) == 32 && offsetof(sFPGA_DOWNLOAD_IN, pData) == 16 &&
              offsetof(sFPGA_DOWNLOAD_IN, ulLength) == 24);
static_assert(sizeof(sI2C_MESSAGE) == 32 && offsetof(sI2C_MESSAGE, pBuffer) == 8 &&
              offsetof(sI2C_MESSAGE, usLength) == 16 && offsetof(sI2C_MESSAGE, pResult) == 24);
static_assert(sizeof(sI2C_TRANSFER) == 16);
static_assert(sizeof(sSPI_TRANSFER) == 32);
#endif
