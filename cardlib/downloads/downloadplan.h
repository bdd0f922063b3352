#pragma once
// What a downloaded text file asks of the cards, as its parser found it: the
// register traffic, pauses and script loads in file order, and the text of
// the line that stopped the reading, if any. Reading a file is kept apart from
// sending it, so every format can be checked without a card.
#include <QString>
#include <QVector>

#include <variant>

enum class DownloadTarget { Card, Asic };

// One register of the cards (mask = card mask) or ASICs (mask = ASIC mask).
struct RegisterWrite {
    DownloadTarget target = DownloadTarget::Asic;
    unsigned short mask = 0;
    unsigned short address = 0;
    unsigned short value = 0;
    bool dma = false; // the DMA/mSPI path of ASIC frames; card writes ignore it
    // Put before the write's own error text when the write fails
    // (card register files name the line there; the other formats do not).
    QString failurePrefix;
};

// Consecutive registers from `address`, one frame.
struct BlockWrite {
    DownloadTarget target = DownloadTarget::Asic;
    unsigned short mask = 0;
    unsigned short address = 0;
    QVector<unsigned int> data; // 16-bit values
    bool dma = false;
};

struct Pause {
    int milliseconds = 0; // 0 to 65535
};

// A register script that a load file names, downloaded with these masks.
struct ScriptLoad {
    QString name;           // as the load file gives it
    QString fallbackFolder; // where to look when `name` does not exist; empty: use the name as it is
    unsigned char cardMask = 0;
    unsigned char asicMask = 0;
    bool dma = false;
};

using DownloadStep = std::variant<RegisterWrite, BlockWrite, Pause, ScriptLoad>;

struct DownloadPlan {
    QVector<DownloadStep> steps; // everything before the bad line, if any
    bool stopped = false;        // a bad line ended the reading
    QString error;               // its text

    void stop(const QString& text)
    {
        stopped = true;
        error = text;
    }
};
