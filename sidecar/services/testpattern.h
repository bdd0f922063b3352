#pragma once
#include "services/checked.h"
#include "kavri_types.h"

// The card's test-pattern frame: its three registers per science link, the
// values the Set writes, and the frame the Get reads back.

struct TestPatternRegisters {
    unsigned short width;
    unsigned short height;
    unsigned short frames;
};
// GigE and USB have their own set; any other link takes Camera Link's.
TestPatternRegisters testPatternRegisters(KAVRI_InterfaceType link);

struct TestPatternSet : Checked {
    unsigned short frameX = 0;      // the full width, also in fast mode
    unsigned short frameY = 0;
    unsigned int framePixels = 0;
    unsigned short widthWord = 0;   // width - 1; fast mode: width / 2 - 1
    unsigned short heightWord = 0;  // height - 1
    unsigned short framesWord = 0;  // the frame count itself
};
// The pattern fields as typed (decimal; no number counts as 0): width and
// height 1-4096, frames 1-65535, an even width in fast mode.
TestPatternSet checkTestPatternSet(const QString& widthText, const QString& heightText, const QString& framesText,
                                   bool fastMode);

struct TestPatternGet : Checked {
    unsigned short frameX = 0;
    unsigned short frameY = 0;
    unsigned int framePixels = 0;
    unsigned int frames = 0;
};
// The three registers as read. A frame the Set could not have written
// (width or height outside 1-4096) is refused with the Get's failure line.
TestPatternGet testPatternFromRegisters(unsigned int widthWord, unsigned int heightWord, unsigned int framesWord,
                                        bool fastMode);
