// The global device parameters, listed once: each is a process-wide variable named after
// its key in the parameter files, with its built-in default. The list expands into the
// declarations (GlobalParams.h), the definitions and the parameter table (in table order).
//
//   BOOL_(name, default)          bool, read as INI_BOOL
//   LONG_(name, default)          LONG, INI_LONG
//   FLOAT_(name, default)         float, INI_FLOAT
//   DOUBLE_(name, default)        double, INI_DOUBLE
//   STRING_(name, size, default)  wchar_t[size], INI_STRING (size includes the terminator)
//   VERSION_(name, a, b, c)       sINI_TRIPLE, INI_VERSION
#pragma once

// clang-format off
#define VELTO_GLOBAL_PARAMETERS(BOOL_, LONG_, FLOAT_, DOUBLE_, STRING_, VERSION_) \
    BOOL_(g_bEXECUTE_FPGA_DOWNLOAD, true) \
    BOOL_(g_bSHOW_KEYPAD, true) \
    BOOL_(g_bUSE_ARIAL_VELTO, true) \
    BOOL_(g_bCOMPRESSED_DATALOGGER, true) \
    BOOL_(g_bLITHIUM_BATTERY_BUILD_IN, true) \
    BOOL_(g_bVELTOSHELL_GUI_ON, true) \
    BOOL_(g_bEXT_DEVICE_DISABLE, true) \
    BOOL_(g_bACTIVE_ANTENNA_HANDLE_DISABLE, true) \
    BOOL_(g_bLNB_CONTROL_DISABLE, true) \
    BOOL_(g_bTRANSMITTER_TABLE_DISABLE, true) \
    BOOL_(g_bMAIN_BATTERY_BUILD_IN, true) \
    BOOL_(g_bCONDITIONAL_STORING, true) \
    BOOL_(g_bTRIGGER_MODE_USER, true) \
    BOOL_(g_bIMMEDIATELY_QUIT_VELTO_SHELL, false) \
    BOOL_(g_bNO_GUI, false) \
    BOOL_(g_bREMOTE_ON_ONLY, false) \
    BOOL_(g_bREMOTE_ON_AT_STARTUP, false) \
    BOOL_(g_bENFORCE_FPGA_DOWNLOAD, false) \
    BOOL_(g_bSIMU_ON_WINCE, false) \
    BOOL_(g_bGUI_SHOW_CONF_SIMU, false) \
    BOOL_(g_bEXECUTE_POWER_OFF, false) \
    BOOL_(g_bSAVE_SCREEN_SHOT_ON_9, false) \
    BOOL_(g_bSAVE_SCREEN_SHOT_AS_BMP, false) \
    BOOL_(g_bSIMULATE_LOCALIZATION, false) \
    BOOL_(g_bSIMULATE_DATALOGGER, false) \
    BOOL_(g_bREMOTE_COM_PORT_USB_DISABLE, false) \
    BOOL_(g_bREMOTE_COM_PORT_OPTICAL_DISABLE, false) \
    BOOL_(g_bREMOTE_ETHERNET_DISABLE, false) \
    BOOL_(g_bNEW_LED_STATUS, false) \
    BOOL_(g_bSTOP_AT_SELFTEST_ERROR, false) \
    BOOL_(g_bSAVE_TOC_ALWAYS_DATALOGGER, false) \
    BOOL_(g_bDELETE_ALL_FILES_DATALOGGER, false) \
    BOOL_(g_bDELETE_SUB_DATALOGGER, false) \
    BOOL_(g_bCABLE_DISABLE, false) \
    BOOL_(g_bANTENNA_DISABLE, false) \
    BOOL_(g_bMEASROUTINES_DISABLE, false) \
    BOOL_(g_bSTATUSBAR_TOP_DISABLE, false) \
    BOOL_(g_bSPATIAL_AVERAGE_DISABLE, false) \
    BOOL_(g_bSAFETY_AS_MCP, false) \
    BOOL_(g_bMR_AS_RL, false) \
    BOOL_(g_bACTIVATE_REMOTE_WARNING, false) \
    BOOL_(g_bSPURIOUS_5DB_FCT, false) \
    BOOL_(g_bMAGNIFIER, false) \
    BOOL_(g_bPEAK_EXCURSION, false) \
    BOOL_(g_bPEAK_TRACKING_SWITCHABLE, false) \
    BOOL_(g_bSA_MEAS_ZOOM, false) \
    BOOL_(g_bSA_SPECTROGRAM, false) \
    BOOL_(g_bSA_DELTA_SPECTRUM, false) \
    BOOL_(g_bSCOPE_INVERSE_X_AXIS, false) \
    BOOL_(g_bSCOPE_CONDENSED_AS_DETECTOR, false) \
    BOOL_(g_bSCOPE_EXTENDED_DUTY_CYCLE, false) \
    BOOL_(g_bSCOPE_IQ_DATA, false) \
    BOOL_(g_bCSV_EXPORT_TO_SD_CARD, false) \
    BOOL_(g_bT_RMS, false) \
    BOOL_(g_bNEXT_HIGHER_PEAK_DISABLE, false) \
    BOOL_(g_bAUTO_SAVE_ON_TRIGGER, false) \
    BOOL_(g_bFAST_MEAS_FREQ_ENTRY, false) \
    BOOL_(g_bMXA_MNA_DISABLE, false) \
    BOOL_(g_bEXTREF_AVAILABLE, false) \
    LONG_(g_nDISPLAY_HEIGHT, 480) \
    LONG_(g_nDISPLAY_WIDTH, 800) \
    LONG_(g_nSCREENSHOT_FORMAT, 1) \
    LONG_(g_nLIVE_SCREENSHOT_FORMAT, 1) \
    LONG_(g_nLIVE_DISPLAY_VIEWER_FORMAT, 1) \
    LONG_(g_nLevelingElevationPositiveFreq, 741) \
    LONG_(g_nLevelingElevationNegaiveFreq, 741) \
    LONG_(g_nLevelingPulseFreq, 8) \
    LONG_(g_nBargraphToneFreqMin, 500) \
    LONG_(g_nBargraphToneFreqPulse, 8) \
    FLOAT_(g_rfPROGRESS_SCALE, 100.0f) \
    FLOAT_(g_rfDEVICE_MR_MAX, 1000.0f) \
    FLOAT_(g_rfDEVICE_MR_MIN, -1000.0f) \
    FLOAT_(g_rfLevelingElevationMin, 7.5f) \
    FLOAT_(g_rfLevelingElevationMax, 15.0f) \
    FLOAT_(g_rfLevelingPolarisationMin, 7.5f) \
    FLOAT_(g_rfLevelingPolarisationMax, 15.0f) \
    FLOAT_(g_rfLevelingAzimuthRateMin, 35.0f) \
    FLOAT_(g_rfLevelingAzimuthRateMax, 45.0f) \
    FLOAT_(g_rfLevelingDeltaTime, 0.12f) \
    FLOAT_(g_rfBargraphToneOctaves, 2.0f) \
    DOUBLE_(g_rdDEVICE_F_MAX, 6000000000.0) \
    DOUBLE_(g_rdDEVICE_F_MIN, 9000.0) \
    DOUBLE_(g_rdDEVICE_MIN_F_SPAN, 1000.0) \
    DOUBLE_(g_rdDEVICE_RBW_MAX, 100000000.0) \
    DOUBLE_(g_rdDEVICE_RBW_MIN, 0.0) \
    DOUBLE_(g_rdDEVICE_RBW_SCOPE_MAX, 100000000.0) \
    DOUBLE_(g_rdDEVICE_RBW_SCOPE_MIN, 0.0) \
    DOUBLE_(g_rdDEVICE_RBW_SCOPE_MIN_ISOTROPIC, 2000.0) \
    STRING_(g_wstrFIRMWARE_VERSION, 21, L"V0.0.0") \
    STRING_(g_wstrREMOTE_COM_PORT_OPTICAL, 10, L"COM1:") \
    STRING_(g_wstrREMOTE_COM_PORT_USB, 10, L"COM3:") \
    STRING_(g_wstrFPGA_CODE_FILE_NAME, 255, L"qrt5000_top_2010_03_15.bit") \
    STRING_(g_wstrMAP_ROOT_PATH, 100, L"\\SD Memory\\Maps\\") \
    STRING_(g_wstrMAP_TILES_PATHNAME, 100, L"Tiles") \
    STRING_(g_wstrDL_VOLUME_NAME, 100, L"\\NAND Flash\\") \
    STRING_(g_wstrDL_INTERNAL_ROOT_PATH, 100, L"\\NAND Flash\\") \
    STRING_(g_wstrDL_ROOT_PATHNAME, 100, L"ConfigFiles") \
    STRING_(g_wstrDL_EXTERNAL_ROOT_PATH, 100, L"\\SD Memory\\") \
    STRING_(g_wstrDL_EXPORT_ROOT_PATH, 100, L"Export") \
    STRING_(g_wstrDL_DEVICE_PATHNAME, 100, L"Device") \
    STRING_(g_wstrDL_TEMP_VOICE_COMMENT_PATH, 100, L"\\TempVoiceComment.wav") \
    STRING_(g_wstrDL_LOC_TEMP_VOICE_COMMENT_PATH, 100, L"\\LocTempVoiceComment.wav") \
    STRING_(g_wstrDL_LogFiles_DIRNAME, 100, L"LogFiles") \
    STRING_(g_wstrLIVE_DISPLAY_VIEWER_PATH, 100, L"\\windows\\www\\wwwpub\\viewer\\desktop.png") \
    STRING_(g_wstrHWTestVoltage_Limits, 260, L"") \
    STRING_(g_wstrDL_TEMP_DEMOD_WAVE_PATH, 100, L"\\TempDemodWave.wav") \
    VERSION_(g_sFIRMWARE_DATE, 1, 1, 1)
// clang-format on
