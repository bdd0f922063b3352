#pragma once
// Guide windows cut out of a frame. With guide windows on, the card sends a
// W x H frame as: `start` full-field rows, a window block, `between` rows, a
// window block, ... the remaining full-field rows up to H, and with
// `endWindow` one more block after the last row. A block is one gx x gy
// window read `reads` times. Split gives the full-field image and the blocks
// in the order they arrived, every copy bounded by the buffer passed.
#include "acqtabfigures.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

struct GuideLayout {
    uint32_t guidePixels = 0; // m_guidePixels: guide pixels per frame; 0 = no guide windows
    uint16_t width = 0;       // gx
    uint16_t height = 0;      // gy
    uint16_t reads = 0;       // reads per window
    uint16_t startRows = 0;   // full-field rows before the first window
    uint16_t betweenRows = 0; // full-field rows between two windows
    bool endWindow = false;   // one more window after the last full-field row
    bool save = true;         // chkSaveGuide: keep the blocks for the guide file

    // The guide fields of the tab (read when the acquisition starts).
    static GuideLayout FromFields(const GuideFields& fields, uint32_t guidePixels, bool save);
};

class GuideSplit {
public:
    // Splits `frame` (framePixels long) of a width x height image. False with
    // its log lines when the layout does not fit the frame: then the rows
    // that could not be taken are zero and no block is taken from beyond the
    // frame. A layout with a zero window size or read count takes nothing
    // apart: the full-field image is then the frame's first pixels.
    bool Split(const uint16_t* frame, size_t framePixels, uint32_t width, uint32_t height, const GuideLayout& layout,
               QStringList& log);

    std::vector<uint16_t>& FullField() { return m_fullField; }
    // The blocks, gx x gy x depth pixels (only when the layout saves them).
    const std::vector<uint16_t>& Guide() const { return m_guide; }
    uint32_t GuideDepth() const { return m_depth; }

private:
    std::vector<uint16_t> m_fullField; // kept between frames
    std::vector<uint16_t> m_guide;
    uint32_t m_depth = 0;
};
