// Telemetry against the emulated card's telemetry engine: configuration word,
// single, pair and set measurements, conversions, and every failure text.
#include "cardfixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {
// Telemetry configuration word: bit 0 switches the telemetry clock (0x5A30 is sent on as 0x5A31),
// and SetTLMConfig packs its five codes into bits 4-6 and 8-15.
constexpr uint16_t kConfig = 0x0480;
// Written to start a set, and polled by every measurement: bit 0 stays set while the engine is
// busy.
constexpr uint16_t kStart = 0x0481;
constexpr double kStep = 625.0 / 262144.0; // mA of one current code step before the divisor

std::vector<unsigned short> allItems()
{
    std::vector<unsigned short> items;
    // Covers all 96 words of the result block and skips the same three gaps the single measurement
    // rejects (3, 11 and 3 items), which leaves the 79 items the set test asserts.
    for (unsigned short i = 0x0400; i <= 0x045F; ++i)
        if (!(i >= 0x0414 && i <= 0x0416) && !(i >= 0x0435 && i <= 0x043F) && !(i >= 0x0454 && i <= 0x0456))
            items.push_back(i);
    return items;
}
}

class Telemetry : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        control("telemetry A 1 busy 0"); // a set would otherwise wait for its second poll, 500 ms on
    }
    // Gives the emulated engine the raw word it reports for `item` once that item is measured;
    // writing the register directly, as other tests do, only sets what is read back.
    void setRaw(unsigned item, unsigned raw)
    {
        control("telemetry A 1 raw " + std::to_string(item) + " " + std::to_string(raw));
    }
};

TEST_F(Telemetry, RawResultsToValuesPerItem)
{
    // Worked codes: items from 0x0440 split the word into a 3-bit exponent (bits 13-15) and a
    // 13-bit signed mantissa, valued m x 2^e x kStep / divisor; 0x2064 gives e 1, m 100, and
    // 0x0444's divisor of 20 gives 100 x 2 x kStep / 20. Items from 0x0400 read the word as
    // unsigned, full scale 5 V, so 0x8000 is 2.5.
    struct Case {
        unsigned short item;
        unsigned raw;
        double single; // single and pair measurements
        double set;
    } cases[] = {
        {0x0400, 0x8000, 2.5, 2.5},
        {0x0400 + 1, 0xFFFF, 4.9999237060546875, 4.9999237060546875},
        {0x0434, 0x0000, 0, 0},
        {0x0440, 0x1FFF, -kStep, -kStep},                    // e 0, m -1
        {0x0441, 0xF000, -4096 * 128 * kStep, -4096 * 128 * kStep}, // e 7, m -4096
        {0x0443, 0x0FFF, 4095 * kStep, 4095 * kStep},
        {0x0444, 0x2064, 100 * 2 * kStep / 20, 100 * 2 * kStep / 20},
        {0x0445, 0x3064, -3996 * 2 * kStep / 20, -3996 * 2 * kStep / 20}, // m 0x1064 is -3996
        {0x0446, 0x0001, kStep / 2, kStep / 2},
        {0x044B, 0x4001, 4 * kStep / 2, 4 * kStep / 2},
        {0x044C, 0x0010, 16 * kStep, 16 * kStep},
        {0x044E, 0x0002, kStep, kStep},
        {0x0450, 0x0001, kStep / 0.05, kStep / 0.05},
        {0x0457, 0x0001, kStep / 0.05, kStep / 0.05},
        {0x0458, 0x0001, kStep / 0.1, kStep / 0.1},
        {0x045B, 0x1FFF, -kStep / 0.1, -kStep / 0.1},
        {0x045C, 0x0001, kStep / 0.05, kStep / 0.05},
        // The two kinds of measurement take different divisors here (1 against 0.1).
        {0x045D, 0x0001, kStep, kStep / 0.1},
        {0x045E, 0x2064, 200 * kStep, 200 * kStep / 0.1},
        {0x045F, 0x3FFF, -2 * kStep, -2 * kStep / 0.1},
    };
    std::vector<unsigned short> items;
    for (const Case& c : cases) {
        setRaw(c.item, c.raw);
        items.push_back(c.item);
        // -99 shows up as a failure if the call leaves the value untouched.
        float value = -99;
        ASSERT_TRUE(kavri.GetOneTelemetry(c.item, value, 0x01)) << std::hex << c.item << " " << error();
        EXPECT_FLOAT_EQ(value, float(c.single)) << std::hex << c.item;
    }
    // The set gets every item in the order of the cases, so values[i] lines up with cases[i].
    std::vector<float> values(items.size(), -99);
    ASSERT_TRUE(kavri.GetTelemetrySet(items.data(), (unsigned short)items.size(), values.data(), 0x01)) << error();
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_FLOAT_EQ(values[i], float(cases[i].set)) << std::hex << items[i];
}

