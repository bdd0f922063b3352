#pragma once
// The three short acquisition modes as data: what each logs, the counts it
// writes into the ramp fields before the configuration, and its frames.
#include <QString>
#include <QStringList>

struct ShortMode {
    QString kind;        // names the image folder
    QString opening;     // first log line
    QString preset;      // the counts, logged
    // txtRamp, txtReset, txtRead, txtGroup, txtDrop
    int ramps, resets, reads, groups, drops;
    int patternFrames;   // txtNumPat in test-pattern mode
    QStringList suffixes; // frame files, in acquisition order
};

const ShortMode& singleFrameMode();
const ShortMode& cdsMode();
const ShortMode& cdsNoiseMode();
