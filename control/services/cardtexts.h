#pragma once
// The texts kavrictrl shows for cards: discovery's log lines, the interface
// group's captions, the chooser's rows, the probe reports of the log view,
// the card-mask text and the firmware-kind lines and questions.
#include "kavri_types.h"
#include "kavricard.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

// "KAVRI 1 3" for mask 0x05; "KAVRI" for mask 0.
QString CardMaskText(uint8_t mask);

// The card id as a five-digit serial number.
QString CardSerialText(uint16_t cardId);

// a.b.c.d, without padding.
QString CardAddressText(const KAVRI_Card& card);

// What discovery logs for a card: one line per link it offers (GigE, UART,
// USB). `serialPortInfo` is the library's description of its serial port.
QStringList CardLinkLines(const KAVRI_Card& card, const QString& serialPortInfo);

// The link the program takes for a chosen card: GigE, else UART, else USB.
KAVRI_InterfaceType PreferredLink(const KAVRI_Card& card);

// The interface group's captions for the chosen card.
struct InterfaceCaptions {
    QString gige;    // rdGigE
    QString camLink; // rdCamLink (the serial port)
    QString usb;     // rdUSB
    QString group;   // grpInterface
    QString slot1;   // rdSlot1
    QString slot2;   // rdSlot2
};
InterfaceCaptions CardInterfaceCaptions(const KAVRI_Card& card);

// The chooser's four cells for a card: serial number, GigE address, USB, serial port.
QStringList ChooserRow(const KAVRI_Card& card);

// The probe reports: one coloured HTML line each, for the log view only.
// `when` is the time stamp the report carries.
QString CardProbeHtml(const QDateTime& when, uint8_t mask);
QString AsicProbeHtml(const QDateTime& when, uint8_t mask, const QString& errorText);

// "KAVRI firmware for ... operation detected" for BaseMode, SIDECAR and
// ACADIA; empty for any other kind.
QString FirmwareDetectedLine(KAVRI_ASICType kind);

// The question asked when the firmware kind differs from the checked ASIC
// type (SIDECAR or ACADIA). The firmware reload has always spelt its ACADIA
// question "ADADIA".
enum class QuestionSpelling { Usual, FirmwareReload };
QString AsicTypeQuestion(KAVRI_ASICType kind, QuestionSpelling spelling = QuestionSpelling::Usual);