TEST_F(Telemetry, ItemsTheMeasurementsAccept)
{
    // The single measurement takes 0x0400-0x045F without the three gaps; the pair only
    // 0x0400-0x041F without 0x0414-0x0416, so 0x0420 and above pass as single but not as pair.
    struct Case {
        unsigned short item;
        bool single;
        bool pair;
    } cases[] = {
        {0x03FF, false, false}, {0x0400, true, true},   {0x0413, true, true},   {0x0414, false, false},
        {0x0416, false, false}, {0x0417, true, true},   {0x041F, true, true},   {0x0420, true, false},
        {0x0434, true, false},  {0x0435, false, false}, {0x043F, false, false}, {0x0440, true, false},
        {0x0453, true, false},  {0x0454, false, false}, {0x0456, false, false}, {0x0457, true, false},
        {0x045F, true, false},  {0x0460, false, false}, {0xFFFF, false, false},
    };
    // Both texts are compared character for character, spelling included, so they must stay
    // exactly as the library prints them.
    const std::string singleText = "Invlid telemetry addr. Should be in the range [0x0400 - 0x045f], excluding "
                                   "[0x0414 - 0x0416], [0x0454 - 0x0456], [0x0435- 0x043f]";
    const std::string pairText = "Invlid telemetry item (address). It should be in the range for [0x0400 - 0x041f]";
    for (const Case& c : cases) {
        float v = 0, i = 0;
        // A rejected item must be refused before anything goes to the card, so the traffic since
        // this mark has to stay empty.
        mark();
        EXPECT_EQ(kavri.GetOneTelemetry(c.item, v, 0x01), c.single) << std::hex << c.item;
        if (!c.single) {
            EXPECT_EQ(error(), singleText);
            EXPECT_TRUE(sent().empty()) << std::hex << c.item;
        }
        mark();
        EXPECT_EQ(kavri.GetTwoTelemetries(c.item, v, i, 0x01), c.pair) << std::hex << c.item;
        if (!c.pair) {
            EXPECT_EQ(error(), pairText);
            EXPECT_TRUE(sent().empty()) << std::hex << c.item;
        }
    }
}

TEST_F(Telemetry, SingleAndPairTraffic)
{
    // With bit 0 clear the call must switch the clock on, trigger the item by writing 0 to it,
    // poll 0x0481, read the result and then write the word back as first read.
    bench.sim.setCardReg("A", 1, kConfig, 0x5A30); // telemetry clock off
    mark();
    float v = 0, i = 0;
    ASSERT_TRUE(kavri.GetOneTelemetry(0x0432, v, 0x01)) << error();
    EXPECT_EQ(briefsFoldingPolls(sent(), "rc0481"),
              (std::vector<std::string>{"rc0480", "wc0480=5a31", "wc0432=0", "rc0481", "rc0432", "wc0480=5a30"}));
    mark();
    // A pair measures the item and then the item 0x40 above it (0x041F with 0x045F), each
    // triggered, polled and read in turn, between one clock switch-on and one write-back.
    ASSERT_TRUE(kavri.GetTwoTelemetries(0x041F, v, i, 0x01)) << error();
    EXPECT_EQ(briefsFoldingPolls(sent(), "rc0481"),
              (std::vector<std::string>{"rc0480", "wc0480=5a31", "wc041f=0", "rc0481", "rc041f", "wc045f=0", "rc0481",
                                        "rc045f", "wc0480=5a30"}));

    bench.sim.setCardReg("A", 1, kConfig, 0x5A31); // already on: left on, written back as read
    mark();
    ASSERT_TRUE(kavri.GetOneTelemetry(0x0400, v, 0x01)) << error();
    EXPECT_EQ(briefsFoldingPolls(sent(), "rc0481"),
              (std::vector<std::string>{"rc0480", "wc0400=0", "rc0481", "rc0400", "wc0480=5a31"}));
}

