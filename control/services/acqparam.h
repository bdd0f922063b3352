#pragma once
// One acquisition group of the acquisition-parameter file.
#include <QList>
#include <QString>
#include <QVector>

#include <cstdint>

namespace KAVRI_Global {

// One register range of a KAVRIRANGE or ASICRANGE line.
struct RegRange {
    uint16_t start = 0xFFFF; // 0xFFFF until parsed
    uint16_t end = 0xFFFF;   // 0xFFFF when the line gives none

    bool operator==(const RegRange& other) const { return start == other.start && end == other.end; }
};

// The card test pattern's FIFO mode, from TESTPATTERN compared in upper case.
enum class TestPattern { PortFifo, AsicFifo1X, AsicFifo2X, Other };

// Values not given for a group keep the defaults below.
struct AcqParam {
    QString name;
    uint16_t xSize = 2048;
    uint16_t ySize = 2048;
    uint16_t resetAddr = 0; // ASIC registers; 0 = not written
    uint16_t readAddr = 0;
    uint16_t groupAddr = 0;
    uint16_t dropAddr = 0;  // all drops, or their low 16 bits when drop2Addr is set
    uint16_t drop2Addr = 0; // high 16 bits of the drops
    int32_t dropWait = 1500; // ms per drop
    uint16_t sendRstAddr = 0;
    uint16_t sendRstBit = 0; // bit number of the send-reset-frames switch
    uint16_t clkDrpAddr = 0;
    uint16_t clkDrpBit = 2; // bit number of the clock-SCA-in-drops switch
    bool trgDest = true;    // true: the ASIC makes the frames; false: the card's test pattern
    QString testPattern = QStringLiteral("PORT_FIFO"); // as written in the file
    uint16_t trgAddr = 0;
    uint16_t trgVal = 1;
    uint32_t stopVal = 0xFFFFFF;   // 0xFFFFFF = not defined
    uint32_t trgDefVal = 0xFFFFFF; // 0xFFFFFF = none
    uint16_t preTrgAddr = 0;
    uint16_t preTrgVal = 0;
    uint16_t preTrgWait = 1000; // ms
    uint16_t timeout = 1500;    // frame time-out base, ms
    uint16_t clWidth = 2048;
    uint16_t clHeight = 2048;
    QList<RegRange> kavriRange;
    QList<RegRange> asicRange;
    uint8_t dataFormat = 0; // 0 16-bit, 1 24-bit, 2 and 3 32-bit science words
    bool resetPolarity = false;
    uint16_t camLinkOverhead = 0; // pixels per row added for the Camera Link frame width
    uint32_t extraPixels = 0;
    uint8_t sortMode = 0; // 0 none, 1 channel order, other: channel order, odd samples mirrored
    uint8_t sortChans = 32;
    uint8_t sciHeaders = 0; // leading words of each row left in place by the sort
    bool guideModeEn = false;
    uint16_t guideXSize = 16;
    uint16_t guideYSize = 16;
    uint16_t guideStartRow = 256;
    uint16_t guideNRows = 256;
    uint16_t guideNReads = 1;
    uint16_t guideEnd = 0; // 1 = one more guide window after the image
    QString syncScript;

    // TESTPATTERN in upper case: every step must agree on the mode, whatever
    // case the file used.
    TestPattern testPatternMode() const;
};

// The group at a combo-box index; null for an index without a group (the
// box is editable, so its index can point past the list).
const AcqParam* GroupAt(const QVector<AcqParam>& groups, int index);

} // namespace KAVRI_Global
