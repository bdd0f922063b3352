// The bridge's re-enumeration after a change of its chip configuration: the
// configuration waits for it up to 5 s, then gives up with the step's text.
#include "links/linkusb.h"
#include "faultbuilder.h"
#include "sciencebench.h"

#include <gtest/gtest.h>

using kavrisim::FaultKind;

TEST(UsbReenumeration, WaitsUpToFiveSeconds)
{
    struct Case {
        int awayMs;
        bool configurationUnreadable; // the chip comes back but its configuration cannot be read
        const char* text;             // empty: the configuration succeeds
        int leastMs;
        int mostMs;
    } cases[] = {
        {4000, false, "", 4000, 4900},
        {5600, false, "ConfigureUSBPipeMode failed: ConfigureUSBPipeMode failed: FT_Create for a USB handler failed",
         5000, 5600},
        {200, true, "ConfigureUSBPipeMode failed: FT_GetChipConfiguration failed!", 5200, 6500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.awayMs);
        CardBench bench;
        KavriInterface kavri(nullptr);
        bench.attach(kavri, KAVRI_IF_USB);
        bench.sim.control("reenumerate KV0101 " + std::to_string(c.awayMs));
        if (c.configurationUnreadable) {
            // The read before the change still works.
            bench.sim.addFault(Fault(FaultKind::UsbConfigReadFail).after(1).times(-1));
        }
        QElapsedTimer clock;
        clock.start();
        const bool ok = kavri.ConfigureUSBScienceInterface(0x0100, 10, 4096, 0x01, false);
        const qint64 took = clock.elapsed();
        EXPECT_EQ(ok, *c.text == 0) << kavri.ErrorString().toStdString();
        if (!ok) {
            EXPECT_EQ(kavri.ErrorString().toStdString(), c.text);
        }
        EXPECT_GE(took, c.leastMs);
        EXPECT_LT(took, c.mostMs + 1500);
        if (ok) {
            EXPECT_EQ(kavri.m_sciPipeId, 0x83);
            startFrames(bench.sim, 4096, 3, "rate=unpaced");
            for (uint64_t f = 0; f < 3; ++f) {
                unsigned char* frame = kavri.GetNextUSBImage(5000, nullptr);
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(patternDiff(f, frame, 4096), "");
            }
        }
    }
}