// Each successful measurement clears the error text left by a failed one; a set of zero items with
// null arrays counts as a success.
TEST_F(Telemetry, SuccessLeavesAnEmptyErrorText)
{
    float v = 0, i = 0;
    EXPECT_FALSE(kavri.GetOneTelemetry(0x0414, v, 0x01));
    ASSERT_TRUE(kavri.GetOneTelemetry(0x0400, v, 0x01));
    EXPECT_EQ(error(), "");
    EXPECT_FALSE(kavri.GetOneTelemetry(0x0414, v, 0x01));
    ASSERT_TRUE(kavri.GetTwoTelemetries(0x0400, v, i, 0x01));
    EXPECT_EQ(error(), "");
    EXPECT_FALSE(kavri.GetOneTelemetry(0x0414, v, 0x01));
    ASSERT_TRUE(kavri.GetTelemetrySet(nullptr, 0, nullptr, 0x01));
    EXPECT_EQ(error(), "");
    // The configuration methods keep the text on success.
    EXPECT_FALSE(kavri.GetOneTelemetry(0x0414, v, 0x01));
    unsigned short a, b, c, d, e;
    ASSERT_TRUE(kavri.GetTLMConfig(a, b, c, d, e, 0x01));
    ASSERT_TRUE(kavri.SetTLMConfig(0, 0, 0, 0, 0, 0x01));
    // The failed single call's text is still there after both configuration calls succeed.
    EXPECT_NE(error(), "");
}

// The emulated card derives its results from the supplies it has programmed.
TEST_F(Telemetry, MeasuredSuppliesFollowTheProgrammedDacs)
{
    bench.sim.setCardReg("A", 1, 0x0300, 0x0001);      // 5 V rail of the ASIC supplies
    bench.sim.setCardReg("A", 1, 0x0320, 0x0001);      // VDDAHIGH1 on
    bench.sim.setCardReg("A", 1, 0x0322, 732);         // VDDAHIGH1 at (1 - 732 / 3792) x 4.089 V
    bench.sim.setCardReg("A", 1, 0x0324, 4095);        // its current limit far away
    bench.sim.setCardReg("A", 1, 0x0342, 732);         // VDDAHIGH2 programmed but off
    // (1 - 0.19304) x 4.089 is about 3.2997 V, so the current check below expects about 9.9 mA.
    const double volts = (1 - 732.0 / 3792) * 4.089;
    float v = 0, i = 0;
    ASSERT_TRUE(kavri.GetTwoTelemetries(0x0400, v, i, 0x01)) << error();
    EXPECT_NEAR(v, volts, 1e-4);
    EXPECT_NEAR(i, volts * 3.0, 0.01); // the emulated ASIC draws 3 mA per volt from VDDAHIGH
    // VDDAHIGH2 is programmed but not switched on, so both voltage and current read zero.
    ASSERT_TRUE(kavri.GetTwoTelemetries(0x0401, v, i, 0x01)) << error();
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(i, 0.0f);

    // At a 5 mA limit and 3 mA per volt the rail settles at 5/3 V, which is what the set must then
    // report.
    bench.sim.setCardReg("A", 1, 0x0324, 20); // limit 20 / 4096 x 1024 = 5 mA: the supply folds back
    std::vector<unsigned short> items = {0x0400, 0x0422, 0x0440, 0x0450};
    std::vector<float> values(items.size());
    ASSERT_TRUE(kavri.GetTelemetrySet(items.data(), 4, values.data(), 0x01)) << error();
    EXPECT_NEAR(values[0], 5.0 / 3.0, 1e-3); // VDDAH1
    EXPECT_NEAR(values[1], 5.0 / 3.0, 1e-3); // its sense line
    EXPECT_NEAR(values[2], 5.0, 0.01);       // its current
    EXPECT_NEAR(values[3], 5.0, 0.05);       // GNDA1 carries it back
}

