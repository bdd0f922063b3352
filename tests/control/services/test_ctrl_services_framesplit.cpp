// The frame transformations before a frame is saved: pixel sort, multi-ASIC
// split, guide split and the Camera Link image, on golden cases and against
// an independent construction of what the card sends.
#include "services/cameralinkimage.h"
#include "services/guidesplit.h"
#include "services/multiasicsplit.h"
#include "services/pixelsort.h"

#include "pixels.h"
#include "qtprint.h"

#include <gtest/gtest.h>

#include <random>

namespace {

Pixels sorted(Pixels row, uint8_t mode, uint8_t channels, uint8_t headers, size_t height = 1)
{
    PixelSort sort(mode, channels, headers);
    sort.SortRows(row.data(), row.size() / height, height);
    return row;
}

} // namespace

TEST(PixelSort, GoldenRows)
{
    EXPECT_EQ(sorted(iota(8), 1, 2, 0), (Pixels{0, 2, 4, 6, 1, 3, 5, 7}));
    EXPECT_EQ(sorted(iota(8), 2, 2, 0), (Pixels{0, 6, 4, 2, 1, 7, 5, 3}));
    EXPECT_EQ(sorted(iota(8), 0, 2, 0), iota(8));
    // Two header words stay; the other eight are sorted as above.
    EXPECT_EQ(sorted(iota(10), 1, 2, 2), (Pixels{0, 1, 2, 4, 6, 8, 3, 5, 7, 9}));
    // (W - h) mod c pixels at the end of each row stay.
    EXPECT_EQ(sorted(iota(9), 1, 2, 0), (Pixels{0, 2, 4, 6, 1, 3, 5, 7, 8}));
    EXPECT_EQ(sorted(iota(3), 1, 4, 0), iota(3)); // no whole sample
    EXPECT_EQ(sorted(iota(3), 1, 2, 5), iota(3)); // headers wider than the row
    // Odd n with mirrored odd samples: positions meet, the later sample wins,
    // the channel's odd positions keep the input row's values.
    EXPECT_EQ(sorted(iota(6), 2, 2, 0), (Pixels{0, 1, 4, 1, 4, 5}));
    // Every row alike.
    EXPECT_EQ(sorted(iota(16), 1, 2, 0, 2), (Pixels{0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15}));
}

TEST(PixelSort, NoChannelsIsRefusedAndLeavesRowsAlone)
{
    PixelSort sort(1, 0, 0);
    EXPECT_TRUE(sort.Refused());
    Pixels row = iota(8);
    sort.SortRows(row.data(), 8, 1);
    EXPECT_EQ(row, iota(8));
    EXPECT_FALSE(PixelSort(0, 0, 0).Refused());
}

// The card's interleave of channel-ordered rows, built from the description
// of the read-out: sample a of channel k follows sample a of channel k - 1.
TEST(PixelSort, InterleaveThenSortGivesTheRowsBack)
{
    std::mt19937 random(20250303);
    for (int round = 0; round < 300; ++round) {
        const uint8_t channels = uint8_t(1 + random() % 40);
        const uint8_t headers = uint8_t(random() % 6);
        const size_t n = 1 + random() % 12;
        const uint8_t mode = (round % 2 == 0 || n % 2 == 1) ? 1 : uint8_t(2 + random() % 200);
        const size_t tail = random() % channels;
        const size_t width = headers + n * channels + tail;
        const size_t height = 1 + random() % 3;
        Pixels wanted(width * height);
        for (uint16_t& p : wanted)
            p = uint16_t(random());
        Pixels card = wanted;
        for (size_t y = 0; y < height; ++y) {
            const uint16_t* row = wanted.data() + y * width + headers;
            uint16_t* sent = card.data() + y * width + headers;
            for (size_t k = 0; k < channels; ++k) {
                for (size_t position = 0; position < n; ++position) {
                    // Mirrored modes send a channel's last position as its sample 1, ...
                    const size_t sample = mode == 1 || position % 2 == 0 ? position : n - position;
                    sent[sample * channels + k] = row[k * n + position];
                }
            }
        }
        SCOPED_TRACE(testing::Message() << "channels " << int(channels) << " headers " << int(headers) << " n "
                                        << n << " mode " << int(mode));
        PixelSort sort(mode, channels, headers);
        sort.SortRows(card.data(), width, height);
        ASSERT_EQ(card, wanted);
    }
}

