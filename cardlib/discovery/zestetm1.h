#pragma once
// Client of the card's GigExpedite Ethernet module: finds the modules on every
// IPv4 network of the host (SSDP search, device description over HTTP) and
// reads their settings over the module's control port. Plain C functions over
// the operating system's sockets; every function returns a status code.
#include "kavri_export.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ZESTETM1_STATUS;

enum {
    ZESTETM1_SUCCESS = 0,
    ZESTETM1_SOCKET_ERROR = 0x8000,
    ZESTETM1_INTERNAL_ERROR = 0x8001,
    ZESTETM1_ILLEGAL_STATUS_CODE = 0x8002,
    ZESTETM1_NULL_PARAMETER = 0x8003,
    ZESTETM1_OUT_OF_MEMORY = 0x8004,
    ZESTETM1_INVALID_CONNECTION_TYPE = 0x8005,
    ZESTETM1_ILLEGAL_CONNECTION = 0x8006,
    ZESTETM1_SOCKET_CLOSED = 0x8007,
    ZESTETM1_TIMEOUT = 0x8008,
    ZESTETM1_ILLEGAL_PARAMETER = 0x8009,
    ZESTETM1_NOT_SUPPORTED = 0x800A
};

// One module as discovery found it.
typedef struct ZestETM1Card {
    uint8_t ipAddress[4];      // first octet first
    uint16_t controlPort;      // from the description, then from the settings reply
    int64_t timeout;           // ms, limit of each wait on the control connection
    uint16_t replyWord24;      // settings reply bytes 24-25
    uint8_t replyBytes28[6];   // settings reply bytes 28-33
    uint8_t replyBytes20[4];   // settings reply bytes 20-23
    uint8_t replyBytes16[4];   // settings reply bytes 16-19
    uint64_t replyLong8;       // settings reply bytes 8-11
    uint64_t firmwareVersion;  // settings reply bytes 4-5
    uint64_t replyWord6;       // settings reply bytes 6-7
    uint8_t extendedInfo[16];  // extended reply bytes 4-19 (firmware 300 and above)
} ZestETM1Card;

// One open control connection.
typedef struct ZestETM1Connection {
    uint32_t tag; // ZESTETM1_CONNECTION_TAG while valid, 0 once closed
    ZestETM1Card* card;
    int type; // 0: TCP
    uint16_t remotePort;
    uint16_t localPort;
    int socketFd;
} ZestETM1Connection;

#define ZESTETM1_CONNECTION_TAG 0xDEADBED1u

// Text of a status code: entry (code - 0x7FFF); entry 0 is the text of 0.
KAVRI_EXPORT extern const char* const ZestETM1_ErrorStrings[12];

KAVRI_EXPORT ZESTETM1_STATUS ZestETM1Init(void);
KAVRI_EXPORT ZESTETM1_STATUS ZestETM1Close(void);
KAVRI_EXPORT ZESTETM1_STATUS ZestETM1CountCards(uint64_t* count, ZestETM1Card** cards, unsigned int timeout);
KAVRI_EXPORT ZESTETM1_STATUS ZestETM1FreeCards(ZestETM1Card* cards);
KAVRI_EXPORT ZESTETM1_STATUS ZestETM1_OpenConnection(ZestETM1Card* card, int type, uint16_t port,
                                                     uint16_t localPort, ZestETM1Connection** conn);
KAVRI_EXPORT ZESTETM1_STATUS ZestETM1_CloseConnection(ZestETM1Connection* conn);
KAVRI_EXPORT ZESTETM1_STATUS ZestETM1_SendCommand(ZestETM1Card* card, ZestETM1Connection* conn, const void* cmd,
                                                  uint32_t cmdLength, void* reply, uint32_t replyLength,
                                                  int waitReply);

// Internal to the client (not exported by libKAVRI).
void ZestETM1_GetCardInfo(const char* url, uint32_t* count, ZestETM1Card** cards, unsigned int timeout);
ZESTETM1_STATUS ZestETM1_ReadSettings(ZestETM1Card* card, uint8_t* status);
ZESTETM1_STATUS ZestETM1_WriteData(ZestETM1Connection* conn, const void* data, uint32_t length, uint32_t* written,
                                   int64_t timeout);
ZESTETM1_STATUS ZestETM1_ReadData(ZestETM1Connection* conn, void* buffer, uint32_t length, uint32_t* received,
                                  int64_t timeout);

#ifdef __cplusplus
}
#endif
