// Definitions of the two store parameters until the global parameter table of the
// configuration provides them; this file goes when it does.
#include "StoreParameters.h"

bool g_bSAVE_TOC_ALWAYS_DATALOGGER = false;
bool g_bDELETE_SUB_DATALOGGER = false;