namespace {

// What the card sends for per-ASIC shares: blocks in turn, the shorter last
// block of each ASIC after all whole ones.
Pixels interleaveAsics(const std::vector<Pixels>& shares, size_t blockSize)
{
    Pixels frame;
    for (size_t at = 0; at < shares[0].size(); at += blockSize)
        for (const Pixels& share : shares)
            frame.insert(frame.end(), share.begin() + long(at),
                         share.begin() + long(std::min(share.size(), at + blockSize)));
    return frame;
}

} // namespace

TEST(MultiAsicSplit, KeepsThePartialLastBlock)
{
    // ASIC 1: 0..6, ASIC 2: 100..106, blocks of 3: two whole blocks and one of 1.
    const Pixels frame = {0, 1, 2, 100, 101, 102, 3, 4, 5, 103, 104, 105, 6, 106};
    MultiAsicSplit split;
    QStringList log;
    ASSERT_TRUE(split.Split(frame.data(), frame.size(), 2, 3, log));
    ASSERT_EQ(split.AsicPixels(), 7u);
    EXPECT_EQ(Pixels(split.Asic(0), split.Asic(0) + 7), iota(7));
    EXPECT_EQ(Pixels(split.Asic(1), split.Asic(1) + 7), iota(7, 100));
    EXPECT_TRUE(log.isEmpty());

    EXPECT_FALSE(split.Split(frame.data(), frame.size(), 2, 0, log));
    EXPECT_FALSE(split.Split(frame.data(), frame.size(), 0, 3, log));
    EXPECT_EQ(log, (QStringList{"Splitting the multi-ASIC frame failed: block size 0",
                                "Splitting the multi-ASIC frame failed: no ASIC"}));
}

TEST(MultiAsicSplit, InterleaveThenSplitGivesTheSharesBack)
{
    std::mt19937 random(7);
    MultiAsicSplit split; // reused, as over the frames of a run
    for (int round = 0; round < 300; ++round) {
        const unsigned int nAsics = 1 + random() % 8;
        const size_t share = random() % 300;
        const size_t blockSize = 1 + random() % 70;
        std::vector<Pixels> shares(nAsics, Pixels(share));
        for (Pixels& s : shares)
            for (uint16_t& p : s)
                p = uint16_t(random());
        const Pixels frame = interleaveAsics(shares, blockSize);
        QStringList log;
        ASSERT_TRUE(split.Split(frame.data(), frame.size(), nAsics, blockSize, log));
        ASSERT_EQ(split.AsicPixels(), share);
        for (unsigned int a = 0; a < nAsics; ++a)
            ASSERT_EQ(Pixels(split.Asic(a), split.Asic(a) + share), shares[a])
                << "ASIC " << a << " of " << nAsics << ", block " << blockSize << ", share " << share;
    }
}

namespace {

struct GuideFrame {
    Pixels fullField; // W x H
    Pixels blocks;    // the window blocks in the order sent
    Pixels frame;     // as the card sends it
    uint32_t guidePixels = 0;
};

// A window block before full-field row `start + i * between` for each of the
// `windows` windows, then the end window after the last row.
GuideFrame cardFrame(uint32_t width, uint32_t height, const GuideLayout& layout, uint16_t seed)
{
    const size_t block = size_t(layout.width) * layout.height * layout.reads;
    const size_t windows = (height - layout.startRows - 1) / layout.betweenRows + 1;
    GuideFrame g;
    g.fullField = iota(size_t(width) * height, seed);
    uint16_t next = uint16_t(seed + 40000);
    size_t sent = 0;
    for (uint32_t row = 0; row < height; ++row) {
        if (row >= layout.startRows && (row - layout.startRows) % layout.betweenRows == 0 && sent < windows) {
            for (size_t i = 0; i < block; ++i, ++next) {
                g.blocks.push_back(next);
                g.frame.push_back(next);
            }
            ++sent;
        }
        g.frame.insert(g.frame.end(), g.fullField.begin() + long(row) * width,
                       g.fullField.begin() + long(row + 1) * width);
    }
    if (layout.endWindow)
        for (size_t i = 0; i < block; ++i, ++next) {
            g.blocks.push_back(next);
            g.frame.push_back(next);
        }
    g.guidePixels = uint32_t(g.blocks.size());
    return g;
}

GuideLayout layoutOf(uint16_t gx, uint16_t gy, uint16_t reads, uint16_t start, uint16_t between, bool end,
                     bool save = true)
{
    GuideLayout layout;
    layout.width = gx;
    layout.height = gy;
    layout.reads = reads;
    layout.startRows = start;
    layout.betweenRows = between;
    layout.endWindow = end;
    layout.save = save;
    return layout;
}

} // namespace