TEST_F(Telemetry, SetSelectsItsItems)
{
    // Each item sets bit (offset % 16) of selection word offset / 16, offset counted from 0x0400:
    // 0x041F (offset 31) is bit 15 of the second word, 0x8000 there.
    struct Case {
        std::vector<unsigned short> items;
        std::vector<unsigned> selection; // 0x0484-0x0489
        const char* text;
    } cases[] = {
        {{0x0400, 0x0435}, {0x0001, 0, 0, 0, 0, 0}, "0435, "},
        {{0x0414, 0x0454}, {0, 0, 0, 0, 0, 0x0010}, ""},
        {{}, {0, 0, 0, 0, 0, 0}, ""},
        {{0x040F, 0x0413, 0x0417, 0x041F, 0x0420, 0x0434, 0x0440, 0x044F, 0x0457, 0x045F},
         {0x8000, 0x8088, 0x0001, 0x0010, 0x8001, 0x8080},
         ""},
        {{0x03FF, 0x0436, 0x0460, 0x0400}, {0x0001, 0, 0, 0, 0, 0}, "03ff, 0436, 0460, "},
    };
    for (const Case& c : cases) {
        std::vector<float> values(c.items.size());
        mark();
        // Success exactly when the expected text is empty; the text names each rejected item as
        // four hex digits followed by ", ".
        EXPECT_EQ(kavri.GetTelemetrySet(const_cast<unsigned short*>(c.items.data()), (unsigned short)c.items.size(),
                                        values.data(), 0x01),
                  *c.text == 0)
            << c.text;
        EXPECT_EQ(error(), c.text);
        const auto frames = sent();
        // The selection goes out as one six-word write, even for an empty item list, whose words
        // are then all zero.
        const auto selection = std::find_if(frames.begin(), frames.end(),
                                            [](const kavrisim::Frame& f) { return brief(f) == "wc0484[6]"; });
        ASSERT_NE(selection, frames.end());
        EXPECT_EQ(selection->values, std::vector<uint32_t>(c.selection.begin(), c.selection.end())) << c.text;
        // The start write must follow the selection at once, and the 96-word read of the result
        // block comes second to last.
        EXPECT_EQ(brief(*(selection + 1)), "wc0481=0");
        EXPECT_EQ(brief(frames[frames.size() - 2]), "rc0400[96]");
    }
}

TEST_F(Telemetry, SetFillsKnownItemsFromTheResultBlock)
{
    setRaw(0x0400, 0x8000);
    // 0x4000 converts to 1.25 on the 5 V scale; 0xC000 at 0x0435 likewise gives 3.75.
    bench.sim.setCardReg("A", 1, 0x0414, 0x4000); // no channel: converted from the block all the same
    bench.sim.setCardReg("A", 1, 0x0435, 0xC000);
    unsigned short items[] = {0x0400, 0x0435, 0x0460, 0x0414, 0x03FF, 0xFFFF};
    float values[6] = {-1, -1, -1, -1, -1, -1};
    // The call fails because of the unknown items, but every item inside the 96-word block is
    // still converted, rejected or not.
    EXPECT_FALSE(kavri.GetTelemetrySet(items, 6, values, 0x01));
    // Items are named in the order given; 0x0414 draws no text.
    EXPECT_EQ(error(), "0435, 0460, 03ff, ffff, ");
    EXPECT_FLOAT_EQ(values[0], 2.5f);
    EXPECT_FLOAT_EQ(values[1], 3.75f);
    EXPECT_FLOAT_EQ(values[3], 1.25f);
    // Items beyond the result block have no word there and keep the caller's value.
    EXPECT_EQ(values[2], -1.0f);
    EXPECT_EQ(values[4], -1.0f);
    EXPECT_EQ(values[5], -1.0f);

    std::vector<unsigned short> all = allItems();
    ASSERT_EQ(all.size(), 79u);
    std::vector<float> measured(79, -1);
    ASSERT_TRUE(kavri.GetTelemetrySet(all.data(), 79, measured.data(), 0x01)) << error();
    EXPECT_FLOAT_EQ(measured[0], 2.5f);
    // Index 21 is item 0x0418, because 0x0414-0x0416 are skipped after index 19 (0x0413).
    EXPECT_NEAR(measured[21], 4.97, 1e-3); // FPGA_5V, a rail of the card itself
}

