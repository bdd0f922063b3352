#ifndef KAVRI_H
#define KAVRI_H
/*
 * libKAVRI: the flat interface for programs that drive KAVRI cards without
 * the card-access classes. Plain C; compiles as C and as C++.
 *
 * Calling order: KAVRI_Init, KAVRI_CheckInterfaces, KAVRI_GetHandle per card
 * and link, then the register, download, power, telemetry and science
 * functions with those handles, KAVRI_Free last. All calls come from the
 * thread that called KAVRI_Init.
 *
 * Results: most functions return 0 for success and 1 for failure; those that
 * return a handle, a mask, a count or a frame pointer return 0 or null for
 * failure. KAVRI_Error gives the text of the last failure.
 */
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#define KAVRI_API __attribute__((visibility("default")))

/* Link of a card, also bits 0-3 of a handle. */
#ifndef KAVRI_INTERFACE_TYPE_DECLARED
#define KAVRI_INTERFACE_TYPE_DECLARED
#ifdef __cplusplus
enum KAVRI_InterfaceType : int {
#else
typedef enum KAVRI_InterfaceType {
#endif
    KAVRI_IF_NONE = 0,
    KAVRI_IF_USB = 1,
    KAVRI_IF_GIGE = 2,
    KAVRI_IF_UART = 3
#ifdef __cplusplus
};
#else
} KAVRI_InterfaceType;
#endif
#endif

#ifdef __cplusplus
class GigeFrameGrabber;
class MatroxSolios;
#else
typedef struct GigeFrameGrabber GigeFrameGrabber;
typedef struct MatroxSolios MatroxSolios;
#endif

/* One card found by KAVRI_CheckInterfaces: 240 bytes, little-endian. */
typedef struct KAVRI_CardInfo {
    uint16_t cardId;            /* card register 0xFFFC; the id part of a handle */
    bool bUart;                 /* answers on the serial link */
    bool bGigE;                 /* answers over GigE */
    bool bUsb;                  /* answers over USB */
    uint8_t ipAddress[4];       /* Ethernet module a.b.c.d */
    uint16_t gigeSpeed;         /* Mbit/s: 10, 100, 1000; 0 unknown (after one padding byte) */
    char portName[10];          /* serial port, local 8-bit encoding, NUL-terminated */
    char usbSerial[16];         /* USB serial number, NUL-terminated */
    char firmwareNames[2][100]; /* names of firmware slots 1 and 2, NUL-terminated */
    uint16_t usbVersion;        /* 0x30, 0x20, 0x11; 0 unknown */
} KAVRI_CardInfo;

/* Value types of a FITS header keyword. */
enum { KAVRI_FITS_INT = 0, KAVRI_FITS_FLOAT = 1, KAVRI_FITS_STRING = 2 /* any other value too */ };

/* One header keyword for KAVRI_WriteFitsFile: 168 bytes, little-endian. */
typedef struct KAVRI_FitsKeyword {
    char keyword[12];     /* NUL-terminated */
    int32_t valueType;    /* 0 integer, 1 float, other string */
    int32_t intValue;
    float floatValue;
    char stringValue[72]; /* NUL-terminated */
    char comment[72];     /* NUL-terminated, may be empty */
} KAVRI_FitsKeyword;