TEST(GuideSplit, GoldenLayouts)
{
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "with the end window" : "without the end window");
        GuideLayout layout = layoutOf(4, 4, 2, 2, 3, end);
        const GuideFrame g = cardFrame(64, 8, layout, 1);
        ASSERT_EQ(g.guidePixels, end ? 96u : 64u);
        // 2 rows, window 1, 3 rows, window 2, the last 3 rows (and the end window).
        ASSERT_EQ(g.frame.size(), 64u * 8 + g.guidePixels);
        EXPECT_EQ(g.frame[128], 40001);
        EXPECT_EQ(g.frame[160], 129);
        layout.guidePixels = g.guidePixels;
        GuideSplit split;
        QStringList log;
        ASSERT_TRUE(split.Split(g.frame.data(), g.frame.size(), 64, 8, layout, log));
        EXPECT_EQ(split.FullField(), g.fullField);
        EXPECT_EQ(split.Guide(), g.blocks);
        EXPECT_EQ(split.GuideDepth(), end ? 6u : 4u);
        EXPECT_TRUE(log.isEmpty());
    }
}

TEST(GuideSplit, RandomLayoutsSplitToTheReference)
{
    std::mt19937 random(42);
    GuideSplit split;
    for (int round = 0; round < 400; ++round) {
        const uint32_t width = 1 + random() % 40;
        const uint32_t height = 1 + random() % 40;
        GuideLayout layout = layoutOf(uint16_t(1 + random() % width), uint16_t(1 + random() % height),
                                      uint16_t(1 + random() % 3), uint16_t(random() % height),
                                      uint16_t(1 + random() % height), random() % 2 == 0, random() % 4 != 0);
        const GuideFrame g = cardFrame(width, height, layout, uint16_t(round));
        layout.guidePixels = g.guidePixels;
        SCOPED_TRACE(testing::Message() << width << "x" << height << " window " << layout.width << "x"
                                        << layout.height << "x" << layout.reads << " start " << layout.startRows
                                        << " between " << layout.betweenRows << " end " << layout.endWindow
                                        << " save " << layout.save);
        QStringList log;
        ASSERT_TRUE(split.Split(g.frame.data(), g.frame.size(), width, height, layout, log)) << log.join("\n").toStdString();
        ASSERT_EQ(split.FullField(), g.fullField);
        if (layout.save)
            ASSERT_EQ(split.Guide(), g.blocks);
        else
            ASSERT_TRUE(split.Guide().empty());
    }
}

TEST(GuideSplit, ShortFramesStayInsideTheBuffer)
{
    GuideLayout layout = layoutOf(4, 4, 2, 2, 3, true);
    const GuideFrame g = cardFrame(64, 8, layout, 1);
    layout.guidePixels = g.guidePixels;
    GuideSplit split;

    // The last full-field row missing: the rows after the last window are not
    // taken, they stay zero, and no end window is taken from beyond the frame.
    Pixels shortFrame(g.frame.begin(), g.frame.end() - 32 - 64);
    QStringList log;
    EXPECT_FALSE(split.Split(shortFrame.data(), shortFrame.size(), 64, 8, layout, log));
    EXPECT_EQ(log, QStringList{"Saving guide windows to .fits file failed: unexpected number of ff rows after the "
                               "last window"});
    const size_t taken = 64 * 5; // rows before and between the windows
    EXPECT_TRUE(std::equal(g.fullField.begin(), g.fullField.begin() + taken, split.FullField().begin()));
    EXPECT_TRUE(std::all_of(split.FullField().begin() + taken, split.FullField().end(), [](uint16_t p) { return p == 0; }));
    EXPECT_TRUE(std::all_of(split.Guide().begin() + 64, split.Guide().end(), [](uint16_t p) { return p == 0; }));

    // Cut inside the second window: copies end at the frame's end.
    for (const size_t keep : {size_t(0), size_t(100), size_t(128 + 20), size_t(128 + 32 + 192 + 10)}) {
        Pixels cut(g.frame.begin(), g.frame.begin() + long(keep));
        log.clear();
        EXPECT_FALSE(split.Split(cut.data(), cut.size(), 64, 8, layout, log)) << keep;
        EXPECT_EQ(log, QStringList{"Saving guide windows to .fits file failed: the guide windows do not fit the frame"})
            << keep;
    }

    // The end window missing after complete rows.
    Pixels noEnd(g.frame.begin(), g.frame.end() - 10);
    log.clear();
    EXPECT_FALSE(split.Split(noEnd.data(), noEnd.size(), 64, 8, layout, log));
    EXPECT_EQ(split.FullField(), g.fullField);
    EXPECT_EQ(log, QStringList{"Saving guide windows to .fits file failed: the guide windows do not fit the frame"});
}