TEST_F(Telemetry, ConfigurationRoundTripsKeepTheOtherBits)
{
    // Worked packing: ground takes bits 4-6, then vRate, vAvg, iRate and iAvg two bits each from
    // bit 8 up; codes 1, 2, 3, 0, 4 give 0x39 in the high byte and 0x40 low, and bits 0-3 and 7
    // (0x008F) keep what was there before.
    struct Case {
        unsigned short vRate, vAvg, iRate, iAvg, ground;
        uint16_t before;
        uint16_t after;
    } cases[] = {
        {1, 2, 3, 0, 4, 0x0000, 0x3940},
        {1, 2, 3, 0, 4, 0xFFFF, 0x39CF},
        {0, 0, 0, 0, 0, 0xFFFF, 0x008F},
        {3, 3, 3, 3, 3, 0x0041, 0xFF31},
        {2, 1, 0, 3, 2, 0x000E, 0xC62E},
        {0, 3, 1, 2, 1, 0x0080, 0x9C90},
    };
    for (const Case& c : cases) {
        bench.sim.setCardReg("A", 1, kConfig, c.before);
        ASSERT_TRUE(kavri.SetTLMConfig(c.vRate, c.vAvg, c.iRate, c.iAvg, c.ground, 0x01)) << error();
        unsigned short code[5] = {9, 9, 9, 9, 9};
        ASSERT_TRUE(kavri.GetTLMConfig(code[0], code[1], code[2], code[3], code[4], 0x01)) << error();
        EXPECT_EQ(std::vector<unsigned short>(code, code + 5),
                  (std::vector<unsigned short>{c.vRate, c.vAvg, c.iRate, c.iAvg, c.ground}));
        // Reading the codes back is not enough; the raw word proves the untouched bits survived.
        EXPECT_EQ(bench.sim.cardReg("A", 1, kConfig), c.after) << std::hex << c.before;
    }

    mark();
    // Each code one past its range (4 for the two-bit fields, 5 for ground) must be refused.
    for (auto codes : {std::vector<unsigned short>{4, 0, 0, 0, 0}, {0, 4, 0, 0, 0}, {0, 0, 4, 0, 0},
                       {0, 0, 0, 4, 0}, {0, 0, 0, 0, 5}}) {
        EXPECT_FALSE(kavri.SetTLMConfig(codes[0], codes[1], codes[2], codes[3], codes[4], 0x01));
        EXPECT_EQ(error(), "Invalid sample rate / average / ground reference");
    }
    // All five refusals happen before any frame is sent.
    EXPECT_TRUE(sent().empty());
}

TEST_F(Telemetry, ConfigurationFailures)
{
    // Each failure text is compared in full, spelling included.
    failReadAt(kConfig);
    EXPECT_FALSE(kavri.SetTLMConfig(1, 1, 1, 1, 1, 0x01));
    EXPECT_EQ(error(), "Reading KAVRI h0x0480 for telmetry configuration failed: ReadKAVRIRegister failed: "
                       "unexpected code 0xff addr 0x0480");
    failWriteAt(kConfig, 1);
    EXPECT_FALSE(kavri.SetTLMConfig(1, 1, 1, 1, 1, 0x01));
    EXPECT_EQ(error(), "Writing KAVRI 0x0x480 for telemtry configuration failed: Failed to write to USB port!");

    failReadAt(kConfig);
    unsigned short code[5] = {9, 9, 9, 9, 9};
    EXPECT_FALSE(kavri.GetTLMConfig(code[0], code[1], code[2], code[3], code[4], 0x01));
    EXPECT_EQ(error(), "Reading KAVRI h0480 for telemetry configuration failed");
    // A failed read must leave the caller's five outputs untouched.
    EXPECT_EQ(std::vector<unsigned short>(code, code + 5), std::vector<unsigned short>(5, 9));
}

