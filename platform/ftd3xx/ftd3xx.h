#pragma once
// Stand-in for the FTDI D3XX library of the FT60x USB 3.0 bridge. It offers
// the operations the card-access library uses; the record layouts are our
// own. Devices come from the card emulator whose folder KAVRISIM_DIR names;
// without it the device list is empty, as on a PC without a bridge.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* FT_HANDLE;
typedef uint32_t FT_STATUS;

enum {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_OTHER_ERROR = 17,
    FT_TIMEOUT = 19,
    FT_DEVICE_NOT_CONNECTED = 31
};

#define FT_OPEN_BY_SERIAL_NUMBER 0x00000001

// Channel configurations of the chip.
#define CONFIGURATION_CHANNEL_CONFIG_4 0
#define CONFIGURATION_CHANNEL_CONFIG_2 1
#define CONFIGURATION_CHANNEL_CONFIG_1 2

typedef struct {
    uint32_t Flags;
    uint32_t Type;
    uint32_t ID;
    uint32_t LocId;
    char SerialNumber[32];
    char Description[32];
    FT_HANDLE ftHandle;
} FT_DEVICE_LIST_INFO_NODE;

typedef struct {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB; // high byte: major USB version
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
} FT_DEVICE_DESCRIPTOR;

typedef struct {
    uint16_t VendorID;
    uint16_t ProductID;
    uint8_t FIFOClock;
    uint8_t FIFOMode;
    uint8_t ChannelConfig;
    uint8_t Reserved;
    uint16_t OptionalFeatureSupport;
    uint16_t PowerConsumption;
} FT_60XCONFIGURATION;

typedef struct {
    uint8_t fPipeNotUsed;
    uint8_t fNonThreadSafeTransfer;
    uint8_t bURBCount;
    uint8_t bReserved;
    uint16_t wURBBufferCount;
    uint16_t wReserved;
    uint32_t dwURBBufferSize;
    uint32_t dwStreamingSize;
} FT_PIPE_TRANSFER_CONF;

enum { FT_PIPE_DIR_IN = 0, FT_PIPE_DIR_OUT = 1, FT_PIPE_DIR_COUNT = 2 };

typedef struct {
    uint16_t wStructSize; // 40
    uint16_t wReserved;
    FT_PIPE_TRANSFER_CONF pipe[FT_PIPE_DIR_COUNT];
    uint32_t dwReserved;
} FT_TRANSFER_CONF;

FT_STATUS FT_CreateDeviceInfoList(uint32_t* count);
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* count);
FT_STATUS FT_Create(void* arg, uint32_t flags, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_GetVIDPID(FT_HANDLE handle, uint16_t* vid, uint16_t* pid);
FT_STATUS FT_GetDeviceDescriptor(FT_HANDLE handle, FT_DEVICE_DESCRIPTOR* descriptor);
// A timeout of 0 lets reads on that pipe wait without limit, as the bridge does.
FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, uint32_t timeoutMs);
FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                       void* overlapped);
FT_STATUS FT_ReadPipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                      void* overlapped);
FT_STATUS FT_ReadPipeEx(FT_HANDLE handle, uint8_t channel, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                        uint32_t timeoutMs);
FT_STATUS FT_GetReadQueueStatus(FT_HANDLE handle, uint8_t channel, uint32_t* bytesInQueue);
FT_STATUS FT_GetChipConfiguration(FT_HANDLE handle, void* configuration);
FT_STATUS FT_SetChipConfiguration(FT_HANDLE handle, void* configuration);
FT_STATUS FT_SetTransferParams(FT_TRANSFER_CONF* conf, uint32_t channel);
FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe);
FT_STATUS FT_ClearStreamPipe(FT_HANDLE handle, int allWritePipes, int allReadPipes, uint8_t pipe);

#ifdef __cplusplus
}
#endif