TEST(GuideSplit, ZeroWindowSizeOrReadsTakesNothingApart)
{
    const Pixels frame = iota(64 * 8 + 64);
    GuideSplit split;
    for (const GuideLayout& zero : {layoutOf(0, 4, 2, 2, 3, false), layoutOf(4, 0, 2, 2, 3, false),
                                    layoutOf(4, 4, 0, 2, 3, false)}) {
        GuideLayout layout = zero;
        layout.guidePixels = 64;
        QStringList log;
        EXPECT_FALSE(split.Split(frame.data(), frame.size(), 64, 8, layout, log));
        EXPECT_EQ(log, QStringList{"Saving guide windows to .fits file failed: guide window width, height and reads "
                                   "must be at least 1"});
        EXPECT_EQ(split.FullField(), iota(64 * 8));
        EXPECT_EQ(split.GuideDepth(), 0u);
    }
}

TEST(GuideSplit, LayoutFromTheTabFields)
{
    const GuideFields fields{true, "16", " 8", "2", "256", "128", true};
    const GuideLayout layout = GuideLayout::FromFields(fields, 4096, false);
    EXPECT_EQ(layout.guidePixels, 4096u);
    EXPECT_EQ(layout.width, 16);
    EXPECT_EQ(layout.height, 8);
    EXPECT_EQ(layout.reads, 2);
    EXPECT_EQ(layout.startRows, 256);
    EXPECT_EQ(layout.betweenRows, 128);
    EXPECT_TRUE(layout.endWindow);
    EXPECT_FALSE(layout.save);
}

TEST(CameraLinkImage, RowsOrContiguousPixels)
{
    struct Case {
        const char* name;
        Pixels buffer;
        int64_t bufferBytes; // what the grabber says its buffer holds
        CameraLinkFrame frame;
        uint32_t width, height;
        Pixels image;
        bool complete;
        bool noBuffer = false;
    };
    const Pixels counted = iota(18);
    const Pixels half(counted.begin(), counted.begin() + 9);
    const auto zeroAfter = [](size_t n, size_t total) { // n counted pixels, then zeros
        Pixels p = iota(n);
        p.resize(total, 0);
        return p;
    };
    const Case cases[] = {
        // The automatic width: 4 pixels of image and 2 of overhead a line.
        {"overhead rows", counted, 36, {6, 2}, 4, 3, {0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15}, true},
        {"overhead rows, more lines than rows", counted, 36, {6, 2}, 4, 2, {0, 1, 2, 3, 6, 7, 8, 9}, true},
        // An 8-bit digitizer's buffer holds half the bytes: never read past it.
        {"overhead rows, half the bytes", half, 18, {6, 2}, 4, 3, {0, 1, 2, 3, 6, 7, 8, 0, 0, 0, 0, 0}, false},
        {"no buffer", counted, 36, {6, 2}, 4, 3, Pixels(12, 0), false, true},
        // Auto-Size off: the frame has any shape, the image is its start.
        {"two rows a line", iota(16), 32, {8, 0}, 4, 4, iota(16), true},
        {"two rows a line, group with overhead", iota(16), 32, {8, 2}, 4, 4, iota(16), true},
        {"image wider than the lines", counted, 36, {6, 2}, 7, 2, iota(14), true},
        {"image larger than the frame", counted, 36, {6, 2}, 5, 4, zeroAfter(18, 20), false},
        {"contiguous, half the bytes", half, 18, {8, 0}, 4, 4, zeroAfter(9, 16), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels image{7};
        QString problem = "stale";
        const uint16_t* buffer = c.noBuffer ? nullptr : c.buffer.data();
        EXPECT_EQ(CopyCameraLinkImage(buffer, c.bufferBytes, c.frame, c.width, c.height, image, problem), c.complete);
        EXPECT_EQ(image, c.image);
        EXPECT_EQ(problem.isEmpty(), c.complete) << problem.toStdString();
    }
}