/* The 38 DAC settings of the two ASICs' supplies (KAVRI_SetVoltage, KAVRI_GetVoltage). */
typedef enum KAVRI_PWR_DAC {
    KAVRI_PWR_DAC_VREF1, KAVRI_PWR_DAC_VDDAHIGH1, KAVRI_PWR_DAC_VDDAHIGH1_VL, KAVRI_PWR_DAC_VDDAHIGH1_CL,
    KAVRI_PWR_DAC_VDDALOW1, KAVRI_PWR_DAC_VDDALOW1_VL, KAVRI_PWR_DAC_VDDALOW1_CL, KAVRI_PWR_DAC_VDDHIGH1,
    KAVRI_PWR_DAC_VDDHIGH1_VL, KAVRI_PWR_DAC_VDDHIGH1_CL, KAVRI_PWR_DAC_VDDLOW1, KAVRI_PWR_DAC_VDDLOW1_VL,
    KAVRI_PWR_DAC_VDDLOW1_CL, KAVRI_PWR_DAC_VDDIO1, KAVRI_PWR_DAC_VDDIO1_VL, KAVRI_PWR_DAC_VDDIO1_CL,
    KAVRI_PWR_DAC_VSSIO1, KAVRI_PWR_DAC_VSSIO1_VL, KAVRI_PWR_DAC_VDDAUX1,
    KAVRI_PWR_DAC_VREF2, KAVRI_PWR_DAC_VDDAHIGH2, KAVRI_PWR_DAC_VDDAHIGH2_VL, KAVRI_PWR_DAC_VDDAHIGH2_CL,
    KAVRI_PWR_DAC_VDDALOW2, KAVRI_PWR_DAC_VDDALOW2_VL, KAVRI_PWR_DAC_VDDALOW2_CL, KAVRI_PWR_DAC_VDDHIGH2,
    KAVRI_PWR_DAC_VDDHIGH2_VL, KAVRI_PWR_DAC_VDDHIGH2_CL, KAVRI_PWR_DAC_VDDLOW2, KAVRI_PWR_DAC_VDDLOW2_VL,
    KAVRI_PWR_DAC_VDDLOW2_CL, KAVRI_PWR_DAC_VDDIO2, KAVRI_PWR_DAC_VDDIO2_VL, KAVRI_PWR_DAC_VDDIO2_CL,
    KAVRI_PWR_DAC_VSSIO2, KAVRI_PWR_DAC_VSSIO2_VL, KAVRI_PWR_DAC_VDDAUX2
} KAVRI_PWR_DAC;

/* The 41 power, sense and filter switches (KAVRI_EnablePower and friends). */
typedef enum KAVRI_PWR_CTRL {
    KAVRI_PWR_CTRL_5V_ASIC, KAVRI_PWR_CTRL_GIGE_POWER, KAVRI_PWR_CTRL_GIGE_OVERRIDE,
    KAVRI_PWR_CTRL_DGND_FILTER_BYPASS, KAVRI_PWR_CTRL_USB_FILTER_BYPASS, KAVRI_PWR_CTRL_AGND_CLEAN_FILTER_BYPASS,
    KAVRI_PWR_CTRL_AGND_DIRTY_FILTER_BYPASS, KAVRI_PWR_CTRL_VDDAUX1, KAVRI_PWR_CTRL_VDDAUX2,
    KAVRI_PWR_CTRL_VDDAHIGH1, KAVRI_PWR_CTRL_VDDALOW1, KAVRI_PWR_CTRL_VREF1, KAVRI_PWR_CTRL_SENSE_VREF1_GNDA,
    KAVRI_PWR_CTRL_SENSE_VDDAHIGH1_GNDA, KAVRI_PWR_CTRL_SENSE_VDDAHIGH1, KAVRI_PWR_CTRL_SENSE_VDDALOW1_GNDA,
    KAVRI_PWR_CTRL_SENSE_VDDALOW1, KAVRI_PWR_CTRL_VDDHIGH1, KAVRI_PWR_CTRL_VDDLOW1, KAVRI_PWR_CTRL_VDDIO1,
    KAVRI_PWR_CTRL_VSSIO1, KAVRI_PWR_CTRL_SENSE_VDDHIGH1_GND, KAVRI_PWR_CTRL_SENSE_VDDHIGH1,
    KAVRI_PWR_CTRL_SENSE_VDDLOW1_GND, KAVRI_PWR_CTRL_SENSE_VDDLOW1,
    KAVRI_PWR_CTRL_VDDAHIGH2, KAVRI_PWR_CTRL_VDDALOW2, KAVRI_PWR_CTRL_VREF2, KAVRI_PWR_CTRL_SENSE_VREF2_GNDA,
    KAVRI_PWR_CTRL_SENSE_VDDAHIGH2_GNDA, KAVRI_PWR_CTRL_SENSE_VDDAHIGH2, KAVRI_PWR_CTRL_SENSE_VDDALOW2_GNDA,
    KAVRI_PWR_CTRL_SENSE_VDDALOW2, KAVRI_PWR_CTRL_VDDHIGH2, KAVRI_PWR_CTRL_VDDLOW2, KAVRI_PWR_CTRL_VDDIO2,
    KAVRI_PWR_CTRL_VSSIO2, KAVRI_PWR_CTRL_SENSE_VDDHIGH2_GND, KAVRI_PWR_CTRL_SENSE_VDDHIGH2,
    KAVRI_PWR_CTRL_SENSE_VDDLOW2_GND, KAVRI_PWR_CTRL_SENSE_VDDLOW2
} KAVRI_PWR_CTRL;

