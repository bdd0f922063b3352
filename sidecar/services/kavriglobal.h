#pragma once
#include <QStringList>

// kavriapp's display tables. The index of an entry is the code that the ASIC
// or the card uses for it, so the order is part of the meaning.
class KAVRI_Global {
public:
    static const QStringList ASIC_GAINS;       // preamp gain codes 0-15
    static const QStringList LPF_ADC16;        // low-pass filter codes with the 16-bit ADC (kHz), slow mode
    static const QStringList LPF_ADC12;        // low-pass filter codes with the 12-bit ADC (kHz), fast mode
    static const QStringList PREAMP_INPUT;     // 4-bit preamp input source codes
    static const QStringList SCIENCEDATA_MODE; // science data output modes
};

// Captions of the compensation capacitor codes 0-63: "0", "53", ... "3339".
QStringList compensationCapacitorCaptions();
