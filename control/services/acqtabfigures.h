#pragma once
// The Data Acquisition tab's figures: image and Camera Link frame sizes from
// their fields, the buffer figures of the chosen link, and the guide-window
// check. Pure functions of the fields' texts; the window reads and writes the
// widgets.
#include "acqparam.h"
#include "sciencelink.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// An image side from its field: decimal; 0 or no number becomes 1, and a
// number above 65535 is held at 65535.
uint16_t ImageSideFromField(const QString& text);

// A Camera Link frame side from its field: below 1 shown and taken as 1,
// above 65535 as 65535 (the member holds 16 bits).
struct CameraLinkSide {
    uint16_t value = 1;
    QString shown;
};
CameraLinkSide CameraLinkSideFromField(const QString& text);

// The automatic Camera Link frame width: the image width plus the group's
// overhead when Camera Link is the link (no group: no overhead), held at 65535.
uint16_t AutoCameraLinkWidth(uint16_t imageWidth, const KAVRI_Global::AcqParam* group, bool cameraLink);

// The USB buffer count from its field: 0 or no number gives 2, anything
// outside 1 to 4096 (negative numbers too) gives 4096.
int UsbBufferCountFromField(const QString& text);

struct BufferFigureInputs {
    ScienceLink link = ScienceLink::None;
    QString width;  // txtCLWidth on Camera Link, else txtImgWidth
    QString height; // txtCLHight on Camera Link, else txtImgHight
    uint64_t clReservedMem = 0; // bytes the frame grabber reserved; 0 = not known
    QString usbBuffers;         // txtUSBBuf
};

struct BufferFigures {
    QString bufferLabel; // lblLogBuf; empty (unchanged) when no link is chosen
    QString memoryLabel; // lblLogMem
    QString buffers = QStringLiteral("0"); // txtLogBuf
    QString memory = QStringLiteral("0");  // txtLogMem
    QStringList log;
};

// KavriInterface::GetUSBBufferSize: buffer count and bytes per buffer of n
// frames of `pixels` pixels; false when it refuses them.
using UsbBufferSizer =
    std::function<bool(short nBuffers, unsigned int pixels, unsigned short& count, unsigned int& bytes)>;

BufferFigures ComputeBufferFigures(const BufferFigureInputs& in, const UsbBufferSizer& usbSizer);

struct GuideFields {
    bool enabled = false; // chkGuide
    QString width;        // txtGuideX
    QString height;       // txtGuideY
    QString reads;        // txtGuideReads
    QString start;        // txtGuideStart
    QString between;      // txtGuideRows
    bool endWindow = false; // chkGuideEnd
};

struct GuideCheck {
    bool ok = true;
    uint32_t guidePixels = 0; // 0: guide mode off or refused
    QStringList log;
};

// VerifyGuideModeParams: the guide pixels per frame for the image size.
GuideCheck VerifyGuideFields(const GuideFields& fields, uint16_t imageWidth, uint16_t imageHeight);
