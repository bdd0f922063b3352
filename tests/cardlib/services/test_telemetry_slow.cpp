// The library's own limits on a telemetry measurement (3 s for one item, 30 s
// for a set), against a card whose measurement never ends. The text shows
// the whole word read last: bit 0 busy, the emulated card's clock bit (15)
// and item count (bits 4-11) beside it.
#include "cardfixture.h"

#include <QElapsedTimer>

class TelemetryTimeout : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        control("telemetry A 1 busy never");
        bench.sim.setCardReg("A", 1, 0x0480, 0x0100);
    }
};

TEST_F(TelemetryTimeout, SingleItemGivesUpAfterThreeSeconds)
{
    QElapsedTimer clock;
    clock.start();
    float v = -1;
    mark();
    EXPECT_FALSE(kavri.GetOneTelemetry(0x0400, v, 0x01));
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(error(), "Waiting for telemetry measurement timeout: Readback of 0x0481=8011");
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(cardWrites(0x0480), (std::vector<uint32_t>{0x0101, 0x0100}));
}

TEST_F(TelemetryTimeout, SetGivesUpAfterThirtySeconds)
{
    QElapsedTimer clock;
    clock.start();
    unsigned short items[] = {0x0400};
    float values[] = {-1};
    mark();
    EXPECT_FALSE(kavri.GetTelemetrySet(items, 1, values, 0x01));
    EXPECT_GE(clock.elapsed(), 30000);
    EXPECT_LT(clock.elapsed(), 33000);
    EXPECT_EQ(error(), "Waiting for telemetry measurement timeout: Readback of 0x0481=8011");
    EXPECT_EQ(values[0], -1.0f);
    EXPECT_EQ(cardWrites(0x0480), (std::vector<uint32_t>{0x0101, 0x0100}));
}
