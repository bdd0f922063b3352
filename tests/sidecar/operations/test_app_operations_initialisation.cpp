// The initialisation without a window, against the emulated chain of cards
// over GigE, USB and the serial link: the card's journal of a whole
// initialisation with its lines and hooks in order; every point where it
// stops, with its lines, the state reached and the last frame the card took
// in; the test-pattern initialisation; the H1RG microcode in fast mode.
#include "appinitframes.h"
#include "framebrief.h"
#include "operationbench.h"

#include <gtest/gtest.h>

#include <functional>

using kavrisim::FaultKind;
using S = InitialisationStop;

namespace {

using namespace appinit;

// Runs the application's initialisation on an OperationBench and checks it against expected
// results built from small line and frame builders. Each check compares the bench's journal, the
// outcome's lines, stop and readiness, and the frames each card took in, joined into one string so
// a mismatch shows as a readable diff. Three suites do this: parameterised whole runs per link,
// parameterised failing runs where the `arrange` callback plants an input or a simulator fault,
// and two single tests. Every test builds a fresh bench, so no state is shared between cases.
std::string text(const QStringList& lines) { return lines.join('\n').toStdString(); }
// Joins frames with single spaces and no leading or trailing space; an empty list gives "".
std::string text(const Frames& frames)
{
    std::string out;
    for (const auto& f : frames)
        out += (out.empty() ? "" : " ") + f;
    return out;
}

// The final frame of a whole initialisation, the phase-shift write; PhaseShiftNotWritten expects
// the value 1f in its failure line.
const Frames kPhase = {"wc0011=1f"};

// Every link logs these lines before the science interface is set. Entries in brackets and the
// lone " " are bench markers, which JournalLinesAndState strips from the journal lines it expects.
QStringList untilScience()
{
    return {" ",
            "Initializing...",
            "[open log]",
            "[leave]",
            "[cards ff]",
            "load KAVRI firmware in slot 1 ...",
            "Load KAVRI firmware succeeded",
            "Download KAVRIS registers file...",
            "Succeeded",
            "Configure science data interface..."};
}

// One line per interface, in the order camera link, GigE, USB; only the chosen link reads
// "Enabling". For USB this gives Disabling, Disabling, Enabling.
QStringList scienceLines(KAVRI_InterfaceType link)
{
    auto line = [link](KAVRI_InterfaceType of, const char* name) {
        return QString(link == of ? "Enabling " : "Disabling ") + name + " science data interface succeeded";
    };
    return {line(KAVRI_IF_UART, "camera link"), line(KAVRI_IF_GIGE, "GigE"), line(KAVRI_IF_USB, "USB")};
}

// Used only for the serial link; "on" or "off" picks the wording of the second line.
QStringList gigePower(const char* onOff)
{
    return {"In Camera link mode, configure GigE power...", QString("Turn ") + onOff + " GigE power...",
            "[serve 20]", "Succeeded"};
}

// The last line ends in a newline, so the joined text ends in one too.
QStringList afterScience()
{
    return {"Reset error counters succeeded",
            "Download ASIC firmware " + OperationBench::demoFile("H2RG_slow_demo.mcd") + "...",
            "Succeeded",
            "[asics 3]",
            "Configure KAVRI phase shift succeeded",
            "Initialization succeeded\n"};
}

// The trace of a whole initialisation over the link, the GigE module left on.
QStringList wholeTrace(KAVRI_InterfaceType link)
{
    // The GigE power block appears only when the link is the serial one (KAVRI_IF_UART).
    return untilScience() + scienceLines(link) + (link == KAVRI_IF_UART ? gigePower("on") : QStringList{}) +
           afterScience();
}

// The whole trace up to and including `last`; `before` leaves it out.
QStringList until(KAVRI_InterfaceType link, const QString& last)
{
    const QStringList whole = wholeTrace(link);
    // indexOf finds the first match, so a repeated line such as "Succeeded" cuts at its first
    // occurrence. An absent line gives -1 and therefore an empty list.
    return whole.mid(0, whole.indexOf(last) + 1);
}
QStringList before(KAVRI_InterfaceType link, const QString& next)
{
    QStringList lines = until(link, next);
    // removeLast needs a non-empty list, so `next` must occur in the trace.
    lines.removeLast();
    return lines;
}

// ---- A whole initialisation over each link -------------------------------------

struct WholeCase {
    const char* name;
    KAVRI_InterfaceType link;
    // Changes the default inputs before the run; the serial and USB variants use it to switch off
    // GigE power or the USB offer.
    std::function<void(InitialisationInputs&)> arrange;
    // The frames expected, as briefs with the rcfffb polls folded, in the order the card took them
    // in.
    Frames frames;
    QStringList trace;
};

// Makes gtest print a failing case by its name instead of its bytes.
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

std::vector<WholeCase> wholeCases()
{
    const auto asIs = [](InitialisationInputs&) {};
    // With no USB offered, the link chosen gets no "Enabling" line; all three interfaces are
    // disabled.
    const QStringList noUsb = {"Disabling camera link science data interface succeeded",
                               "Disabling GigE science data interface succeeded",
                               "Disabling USB science data interface succeeded"};
    // Each frame list is: card probe, slot-1 firmware, register file, the three science flags
    // (camera link, GigE, USB), error counters, microcode, ASIC probe, phase. The serial cases add
    // a read of 0x0300 and a write whose value differs only in the power bit: 303 powered, 301
    // unpowered.
    return {
        {"GigE", KAVRI_IF_GIGE, asIs,
         kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("0", "1", "0") + kClearCounters + kSlowMicrocode +
             kProbeAsics + kPhase,
         wholeTrace(KAVRI_IF_GIGE)},
        {"Usb", KAVRI_IF_USB, asIs,
         kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("0", "0", "1") + kClearCounters + kSlowMicrocode +
             kProbeAsics + kPhase,
         wholeTrace(KAVRI_IF_USB)},
        // The USB radio checked while no scan offered USB: its science link
        // stays off.
        {"UsbNotOffered", KAVRI_IF_USB, [](InitialisationInputs& in) { in.usbLinkOffered = false; },
         kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("0", "0", "0") + kClearCounters + kSlowMicrocode +
             kProbeAsics + kPhase,
         untilScience() + noUsb + afterScience()},
        {"SerialGigePowered", KAVRI_IF_UART, asIs,
         kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("1", "0", "0") + Frames{"rc0300", "wc0300=303"} +
             kClearCounters + kSlowMicrocode + kProbeAsics + kPhase,
         wholeTrace(KAVRI_IF_UART)},
        {"SerialGigeUnpowered", KAVRI_IF_UART, [](InitialisationInputs& in) { in.gigePowerOff = true; },
         kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("1", "0", "0") + Frames{"rc0300", "wc0300=301"} +
             kClearCounters + kSlowMicrocode + kProbeAsics + kPhase,
         untilScience() + scienceLines(KAVRI_IF_UART) + gigePower("off") + afterScience()},
    };
}

class AppWholeInitialisation : public ::testing::TestWithParam<WholeCase> {};

TEST_P(AppWholeInitialisation, JournalLinesAndState)
{
    const WholeCase& c = GetParam();
    OperationBench bench;
    const InitialisationOutcome out =
        bench.initialise(c.link, c.arrange);

    EXPECT_EQ(text(bench.trace), text(c.trace));
    // The journal lines are the trace without the " " marker and the bracketed hook markers.
    EXPECT_EQ(out.lines, [&] {
        QStringList lines;
        for (const QString& t : c.trace)
            if (t != " " && !t.startsWith('['))
                lines << t;
        return lines;
    }());
    EXPECT_EQ(out.stop, S::None);
    EXPECT_EQ(out.reached, Readiness::Initialised);
    // The masks match the markers "[cards ff]" and "[asics 3]" in the trace.
    EXPECT_EQ(int(out.kavriMask), 0xff);
    EXPECT_EQ(int(out.asicMask), 0x03);
    EXPECT_FALSE(out.h1rgMuxType);

    const auto sent = bench.sent(c.link);
    // Polls of register fffb are folded by briefsFoldingPolls, so the expected list stays the same
    // however many readbacks the firmware load needs.
    EXPECT_EQ(text(briefsFoldingPolls(sent, "rcfffb")), text(c.frames));
    // The probes address each slot; everything else goes to the cards that
    // answered and the microcode to the ASIC selected before.
    for (const auto& f : sent) {
        // A frame counts as a probe when it goes to 0x0008, 0x6A01 or 0x6928, or is a card frame
        // carrying the single value 0x0104. Probes go out before the masks are known, so they are
        // left out of the mask check.
        const bool probe = f.address == 0x0008 || f.address == 0x6A01 || f.address == 0x6928 ||
                           (f.isCard() && f.values == std::vector<uint32_t>{0x0104});
        if (!probe) {
            // Card frames must carry the full card mask 0xff. ASIC frames carry 0x01, one bit of
            // the answered 0x03.
            EXPECT_EQ(int(f.mask), f.isCard() ? 0xff : 0x01) << brief(f);
        }
    }
    // After a whole run, the library's current interface is the link that was chosen.
    EXPECT_EQ(bench.kavri.GetCurrentInterfaceType(nullptr), c.link);
}

// The name generator turns each case into a test name such as
// EachLink/AppWholeInitialisation.JournalLinesAndState/GigE.
INSTANTIATE_TEST_SUITE_P(EachLink, AppWholeInitialisation, ::testing::ValuesIn(wholeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every point where it stops ------------------------------------------------------

struct StopCase {
    const char* name;
    KAVRI_InterfaceType link;
    // Receives the bench as well as the inputs, so a case can write files, set answers, change
    // hooks or add simulator faults.
    std::function<void(OperationBench&, InitialisationInputs&)> arrange;
    S stop;
    // A callback because some expected lines embed bench paths, which exist only once the bench is
    // built.
    std::function<QStringList(OperationBench&)> trace;
    std::string lastFrame; // the last frame the card took in; "" for none
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// `skip` is the number of matching accesses that pass before the fault acts. The USB write cases
// pass 1, so the read of the same register gets through first.
std::function<void(OperationBench&, InitialisationInputs&)> fault(FaultKind kind, int address, int skip = 0)
{
    return [=](OperationBench& b, InitialisationInputs&) {
        b.sim.addFault(Fault(kind).at(address).after(skip).times(-1));
    };
}

// The two lines logged before any check, so every stop case starts with them.
QStringList start() { return {" ", "Initializing..."}; }

std::vector<StopCase> stopCases()
{
    const auto G = KAVRI_IF_GIGE, U = KAVRI_IF_USB, C = KAVRI_IF_UART;
    // The last line logged before the science interface registers are touched.
    const QString toScience = "Configure science data interface...";
    return {
        {"RegisterFileMissing", C,
         [](OperationBench& b, InitialisationInputs& in) { in.registerFile = b.file("none.kvr"); },
         S::RegisterFileMissing,
         [](OperationBench& b) {
             return start() + QStringList{"KAVRI register file not found: " + b.file("none.kvr")};
         },
         ""},
        // Checked before the microcode.
        {"DcfMissingOverCameraLink", C,
         [](OperationBench& b, InitialisationInputs& in) {
             // The padding spaces are absent from the expected line, so the path is taken trimmed.
             // The microcode is missing as well, yet only the dcf line appears.
             in.dcfText = " " + b.file("none.dcf") + " ";
             in.microcodeText = b.file("none.mcd");
         },
         S::DcfMissing,
         [](OperationBench& b) {
             return start() + QStringList{"CameraLink .dcf file not found: " + b.file("none.dcf")};
         },
         ""},
        {"MicrocodeMissing", G,
         [](OperationBench& b, InitialisationInputs& in) { in.microcodeText = " " + b.file("none.mcd"); },
         S::MicrocodeMissing,
         [](OperationBench& b) { return start() + QStringList{"ASIC firmware file not found: " + b.file("none.mcd")}; },
         ""},
        // No line of its own: the user answered.
        {"NameDeclined", C,
         [](OperationBench& b, InitialisationInputs& in) {
             // Only the file name differs from the demo one. The bench's single answer No to the
             // slow-mode question ends the run.
             in.microcodeText = b.writeFile("h2rg_12bit_32output.mcd", "");
             b.answers = {false};
         },
         S::NameDeclined,
         [](OperationBench&) {
             return start() + QStringList{"[ask] Are you sure this ASIC firmware is for slow mode operation?\n"};
         },
         ""},
        {"ImageFolderCannotBeMade", U,
         [](OperationBench& b, InitialisationInputs& in) {
             // "plain" is a file, so a folder cannot be made beneath it.
             b.writeFile("plain", "");
             in.imageFolder = b.file("plain/images");
         },
         S::ImageFolder,
         [](OperationBench& b) {
             return start() + QStringList{"Creating image data directory failed. Please manually create it: " +
                                          b.file("plain/images")};
         },
         ""},
        // An empty path would read as the working folder.
        {"ImageFolderEmpty", U, [](OperationBench&, InitialisationInputs& in) { in.imageFolder.clear(); },
         S::ImageFolder,
         [](OperationBench&) {
             return start() + QStringList{"Creating image data directory failed. Please manually create it: "};
         },
         ""},
        // The window's log file opener logs its own reason.
        {"LogFileNotOpened", U, [](OperationBench& b, InitialisationInputs&) { b.logFileOpens = false; },
         S::LogFile, [](OperationBench&) { return start() + QStringList{"[open log]"}; }, ""},
        {"CardNotInTheDiscoveryList", U, [](OperationBench&, InitialisationInputs& in) { in.cardHandle = 0x0999; },
         S::CardNotCurrent,
         [](OperationBench&) {
             return start() + QStringList{"[open log]", "[leave]",
                                          "This interface is not available in the existing list. Check Interface!"};
         },
         ""},
        // The probe's report is the message.
        {"NoCardAnswers", C, fault(FaultKind::Silence, 0x0008), S::NoCard,
         [](OperationBench&) { return start() + QStringList{"[open log]", "[leave]", "[cards 0]"}; }, "rc0008"},
        {"Slot2HoldsBaseModeFirmware", G,
         [](OperationBench&, InitialisationInputs& in) { in.firmwareSlot1 = false; }, S::Firmware,
         [](OperationBench&) {
             return start() + QStringList{"[open log]", "[leave]", "[cards ff]", "load KAVRI firmware in slot 2 ...",
                                          "Load KAVRI firmware failed. Readback of 0xfffb=bcde"};
         },
         "rcfffb"},
        // The library counts the lines of a register file from 0.
        {"RegisterFileLineInvalid", G,
         [](OperationBench& b, InitialisationInputs& in) {
             in.registerFile = b.writeFile("bad.kvr", "0010 0087\n0011 zz\n");
         },
         S::RegisterFile,
         [](OperationBench&) {
             return until(G, "Download KAVRIS registers file...") +
                    QStringList{"Failed: Invalid val at line 1: 0011 zz"};
         },
         "wc0010=87"},
        {"CameraLinkReadFails", C, fault(FaultKind::WrongStatus, 0x01C0), S::CameraLinkRead,
         [=](OperationBench&) { return until(C, toScience) + QStringList{"Read KAVRI 0x01c0 failed"}; }, "rc01c0"},
        // A USB read is a pipe write too: the write fault lets it through.
        {"CameraLinkWriteFails", U, fault(FaultKind::UsbWriteFail, 0x01C0, 1), S::CameraLinkWrite,
         [=](OperationBench&) {
             return until(U, toScience) + QStringList{"Disabling camera link science data interface failed"};
         },
         "rc01c0"},
        // Its line keeps the word of the Camera Link line.
        {"GigeReadFails", C, fault(FaultKind::WrongStatus, 0x01D0), S::GigeRead,
         [=](OperationBench&) {
             // The camera link line succeeded first, so `until` keeps it and the GigE failure
             // follows it.
             return until(C, scienceLines(C)[0]) + QStringList{"Enabling Read KAVRI 0x01d0 failed"};
         },
         "rc01d0"},
        {"GigeWriteFails", U, fault(FaultKind::UsbWriteFail, 0x01D0, 1), S::GigeWrite,
         [=](OperationBench&) {
             return until(U, scienceLines(U)[0]) + QStringList{"Disabling GigE science data interface failed"};
         },
         "rc01d0"},
        {"UsbReadFails", G, fault(FaultKind::WrongStatus, 0x01E0), S::UsbRead,
         [=](OperationBench&) { return until(G, scienceLines(G)[1]) + QStringList{"Read KAVRI 0x01e0 failed"}; },
         "rc01e0"},
        {"UsbWriteFails", U, fault(FaultKind::UsbWriteFail, 0x01E0, 1), S::UsbWrite,
         [=](OperationBench&) {
             return until(U, scienceLines(U)[1]) + QStringList{"Enabling USB science data interface failed"};
         },
         "rc01e0"},
        {"PowerReadFails", C, fault(FaultKind::WrongStatus, 0x0300), S::PowerRead,
         [=](OperationBench&) {
             // The power read at 0x0300 happens only on the serial link, after the block's heading
             // line.
             return until(C, "In Camera link mode, configure GigE power...") +
                    QStringList{"Read KAVRI register 0x300 failed"};
         },
         "rc0300"},
        // The library clears the other counters all the same.
        {"ErrorCountersNotCleared", U, fault(FaultKind::UsbWriteFail, 0x0030), S::ErrorCounters,
         [=](OperationBench&) { return until(U, scienceLines(U)[2]) + QStringList{"Reset error counters failed"}; },
         "wc0190=ffff"},
        // The lines before the invalid one went out.
        {"MicrocodeLineInvalid", C,
         [](OperationBench& b, InitialisationInputs& in) {
             // The first line went out as wa6905=1414. Unlike the register file, the invalid line
             // is counted from 1.
             in.microcodeText = b.writeFile("bad.mcd", "6905 1414\n6904 xyz\n");
         },
         S::Microcode,
         [=](OperationBench& b) {
             return until(C, "Reset error counters succeeded") +
                    QStringList{"Download ASIC firmware " + b.file("bad.mcd") + "...",
                                "Failed: Unexpected mcd file value at line 2"};
         },
         "wa6905=1414"},
        // The ASIC buttons become usable: the state reached says so.
        {"NoAsicAnswers", C, fault(FaultKind::Silence, 0x6A01), S::NoAsic,
         [=](OperationBench&) { return before(C, "[asics 3]") + QStringList{"[asics 0]"}; },
         "wc0127=104"},
        {"PhaseShiftNotWritten", U, fault(FaultKind::UsbWriteFail, 0x0011, 1), S::PhaseShift,
         [=](OperationBench&) {
             return until(U, "[asics 3]") +
                    QStringList{"Configuration of KAVRI phase shift failed: Config CL phase shift 0x001f failed"};
         },
         "wc0127=104"},
    };
}

class AppInitialisationStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(AppInitialisationStops, LogsItsLineAndStops)
{
    const StopCase& c = GetParam();
    OperationBench bench;
    const InitialisationOutcome out =
        bench.initialise(c.link, [&](InitialisationInputs& in) { c.arrange(bench, in); });

    EXPECT_EQ(text(bench.trace), text(c.trace(bench)));
    EXPECT_EQ(out.stop, c.stop);
    // Only a run stopped for want of an ASIC reaches a state other than NotInitialised.
    EXPECT_EQ(out.reached, c.stop == S::NoAsic ? Readiness::NoAsic : Readiness::NotInitialised);
    // Nothing reaches the card after the step that failed.
    const Frames sent = briefs(bench.sent(c.link));
    // An empty list compares as "", which matches the cases that stop before sending anything; the
    // full list is printed on mismatch.
    EXPECT_EQ(sent.empty() ? std::string() : sent.back(), c.lastFrame) << text(sent);
}

INSTANTIATE_TEST_SUITE_P(EachStep, AppInitialisationStops, ::testing::ValuesIn(stopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Test pattern and fast mode -----------------------------------------------------

// No microcode is checked or sent, no ASIC probed, no phase written.
TEST(AppInitialisation, TestPatternEndsAfterTheErrorCounters)
{
    OperationBench bench;
    // The microcode file named here does not exist, yet the run succeeds.
    const InitialisationOutcome out = bench.initialise(KAVRI_IF_USB, [&](InitialisationInputs& in) {
        in.testPattern = true;
        in.microcodeText = bench.file("none.mcd");
    });

    // The trace stops at the counters, with no closing "Initialization succeeded" line.
    EXPECT_EQ(text(bench.trace), text(until(KAVRI_IF_USB, "Reset error counters succeeded")));
    EXPECT_EQ(out.stop, S::None);
    EXPECT_EQ(out.reached, Readiness::TestPattern);
    // The frames end with the error-counter writes.
    EXPECT_EQ(text(briefsFoldingPolls(bench.sent(KAVRI_IF_USB), "rcfffb")),
              text(kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("0", "0", "1") + kClearCounters));
}

// Both questions answered Yes: the mux type becomes H1RG's; the fast-mode
// microcode goes to the ASIC.
TEST(AppInitialisation, H1rgMicrocodeInFastMode)
{
    OperationBench bench;
    const InitialisationOutcome out = bench.initialise(KAVRI_IF_UART, [&](InitialisationInputs& in) {
        in.slowMode = false;
        // A single valid microcode line is enough to reach the fast-mode questions.
        in.microcodeText = bench.writeFile("h1rg.mcd", "6905 1414\n");
    });

    EXPECT_TRUE(bench.trace.contains("[ask] Are you sure this ASIC firmware is for fast mode operation?\n"));
    EXPECT_TRUE(bench.trace.contains("[ask] Are you sure this Camlink dcf file is for fast mode operation?\n"));
    EXPECT_TRUE(out.h1rgMuxType);
    // On failure, the outcome's lines are printed to show where the run stopped.
    EXPECT_EQ(out.reached, Readiness::Initialised) << text(out.lines);
}

} // namespace
