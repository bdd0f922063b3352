/*
 * Starts a card record with id 0xFFFF, no link offered, no USB handle and placeholder names for
 * both firmware slots.
 */
#include "kavricard.h"

KAVRI_Card::KAVRI_Card()
    : cardId(0xFFFF), bUart(false), bGigE(false), bUsb(false), ipAddress{0, 0, 0, 0}, gigeSpeed(0),
      portName(QStringLiteral("none")), usbSerial{}, ftHandle(nullptr), usbVersion(0),
      firmwareNames{QStringLiteral("Slot1 Unknown Firmware"), QStringLiteral("Slot2 Unknown Firmware")}
{
}

KAVRI_Card::~KAVRI_Card() = default;
