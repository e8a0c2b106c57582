// Default definitions of the two store parameters until the global parameter table of the
// configuration provides them. They are weak, so the table's own definitions take their
// place as soon as it is linked; this file goes once it has landed.
#include "StoreParameters.h"

__attribute__((weak)) bool g_bSAVE_TOC_ALWAYS_DATALOGGER = false;
__attribute__((weak)) bool g_bDELETE_SUB_DATALOGGER = false;
