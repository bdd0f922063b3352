#pragma once
// The keyword header of kavriapp's raw frames: the HxRG readout under which a
// frame was taken, from the stored configuration and the link. A file format
// that other programs and kavriapp's analysis read.
#include "exposureconfig.h"
#include "fitsheader.h"

#include <QDateTime>
#include <QString>

// What the header is built from.
struct RawFrameFacts {
    ExposureConfig exposure;     // the stored records
    RampAcqConfig ramp;
    int connect = 0;             // link type of the card-access object
    int serialNumber = 0;        // its current card id
    bool cameraLink = false;     // the Camera Link radio is checked
    QString bufferedSourceCaption; // the combo's caption as shown now
    QString version;             // the program's version
    QDateTime acquisitionTime;   // taken in UTC
};

// 26 keywords, 30 in window mode.
FitsHeader rawFrameHeader(const RawFrameFacts& facts);

// "Acquisition time in UTC" value: ISO 8601 to the second with "Z".
QString acquisitionTimeText(const QDateTime& when);
