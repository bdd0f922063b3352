/*
 * Reads register-script and microcode lines into a DownloadPlan through one shared set of rules.
 * parse prepares each line with the format's prepareLine and passes it to handleLine. handleLine
 * tries the format's own keywords, then the block keywords, and otherwise treats the line as a
 * data word inside a block or an address-value pair outside one. Block words gather in a
 * BlockAssembler and become one BlockWrite at blockend. Each write takes its target, mask and DMA
 * flag from the format's destination when it is added. The first fault stops the plan, and the
 * steps before it stay.
 */
#include "downloads/blockfileparser.h"

#include "downloads/textlines.h"

// Tested in this order, after the format's own keywords.
const BlockFileParser::Keyword BlockFileParser::kBlockKeywords[] = {
    {"blockstart", &BlockFileParser::blockStart},
    {"address", &BlockFileParser::blockAddress},
    {"length", &BlockFileParser::blockLength},
    {"blockend", &BlockFileParser::blockEnd},
};

BlockFileParser::BlockFileParser(QString fileName, KeywordMatch match, const FaultText* texts, size_t textCount)
    : m_fileName(std::move(fileName)), m_match(match), m_texts(texts), m_textCount(textCount)
{
}

DownloadPlan BlockFileParser::parse(const QStringList& lines)
{
    // The loop checks stopped after each line, so nothing after the first fault is read.
    for (int i = 0; i < lines.size() && !m_plan.stopped; ++i) {
        // Lines count from 1 here; m_line holds the current one so that stop(fault) can name it.
        m_line = i + 1;
        handleLine(prepareLine(lines[i]));
    }
    // A block still open at the end would otherwise be dropped unseen.
    if (!m_plan.stopped && m_block.isOpen())
        stop(Fault::UnterminatedBlock, m_block.startLine());
    return m_plan;
}

bool BlockFileParser::holdsKeyword(const QString& line, const char* keyword) const
{
    const QLatin1String word(keyword);
    // With Anywhere, contains matches any substring and the first keyword in table order wins, so
    // a line holding both "address" and "length" is an address line.
    return m_match == KeywordMatch::LineStart ? line.startsWith(word) : line.contains(word);
}

void BlockFileParser::handleLine(const QString& line)
{
    if (line.isEmpty() || handleOwnKeyword(line))
        return;
    for (const Keyword& keyword : kBlockKeywords) {
        if (holdsKeyword(line, keyword.word)) {
            (this->*keyword.handle)(line);
            return;
        }
    }
    // Any other line is a hex word inside a block, or an address-value pair outside one.
    if (m_block.isOpen())
        dataLine(line);
    else
        registerLine(line);
}

void BlockFileParser::blockStart(const QString&)
{
    // Blocks do not nest.
    if (m_block.isOpen())
        return stop(Fault::BlockstartInBlock);
    m_block.open(m_line);
}

void BlockFileParser::blockAddress(const QString& line)
{
    if (!m_block.isOpen())
        return stop(Fault::AddressOutsideBlock);
    const QStringList fields = blankFields(line);
    if (fields.size() < 2)
        return stop(Fault::AddressWithoutArgument);
    bool ok = false;
    const unsigned int address = fields[1].toUInt(&ok, 16);
    // Taken as 0, a bad address would send the block to register 0.
    if (!ok)
        return stop(Fault::AddressNotHex);
    // setAddress keeps the low 16 bits, so address 1FFFF reaches register FFFF.
    m_block.setAddress(address);
}

void BlockFileParser::blockLength(const QString& line)
{
    if (!m_block.isOpen())
        return stop(Fault::LengthOutsideBlock);
    const QStringList fields = blankFields(line);
    if (fields.size() < 2)
        return stop(Fault::LengthWithoutArgument);
    // setLength also resets the word count and drops the gathered words, so a second length line
    // restarts the block's data.
    refused(m_block.setLength(fields[1].toInt(nullptr, 10))); // not a decimal number reads as 0
}

void BlockFileParser::blockEnd(const QString&)
{
    if (!m_block.isOpen())
        return stop(Fault::BlockendOutsideBlock);
    BlockWrite block;
    Destination to{};
    // close runs first: on a count mismatch it stops there. When close succeeds but no card or
    // ASIC is selected, the block is already closed and selectedDestination has stopped the plan.
    if (refused(m_block.close(block.address, block.data)) || !selectedDestination(to))
        return;
    block.target = to.target;
    block.mask = to.mask;
    block.dma = to.dma;
    addStep(block);
}

void BlockFileParser::dataLine(const QString& line)
{
    bool ok = false;
    // The whole prepared line must be one hex number, so a line "12 34" is refused.
    const unsigned int word = line.toUInt(&ok, 16);
    if (!ok)
        return stop(Fault::DataNotHex);
    // refused turns DataBeforeLength or DataBeyondLength into a stop.
    refused(m_block.append(word));
}

void BlockFileParser::registerLine(const QString& line)
{
    const QStringList fields = blankFields(line);
    if (fields.size() < 2)
        return stop(Fault::TooFewFields);
    bool ok = false;
    // Only the first two fields are read; any further fields are ignored.
    const unsigned int address = fields[0].toUInt(&ok, 16);
    if (!ok)
        return stop(Fault::RegisterAddressNotHex);
    const unsigned int value = fields[1].toUInt(&ok, 16);
    if (!ok)
        return stop(Fault::ValueNotHex);
    Destination to{};
    if (!selectedDestination(to))
        return;
    RegisterWrite write;
    write.target = to.target;
    write.mask = to.mask;
    // Address and value each keep their low 16 bits.
    write.address = static_cast<unsigned short>(address);
    write.value = static_cast<unsigned short>(value);
    write.dma = to.dma;
    addStep(write);
}

// Frames carry the low byte of the mask: without a bit there a write would
// reach nobody while the download reported success.
bool BlockFileParser::selectedDestination(Destination& destination)
{
    destination = this->destination();
    // Example: mask 0x0100 has no low-byte bit and is refused, while 0x0101 passes.
    if ((destination.mask & 0xFF) != 0)
        return true;
    stop(destination.target == DownloadTarget::Asic ? Fault::NoAsicSelected : Fault::NoCardSelected);
    return false;
}

bool BlockFileParser::refused(BlockAssembler::Outcome outcome)
{
    // Each failing outcome maps to its fault; Accepted matches no entry, so refused returns false.
    static const struct {
        BlockAssembler::Outcome outcome;
        Fault fault;
    } kBlockFaults[] = {
        {BlockAssembler::Outcome::NegativeLength, Fault::NegativeLength},
        {BlockAssembler::Outcome::DataBeforeLength, Fault::DataBeforeLength},
        {BlockAssembler::Outcome::DataBeyondLength, Fault::DataBeyondLength},
        {BlockAssembler::Outcome::CountMismatch, Fault::CountMismatch},
    };
    for (const auto& entry : kBlockFaults) {
        if (entry.outcome == outcome) {
            stop(entry.fault);
            return true;
        }
    }
    return false;
}

void BlockFileParser::stop(Fault fault, int line)
{
    // The fault's text comes from the format's table; the first matching entry wins.
    for (size_t i = 0; i < m_textCount; ++i) {
        if (m_texts[i].fault == fault) {
            m_plan.stop(downloadMessage(m_texts[i].text, line, m_fileName));
            return;
        }
    }
    // Every fault a format can raise has its text; this only guards the tables.
    m_plan.stop(downloadMessage("ERROR: Invalid line at line %L of file %F", line, m_fileName));
}
