// FPGA configuration download and checks: the configuration file is read into memory, the
// configuration data behind its header is handed to the "FPG1:" driver by address, and
// afterwards the parameter registers are reset and compared with their defaults.
//
// Every failure is reported through the result and, except an FPGA driver that is not open
// and failed register accesses, through one line on the trace log naming the file or the
// register.
#pragma once

#include "config/ReturnCode.h"
#include "platform/windef.h"

// The result of the header scan: pointers into the file image in memory.
struct sFPGA_BIT_INFO {
    const BYTE* pDesign;  // design name text
    const BYTE* pPart;    // part name text
    const BYTE* pTime;    // time text
    const BYTE* pDate;    // date text
    const BYTE* pData;    // first byte of the configuration data
    DWORD ulDataLength;   // its length in bytes
};

// One register of the default check: name as logged, register, mask and expected value
// after masking.
struct sFPGA_REG_DEFAULT {
    wchar_t wszName[24];
    BYTE ucRegister;
    DWORD ulMask;
    DWORD ulDefault;
};
constexpr unsigned FPGA_REG_DEFAULT_COUNT = 14;
extern const sFPGA_REG_DEFAULT g_asFpgaRegDefaults[FPGA_REG_DEFAULT_COUNT];

constexpr WORD FPGA_REG_TRACE_ADDRESS = 0x14;  // advanced by a running FPGA on its own
constexpr WORD FPGA_REG_DEFAULTS = 0x3E;       // a pulse returns the parameter registers to defaults
constexpr WORD FPGA_REG_TR_ON = 0x10;
constexpr WORD FPGA_REG_DB_ON = 0x1C;
// Non-key bytes the header scan passes over before it gives up.
constexpr DWORD FPGA_HEADER_SCAN_LIMIT = 102400;

// 408 when the FPGA driver is not open or the call fails.
eReturnCode FPGA_RegWrite(WORD reg, DWORD value);
eReturnCode FPGA_RegRead(WORD reg, DWORD* value);

// Scans the header of a configuration file image of `imageSize` bytes: 0 with every field
// of *info set; 404 when more than 102400 bytes that are no key letter come before the 'e'
// key; 407 for a null image, a missing 'a' to 'd' key, or an image that ends before the
// configuration data it announces. The scan never reads past the image; on failure *info
// is all null and zero. On success "\FPGAcodeInfo.txt" is created anew and empty.
eReturnCode FPGA_ParseBitHeader(const BYTE* image, DWORD imageSize, sFPGA_BIT_INFO* info);

// Reads, scans and programs the configuration file: 0 programmed; 408 file not readable or
// programming failed; 412 no memory for the file; the scan's 404 or 407 for a file whose
// header is not usable (nothing reaches the driver then); 407 FPGA driver not open; 406
// memory clear time-out; 418 checksum error; 419 start-up time-out.
eReturnCode FPGA_Download(const wchar_t* path);

// The defaults pulse on register 0x3E; with `extra` also TR_On off and DB_On on. Always 0.
eReturnCode FPGA_SetParaDefault(bool extra);

// Compares every register of the default table (a failed read counts as 0) and checks that
// the trace address counter moves within 10 ms: 0 when all passed, else 407.
eReturnCode FPGA_CheckDefaultValues();
