#pragma once
// The acquisition set-up without the card: what the ASIC ramp, the card test
// pattern, the pattern's FIFO routing and the science path will write, the
// frame counts and time-outs, and every refusal with its log line. The window
// carries the plans out through KavriInterface, in order, and logs.
#include "acqparam.h"
#include "acqtabfigures.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

struct RampFields {
    QString reads;     // txtRead
    QString exposures; // txtRamp
    QString groups;    // txtGroup
    QString drops;     // txtDrop
    QString resets;    // txtReset
    bool sendResetFrames = false; // Send_Reset_Data
    bool clockScaInDrops = false; // chkClkDrop
};

// One ASIC register write and the line logged when it fails.
struct AsicWrite {
    uint16_t address = 0;
    uint32_t value = 0;
    QString failure;

    bool operator==(const AsicWrite& o) const { return address == o.address && value == o.value && failure == o.failure; }
};

// A switch bit of an ASIC register: read the register, set or clear the bit,
// write it back.
struct AsicSwitch {
    uint16_t address = 0;
    uint16_t bit = 0; // 0-23
    bool on = false;
    QString readFailure;
    QString writeFailure;

    uint32_t Apply(uint32_t value) const { return on ? value | (1u << bit) : value & ~(1u << bit); }
};

struct RampPlan {
    bool ok = false;
    QStringList log; // the refusal, when not ok
    QVector<AsicWrite> writes;     // reads, resets, groups, drops, in this order
    QVector<AsicSwitch> switches;  // send-reset frames, then clock SCA in drops
    QString succeededLine;         // logged after the pre-trigger
    int triggerTimeoutMs = 0;      // clamped to what an int holds
    int frameTimeoutMs = 0;
    int64_t frames = 0;            // frames of one exposure: groups x (reads + resets sent)
};

// ConfigASICRamp without the card.
RampPlan PlanAsicRamp(const RampFields& fields, const KAVRI_Global::AcqParam& group);

struct CardWrite {
    uint16_t address = 0;
    uint16_t value = 0;

    bool operator==(const CardWrite& o) const { return address == o.address && value == o.value; }
};

struct TestPatternPlan {
    bool ok = false;
    QStringList log;
    QVector<CardWrite> writes; // width - 1, height - 1, frames, to m_kavriMask
    int frames = 0;
    int triggerTimeoutMs = 0;
    int frameTimeoutMs = 0;
    // Logged after GetKAVRIString().
    static QString WriteFailureSuffix();
    static QString SucceededSuffix();
};

// ConfigKAVRITestPattern without the card. width and height are txtImgWidth
// and txtImgHight, reads txtRead.
TestPatternPlan PlanTestPattern(const QString& width, const QString& height, const QString& reads,
                                const KAVRI_Global::AcqParam& group, ScienceLink link);

// The ASIC-FIFO test patterns' routing (registers 0x01B0 and 0x01B1), card
// by card: each card listed takes part (the window checks its box and adds it
// to m_kavriMask), saves its own 0x01B0, writes it OR 0x2F, reads its own
// 0x01B1 and writes RoutedWord() when that differs; its 0x01B0 is restored
// after the exposures.
struct PatternFifoCard {
    int card = 0;      // 1-8
    uint16_t bits = 0; // its ASIC-FIFO selection bits
};

struct PatternFifoPlan {
    bool needed = false; // false: nothing to route (ASIC acquisition, Camera Link, PORT_FIFO)
    bool ok = true;
    QStringList log;     // the refusal, when not ok
    KAVRI_Global::TestPattern mode = KAVRI_Global::TestPattern::PortFifo;
    QVector<PatternFifoCard> cards;

    static constexpr uint16_t kFifoConfig = 0x01B0;
    static constexpr uint16_t kFifoConfigBits = 0x2F;
    static constexpr uint16_t kFifoSelect = 0x01B1;

    // The card's 0x01B1: both ASIC positions' selection bits cleared, then
    // this run's set, so that bits of an earlier run (of either mode) do not
    // stay; the card's other bits are kept.
    uint16_t RoutedWord(uint16_t current, uint16_t bits) const;
    QString CardFailure(int card) const; // followed by ErrorString()
    QString SucceededLine() const;
};

// ConfigureKAVRIPatternFFO without the card; asicChecks bit i-1 = chkASICi.
PatternFifoPlan PlanPatternFifo(const KAVRI_Global::AcqParam& group, ScienceLink link, uint8_t asicChecks);

struct ScienceFields {
    ScienceLink link = ScienceLink::None;
    uint16_t imageWidth = 1;  // m_imgWidth
    uint16_t imageHeight = 1; // m_imgHeight
    uint32_t guidePixels = 0; // m_guidePixels
    QString extraPixels;      // txtExtraPixels
    uint8_t asicMask = 0;     // m_asicMask
    bool multiFifo = false;   // chkMultiFIFO
    bool dualPipe = false;    // chkDualPipe
    QString usbBuffers;       // txtUSBBuf
};

struct SciencePlan {
    bool ok = false;
    QStringList log;
    uint32_t framePixels = 0; // pixels of one frame over all selected ASICs
    QStringList asicNames;    // "1" to "8", ascending
    uint16_t modeWord = 0;    // the science mode word for the link's set-up
    short usbBuffers = 0;     // USB: the buffer count
    uint16_t blockSize = 0;   // multi-ASIC FIFO: the block size to write (image width), 0 = off
};

// ConfigureScienceInterface up to the link's set-up: refuses sizes beyond 32
// bits, several ASICs without the multi-ASIC FIFO mode, data formats above 3
// and a pixel sort over 0 channels before anything is written.
SciencePlan PlanScienceInterface(const ScienceFields& fields, const KAVRI_Global::AcqParam& group);