// Each failure struck at its register. Once the clock switch-on has
// succeeded the configuration word is written back as it was read.
TEST_F(Telemetry, FailureTexts)
{
    enum Call { Single, Pair, Set };
    struct Fault {
        bool write;
        int address;
        // Number of frames at that address let through before the fault strikes: a write fault at
        // 0x480 with skip 1 passes the configuration read and hits the clock switch-on, and with
        // skip 2 it hits the write-back.
        int skip; // on USB a write fault also strikes the frame of a read
    };
    struct Case {
        Call call;
        std::vector<Fault> faults;
        std::string text;
        bool writtenBack;
    };
    const std::string badCode = "ReadKAVRIRegister failed: unexpected code 0xff addr 0x";
    const std::string usb = "Failed to write to USB port!";
    const std::string readConfig = "Reading KAVRI h0x0480 for telmetry clock failed: " + badCode + "0480";
    const std::string clockOn = "Writing KAVRI 0x0x480 to enable telemtry clock failed: " + usb;
    const std::string poll = "Reading KAVRI 0x0481 for waiting telemetry measurement failed: " + badCode + "0481";
    const std::string clockOff = "Disable telemetry clock by writing KAVRI 0x0480 with value 100 failed";
    const Case cases[] = {
        {Single, {{false, 0x480, 0}}, readConfig, false},
        {Single, {{true, 0x480, 1}}, clockOn, false},
        {Single, {{true, 0x402, 0}}, "Triggering telemetry by writing 0x402 failed: " + usb, true},
        {Single, {{false, 0x481, 0}}, poll, true},
        {Single, {{false, 0x402, 0}}, "Reading telemetry result at h402 failed: " + badCode + "0402", true},
        {Single, {{true, 0x480, 2}}, clockOff, false},
        {Single, {{true, 0x402, 0}, {true, 0x480, 2}}, clockOff, false}, // replaces the earlier text
        {Pair, {{false, 0x480, 0}}, readConfig, false},
        {Pair, {{true, 0x480, 1}}, clockOn, false},
        {Pair, {{true, 0x402, 0}}, "Triggering telemetry by writing 0x402 failed: " + usb, true},
        {Pair, {{false, 0x481, 0}}, poll, true},
        {Pair, {{false, 0x402, 0}}, "Reading telemetry result at h402 failed: " + badCode + "0402", true},
        {Pair, {{true, 0x442, 0}}, "Triggering telemetry by writing 0x442 failed: " + usb, true},
        {Pair, {{false, 0x442, 0}}, "Read KAVRI 442 for telemetry failed: " + badCode + "0442", true},
        {Pair, {{true, 0x480, 2}}, clockOff, false},
        {Set, {{false, 0x480, 0}}, readConfig, false},
        {Set, {{true, 0x480, 1}}, "Writing KAVRI 0x0480 to enable telemtry clock failed: " + usb, false},
        {Set, {{true, 0x484, 0}}, "Writing KAVRI block 0x0484-0x0489 to configure telemetry readout failed: " + usb,
         true},
        {Set, {{true, 0x481, 0}}, "Triggering telemetry by writing 0x0481 failed: " + usb, true},
        {Set, {{false, 0x481, 0}}, poll, true},
        // Named before the unknown item 0x0435.
        {Set, {{false, 0x400, 0}},
         "Read KAVRI block 0x0400, len 96 failed: ReadKAVRIBlock failed: readback code 0xffaddr 0x0400 len 0x005f",
         true},
        {Set, {{true, 0x480, 2}}, clockOff, false},
    };
    for (const Case& c : cases) {
        // With the clock off each call has to switch it on, so the write-back of 0x0100 can be
        // told from the switch-on write.
        bench.sim.setCardReg("A", 1, kConfig, 0x0100); // telemetry clock off
        for (const Fault& f : c.faults)
            f.write ? failWriteAt(f.address, f.skip) : failReadAt(f.address, f.skip);
        float v = -1, i = -1;
        // The set also carries the unknown item 0x0435, so its fault texts must win over the
        // unknown-item text.
        unsigned short items[] = {0x0402, 0x0435};
        float values[2] = {-1, -1};
        mark();
        const bool ok = c.call == Single ? kavri.GetOneTelemetry(0x0402, v, 0x01)
                        : c.call == Pair ? kavri.GetTwoTelemetries(0x0402, v, i, 0x01)
                                         : kavri.GetTelemetrySet(items, 2, values, 0x01);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(error(), c.text);
        const auto writes = cardWrites(kConfig);
        // The write-back is seen only when the last write to the configuration word puts 0x0100
        // back.
        EXPECT_EQ(!writes.empty() && writes.back() == 0x0100, c.writtenBack) << c.text;
        // Faults are cleared so each case starts from a card that answers everything.
        bench.sim.clearFaults();
    }
}

