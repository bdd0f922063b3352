/*
 * Turns the acquisition tab's text fields and the group's Config_Acquire.ini settings into plans
 * that touch no card: the ASIC ramp's register writes and switch bits, the card test-pattern
 * block, the per-card FIFO routing of the ASIC-FIFO patterns, and the science-interface mode word.
 * Each planner returns a value the caller carries out in order. A refused plan has ok false and
 * one log line. Text fields go through unsigned16, so a blank, non-numeric or out-of-range number
 * reads as 0 and meets the same range checks as a typed 0.
 */
#include "acqsetup.h"

#include "widearith.h"

using KAVRI_Global::AcqParam;
using KAVRI_Global::TestPattern;

namespace {

// Added to every trigger and frame time-out below. The result is in milliseconds, like the group's
// timeout.
constexpr uint64_t kTimeoutMarginMs = 5000;
// Bit numbers above this are refused for SENDRST and CLKDRP before any write is planned.
constexpr uint16_t kHighestSwitchBit = 23; // ASIC registers hold at most 24 bits

// Decimal after trimming. An empty field, a non-number or anything above 65535 (which toUShort
// rejects) gives 0.
uint16_t unsigned16(const QString& text)
{
    bool ok = false;
    const uint16_t value = text.trimmed().toUShort(&ok, 10);
    return ok ? value : 0;
}

// True only when trgDest is unset and the group's pattern mode equals mode.
bool isTestPatternFrom(const AcqParam& group, TestPattern mode)
{
    return !group.trgDest && group.testPatternMode() == mode;
}

} // namespace

