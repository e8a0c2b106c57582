// eReturnCode: the 32-bit result of nearly every operation of the system. Callers compare
// against these values; the numbers are what logs, the self-test record and the firmware
// see, so they never change.
#pragma once

#include <cstdint>

enum eReturnCode : std::int32_t {
    RET_OK = 0,
    RET_OUT_OF_RANGE = 404,       // argument or address out of range, scan passed its limit
    RET_TIMEOUT = 406,            // time-out
    RET_CHECK_FAILED = 407,       // check failed, file or data missing or invalid
    RET_FAILED = 408,             // operation failed (driver, file, registry, EEPROM, self-test)
    RET_TOO_LARGE = 412,          // memory or record too large
    RET_WRONG_TYPE = 414,         // wrong container type or record marked absent
    RET_CHECKSUM = 418,           // checksum or verification mismatch
    RET_STARTUP_TIMEOUT = 419,    // FPGA start-up time-out or download failed
    RET_FOLDER_MISSING = 420,     // folder missing
    RET_BATTERY_LOW = 422,        // battery low
    RET_FILE_OPEN = 423,          // file cannot be opened
    RET_OUT_OF_LIMITS = 424,      // value out of limits
    RET_NOTHING_TO_DELETE = 426,  // nothing to delete
    RET_REORGANISE = 431,         // store needs reorganisation
};
