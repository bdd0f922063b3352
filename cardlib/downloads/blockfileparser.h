#pragma once
// The syntax register scripts and microcode files share: address-value lines
// outside blocks, and blocks ("blockstart", "address", "length", data lines,
// "blockend"). Each format says how it prepares a line, how its keywords are
// found, where writes go, which keywords of its own it has, and its texts.
#include "downloads/blockassembler.h"
#include "downloads/downloadplan.h"

#include <QStringList>

#include <cstddef>

class BlockFileParser {
public:
    enum class Fault {
        AsicModeInBlock,
        KavriModeInBlock,
        WaitInBlock,
        WaitWithoutArgument,
        WaitOutOfRange,
        BlockstartInBlock,
        AddressOutsideBlock,
        AddressWithoutArgument,
        AddressNotHex,
        LengthOutsideBlock,
        LengthWithoutArgument,
        NegativeLength,
        BlockendOutsideBlock,
        CountMismatch,
        DataBeforeLength,
        DataBeyondLength,
        DataNotHex,
        TooFewFields,
        RegisterAddressNotHex,
        ValueNotHex,
        NoAsicSelected,
        NoCardSelected,
        UnterminatedBlock,
    };
    // %L line number, %F file name (see downloadMessage).
    struct FaultText {
        Fault fault;
        const char* text;
    };
    enum class KeywordMatch { LineStart, Anywhere };

    virtual ~BlockFileParser() = default;
    DownloadPlan parse(const QStringList& lines);

protected:
    struct Destination {
        DownloadTarget target;
        unsigned short mask;
        bool dma;
    };

    BlockFileParser(QString fileName, KeywordMatch match, const FaultText* texts, size_t textCount);

    virtual QString prepareLine(const QString& raw) const = 0;
    // Keywords of the format tested before the block keywords; true when the
    // line was one of them.
    virtual bool handleOwnKeyword(const QString&) { return false; }
    virtual Destination destination() const = 0;

    bool holdsKeyword(const QString& line, const char* keyword) const;
    bool inBlock() const { return m_block.isOpen(); }
    void addStep(const DownloadStep& step) { m_plan.steps.append(step); }
    void stop(Fault fault, int line);
    void stop(Fault fault) { stop(fault, m_line); }

private:
    struct Keyword {
        const char* word;
        void (BlockFileParser::*handle)(const QString& line);
    };
    static const Keyword kBlockKeywords[];

    void handleLine(const QString& line);
    void blockStart(const QString& line);
    void blockAddress(const QString& line);
    void blockLength(const QString& line);
    void blockEnd(const QString& line);
    void dataLine(const QString& line);
    void registerLine(const QString& line);
    // The destination of a write, or a stop when its mask selects nothing.
    bool selectedDestination(Destination& destination);
    bool refused(BlockAssembler::Outcome outcome);

    QString m_fileName;
    KeywordMatch m_match;
    const FaultText* m_texts;
    size_t m_textCount;
    BlockAssembler m_block;
    int m_line = 0;
    DownloadPlan m_plan;
};