RampPlan PlanAsicRamp(const RampFields& fields, const AcqParam& g)
{
    RampPlan plan;
    // Appends the refusal and returns a copy of the plan. The copy's ok is still false and its
    // writes are still empty.
    const auto refuse = [&plan](const QString& line) {
        plan.log.append(line);
        return plan;
    };
    const uint16_t reads = unsigned16(fields.reads);
    const uint16_t exposures = unsigned16(fields.exposures);
    const uint16_t groups = unsigned16(fields.groups);
    bool dropsOk = false;
    // Read as int because drops may exceed 16 bits. A blank or non-numeric field leaves dropsOk
    // false and counts as 0 drops, not a refusal. Only a negative number is refused.
    const int32_t drops = fields.drops.trimmed().toInt(&dropsOk, 10);
    const uint16_t resets = unsigned16(fields.resets);
    if (reads == 0 || exposures == 0 || groups == 0)
        return refuse(QStringLiteral(
            "Invalid number of read frames / exposures / groups. Should be in the range [1, 65535]"));
    if (dropsOk && drops < 0)
        return refuse(QStringLiteral("Invalid number of drops. Should be in the range [0, 2147483647]"));
    if (g.dropWait < 0)
        return refuse(QStringLiteral("Invalid DROPWAIT ") + QString::number(g.dropWait) +
                      QStringLiteral(" in Config_Acquire.ini. Should be >= 0"));
    // Bit numbers are checked only for switches whose address is set, since an unset address means
    // that switch is never planned.
    if (g.sendRstAddr != 0 && g.sendRstBit > kHighestSwitchBit)
        return refuse(QStringLiteral("Invalid SENDRST bit number ") + QString::number(g.sendRstBit) +
                      QStringLiteral(" in Config_Acquire.ini. Should be in the range [0, 23]"));
    if (g.clkDrpAddr != 0 && g.clkDrpBit > kHighestSwitchBit)
        return refuse(QStringLiteral("Invalid CLKDRP bit number ") + QString::number(g.clkDrpBit) +
                      QStringLiteral(" in Config_Acquire.ini. Should be in the range [0, 23]"));
    const uint32_t dropCount = dropsOk ? uint32_t(drops) : 0;

    // A zero address skips that register. The order of the appends is the order in which the
    // writes are carried out.
    if (g.readAddr != 0)
        plan.writes.append({g.readAddr, reads, QStringLiteral("Configuration for number of read frames failed ")});
    if (g.resetAddr != 0)
        plan.writes.append({g.resetAddr, resets, QStringLiteral("Configuration for number of reset frames failed ")});
    if (g.groupAddr != 0)
        plan.writes.append({g.groupAddr, groups, QStringLiteral("Configuration for number of groups failed ")});
    const QString dropsToAsicFailed = QStringLiteral("Configuration for number of drops to ASIC failed ");
    // With a second drop register the count is split into 16-bit halves: 70000 drops write 4464
    // (70000 & 0xFFFF) to DROP and 1 (70000 >> 16) to DROP2. Without it the whole count goes to
    // DROP.
    if (g.drop2Addr != 0) {
        if (g.dropAddr != 0)
            plan.writes.append(
                {g.dropAddr, dropCount & 0xFFFF, QStringLiteral("Configuration for  number of drops failed ")});
        plan.writes.append({g.drop2Addr, dropCount >> 16, dropsToAsicFailed});
    } else if (g.dropAddr != 0) {
        plan.writes.append({g.dropAddr, dropCount, dropsToAsicFailed});
    }
    if (g.sendRstAddr != 0)
        plan.switches.append({g.sendRstAddr, g.sendRstBit, fields.sendResetFrames,
                              QStringLiteral("Reading configuration of sending reset frame failed"),
                              QStringLiteral("Configuration for sending reset frame failed")});
    if (g.clkDrpAddr != 0)
        plan.switches.append({g.clkDrpAddr, g.clkDrpBit, fields.clockScaInDrops,
                              QStringLiteral("Reading ASIC register for configuring clocking SCA in drops failed"),
                              QStringLiteral("Configuration for clocking SCA in drops failed")});

    // Built from the raw field texts, so it shows them as typed, not as parsed.
    plan.succeededLine = QStringLiteral("ASIC configuration succeeded. Resets: ") + fields.resets +
                         QStringLiteral(", Reads: ") + fields.reads + QStringLiteral(", Groups: ") + fields.groups +
                         QStringLiteral(", Drops: ") + fields.drops + QStringLiteral(", Exposures: ") +
                         fields.exposures;

    // Below 2^18 * 2^16, 2^63 and 2^33: no product wraps in 64 bits.
    const uint64_t timeout = g.timeout;
    // When the card sends reset frames, they are left out of both the frame count and the trigger
    // wait. Otherwise each reset frame counts.
    const uint64_t resetsSent = fields.sendResetFrames ? 0 : resets;
    // Example: timeout 1000 with 3 resets not sent gives (3 + 2) x 1000 + 5000 = 10000 ms. With
    // sendResetFrames it gives 2 x 1000 + 5000 = 7000 ms.
    const uint64_t triggerMs =
        (fields.sendResetFrames ? 2 * timeout : (uint64_t(resets) + 2) * timeout) + kTimeoutMarginMs;
    // Each drop's wait counts twice. Timeout 1000, 10 drops and dropWait 100 give 1000 + 2000 +
    // 5000 = 8000 ms.
    const uint64_t frameMs = timeout + 2 * (uint64_t(dropCount) * uint64_t(g.dropWait)) + kTimeoutMarginMs;
    plan.triggerTimeoutMs = ClampedMs(triggerMs);
    plan.frameTimeoutMs = ClampedMs(frameMs);
    // Example: 2 groups of 4 reads with 3 resets counted give 2 x (4 + 3) = 14 frames.
    plan.frames = int64_t(groups) * int64_t(reads + resetsSent);
    plan.ok = true;
    return plan;
}

QString TestPatternPlan::WriteFailureSuffix()
{
    return QStringLiteral(" test pattern configuration for image width, height and number of images failed");
}

QString TestPatternPlan::SucceededSuffix()
{
    return QStringLiteral(" pattern configuration for for image width, height and number of images succeeded");
}