/* The 79 telemetry values: voltages 0-49 (V), currents 50-78 (mA). */
typedef enum KAVRI_TLM_ITEM {
    KAVRI_TLM_V_VDDAH1, KAVRI_TLM_V_VDDAH2, KAVRI_TLM_V_VDDAL1, KAVRI_TLM_V_VDDAL2, KAVRI_TLM_V_VREF1,
    KAVRI_TLM_V_VREF2, KAVRI_TLM_V_VDDH1, KAVRI_TLM_V_VDDH2, KAVRI_TLM_V_VDDL1, KAVRI_TLM_V_VDDL2,
    KAVRI_TLM_V_VDDIO1, KAVRI_TLM_V_VDDIO2, KAVRI_TLM_V_VSSIO1, KAVRI_TLM_V_VSSIO2, KAVRI_TLM_V_VDDAUX1,
    KAVRI_TLM_V_VDDAUX2, KAVRI_TLM_V_GNDA1, KAVRI_TLM_V_GNDA2, KAVRI_TLM_V_GND1, KAVRI_TLM_V_GND2,
    KAVRI_TLM_V_ASIC_5V, KAVRI_TLM_V_FPGA, KAVRI_TLM_V_VDD_3P3, KAVRI_TLM_V_VDD_2P5, KAVRI_TLM_V_VDD_1P8,
    KAVRI_TLM_V_VDD_1P2, KAVRI_TLM_V_GIGE_3P3, KAVRI_TLM_V_USB_5V, KAVRI_TLM_V_USB_3P3, KAVRI_TLM_V_VDDAL1_ASIC,
    KAVRI_TLM_V_VDDAL2_ASIC, KAVRI_TLM_V_SEN_VDDAH1, KAVRI_TLM_V_SEN_VDDAH2, KAVRI_TLM_V_SEN_VDDAL1,
    KAVRI_TLM_V_SEN_VDDAL2, KAVRI_TLM_V_SEN_GNDA1, KAVRI_TLM_V_SEN_GNDA2, KAVRI_TLM_V_VDDL1_ASIC,
    KAVRI_TLM_V_VDDL2_ASIC, KAVRI_TLM_V_SEN_VDDH1, KAVRI_TLM_V_SEN_VDDH2, KAVRI_TLM_V_SEN_VDDL1,
    KAVRI_TLM_V_SEN_VDDL2, KAVRI_TLM_V_SEN_GND1, KAVRI_TLM_V_SEN_GND2, KAVRI_TLM_V_VREF1_ASIC,
    KAVRI_TLM_V_VREF2_ASIC, KAVRI_TLM_V_AGND_CLN, KAVRI_TLM_V_AGND_DIRTY, KAVRI_TLM_V_DGND,
    KAVRI_TLM_I_VDDAH1, KAVRI_TLM_I_VDDAH2, KAVRI_TLM_I_VDDAL1, KAVRI_TLM_I_VDDAL2, KAVRI_TLM_I_VREF1,
    KAVRI_TLM_I_VREF2, KAVRI_TLM_I_VDDH1, KAVRI_TLM_I_VDDH2, KAVRI_TLM_I_VDDL1, KAVRI_TLM_I_VDDL2,
    KAVRI_TLM_I_VDDIO1, KAVRI_TLM_I_VDDIO2, KAVRI_TLM_I_VSSIO1, KAVRI_TLM_I_VSSIO2, KAVRI_TLM_I_VDDAUX1,
    KAVRI_TLM_I_VDDAUX2, KAVRI_TLM_I_GNDA1, KAVRI_TLM_I_GNDA2, KAVRI_TLM_I_GND1, KAVRI_TLM_I_GND2,
    KAVRI_TLM_I_ASIC_5V, KAVRI_TLM_I_FPGA, KAVRI_TLM_I_VDD_3P3, KAVRI_TLM_I_VDD_2P5, KAVRI_TLM_I_VDD_1P8,
    KAVRI_TLM_I_VDD_1P2, KAVRI_TLM_I_GIGE_3P3, KAVRI_TLM_I_USB_5V, KAVRI_TLM_I_USB_3P3
} KAVRI_TLM_ITEM;

