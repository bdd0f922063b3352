#pragma once
#include "kavri_export.h"
#include "ftd3xx.h"
#include <QString>
#include <cstdint>

// One discovered card: its id and how it can be reached.
class KAVRI_EXPORT KAVRI_Card {
public:
    KAVRI_Card();
    ~KAVRI_Card();

    uint16_t cardId;
    bool bUart;
    bool bGigE;
    bool bUsb;
    uint8_t ipAddress[4];
    uint16_t gigeSpeed;
    QString portName;
    char usbSerial[16];
    FT_HANDLE ftHandle;
    uint16_t usbVersion;
    QString firmwareNames[2];
};