TestPatternPlan PlanTestPattern(const QString& width, const QString& height, const QString& reads,
                                const AcqParam& g, ScienceLink link)
{
    TestPatternPlan plan;
    // The card takes width - 1 and height - 1 in 16 bits: sides 1 to 65535.
    const uint16_t w = unsigned16(width);
    const uint16_t h = unsigned16(height);
    const uint16_t n = unsigned16(reads);
    if (w == 0 || h == 0 || n == 0) {
        plan.log.append(QStringLiteral(
            "Invalid Image width, height and number of reads. Should be in the range [1, 65535]"));
        return plan;
    }
    // The first address of the three-register block depends on the link. Camera Link and no link
    // take the last value.
    uint16_t block = link == ScienceLink::GigE ? 0x01D2 : link == ScienceLink::Usb ? 0x01E2 : 0x01C2;
    const TestPattern mode = g.testPatternMode();
    // The ASIC-FIFO patterns use their own block whatever the link.
    if (mode == TestPattern::AsicFifo1X || mode == TestPattern::AsicFifo2X)
        block = 0x01B2;
    // Width and height are written less one. A 640 x 512 pattern of 10 frames writes 639, 511 and
    // 10 to block, block + 1 and block + 2.
    plan.writes = {{block, uint16_t(w - 1)}, {uint16_t(block + 1), uint16_t(h - 1)}, {uint16_t(block + 2), n}};
    plan.frames = n;
    // Trigger and frame share one time-out: timeout 1000 gives 7000 ms.
    plan.triggerTimeoutMs = plan.frameTimeoutMs = int(2 * uint64_t(g.timeout) + kTimeoutMarginMs);
    plan.ok = true;
    return plan;
}

uint16_t PatternFifoPlan::RoutedWord(uint16_t current, uint16_t bits) const
{
    // Both ASIC positions' bits, whatever the mode: a second position left
    // selected by an ASIC_FIFO_2X run would add its FIFO to a 1X pattern.
    constexpr uint16_t kSelectionBits = 0x5;
    // Example: current 0x00F7 with bits 4 gives (0x00F7 & ~0x5) | 4 = 0x00F6.
    return uint16_t((current & ~kSelectionBits) | bits);
}

QString PatternFifoPlan::CardFailure(int card) const
{
    // Any mode other than AsicFifo2X is named FIFO_1X.
    const char* name = mode == TestPattern::AsicFifo2X ? "FIFO_2X" : "FIFO_1X";
    return QStringLiteral("Configuration for KAVRI ") + QString::number(card) + QStringLiteral(" pattern (") +
           QLatin1String(name) + QStringLiteral(") failed. ");
}

QString PatternFifoPlan::SucceededLine() const
{
    return mode == TestPattern::AsicFifo2X ? QStringLiteral("Configuration for KAVRI FIFO_2X succeeded")
                                           : QStringLiteral("Configuraiton for KAVRI FIFO_1X succeeded");
}

PatternFifoPlan PlanPatternFifo(const AcqParam& g, ScienceLink link, uint8_t asicChecks)
{
    PatternFifoPlan plan;
    plan.mode = g.testPatternMode();
    // Returned with needed false and ok true, so the caller skips routing without a refusal.
    if (g.trgDest || link == ScienceLink::CameraLink || plan.mode == TestPattern::PortFifo)
        return plan;
    plan.needed = true;
    // ASIC n is bit n - 1 of asicChecks.
    const auto checked = [asicChecks](int asic) { return (asicChecks >> (asic - 1)) & 1; };
    if (plan.mode == TestPattern::AsicFifo2X) {
        for (int card = 1; card <= 4; ++card) { // two ASICs per card
            // Card c holds ASIC 2c - 1 (bit value 1) and ASIC 2c (bit value 4). With ASICs 2, 3
            // and 4 checked, card 1 gets 4, card 2 gets 5, and cards 3 and 4 are not listed.
            const uint16_t bits = uint16_t((checked(2 * card - 1) ? 1 : 0) | (checked(2 * card) ? 4 : 0));
            if (bits)
                plan.cards.append({card, bits});
        }
    } else if (plan.mode == TestPattern::AsicFifo1X) {
        // Card n routes only ASIC n, always with bit value 1.
        for (int card = 1; card <= 8; ++card) // one ASIC per card
            if (checked(card))
                plan.cards.append({card, 1});
    } else {
        // Reached for a mode other than PortFifo, AsicFifo1X and AsicFifo2X. needed stays true
        // while ok turns false.
        plan.ok = false;
        plan.log.append(QStringLiteral("Unexpected KAVRI Test Pattern in Config_Acquire.ini file"));
    }
    return plan;
}

