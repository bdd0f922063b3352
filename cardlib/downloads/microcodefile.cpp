/*
 * Builds the microcode parser from the shared block-file parser by handing it this format's
 * message table, its keyword rule and the file name the messages use. The settings are kept whole
 * so that destination(), declared in the header, can give the ASIC mask and DMA flag for the
 * writes.
 */
#include "downloads/microcodefile.h"

#include <iterator>

namespace {
using Fault = BlockFileParser::Fault;

// One pattern per fault this format reports, with %L for the line number and %F for the file name.
// Unlike the register-script table, it has no entries for the mode, wait or card faults, because
// microcode files have no such keywords.
const BlockFileParser::FaultText kMicrocodeTexts[] = {
    {Fault::BlockstartInBlock, "Error: unexpected keyword 'blockstart' at line %L"},
    {Fault::AddressOutsideBlock, "ERROR: keyword 'address' not allowed outside data block at line %L"},
    {Fault::AddressWithoutArgument, "ERROR: invalid line at line number %L. Expect address xxx"},
    {Fault::AddressNotHex, "ERROR: invalid line at line number %L. convert to hex number failed"},
    {Fault::LengthOutsideBlock, "ERROR: keyword 'length' not allowed outside data block at line %L"},
    {Fault::LengthWithoutArgument, "ERROR: invalid line at line number %L. Expect length xxx"},
    {Fault::NegativeLength, "ERROR: invalid line at line number %L. Block length is negative"},
    {Fault::BlockendOutsideBlock, "ERROR: unexpected 'blockend' keyword at line %L"},
    {Fault::CountMismatch,
     "ERROR: unexpected 'blockend' keyword at line %L. Amount of data does not match specified block length"},
    {Fault::DataBeforeLength, "ERROR: unexpected data at line %L. Expect length xxx before the data"},
    {Fault::DataBeyondLength, "ERROR: unexpected data at line %L. Amount of data exceeds specified block length"},
    {Fault::DataNotHex, "Unexpected mcd file blockmode value at line %L"},
    {Fault::TooFewFields, "Unexpected mcd file: Addr/value at line %L"},
    {Fault::RegisterAddressNotHex, "Unexpected mcd file addr at line %L"},
    {Fault::ValueNotHex, "Unexpected mcd file value at line %L"},
    {Fault::NoAsicSelected, "ERROR: No selected ASICs at line %L. File: %F"},
    {Fault::UnterminatedBlock, "ERROR: block started at line %L has no 'blockend' keyword"},
};
}

// std::size passes the entry count with the table, so the table needs no end marker.
MicrocodeFileParser::MicrocodeFileParser(const MicrocodeSettings& settings)
    : BlockFileParser(settings.fileName, KeywordMatch::Anywhere, kMicrocodeTexts, std::size(kMicrocodeTexts)),
      m_settings(settings)
{
}