#ifdef __cplusplus
extern "C" {
#endif

/* Library-wide state that callers may read; only the library writes it. */
KAVRI_API extern char argv0[12];                       /* "libKAVRI.so", the Qt application's name */
KAVRI_API extern float Lib_Version;                    /* 5.3 */
KAVRI_API extern uint16_t m_gigeTimeout;               /* GigE discovery timeout in ms */
KAVRI_API extern int32_t m_frameSize;                  /* frame size of the last GigE science set-up */
KAVRI_API extern bool m_bDebug;                        /* debug log of new GigE grabbers */
KAVRI_API extern GigeFrameGrabber* m_pGigeFrmGrabber;  /* current GigE science grabber */
KAVRI_API extern MatroxSolios* m_pSolios;              /* current Camera Link grabber */
KAVRI_API extern bool m_bCLActive;                     /* a Camera Link capture runs */
KAVRI_API extern KAVRI_CardInfo* m_cardInfo;           /* cards of the last KAVRI_CheckInterfaces */

/* Set-up, handles and the card list. */
KAVRI_API float KAVRI_LibVersion(void);
KAVRI_API int KAVRI_Init(void);
KAVRI_API int KAVRI_Free(void);
KAVRI_API const char* KAVRI_Error(void);
KAVRI_API int KAVRI_SetGigeTimeout(uint16_t timeoutMs);
/* ipList: nIp addresses of 4 bytes (a.b.c.d) each. The card array belongs to
   the library and stays valid until the next call or KAVRI_Free. */
KAVRI_API int KAVRI_CheckInterfaces(uint16_t tcpPort, const uint8_t* ipList, uint16_t nIp, uint16_t* nCards,
                                    KAVRI_CardInfo** cards);
KAVRI_API unsigned long KAVRI_GetHandle(uint16_t cardId, int interfaceType);

/* Registers, blocks, downloads, firmware, port, counters and phase. */
KAVRI_API uint8_t KAVRI_GetAvailableKAVRIs(unsigned long handle);
KAVRI_API uint8_t KAVRI_GetAvailableASICs(unsigned long handle);
KAVRI_API int KAVRI_ReadKAVRIReg(unsigned long handle, uint8_t cardMask, uint16_t address, uint32_t* value);
KAVRI_API int KAVRI_WriteKAVRIReg(unsigned long handle, uint8_t cardMask, uint16_t address, uint32_t value);
KAVRI_API int KAVRI_WriteKAVRIBlock(unsigned long handle, uint8_t cardMask, uint16_t address, const uint32_t* words,
                                    int count);
KAVRI_API int KAVRI_ReadKAVRIBlock(unsigned long handle, uint8_t cardMask, uint16_t address, uint32_t* words,
                                   int count);
KAVRI_API int KAVRI_WriteASICReg(unsigned long handle, uint8_t asicMask, uint16_t address, uint32_t value, bool dma);
KAVRI_API int KAVRI_ReadASICReg(unsigned long handle, uint8_t asicMask, uint16_t address, uint32_t* value, bool b24,
                                bool dma);
KAVRI_API int KAVRI_WriteASICBlock(unsigned long handle, uint8_t asicMask, uint16_t address, const uint32_t* words,
                                   int count, bool dma);
KAVRI_API int KAVRI_ReadASICBlock(unsigned long handle, uint8_t asicMask, uint16_t address, uint32_t* words,
                                  int count, bool b24, bool dma);
/* The firmware type word read back after the load goes to *word; 0 when loading failed. */
KAVRI_API int KAVRI_loadKAVRIFirmware(unsigned long handle, uint8_t cardMask, bool slot1, uint32_t* word);
KAVRI_API int KAVRI_DownloadKAVRIFile(unsigned long handle, uint8_t cardMask, const char* fileName);
KAVRI_API int KAVRI_DownloadASICFile(unsigned long handle, uint8_t asicMask, const char* fileName, bool dma);
KAVRI_API int KAVRI_DownloadLoadfile(unsigned long handle, uint8_t cardMask, uint8_t asicMask, const char* fileName,
                                     bool dma);
KAVRI_API int KAVRI_ClosePort(unsigned long handle);
KAVRI_API int KAVRI_ResetErrorCounters(unsigned long handle, uint8_t cardMask);
KAVRI_API int KAVRI_SetKAVRIPhaseShift(unsigned long handle, uint8_t cardMask, uint16_t phase);
KAVRI_API int KAVRI_GetKAVRIPhaseShift(unsigned long handle, uint8_t cardMask, uint16_t* phase);
/* counters: 33 entries. */
KAVRI_API int KAVRI_GetErrorCounters(unsigned long handle, uint8_t cardMask, uint16_t* counters);
KAVRI_API int KAVRI_GetAcadiaAddressIncrement(unsigned long handle, uint8_t cardMask, bool* on);
KAVRI_API int KAVRI_SetAcadiaAddressIncrement(unsigned long handle, uint8_t cardMask, bool on);

/* Science data. Frame pointers stay valid until the buffer is filled again or
   the path is closed; copy what you keep. */
KAVRI_API int KAVRI_ConfigureCamLinkInterface(unsigned long handle, uint8_t cardMask, uint16_t mode,
                                              const char* dcfFile, uint16_t word0, uint16_t frameX, uint16_t frameY,
                                              int16_t* nBuffers);
KAVRI_API int KAVRI_ConfigureGigeScienceInterface(unsigned long handle, uint8_t cardMask, uint16_t mode,
                                                  int32_t framePixels, uint16_t port, int* bufferKB);
KAVRI_API int KAVRI_ConfigureUSBScienceInterface(unsigned long handle, uint8_t cardMask, uint16_t mode,
                                                 uint32_t framePixels, int16_t nBuffers);
KAVRI_API int64_t KAVRI_AvailableScienceData(unsigned long handle);
KAVRI_API int64_t KAVRI_AvailableScienceFrames(unsigned long handle);
KAVRI_API uint16_t* KAVRI_ReadGigeScienceFrame(unsigned long handle, uint16_t timeoutMs);
KAVRI_API uint16_t* KAVRI_ReadUSBScienceFrame(unsigned long handle, uint16_t timeoutMs);
/* fileName (empty or null: none) saves the frame as TIFF; when that save fails
   the read returns null, with the reason in KAVRI_Error, and the frame is gone. */
KAVRI_API uint16_t* KAVRI_ReadCamlinkScienceFrame(unsigned long handle, const char* fileName, uint16_t timeoutMs);
KAVRI_API int KAVRI_ReadGigeScienceData(unsigned long handle, uint16_t timeoutMs, int64_t n, uint16_t* buffer);
KAVRI_API int KAVRI_ReadUSBScienceData(unsigned long handle, uint16_t timeoutMs, int64_t n, uint16_t* buffer);
KAVRI_API int KAVRI_CloseCamlinkScienceInterface(unsigned long handle, uint8_t cardMask);
KAVRI_API int KAVRI_CloseGigeScienceInterface(unsigned long handle, uint8_t cardMask);
KAVRI_API int KAVRI_CloseUSBScienceInterface(unsigned long handle, uint8_t cardMask);
/* pixels: width x height, row after row; null writes the header only. */
KAVRI_API int KAVRI_WriteFitsFile(const char* fileName, uint16_t width, uint16_t height, const uint16_t* pixels,
                                  uint16_t nKeywords, const KAVRI_FitsKeyword* keywords);

/* Power and telemetry. */
KAVRI_API int KAVRI_SetVoltage(unsigned long handle, uint8_t cardMask, int item, float value);
KAVRI_API int KAVRI_GetVoltage(unsigned long handle, uint8_t cardMask, int item, float* value);
KAVRI_API int KAVRI_EnablePower(unsigned long handle, uint8_t cardMask, const int* items, int16_t count);
KAVRI_API int KAVRI_DisablePower(unsigned long handle, uint8_t cardMask, const int* items, int16_t count);
KAVRI_API int KAVRI_SetPower(unsigned long handle, uint8_t cardMask, int item, bool on);
KAVRI_API int KAVRI_GetPower(unsigned long handle, uint8_t cardMask, int item, bool* on);
KAVRI_API int KAVRI_SetTelemetryConfiguration(unsigned long handle, uint8_t cardMask, uint16_t vSampleRate,
                                              uint16_t vAverage, uint16_t iSampleRate, uint16_t iAverage,
                                              uint16_t groundReference);
KAVRI_API int KAVRI_GetTelemetryConfiguration(unsigned long handle, uint8_t cardMask, int* vSampleRate,
                                              int* vAverage, int* iSampleRate, int* iAverage, int* groundReference);
KAVRI_API int KAVRI_GetTelemetry(unsigned long handle, uint8_t cardMask, int item, float* value);
KAVRI_API int KAVRI_GetTelemetrySet(unsigned long handle, uint8_t cardMask, const int* items, int16_t count,
                                    float* values);
/* values: 79 entries, in KAVRI_TLM_ITEM order. */
KAVRI_API int KAVRI_GetTelemetryAll(unsigned long handle, uint8_t cardMask, float* values);

#ifdef __cplusplus
}

/* These three keep C++ symbols, so only C++ programs reach them. */
KAVRI_API int testConnection();
KAVRI_API KAVRI_InterfaceType KAVRI_GetConnectionByHandle(unsigned long handle);
KAVRI_API bool ConfigureKAVRIInterface(unsigned long handle);
#endif

#endif /* KAVRI_H */
