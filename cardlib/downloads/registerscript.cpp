/*
 * Parses register scripts on top of the shared block-file parser. Each line has its comment
 * dropped and is lower-cased, then its own keywords (asic_mode, kavri_mode, wait) are tried before
 * the block keywords. The mode lines set m_target and m_dma, which destination() reads for each
 * later write, so a mode line affects only the lines that follow it. A wait line adds a Pause step
 * to the plan, and mode and wait lines are refused inside a block.
 */
#include "downloads/registerscript.h"

#include "downloads/textlines.h"

#include <iterator>

namespace {
using Fault = BlockFileParser::Fault;

// This table also has the mode, wait and card texts that microcode files never need.
const BlockFileParser::FaultText kScriptTexts[] = {
    {Fault::AsicModeInBlock, "ERROR: Attempted use of ASIC_MODE inside block at line %L of file %F"},
    {Fault::KavriModeInBlock, "ERROR: Attempted use of KAVRI_MODE inside data block at line %L of file %F"},
    {Fault::WaitInBlock, "ERROR: Attempted use of wait inside data block at line %L of file %F"},
    {Fault::WaitWithoutArgument, "ERROR: WAIT at line %L has no arguments"},
    {Fault::WaitOutOfRange, "ERROR: WAIT at line %L has incorrect parameter (0-65535 ms)"},
    {Fault::BlockstartInBlock, "ERROR: Unexpected blockstart at line %L of file %F"},
    {Fault::AddressOutsideBlock, "ERROR: Keyword 'address' not allowed outside block at line %L of file %F"},
    {Fault::AddressWithoutArgument, "ERROR: Invalid command detected at line number %L of file %F"},
    {Fault::AddressNotHex, "ERROR: Invalid block address detected at line number %L of file %F"},
    {Fault::LengthOutsideBlock, "ERROR: Keyword 'length' not allowed outside block at line %L of file %F"},
    {Fault::LengthWithoutArgument, "ERROR: Invalid command has been detected at line number %L of file %F"},
    {Fault::NegativeLength, "ERROR: Negative block length at line %L of file %F"},
    {Fault::BlockendOutsideBlock, "ERROR: Unexpected blockend keyword at line %L of file %F"},
    {Fault::CountMismatch, "ERROR: Amount of data does not match block length at line %L of file %F"},
    {Fault::DataBeforeLength, "ERROR: Block data before keyword 'length' at line %L of file %F"},
    {Fault::DataBeyondLength, "ERROR: Amount of data exceeds block length at line %L of file %F"},
    {Fault::DataNotHex, "Unexpected blockmode value at line %L"},
    {Fault::TooFewFields, "Unexpected Addrress and value at line %L"},
    {Fault::RegisterAddressNotHex, "Unexpected address at line %L"},
    {Fault::ValueNotHex, "Unexpected register value at line %L"},
    {Fault::NoAsicSelected, "ERROR: No selected ASICs at ASIC_MODE. File: %F"},
    {Fault::NoCardSelected, "ERROR: No selected KAVRIs at KAVRI_MODE. File: %F"},
    {Fault::UnterminatedBlock, "ERROR: Block started at line %L of file %F has no blockend"},
};

// The pause limit, the largest 16-bit unsigned count, in milliseconds.
constexpr int kLongestWaitMs = 65535;
}

// m_dma starts from the caller's flag, and asic_mode lines may change it later; the target starts
// as the ASICs.
RegisterScriptParser::RegisterScriptParser(const ScriptSettings& settings)
    : BlockFileParser(settings.fileName, KeywordMatch::LineStart, kScriptTexts, std::size(kScriptTexts)),
      m_settings(settings), m_dma(settings.dma)
{
}

QString RegisterScriptParser::prepareLine(const QString& raw) const
{
    QString line = raw.toLower();
    // Everything from the first "#" on is dropped before trimming, so "wait 10 # settle" becomes
    // "wait 10".
    const int comment = line.indexOf(QLatin1Char('#'));
    if (comment >= 0)
        line.truncate(comment);
    return line.trimmed().toLower();
}

// Tested before the block keywords, in this order.
bool RegisterScriptParser::handleOwnKeyword(const QString& line)
{
    // asic_mode comes first, so a line that matches more than one keyword is handled as asic_mode.
    if (holdsKeyword(line, "asic_mode")) {
        asicMode(line);
    } else if (holdsKeyword(line, "kavri_mode")) {
        // kavri_mode only switches the target to the cards and leaves the DMA flag as it was.
        if (inBlock())
            stop(Fault::KavriModeInBlock);
        else
            m_target = DownloadTarget::Card;
    } else if (holdsKeyword(line, "wait")) {
        wait(line);
    } else {
        // Returning false leaves the line to the base class's block keywords and address-value
        // lines.
        return false;
    }
    return true;
}

void RegisterScriptParser::asicMode(const QString& line)
{
    if (inBlock())
        return stop(Fault::AsicModeInBlock);
    m_target = DownloadTarget::Asic;
    // Each further word sets the flag in turn, so the last one decides.
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // For example, "asic_mode dma x" ends with m_dma false because "x" is the last word. A bare
    // "asic_mode" keeps the flag it had.
    for (int i = 1; i < words.size(); ++i)
        m_dma = words[i].contains(QLatin1String("dma")) || words[i].contains(QLatin1String("mspi_reg"));
}

void RegisterScriptParser::wait(const QString& line)
{
    if (inBlock())
        return stop(Fault::WaitInBlock);
    // Split at single blanks, so "wait  10" has an empty second field, which fails to parse and
    // gives no pause.
    const QStringList fields = blankFields(line);
    if (fields.size() < 2)
        return stop(Fault::WaitWithoutArgument);
    bool ok = false;
    // Base 10 only: "wait 0x10" is not ok and is skipped silently.
    const int ms = fields[1].toInt(&ok, 10);
    if (!ok)
        return; // not a decimal number: no pause
    // A negative count would turn into an endless sleep as an unsigned number.
    if (ms < 0 || ms > kLongestWaitMs)
        return stop(Fault::WaitOutOfRange);
    // A wait of 0 ms is accepted and added as a step.
    addStep(Pause{ms});
}

BlockFileParser::Destination RegisterScriptParser::destination() const
{
    // The target picks the mask: the ASIC mask after asic_mode, the card mask after kavri_mode,
    // both with the current DMA flag.
    if (m_target == DownloadTarget::Asic)
        return {DownloadTarget::Asic, m_settings.asicMask, m_dma};
    return {DownloadTarget::Card, m_settings.cardMask, m_dma};
}
