/*
 * Copies one interleaved frame into one buffer per ASIC by walking it once with a single source
 * pointer: every round of whole blocks first, then the round of shorter last blocks.
 */
#include "multiasicsplit.h"

#include <algorithm>
#include <cstring>

bool MultiAsicSplit::Split(const uint16_t* frame, size_t framePixels, unsigned int nAsics, size_t blockSize,
                           QStringList& log)
{
    // Reset first, so that a refused split leaves AsicPixels at 0.
    m_asicPixels = 0;
    if (nAsics == 0 || blockSize == 0) {
        log.append(QStringLiteral("Splitting the multi-ASIC frame failed: ") +
                   (nAsics == 0 ? QStringLiteral("no ASIC") : QStringLiteral("block size 0")));
        return false;
    }
    m_asicPixels = framePixels / nAsics;
    m_buffers.resize(nAsics);
    for (std::vector<uint16_t>& buffer : m_buffers)
        buffer.resize(m_asicPixels); // new pixels are zero; every pixel is copied below

    // Example: 10 pixels, 2 ASICs, block 3 give 5 pixels each, one whole block and a last block of
    // 2, so ASIC 1 gets frame pixels 0-2 and 6-7 and ASIC 2 gets 3-5 and 8-9.
    const size_t wholeBlocks = m_asicPixels / blockSize;
    const size_t lastBlock = m_asicPixels % blockSize;
    const uint16_t* source = frame;
    for (size_t b = 0; b < wholeBlocks; ++b)
        for (unsigned int a = 0; a < nAsics; ++a, source += blockSize)
            std::memcpy(m_buffers[a].data() + b * blockSize, source, blockSize * sizeof(uint16_t));
    for (unsigned int a = 0; a < nAsics && lastBlock > 0; ++a, source += lastBlock)
        std::memcpy(m_buffers[a].data() + wholeBlocks * blockSize, source, lastBlock * sizeof(uint16_t));
    return true;
}
