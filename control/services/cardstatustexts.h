#pragma once
// What the Manual Command tab logs of the card's health: the error counters
// by name and the fill state of its science FIFOs.
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

// The counters worth a line: named (an empty name is no counter of this
// firmware kind) and not 0, as name + ": 0x" + at least 4 hex digits;
// "No Error found" when there is none.
QStringList ErrorCounterLines(const QVector<uint32_t>& counters, const QStringList& names);

// The card's FIFO status words 0x01A0-0x01AB, and the layout word.
constexpr uint16_t kFifoStatusRegister = 0x01A0;
constexpr int kFifoStatusWords = 12;
constexpr uint16_t kFifoLayoutRegister = 0xFFFE;
// 0xFFFE from 0x8000 on: one main FIFO; below (or unread): FIFO1 and FIFO2.
constexpr uint32_t kSingleFifoLayoutFrom = 0x8000;

// The three lines "Main FIFO: ", "GigE FIFO: " and "USB FIFO: ".
QStringList FifoStatusLines(const QVector<uint32_t>& words, uint32_t layout);