SciencePlan PlanScienceInterface(const ScienceFields& f, const AcqParam& g)
{
    SciencePlan plan;
    const auto refuse = [&plan](const QString& line) {
        plan.log.append(line);
        return plan;
    };
    // Extra pixels are ignored on Camera Link. On other links a blank or invalid field adds none.
    const uint64_t extra = f.link == ScienceLink::CameraLink ? 0 : unsigned16(f.extraPixels);
    // ASIC n is selected by bit n - 1 of asicMask, so the names come out ascending.
    for (int asic = 1; asic <= 8; ++asic)
        if ((f.asicMask >> (asic - 1)) & 1)
            plan.asicNames.append(QString::number(asic));
    if (plan.asicNames.isEmpty())
        return refuse(QStringLiteral("WARNING: At least one ASIC should be selected"));
    // Example: a 640 x 512 image with no guide or extra pixels over 2 ASICs gives (327680 + 0 + 0)
    // x 2 = 655360 pixels.
    const uint64_t pixels = (uint64_t(f.imageWidth) * f.imageHeight + f.guidePixels + extra) *
                            uint64_t(plan.asicNames.size()); // below 2^37
    if (!FitsU32(pixels))
        return refuse(QStringLiteral("Invalid frame size: ") + QString::number(pixels) +
                      QStringLiteral(" pixels per frame exceed 32 bits"));
    plan.framePixels = uint32_t(pixels);
    // asicNames and framePixels are already filled when this check or a later one refuses. Only ok
    // tells the caller to stop.
    if (!f.multiFifo && plan.asicNames.size() > 1)
        return refuse(QStringLiteral("WARING: Invalid block size for the Multi-ASIC setup"));
    // With multiFifo on, the block size is the image width even for a single ASIC.
    plan.blockSize = f.multiFifo ? f.imageWidth : 0;
    if (g.sortMode != 0 && g.sortChans == 0)
        return refuse(QStringLiteral("Invalid SORTCHANS 0 for SORTMODE ") + QString::number(g.sortMode) +
                      QStringLiteral(" in Config_Acquire.ini. Should be in the range [1, 255]"));

    const bool portFifoPattern = isTestPatternFrom(g, TestPattern::PortFifo);
    if (f.link == ScienceLink::CameraLink) {
        // Camera Link takes no data-format bits, only the port-FIFO pattern value or 0.
        plan.modeWord = portFifoPattern ? 0x50 : 0;
    } else if (f.link == ScienceLink::GigE || f.link == ScienceLink::Usb) {
        if (f.link == ScienceLink::Usb) {
            bool ok = false;
            // 0 or a non-number refuses the USB set-up.
            plan.usbBuffers = f.usbBuffers.trimmed().toShort(&ok, 10);
            if (plan.usbBuffers == 0)
                return refuse(QStringLiteral("Invalid USB buffer size"));
        }
        if (g.dataFormat > 3)
            return refuse(QStringLiteral("Invalid KAVRI science data format (0=16-bit words, 1=24-bit words, "
                                         "2=32-bit words, 3=32 bit words)"));
        // The data format sits in the low bits, the port-FIFO pattern ORs in 0x70, and a USB dual
        // pipe adds bit 8. Format 2 with both gives 0x172.
        plan.modeWord = uint16_t(g.dataFormat | (portFifoPattern ? 0x70 : 0));
        if (f.link == ScienceLink::Usb && f.dualPipe)
            plan.modeWord |= 0x100;
    }
    // A link of None leaves modeWord 0 and is still accepted.
    plan.ok = true;
    return plan;
}
