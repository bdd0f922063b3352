/*
 * Collects one block's words between open and close: setLength must come before any append, append
 * stops at the length, and close hands the words over only when their count equals the length.
 */
#include "downloads/blockassembler.h"

void BlockAssembler::open(int line)
{
    m_open = true;
    m_lengthGiven = false;
    m_startLine = line;
    m_address = 0;
    m_length = 0;
    m_data.clear();
}

BlockAssembler::Outcome BlockAssembler::setLength(int length)
{
    if (length < 0)
        return Outcome::NegativeLength;
    m_length = length;
    m_lengthGiven = true;
    m_count = 0;
    m_data.clear(); // grows with the data lines, so a huge length alone allocates nothing
    return Outcome::Accepted;
}

BlockAssembler::Outcome BlockAssembler::append(unsigned int word)
{
    if (!m_lengthGiven)
        return Outcome::DataBeforeLength;
    if (m_count >= m_length)
        return Outcome::DataBeyondLength;
    // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345.
    m_data.append(word & 0xFFFF);
    ++m_count;
    return Outcome::Accepted;
}

BlockAssembler::Outcome BlockAssembler::close(unsigned short& address, QVector<unsigned int>& data)
{
    // On a mismatch the block stays open and keeps its data.
    if (m_count != m_length)
        return Outcome::CountMismatch;
    address = m_address;
    data = m_data;
    m_open = false;
    return Outcome::Accepted;
}
