// Master configuration scripts without a window against the emulated card
// chain: the lines of a run and the window's part in order, the exact card
// traffic over each link, and the runs that end early.
#include "cardfixture.h"
#include "operationrecord.h"

#include "operations/masterconfigrun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The card chain of CardBench: cards 1 and 3 with SIDECAR firmware, ASICs 1
// and 2 (card 1) and 5 (card 3). The ASIC probe ends at slot 3, the first
// that does not answer.
const QStringList kAnswering{"probe: Available KAVRIs: KAVRI1 KAVRI3", "probe: ASICs Available: ASIC1 ASIC2"};

// What the end of a complete run sends: the counters of the script's cards
// cleared, every card slot probed, the ASIC slots probed for SIDECAR up to
// the first silent one (and the LED error counters of all cards cleared),
// the kind of the script's cards read.
std::vector<std::string> closingTraffic(const std::string& mask)
{
    std::vector<std::string> frames{"wc0030/" + mask + "=f800", "wc0117/" + mask + "=ffff",
                                    "wc0127/" + mask + "=ffff", "wc0190/" + mask + "=ffff"};
    char frame[32];
    for (int n = 0; n < 8; ++n) {
        std::snprintf(frame, sizeof frame, "rc0008/%02x", 1 << n);
        frames.push_back(frame);
    }
    for (const char* read : {"ra6a01/01", "ra6928/01", "ra6a01/02", "ra6928/02", "ra6a01/04", "wc0117/ff=104",
                             "wc0127/ff=104", "rcfffb/"})
        frames.push_back(read);
    frames.back() += mask;
    return frames;
}

template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MasterConfigRig : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        kavri.SetAsicType(KAVRI_ASIC_SIDECAR); // as discovery leaves it
        write("a.txt", "kavri_mode\n0250 000A\n");
        write("b.txt", "kavri_mode\n0251 000B\n");
        write("c.txt", "6110 000C\n");
        inputs.script = path("m.mcf");
        inputs.dataFolder = path("data");
    }

    QString path(const QString& name) const { return folder.filePath(name); }
    void write(const QString& name, const QString& text) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    MasterConfigOutcome run()
    {
        MasterConfigHooks hooks;
        hooks.openLogFile = [this] {
            record.note(QStringLiteral("<log file>"));
            return logFileOpens;
        };
        hooks.reloadFirmware = [this](uint8_t cards) {
            record.note(QStringLiteral("<reload %1>").arg(cards, 2, 16, QLatin1Char('0')));
            return firmwareAnswers;
        };
        hooks.wait = [this](int ms) { record.note(QStringLiteral("<wait %1>").arg(ms)); };
        hooks.downloadsDone = [this] { record.note(QStringLiteral("<downloads done>")); };
        hooks.multiFifo = [this](bool multi) { record.note(multi ? "<multi FIFO on>" : "<multi FIFO off>"); };
        hooks.firmwareKind = [this](KAVRI_ASICType kind) { record.note(QStringLiteral("<kind %1>").arg(kind)); };
        mark();
        return MasterConfigRun(kavri, record.log(), hooks).run(inputs);
    }

    // The run's lines and the window's part, with the folder as %F.
    QStringList events() const
    {
        QStringList out = record.events;
        out.replaceInStrings(folder.path(), QStringLiteral("%F"));
        return out;
    }

    std::vector<std::string> traffic()
    {
        std::vector<std::string> out;
        for (const kavrisim::Frame& f : sent())
            out.push_back(brief(f));
        return out;
    }

    QTemporaryDir folder;
    MasterConfigInputs inputs;
    OperationRecord record;
    bool logFileOpens = true;
    bool firmwareAnswers = true;
};

class CtrlOpsMasterConfigOverLink : public MasterConfigRig, public ::testing::WithParamInterface<KAVRI_InterfaceType> {
protected:
    void SetUp() override
    {
        MasterConfigRig::SetUp();
        useLink(GetParam());
    }
};

// A script of selections, two loads and a pause, with the firmware reloaded
// first: the lines, the window's part in between, and every frame the cards
// took in, over each link.
TEST_P(CtrlOpsMasterConfigOverLink, RunsTheScriptOnItsCards)
{
    write("m.mcf", "KAVRI_SELECT 1 3 # both cards\nasic_select 1 2\nload a.txt\nwait 30\nload c.txt\n");
    inputs.reloadFirmware = true;
    const MasterConfigOutcome outcome = run();
    EXPECT_EQ(outcome.end, MasterConfigEnd::Done);
    EXPECT_EQ(outcome.cardMask, 0x05);
    EXPECT_EQ(outcome.asicMask, 0x03);
    EXPECT_EQ(outcome.loaded, 2);
    EXPECT_EQ(joined(events()),
              joined(QStringList{"", "Load master config %F/m.mcf ...", "<log file>", "KAVRI_SELECT 1 3",
                                 "ASIC_SELECT 1 2", "<reload 05>", "Loading %F/a.txt succeeded", "<wait 30>",
                                 "Loading %F/c.txt succeeded", "<downloads done>", "Reset error counters succeeded"} +
                     kAnswering +
                     QStringList{"<multi FIFO on>", "KAVRI firmware for SIDECAR operation detected", "<kind 2>",
                                 "Loading master config file succeeded"}));
    EXPECT_EQ(joined(traffic()), joined(std::vector<std::string>{"wc0250/05=a", "wa6110/03=c"} + closingTraffic("05")));
    EXPECT_TRUE(QDir(path("data")).exists());
}

