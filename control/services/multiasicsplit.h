#pragma once
// A frame of several ASICs as the card's multi-ASIC FIFO mode sends it: the
// ASICs' data interleaved in blocks of blockSize pixels (ASIC 1's block,
// ASIC 2's block, ..., then ASIC 1's next block). When an ASIC's share is not
// a whole number of blocks, the frame ends with one shorter block per ASIC,
// in the same order. Split gives each ASIC its share back.
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

class MultiAsicSplit {
public:
    // Splits framePixels pixels of `frame` over nAsics buffers of
    // framePixels / nAsics pixels each; false (with a log line) for 0 ASICs
    // or a block size of 0. Pixels beyond nAsics whole shares are ignored.
    bool Split(const uint16_t* frame, size_t framePixels, unsigned int nAsics, size_t blockSize, QStringList& log);

    // The share of ASIC position 0 to nAsics - 1 of the last split.
    uint16_t* Asic(unsigned int position) { return m_buffers[position].data(); }
    size_t AsicPixels() const { return m_asicPixels; }

private:
    std::vector<std::vector<uint16_t>> m_buffers; // kept between frames
    size_t m_asicPixels = 0;
};
