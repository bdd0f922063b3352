#pragma once
// A block of consecutive registers as register scripts and microcode files
// spell it: "blockstart", "address", "length", one data line per word,
// "blockend". The storage never holds more words than the block's length:
// data before the length, beyond it, or a negative length are refused.
#include <QVector>

class BlockAssembler {
public:
    enum class Outcome {
        Accepted,
        NegativeLength,
        DataBeforeLength,
        DataBeyondLength,
        CountMismatch, // at the end: the data count differs from the length
    };

    bool isOpen() const { return m_open; }
    int startLine() const { return m_startLine; }

    // Address 0, length 0, the previous block's data dropped. The data count
    // carries over: only a "length" line sets it back to 0.
    void open(int line);
    void setAddress(unsigned int address) { m_address = static_cast<unsigned short>(address); }
    Outcome setLength(int length);
    Outcome append(unsigned int word);
    // Checks the count against the length; when they agree, hands out the
    // block and closes it.
    Outcome close(unsigned short& address, QVector<unsigned int>& data);

private:
    bool m_open = false;
    bool m_lengthGiven = false;
    int m_startLine = 0;
    unsigned short m_address = 0;
    int m_length = 0;
    int m_count = 0;
    QVector<unsigned int> m_data;
};
