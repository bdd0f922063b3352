// The frame layouts the emulator sends, undone by the control program's own
// guide split, pixel sort and multi-ASIC split: what the card sends and what
// kavrictrl takes apart must agree pixel for pixel.
#include "generators/cardtestpattern.h"
#include "generators/framelayout.h"
#include "generators/multiasicinterleave.h"
#include "services/guidesplit.h"
#include "services/multiasicsplit.h"
#include "services/pixelsort.h"

#include <gtest/gtest.h>

#include <random>

using namespace kavrisim;

namespace {
std::vector<uint16_t> randomImage(std::mt19937& rng, uint32_t width, uint32_t height)
{
    std::vector<uint16_t> image(size_t(width) * height);
    for (auto& v : image)
        v = uint16_t(rng());
    return image;
}

GuideLayout programLayout(const FrameLayout& l, uint32_t height)
{
    GuideLayout g;
    g.guidePixels = uint32_t(l.guide.pixels(height));
    g.width = l.guide.width;
    g.height = l.guide.height;
    g.reads = l.guide.reads;
    g.startRows = l.guide.startRows;
    g.betweenRows = l.guide.betweenRows;
    g.endWindow = l.guide.endWindow;
    return g;
}
}

// The sort's golden rows (SORTCHANS 2, W 8): the card sends what sorts to 0..7.
TEST(FrameLayout, ChannelInterleaveIsWhatThePixelSortUndoes)
{
    const std::vector<uint16_t> row = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        uint8_t mode, channels, headers;
        std::vector<uint16_t> wire;
    } cases[] = {
        {1, 2, 0, {0, 4, 1, 5, 2, 6, 3, 7}},
        {2, 2, 0, {0, 4, 3, 7, 2, 6, 1, 5}},    // odd samples from the channel's end
        {1, 2, 2, {0, 1, 2, 5, 3, 6, 4, 7}},    // two header words stay in front
        {1, 3, 0, {0, 2, 4, 1, 3, 5, 6, 7}},    // 8 mod 3: the last two stay in place
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> wire(8);
        interleaveRow(row.data(), wire.data(), 8, ChannelInterleave{c.mode, c.channels, c.headers});
        EXPECT_EQ(wire, c.wire) << int(c.mode) << " " << int(c.channels) << " " << int(c.headers);
        PixelSort(c.mode, c.channels, c.headers).SortRows(wire.data(), 8, 1);
        EXPECT_EQ(wire, row);
    }
}

// Random layouts: guide windows, header words, interleaved and mirrored
// channels, extra pixels. The program's split gives back the full-field image
// (with the header words) and the guide blocks; its sort gives back the rows
// whenever the sort is defined one to one (mode 1, or an even sample count).
TEST(FrameLayout, GuideSplitAndSortGiveTheImageBack)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const uint32_t width = 8 + rng() % 60, height = 4 + rng() % 40;
        FrameLayout l;
        if (rng() % 4 != 0) {
            l.guide.width = uint16_t(1 + rng() % width);
            l.guide.height = uint16_t(1 + rng() % height);
            l.guide.reads = uint16_t(1 + rng() % 3);
            l.guide.startRows = uint16_t(rng() % height);
            l.guide.betweenRows = uint16_t(1 + rng() % height);
            l.guide.endWindow = rng() % 2;
        }
        l.channels = ChannelInterleave{uint8_t(rng() % 3), uint8_t(1 + rng() % 5), uint8_t(rng() % 4)};
        l.extraPixels = rng() % 20;
        const uint64_t frameNumber = rng() % 9;
        const std::vector<uint16_t> image = randomImage(rng, width, height);
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << width << "x" << height << " guide "
                                          << l.guide.width << "," << l.guide.height << "," << l.guide.reads << ","
                                          << l.guide.startRows << "," << l.guide.betweenRows << ","
                                          << l.guide.endWindow << " sort " << int(l.channels.mode) << ","
                                          << int(l.channels.channels) << "," << int(l.channels.headers));
        const std::vector<uint16_t> sent = l.apply(image.data(), width, height, frameNumber);
        ASSERT_EQ(sent.size(), l.sentPixels(width, height));
        for (uint32_t k = 0; k < l.extraPixels; ++k)
            ASSERT_EQ(sent[sent.size() - l.extraPixels + k], FrameLayout::extraPixel(frameNumber, k));

        const GuideLayout g = programLayout(l, height);
        std::vector<uint16_t> fullField;
        if (g.guidePixels != 0) {
            GuideSplit split;
            QStringList log;
            ASSERT_TRUE(split.Split(sent.data(), sent.size(), width, height, g, log)) << log.join('\n').toStdString();
            fullField = split.FullField();
            EXPECT_EQ(split.Guide(), l.guideBlocks(height, frameNumber));
        } else {
            fullField.assign(sent.begin(), sent.begin() + long(width) * height);
        }
        PixelSort(l.channels.mode, l.channels.channels, l.channels.headers).SortRows(fullField.data(), width, height);
        const uint32_t n = width > l.channels.headers ? (width - l.channels.headers) / l.channels.channels : 0;
        if (l.channels.mode <= 1 || n % 2 == 0) {
            EXPECT_EQ(fullField, l.withHeaders(image.data(), width, height, frameNumber));
        }
    }
}

TEST(FrameLayout, CamLinkRowsCarryTheOverheadWords)
{
    FrameLayout l;
    l.camLinkOverhead = 2;
    l.camLinkFill = 0xBEEF;
    const std::vector<uint16_t> frame = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(l.camLinkRows(frame, 3),
              (std::vector<uint16_t>{1, 2, 3, 0xBEEF, 0xBEEF, 4, 5, 6, 0xBEEF, 0xBEEF, 7, 0, 0, 0xBEEF, 0xBEEF}));
}

// Equal shares of any size and block: the program's split gives each back.
TEST(MultiAsicInterleave, TheControlProgramsSplitGivesEachShareBack)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const unsigned nAsics = 1 + rng() % 8;
        const size_t share = 1 + rng() % 300, block = 1 + rng() % 64;
        std::vector<std::vector<uint16_t>> shares;
        for (unsigned a = 0; a < nAsics; ++a)
            shares.push_back(randomImage(rng, uint32_t(share), 1));
        const std::vector<uint16_t> frame = interleaveBlocks(shares, block);
        MultiAsicSplit split;
        QStringList log;
        ASSERT_TRUE(split.Split(frame.data(), frame.size(), nAsics, block, log));
        ASSERT_EQ(split.AsicPixels(), share);
        for (unsigned a = 0; a < nAsics; ++a)
            ASSERT_EQ(std::vector<uint16_t>(split.Asic(a), split.Asic(a) + share), shares[a])
                << nAsics << " ASICs, " << share << " pixels, blocks of " << block << ", ASIC " << a;
    }
}
