// The card-access classes compiled into kavriapp format their messages with
// kavriapp's hex texts: this program links the card-access core with them
// and without the library's hex-text unit.
#include "cardbench.h"
#include "services/hextext.h"

#include <gtest/gtest.h>

TEST(AppHexTextsInCardAccess, ReplyFailuresAreFormattedByTheProgramsHexTexts)
{
    CardBench bench;
    KavriInterface kavri(nullptr);
    bench.attach(kavri, KAVRI_IF_USB);

    kavrisim::FaultRule rule;
    rule.kind = kavrisim::FaultKind::WrongStatus;
    rule.link = bench.linkName(KAVRI_IF_USB);
    rule.address = 0x0011;
    bench.sim.addFault(rule);

    unsigned int phase = 7;
    EXPECT_FALSE(kavri.GetCamlinkParamters(phase, 0x01));
    EXPECT_EQ(kavri.ErrorString().toStdString(), "ReadKAVRIRegister failed: unexpected code 0xff addr 0x0011");
}