TEST_F(Telemetry, MeasurementsWaitForTheBusyFlag)
{
    // A single measurement polls until the busy flag drops, so it cannot return before 300 ms.
    control("telemetry A 1 busy 300");
    QElapsedTimer clock;
    clock.start();
    float v = 0;
    ASSERT_TRUE(kavri.GetOneTelemetry(0x0400, v, 0x01)) << error();
    EXPECT_GE(clock.elapsed(), 300);

    // A set polls at once and then every 500 ms.
    control("telemetry A 1 busy 1200");
    mark();
    clock.restart();
    ASSERT_TRUE(kavri.GetTelemetrySet(nullptr, 0, nullptr, 0x01)) << error();
    EXPECT_GE(clock.elapsed(), 1200);
    int polls = 0;
    for (const auto& f : sent())
        polls += brief(f) == "rc0481";
    // Polls at 0, 500, 1000 and 1500 ms give four for a 1200 ms measurement; three to five leaves
    // room for timing slack.
    EXPECT_GE(polls, 3);
    EXPECT_LE(polls, 5);
}

// A started measurement only runs on the telemetry clock.
TEST_F(Telemetry, EngineRunsOnlyOnTheTelemetryClock)
{
    setRaw(0x0410, 0x1234);
    control("telemetry A 1 busy 10");
    // Writing 0 to the configuration word switches the telemetry clock off before the item is
    // triggered.
    ASSERT_TRUE(kavri.WriteKAVRIReg(kConfig, 0x0000, 0x01));
    ASSERT_TRUE(kavri.WriteKAVRIReg(0x0410, 0, 0x01));
    QThread::msleep(50); // five times the measuring time
    unsigned int busy = 0, result = 0;
    ASSERT_TRUE(kavri.ReadKAVRIReg(kStart, busy, 0x01));
    // The word carries more than the busy flag, so only bit 0 is compared.
    EXPECT_EQ(busy & 1, 1u); // only bit 0 is the busy flag
    ASSERT_TRUE(kavri.ReadKAVRIReg(0x0410, result, 0x01));
    EXPECT_EQ(result, 0u);

    // With the clock back on the measurement that was already started finishes within 30 ms, and
    // the raw word set at the start appears in the result.
    ASSERT_TRUE(kavri.WriteKAVRIReg(kConfig, 0x0001, 0x01));
    QThread::msleep(30);
    ASSERT_TRUE(kavri.ReadKAVRIReg(kStart, busy, 0x01));
    EXPECT_EQ(busy & 1, 0u);
    ASSERT_TRUE(kavri.ReadKAVRIReg(0x0410, result, 0x01));
    EXPECT_EQ(result, 0x1234u);
}