INSTANTIATE_TEST_SUITE_P(Links, CtrlOpsMasterConfigOverLink,
                         ::testing::Values(KAVRI_IF_UART, KAVRI_IF_GIGE, KAVRI_IF_USB),
                         [](const ::testing::TestParamInfo<KAVRI_InterfaceType>& info) {
                             return linkTestName(info.param);
                         });

using CtrlOpsMasterConfig = MasterConfigRig;

// Without selections the script works on card 1 and ASIC 1.
TEST_F(CtrlOpsMasterConfig, DefaultsToCardAndAsicOne)
{
    write("m.mcf", "load c.txt # ASIC 1\n");
    const MasterConfigOutcome outcome = run();
    EXPECT_EQ(outcome.end, MasterConfigEnd::Done);
    EXPECT_EQ(outcome.cardMask, 0x01);
    EXPECT_EQ(outcome.asicMask, 0x01);
    EXPECT_EQ(joined(events()),
              joined(QStringList{"", "Load master config %F/m.mcf ...", "<log file>",
                                 "Warning: KAVRI Ids not defined in ovt.ini. Default KAVRI 1 will be operated",
                                 "Warning: ASIC Ids not defined in ovt.ini. Default ASIC 1 will be operated",
                                 "Loading %F/c.txt succeeded", "<downloads done>", "Reset error counters succeeded"} +
                     kAnswering +
                     QStringList{"<multi FIFO on>", "KAVRI firmware for SIDECAR operation detected", "<kind 2>",
                                 "Loading master config file succeeded"}));
    EXPECT_EQ(joined(traffic()), joined(std::vector<std::string>{"wa6110/01=c"} + closingTraffic("01")));
}

// Runs that end early: the lines up to the end, the window's part reached,
// and only the traffic sent before.
TEST_F(CtrlOpsMasterConfig, RunsThatEndEarly)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        MasterConfigEnd end;
        QStringList events; // after the start line
        std::vector<std::string> traffic;
    };
    const QStringList selected{"<log file>", "KAVRI_SELECT 1", "ASIC_SELECT 1"};
    const Case cases[] = {
        {"no such script",
         [this] { inputs.script = " " + path("none.mcf") + " "; },
         MasterConfigEnd::ScriptMissing, {}, {}},
        {"no DCF for Camera Link",
         [this] {
             inputs.cameraLink = true;
             inputs.dcfFile = path("solios.dcf");
         },
         MasterConfigEnd::DcfMissing, {"", "CameraLink dcf file %F/solios.dcf does not exist!"}, {}},
        {"a data folder that cannot be made",
         [this] {
             write("plain", "a file");
             inputs.dataFolder = " " + path("plain/sub") + " ";
         },
         MasterConfigEnd::DataFolderFailed, {"Creating data directory failed. Please manually create it: %F/plain/sub"},
         {}},
        {"no log file", [this] { logFileOpens = false; }, MasterConfigEnd::LogFileFailed,
         {"<log file>"}, {}},
        {"a script that cannot be read",
         [this] {
             QDir(folder.path()).mkdir("dir.mcf");
             inputs.script = path("dir.mcf");
         },
         MasterConfigEnd::ScriptUnreadable, {"<log file>", "Opening Master Config file failed"}, {}},
        {"a card id out of range, before the reload",
         [this] {
             write("m.mcf", "KAVRI_SELECT 1 9\nload a.txt\n");
             inputs.reloadFirmware = true;
         },
         MasterConfigEnd::BadSelection,
         {"<log file>", "KAVRI_SELECT 1 9", "ERROR: KAVRI_SELECT not defined properly. Id must be in the range of [1-8]"},
         {}},
        {"firmware without SIDECAR or ACADIA",
         [this] {
             inputs.reloadFirmware = true;
             firmwareAnswers = false;
         },
         MasterConfigEnd::FirmwareFailed, selected + QStringList{"<reload 01>"}, {}},
        {"a load that fails stops the script",
         [this] {
             write("m.mcf", "KAVRI_SELECT 1\nASIC_SELECT 1\nload a.txt\nload missing.txt\nload b.txt\n");
         },
         MasterConfigEnd::LoadFailed,
         selected + QStringList{"Loading %F/a.txt succeeded", "Failed. %F/missing.txt does not exist"},
         {"wc0250/01=a"}},
        // The failed USB write never reaches the card; the other clears do.
        {"counters that cannot be cleared", [this] { failWriteAt(0x0030); }, MasterConfigEnd::ResetFailed,
         selected + QStringList{"Loading %F/a.txt succeeded", "<downloads done>", "Reset error counters failed"},
         {"wc0250/01=a", "wc0117/01=ffff", "wc0127/01=ffff", "wc0190/01=ffff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.events.clear();
        inputs = {};
        inputs.script = path("m.mcf");
        inputs.dataFolder = path("data");
        logFileOpens = firmwareAnswers = true;
        write("m.mcf", "KAVRI_SELECT 1\nASIC_SELECT 1\nload a.txt\n");
        c.setUp();
        const MasterConfigOutcome outcome = run();
        EXPECT_EQ(outcome.end, c.end);
        const QString first = c.end == MasterConfigEnd::ScriptMissing
                                  ? "Master config file  %F/none.mcf  does not exist!"
                                  : "Load master config " + QString(inputs.script).replace(folder.path(), "%F") + " ...";
        EXPECT_EQ(joined(events()), joined(QStringList{"", first} + c.events));
        EXPECT_EQ(joined(traffic()), joined(c.traffic));
        bench.sim.control("faults clear");
    }
}

} // namespace
