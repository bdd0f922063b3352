// The link scan without a window: the lines for each link a card answers on
// (the first card's last), the captions of the first card, the link and card
// made current; and a scan that finds nothing.
#include "operationbench.h"

#include <gtest/gtest.h>

namespace {

std::string text(const QStringList& lines) { return lines.join('\n').toStdString(); }

// Two cards: 0x0101 on every link, 0x0202 on a serial port of its own,
// listed after it.
TEST(AppLinkScan, ReportsEveryCardAndMakesTheFirstCurrent)
{
    OperationBench bench(std::string(kCardChain) + "bus B\ncard B 1 0x0202 sidecar\nserial S2 B\n");
    const LinkScanOutcome scan = bench.scan();

    ASSERT_TRUE(scan.found);
    EXPECT_TRUE(scan.gige && scan.serial && scan.usb);
    EXPECT_EQ(scan.current, KAVRI_IF_GIGE);
    EXPECT_EQ(scan.cardId, 0x0101);
    EXPECT_EQ(scan.captions.interfaceTitle.toStdString(), "KAVRI Communication Interface (Serial Number: 00257):");
    EXPECT_EQ(scan.captions.slot1.toStdString(), "Slot 1 (SIDECAR H2RG 2.1)");
    EXPECT_EQ(scan.captions.gige.toStdString(), "GigE (127.1.1.1,  1000 Mbit connection)");

    ASSERT_EQ(scan.lines.size(), 5) << text(scan.lines);
    EXPECT_EQ(scan.lines[0].toStdString(), "Checking KAVRI communication interface...");
    EXPECT_TRUE(scan.lines[1].contains(QString::fromStdString(bench.sim.serialPaths().at(1)))) << text(scan.lines);
    EXPECT_EQ(scan.lines[2].toStdString(), "GigE Port Connected KAVRI card at IP Address: 127.1.1.1");
    EXPECT_TRUE(scan.lines[3].contains(QString::fromStdString(bench.sim.serialPaths().at(0)))) << text(scan.lines);
    EXPECT_EQ(scan.lines[4].toStdString(), "USB port connected to KAVRI card");
    EXPECT_EQ(bench.trace, QStringList{" "} + scan.lines);
}

TEST(AppLinkScan, FindsNothing)
{
    OperationBench bench("bus A\n");
    const LinkScanOutcome scan = bench.scan();

    EXPECT_FALSE(scan.found);
    EXPECT_EQ(scan.current, KAVRI_IF_NONE);
    ASSERT_EQ(scan.lines.size(), 3) << text(scan.lines);
    EXPECT_EQ(scan.lines[0].toStdString(), "Checking KAVRI communication interface...");
    EXPECT_EQ(scan.lines[1], bench.kavri.ErrorString());
    EXPECT_EQ(scan.lines[2].toStdString(), "No communication interface found");
}

} // namespace
