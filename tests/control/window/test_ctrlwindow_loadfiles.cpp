// kavrictrl's Load Files tab against the emulator: the firmware reload by
// firmware kind and caller, the load-file list and its downloads (checked in
// the card's journal), the firmware kind after a download, and master
// configuration scripts.
#include "ctrlwindowbench.h"

#include "qtestmain.h"

#include <QtTest>

#include <functional>

namespace {

// Expected text of the question about loading the matching register table; tests queue one No
// answer per expected question and compare the shown dialog texts with these strings.
const QString kAcadiaQuestion = "Different ASIC type detected (ACADIA instead of SIDECAR). Load the corresponding "
                                "ACADIA register table for the Manual Command Tab?";
// Expected question in the row where the ACADIA slot is loaded while the SIDECAR radio is checked,
// in firmwareReload_data.
const QString kAdadiaQuestion = "Different ASIC type detected (ACADIA instead of SIDECAR). Load the corresponding "
                                "ADADIA register table for the Manual Command Tab?";
// Expected question whenever the detected kind is taken as SIDECAR while ACADIA is checked; this
// includes BaseMode and unrecognised kinds after a download.
const QString kSidecarQuestion = "Different ASIC type detected (SIDECAR instead of ACADIA). Load the corresponding "
                                 "SIDECAR register table for the Manual Command Tab?";

// Cards in slots 1 and 3 of one chain, both with SIDECAR firmware in slot 1
// and the given kind in slot 2; ASICs 1 and 2 on card 1; reached over USB,
// or over the link of the given topology line.
const char* const kUsbLink = "usb KV0101 A usb=3\n";
// Builds the simulator topology as text. For slot "1 0x0101" it adds "card A 1 0x0101 sidecar",
// then firmware lines for slot 1 (sidecar) and slot 2 (slot2). It does the same for card 3, then
// adds the empty-slot lines, the two ASICs, power and the link.
std::string twoCards(const std::string& slot2 = "acadia", const std::string& link = kUsbLink)
{
    // Every later line names bus A, so the bus is declared first.
    std::string t = "bus A\n";
    for (const char* slot : {"1 0x0101", "3 0x0303"}) {
        // Keeps only the first character of the entry, the slot number, for the firmware lines.
        // This works only while slot numbers have one digit.
        const std::string s(slot, 1);
        t += std::string("card A ") + slot + " sidecar\n";
        t += "firmware A " + s + " 1 sidecar \"KAVRI SIDECAR firmware\"\n";
        t += "firmware A " + s + " 2 " + slot2 + " \"KAVRI second firmware\"\n";
    }
    // The link line goes last. multiFifo and resetFailure build their own text instead of calling
    // this.
    return t + answeringEmptySlots("A", {1, 3}) + "asic A 1\nasic A 2\npower A 1 on\n" + link;
}

// The usual settings, and a DCF: the serial link is taken for Camera Link.
const QString kOvtIni = QString(CtrlWindowBench::kOvtIni) + "DCF=%F/solios.dcf\n";

// The writes a test looks at: the firmware slot register and the registers
// the test's register scripts write, every one of them in (writes are not
// answered).
QStringList watchedWrites(CtrlWindowBench& bench, MainWindow& window)
{
    // Keeps only the frames whose prefixes the tests assert on: the firmware slot write (1008),
    // the card registers 0250/0251 from a.txt and b.txt, and the ASIC register 6110 from c.txt.
    // Order is kept, so rows can check the download sequence.
    QStringList out;
    for (const QString& f : bench.framesBeforeRead(window))
        if (f.startsWith("wc1008") || f.startsWith("wc025") || f.startsWith("wa611"))
            out << f;
    return out;
}

// Takes the list by value and swaps every "%F" for the bench folder, so expected lines can be
// written before the folder is known.
QStringList withFolder(QStringList lines, const QString& folder)
{
    // Replaces in place through the reference. The caller's list is untouched because the function
    // holds a copy.
    for (QString& l : lines)
        l.replace("%F", folder);
    return lines;
}

// Renders each row as its text plus " [x]" or " [ ]", so a whole list, with its check marks,
// compares as one QStringList.
QStringList listEntries(MainWindow& w)
{
    QStringList out;
    QListWidget* list = MainWindowInspector::ui(w).lstLoadFiles;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? " [x]" : " [ ]");
    return out;
}

// The inverse of listEntries. Each entry must end in a four-character marker, " [x]" or " [ ]",
// which is removed to set the check state.
void fillList(MainWindow& w, const QStringList& entries)
{
    QListWidget* list = MainWindowInspector::ui(w).lstLoadFiles;
    list->clear();
    // Takes each entry by value so chop can change it without touching the caller's list.
    for (QString e : entries) {
        const bool checked = e.endsWith(" [x]");
        // Removes exactly the marker. " c.txt  [x]" becomes " c.txt " with its blanks kept, which
        // downloads uses to show that blanks around names are ignored.
        e.chop(4);
        // Constructing the item with the list as parent adds it to the list, and the list then
        // owns it.
        auto* item = new QListWidgetItem(e, list);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

// Clears any earlier selection, then selects the rows in the given order. "highlighted, in
// selection order" selects {1, 0} and expects b.txt to load before a.txt. Each row must exist,
// since item() is dereferenced directly.
void select(MainWindow& w, const QList<int>& rows)
{
    QListWidget* list = MainWindowInspector::ui(w).lstLoadFiles;
    list->clearSelection();
    for (int r : rows)
        list->item(r)->setSelected(true);
}

// Starts a window on two cards with the register scripts the tests load:
// a.txt and b.txt write card registers, c.txt an ASIC register.
std::unique_ptr<MainWindow> startWithScripts(CtrlWindowBench& bench)
{
    // The settings include a DCF, so the window treats the serial link as Camera Link. The DCF
    // file must therefore exist, or a master-config run stops early.
    bench.writeOvtIni(kOvtIni);
    bench.writeFile("solios.dcf", "INFO_XSIZE 2048\nINFO_YSIZE 2048\n");
    bench.writeFile("a.txt", "kavri_mode\n0250 000A\n");
    bench.writeFile("b.txt", "kavri_mode\n0251 000B\n");
    bench.writeFile("c.txt", "6110 000C\n");
    auto window = bench.start();
    // Dialogs and journal frames from startup are dropped, so each test sees only what its own
    // actions cause.
    bench.dialogs.clear();
    bench.clearJournal();
    return window;
}

} // namespace

// Each test builds its own bench from topology text and its own window, so no state carries over
// between tests or data rows.
class CtrlWindowLoadFilesTest : public QObject {
    Q_OBJECT

private slots:
    // Sets the application version once, before any test starts a window.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }

    // The cards column is a bitmask of checked card boxes: 0x01 for card 1, 0x04 for card 3. The
    // expected write ends in that mask, as in "wc1008/05=2" for both cards and slot 2. The lines
    // start with "" and the slot line only when the reload comes from the button.
    void firmwareReload_data()
    {
        QTest::addColumn<QString>("slot2Kind");
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("fromButton");
        QTest::addColumn<bool>("sidecarBefore");
        QTest::addColumn<int>("cards"); // card boxes checked
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<bool>("sidecarAfter");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("result");
        const QString slot1 = "Load KAVRI firmware in slot 1 ...";
        const QString slot2 = "Load KAVRI firmware in slot 2 ...";
        // The SIDECAR slot is loaded with ACADIA checked, so the radio moves to SIDECAR and one
        // question is asked. The queued No declines only the register table, not the radio change.
        QTest::newRow("SIDECAR from the button, ACADIA checked")
            << "acadia" << 1 << true << false << 0x01
            << QStringList{"", slot1, "Loading KAVRI firwmare for SIDECAR operation on selected KAVRIs KAVRI 1 succeeded"}
            << QStringList{"wc1008/01=1"} << true << QStringList{kSidecarQuestion} << true;
        QTest::newRow("ACADIA from the button, SIDECAR checked")
            << "acadia" << 2 << true << true << 0x05
            << QStringList{"", slot2, "Loading KAVRI firwmare for ACADIA operation on selected KAVRIs KAVRI 1 3 succeeded"}
            << QStringList{"wc1008/05=2"} << false << QStringList{kAdadiaQuestion} << true;
        QTest::newRow("ACADIA from the button, ACADIA checked")
            << "acadia" << 2 << true << false << 0x01
            << QStringList{"", slot2, "Loading KAVRI firwmare for ACADIA operation on selected KAVRIs KAVRI 1 succeeded"}
            << QStringList{"wc1008/01=2"} << false << QStringList{} << true;
        // A reload started by the program rather than the button adds no leading lines, asks
        // nothing and leaves the ACADIA radio as it was, though SIDECAR firmware is loaded.
        QTest::newRow("SIDECAR called by the program")
            << "acadia" << 1 << false << false << 0x01
            << QStringList{"Loading KAVRI firwmare for SIDECAR operation on selected KAVRIs KAVRI 1 succeeded"}
            << QStringList{"wc1008/01=1"} << false << QStringList{} << true;
        // With a BaseMode kind in slot 2, the slot write still goes out, but the reload reports
        // failure, and the ACADIA radio stays checked.
        QTest::newRow("BaseMode") << "basemode" << 2 << true << false << 0x01
                                  << QStringList{"", slot2, "Loading KAVRI firmware on selected KAVRIs KAVRI 1 failed. "
                                                            "BaseMode detected"}
                                  << QStringList{"wc1008/01=2"} << false << QStringList{} << false;
        QTest::newRow("unknown kind") << "0x1234" << 2 << true << true << 0x01
                                      << QStringList{"", slot2, "Loading KAVRI firmware on selected KAVRIs KAVRI 1 failed. "
                                                                "No valid operation mode detected"}
                                      << QStringList{"wc1008/01=2"} << true << QStringList{} << false;
        // Card 1's box is clicked off and nothing is checked, so no firmware write is sent and the
        // radio stays as it was.
        QTest::newRow("no card selected") << "acadia" << 1 << true << true << 0
                                          << QStringList{"", slot1, "Invalid KAVRI Ids. Select KAVRIs on GUI"}
                                          << QStringList{} << true << QStringList{} << false;
    }

    void firmwareReload()
    {
        QFETCH(QString, slot2Kind);
        QFETCH(int, slot);
        QFETCH(bool, fromButton);
        QFETCH(bool, sidecarBefore);
        QFETCH(int, cards);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, writes);
        QFETCH(bool, sidecarAfter);
        QFETCH(QStringList, questions);
        QFETCH(bool, result);
        // Slot 2 of both cards holds the row's kind, and slot 1 always holds SIDECAR.
        CtrlWindowBench bench(twoCards(slot2Kind.toStdString()));
        auto window = startWithScripts(bench);
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        (slot == 1 ? ui.rdSlot1 : ui.rdSlot2)->setChecked(true);
        (sidecarBefore ? ui.rdSIDECAR : ui.rdACADIA)->setChecked(true);
        // Card 1's box starts checked and card 3's unchecked, so each click flips a box to match
        // the row's mask.
        if (!(cards & 0x01))
            QTest::mouseClick(ui.chkKAVRI1, Qt::LeftButton);
        if (cards & 0x04)
            QTest::mouseClick(ui.chkKAVRI3, Qt::LeftButton);
        // The property is preset to the opposite of the expected result. The final compare then
        // passes only if the reload itself set the property to report success or failure.
        ui.btnKAVRIFirmware->setProperty("btnKAVRIFirmware", !result);
        // Counts the earlier messages so that only lines added by this reload are compared.
        const int before = viewMessages(*window).size();
        // Queues one No per expected question, so each question shown gets an answer.
        for (int i = 0; i < questions.size(); ++i)
            bench.dialogs.answer(QMessageBox::No);

        if (fromButton)
            QTest::mouseClick(ui.btnKAVRIFirmware, Qt::LeftButton);
        else
            MainWindowInspector::reloadFirmware(*window);
        QCOMPARE(viewMessages(*window).mid(before), lines);
        // Uses all frames, not only those before a read, and keeps only slot writes, so rows can
        // also check that no write was sent.
        QCOMPARE(bench.frames().filter("wc1008"), writes);
        QCOMPARE(ui.rdSIDECAR->isChecked(), sidecarAfter);
        QCOMPARE(bench.dialogs.texts(), questions);
        QCOMPARE(ui.btnKAVRIFirmware->property("btnKAVRIFirmware").toBool(), result);
    }

    // Each row gives the selected rows and the resulting order of entries 1 to 5. For example,
    // with rows {1, 2} and up, 2 and 3 move above 1, giving "23145". Removing rows {3, 1} drops 4
    // and 2, giving "135".
    void listEditing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<int>>("selected"); // in the order they are selected
        QTest::addColumn<QString>("order");
        QTest::newRow("up, one entry") << "btnMoveUp" << QList<int>{3} << "12435";
        QTest::newRow("up, two entries top first") << "btnMoveUp" << QList<int>{1, 2} << "23145";
        // Selecting only the top entry and pressing up leaves the list unchanged, as does pressing
        // down on the bottom entry.
        QTest::newRow("up, the top entry") << "btnMoveUp" << QList<int>{0} << "12345";
        QTest::newRow("up, nothing selected") << "btnMoveUp" << QList<int>{} << "12345";
        QTest::newRow("down, one entry") << "btnMoveDown" << QList<int>{1} << "13245";
        QTest::newRow("down, two entries top first") << "btnMoveDown" << QList<int>{1, 2} << "14235";
        QTest::newRow("down, the bottom entry") << "btnMoveDown" << QList<int>{4} << "12345";
        QTest::newRow("remove two") << "btnRemove" << QList<int>{3, 1} << "135";
        QTest::newRow("remove nothing") << "btnRemove" << QList<int>{} << "12345";
    }

    // The topology is empty: list editing needs no card.
    void listEditing()
    {
        QFETCH(QString, button);
        QFETCH(QList<int>, selected);
        QFETCH(QString, order);
        CtrlWindowBench bench("");
        bench.writeOvtIni();
        auto window = bench.start();
        // The odd entries are checked, which lets the last compare follow the check marks as
        // entries move.
        fillList(*window, {"1 [x]", "2 [ ]", "3 [x]", "4 [ ]", "5 [x]"});
        select(*window, selected);
        // Finds the row's button by its object name.
        QTest::mouseClick(window->findChild<QPushButton*>(button), Qt::LeftButton);
        QString got;
        for (const QString& e : listEntries(*window))
            got += e.left(1);
        QCOMPARE(got, order);
        // The number of checked rows must equal the number of odd entries still present. This
        // shows that check states move with their entries and are not left at their old positions.
        QCOMPARE(listEntries(*window).filter("[x]").size(), order.count('1') + order.count('3') + order.count('5'));
    }

    void addFiles()
    {
        CtrlWindowBench bench("");
        // The ini gives the list one unchecked entry, and that entry also sets the folder of the
        // first file dialog.
        bench.writeOvtIni("DATAPATH=%F/data/\nLOADFILE\\1\\NAME=/cfg/old.txt\nLOADFILE\\1\\SELECT=0\nLOADFILE\\size=1\n");
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        // Queues three dialog answers in order: an empty choice, which acts as a cancel; four
        // names with one blank; and one more name.
        bench.dialogs.chooseFiles({});
        bench.dialogs.chooseFiles({"/cfg/a.glf", "", "/cfg/b.ald", "/cfg/c.mcd"});
        bench.dialogs.chooseFiles({"/x/d.glf"});
        QTest::mouseClick(ui.btnAddFile, Qt::LeftButton); // cancelled
        QCOMPARE(listEntries(*window), QStringList({"/cfg/old.txt [ ]"}));
        QTest::mouseClick(ui.btnAddFile, Qt::LeftButton);
        QTest::mouseClick(ui.btnAddFile, Qt::LeftButton);
        // The blank name is skipped, and every added file comes in checked, after the existing
        // entries.
        QCOMPARE(listEntries(*window), QStringList({"/cfg/old.txt [ ]", "/cfg/a.glf [x]", "/cfg/b.ald [x]",
                                                    "/cfg/c.mcd [x]", "/x/d.glf [x]"}));
        const auto& shown = bench.dialogs.shown();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0].kind, QString("open files"));
        QCOMPARE(shown[0].text, QString("Select load file"));
        // The folder shown by each dialog is the last entry at first. After an Add it is the first
        // file of the latest non-empty Add, as the three compares show.
        QCOMPARE(shown[0].folder, QString("/cfg/old.txt")); // no Add yet: the last entry
        QCOMPARE(shown[1].folder, QString("/cfg/old.txt")); // a cancelled Add changes nothing
        QCOMPARE(shown[2].folder, QString("/cfg/a.glf"));   // the first file of the last Add
    }

    // The list holds a.txt (checked), b.txt (unchecked), c.txt (checked) and missing.txt
    // (checked). A writes suffix of /01 means card 1, and /03 means ASICs 1 and 2.
    void downloads_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("writes");
        const QString missing = "Loading missing.txt failed. missing.txt does not exist";
        // Only checked entries load. missing.txt fails with a message and adds no write.
        QTest::newRow("checked") << "btnLoadSelect" << QList<int>{}
                                 << QStringList{"Loading a.txt succeeded", "Loading c.txt succeeded", missing}
                                 << QStringList{"wc0250/01=a", "wa6110/03=c"};
        QTest::newRow("highlighted, in selection order")
            << "btnLoadHighlight" << QList<int>{1, 0}
            << QStringList{"Loading b.txt succeeded", "Loading a.txt succeeded"}
            << QStringList{"wc0251/01=b", "wc0250/01=a"};
        // All entries load in list order, whatever their check state.
        QTest::newRow("all") << "btnLoadAll" << QList<int>{}
                             << QStringList{"Loading a.txt succeeded", "Loading b.txt succeeded",
                                            "Loading c.txt succeeded", missing}
                             << QStringList{"wc0250/01=a", "wc0251/01=b", "wa6110/03=c"};
    }

    void downloads()
    {
        QFETCH(QString, button);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, writes);
        CtrlWindowBench bench(twoCards());
        auto window = startWithScripts(bench);
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        // Adds ASIC 2 to the default ASIC 1, so c.txt's ASIC write goes to both, as "/03".
        QTest::mouseClick(ui.chkASIC2, Qt::LeftButton);
        // Names count from the program's folder; blanks around them go.
        fillList(*window, {"a.txt [x]", "b.txt [ ]", " c.txt  [x]", "missing.txt [x]"});
        select(*window, selected);
        QTest::mouseClick(window->findChild<QPushButton*>(button), Qt::LeftButton);
        // Compares everything from the "Download load files..." line onward, so startup messages
        // do not matter.
        QCOMPARE(linesFrom(viewMessages(*window), "Download load files..."), QStringList{"Download load files..."} + lines);
        QCOMPARE(watchedWrites(bench, *window), writes);
        QCOMPARE(bench.dialogs.shown().size(), 0); // SIDECAR firmware, SIDECAR checked
    }

    // Checks that a download refuses to run unless the interface and card id match the connected
    // card.
    void downloadNeedsTheChosenCard()
    {
        CtrlWindowBench bench(twoCards());
        auto window = startWithScripts(bench);
        KavriInterface* kavri = MainWindowInspector::kavri(*window);
        fillList(*window, {"a.txt [x]"});
        // Each lambda spoils one field of the interface object directly: first it clears the link
        // type, then it sets the id to card 3's 0x0303 instead of the connected card's.
        for (auto spoil : {std::function<void()>([kavri] { kavri->m_interfaceType = KAVRI_IF_NONE; }),
                           std::function<void()>([kavri] { kavri->m_cardId = 0x0303; })}) {
            // Saves both fields and restores them after each pass, so each spoil is tested alone
            // against an otherwise good state.
            const KAVRI_InterfaceType link = kavri->m_interfaceType;
            const unsigned short id = kavri->m_cardId;
            spoil();
            QTest::mouseClick(MainWindowInspector::ui(*window).btnLoadAll, Qt::LeftButton);
            QCOMPARE(linesFrom(viewMessages(*window), "Download load files..."),
                     QStringList({"Download load files...", "Invalid KAVRI interface or serial number"}));
            kavri->m_interfaceType = link;
            kavri->m_cardId = id;
        }
        // Neither pass may send a frame: the check comes before both the download and the firmware
        // kind read.
        QCOMPARE(bench.framesBeforeRead(*window), QStringList()); // nothing downloaded, no firmware kind read
    }

    // After a download the firmware kind decides the ASIC type; anything but
    // ACADIA counts as SIDECAR.
    void firmwareKindAfterDownload_data()
    {
        // word is the value put in card 1's firmware-type register. The row names give the kind it
        // stands for.
        QTest::addColumn<uint>("word");
        QTest::addColumn<bool>("sidecarBefore");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("sidecarAfter");
        QTest::addColumn<QStringList>("questions");
        // Yes to the question loads the type's manual register file, which ovt.ini does not name.
        const QString kNoManualRegFile = "Manual Config Register file  doesn't exist";
        // A kind that differs from the checked radio adds a detection line and asks the question.
        // The queued Yes then leads to the manual register file message.
        QTest::newRow("ACADIA, SIDECAR checked") << 0xACDAu << true
                                                 << QStringList{"KAVRI firmware for ACADIA operation detected", kNoManualRegFile} << false
                                                 << QStringList{kAcadiaQuestion};
        QTest::newRow("ACADIA, ACADIA checked") << 0xACDAu << false << QStringList{} << false << QStringList{};
        QTest::newRow("SIDECAR, SIDECAR checked") << 0xAC1Eu << true << QStringList{} << true << QStringList{};
        QTest::newRow("SIDECAR, ACADIA checked") << 0xAC1Eu << false
                                                 << QStringList{"KAVRI firmware for SIDECAR operation detected", kNoManualRegFile} << true
                                                 << QStringList{kSidecarQuestion};
        // Both BaseMode and an unrecognised word move the radio to SIDECAR when ACADIA is checked.
        // When SIDECAR is already checked they add no lines and ask nothing.
        QTest::newRow("BaseMode, ACADIA checked") << 0xBCDEu << false
                                                  << QStringList{"KAVRI firmware for BaseMode operation detected", kNoManualRegFile}
                                                  << true << QStringList{kSidecarQuestion};
        QTest::newRow("BaseMode, SIDECAR checked") << 0xBCDEu << true << QStringList{} << true << QStringList{};
        QTest::newRow("no valid kind, ACADIA checked") << 0x1234u << false
                                                       << QStringList{"No valid KAVRI firmware detected", kNoManualRegFile} << true
                                                       << QStringList{kSidecarQuestion};
    }

    void firmwareKindAfterDownload()
    {
        QFETCH(uint, word);
        QFETCH(bool, sidecarBefore);
        QFETCH(QStringList, lines);
        QFETCH(bool, sidecarAfter);
        QFETCH(QStringList, questions);
        CtrlWindowBench bench(twoCards());
        auto window = startWithScripts(bench);
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        (sidecarBefore ? ui.rdSIDECAR : ui.rdACADIA)->setChecked(true);
        // Set after start and before the click, so the kind read that follows a download sees this
        // word.
        bench.sim.setCardReg("A", 1, KAVRI_REG_FIRMWARE_TYPE, uint16_t(word));
        fillList(*window, {"a.txt [ ]"}); // nothing checked: no download, the check all the same
        // The single Yes is consumed only in rows that expect a question.
        bench.dialogs.answer(QMessageBox::Yes);
        QTest::mouseClick(ui.btnLoadSelect, Qt::LeftButton);
        // mid(1) drops the "Download load files..." line itself, so an empty list means the check
        // added nothing.
        QCOMPARE(linesFrom(viewMessages(*window), "Download load files...").mid(1), lines);
        QCOMPARE(ui.rdSIDECAR->isChecked(), sidecarAfter);
        QCOMPARE(ui.rdACADIA->isChecked(), !sidecarAfter);
        QCOMPARE(bench.dialogs.texts(), questions);
        // No entry is checked, so reading the firmware kind must not be accompanied by any watched
        // write.
        QCOMPARE(watchedWrites(bench, *window), QStringList());
    }

    // Scripts in a folder of their own with the register scripts sa.txt (a
    // card register) and sc.txt (an ASIC register); "%F" is the program's folder.
    void masterScripts_data()
    {
        // scriptPath is relative to the bench folder, and sa.txt and sc.txt are written next to
        // the script. With firmwareFirst the run reloads firmware from the chosen slot before the
        // script.
        QTest::addColumn<QString>("scriptPath");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("firmwareFirst");
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("sidecarBefore");
        QTest::addColumn<QStringList>("lines"); // after "Load master config ..."
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QStringList>("questions");
        // Lines that end every complete run: counter reset, a probe of the cards and ASICs that
        // answer, the firmware kind check and the success line.
        const QStringList end{"Reset error counters succeeded", "probe: Available KAVRIs: KAVRI1 KAVRI3",
                              "probe: ASICs Available: ASIC1 ASIC2", "KAVRI firmware for SIDECAR operation detected",
                              "Loading master config file succeeded"};
        // A script without the matching select line gets one of these warnings, and card 1 or ASIC
        // 1 is used.
        const QString noCard = "Warning: KAVRI Ids not defined in ovt.ini. Default KAVRI 1 will be operated";
        const QString noAsic = "Warning: ASIC Ids not defined in ovt.ini. Default ASIC 1 will be operated";
        // Selects cards 1 and 3 (/05) and ASICs 1 and 2 (/03). With ACADIA checked, only the
        // firmware kind check at the end asks its question.
        QTest::newRow("five lines") << "scripts/m.mcf" << "KAVRI_SELECT 1 3\nASIC_SELECT 1 2\nload sa.txt\nwait 300\nload sc.txt\n"
                                    << false << 1 << false
                                    << QStringList{"KAVRI_SELECT 1 3", "ASIC_SELECT 1 2", "Loading %F/scripts/sa.txt succeeded",
                                                   "Loading %F/scripts/sc.txt succeeded"} + end
                                    << QStringList{"wc0250/05=a", "wa6110/03=c"} << QStringList{kSidecarQuestion};
        // Commands are matched in any case and echoed in upper case. KAVRI_SELECT 3 gives the mask
        // /04.
        QTest::newRow("lower case, no ASIC") << "scripts/m.mcf" << "kavri_select 3\nLOAD sa.txt\nWait 10\n" << false << 1 << true
                                             << QStringList{"KAVRI_SELECT 3", noAsic, "Loading %F/scripts/sa.txt succeeded"} + end
                                             << QStringList{"wc0250/04=a"} << QStringList{};
        // Text after "#" is ignored. With no ASIC_SELECT, c.txt writes only ASIC 1 (/01).
        QTest::newRow("no selection") << "scripts/m.mcf" << "load sc.txt # ASIC 1\n" << false << 1 << true
                                      << QStringList{noCard, noAsic, "Loading %F/scripts/sc.txt succeeded"} + end
                                      << QStringList{"wa6110/01=c"} << QStringList{};
        // The line with two blanks between ids is rejected. The run stops before the firmware
        // reload it asked for, so nothing is written.
        QTest::newRow("a bad id ends before anything")
            << "scripts/m.mcf" << "KAVRI_SELECT 1  2\nload sa.txt\n" << true << 1 << true
            << QStringList{"KAVRI_SELECT 1  2", "ERROR: KAVRI_SELECT not defined properly. Id must be in the range of [1-8]"}
            << QStringList{} << QStringList{};
        // The reload uses the script's card selection, writing "wc1008/04=1" for card 3 in slot 1
        // before sa.txt loads.
        QTest::newRow("firmware first") << "scripts/m.mcf" << "KAVRI_SELECT 3\nASIC_SELECT 1\nload sa.txt\n" << true << 1 << true
                                        << QStringList{"KAVRI_SELECT 3", "ASIC_SELECT 1",
                                                       "Loading KAVRI firwmare for SIDECAR operation on selected KAVRIs "
                                                       "KAVRI 3 succeeded",
                                                       "Loading %F/scripts/sa.txt succeeded"} + end
                                        << QStringList{"wc1008/04=1", "wc0250/04=a"} << QStringList{};
        // A reload run by the script asks nothing and leaves the radios; the
        // firmware-kind check at the end asks.
        QTest::newRow("firmware first, ACADIA checked")
            << "scripts/m.mcf" << "load sa.txt\n" << true << 1 << false
            << QStringList{noCard, noAsic,
                           "Loading KAVRI firwmare for SIDECAR operation on selected KAVRIs KAVRI 1 succeeded",
                           "Loading %F/scripts/sa.txt succeeded"} + end
            << QStringList{"wc1008/01=1", "wc0250/01=a"} << QStringList{kSidecarQuestion};
        // Slot 2 holds BaseMode on this bench, so the reload fails after its slot write and sa.txt
        // never loads.
        QTest::newRow("BaseMode reload stops the run")
            << "scripts/m.mcf" << "KAVRI_SELECT 1 3\nload sa.txt\n" << true << 2 << true
            << QStringList{"KAVRI_SELECT 1 3", noAsic, "Loading KAVRI firmware on selected KAVRIs KAVRI 1 3 failed. BaseMode detected"}
            << QStringList{"wc1008/05=2"} << QStringList{};
        // The run stops at the first failed load: sc.txt is not loaded and none of the end lines
        // follow.
        QTest::newRow("a failed load stops the run")
            << "scripts/m.mcf" << "load sa.txt\nload missing.txt\nload sc.txt\n" << false << 1 << true
            << QStringList{noCard, noAsic, "Loading %F/scripts/sa.txt succeeded",
                           "Failed. %F/scripts/missing.txt does not exist"}
            << QStringList{"wc0250/01=a"} << QStringList{};
        // An absolute name is used as written, after %F is replaced by the bench folder.
        QTest::newRow("a name as written") << "scripts/m.mcf" << "load %F/b.txt\n" << false << 1 << true
                                           << QStringList{noCard, noAsic, "Loading %F/b.txt succeeded"} + end
                                           << QStringList{"wc0251/01=b"} << QStringList{};
        // regs/sa.txt does not exist, so the file name alone is looked up in the script's folder.
        QTest::newRow("a relative name found by its file name")
            << "scripts/m.mcf" << "load regs/sa.txt\n" << false << 1 << true
            << QStringList{noCard, noAsic, "Loading %F/scripts/sa.txt succeeded"} + end
            << QStringList{"wc0250/01=a"} << QStringList{};
        // The script's own folder, though a folder above bears its name.
        QTest::newRow("folder named like the script")
            << "m.mcf.d/m.mcf" << "load sa.txt\n" << false << 1 << true
            << QStringList{noCard, noAsic, "Loading %F/m.mcf.d/sa.txt succeeded"} + end
            << QStringList{"wc0250/01=a"} << QStringList{};
    }

    void masterScripts()
    {
        QFETCH(QString, scriptPath);
        QFETCH(QString, script);
        QFETCH(bool, firmwareFirst);
        QFETCH(int, slot);
        QFETCH(bool, sidecarBefore);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, questions);
        // Every row uses slot 2 = BaseMode, so slot 2 always fails and slot 1 always loads
        // SIDECAR.
        CtrlWindowBench bench(twoCards("basemode"));
        auto window = startWithScripts(bench);
        // The scripts go in the script's own folder, which the relative-name rows rely on.
        const QString folder = QFileInfo(scriptPath).path();
        bench.writeFile(folder + "/sa.txt", "kavri_mode\n0250 000A\n");
        bench.writeFile(folder + "/sc.txt", "6110 000C\n");
        // Replaces %F in the fetched script text, so a script line can name an absolute path
        // inside the bench folder.
        bench.writeFile(scriptPath, script.replace("%F", bench.folder()));
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        ui.txtMcf->setText(bench.path(scriptPath));
        // The checkbox decides whether the run reloads firmware before reading the script.
        ui.chkKAVRIFirmware->setChecked(firmwareFirst);
        (slot == 1 ? ui.rdSlot1 : ui.rdSlot2)->setChecked(true);
        (sidecarBefore ? ui.rdSIDECAR : ui.rdACADIA)->setChecked(true);
        for (int i = 0; i < questions.size(); ++i)
            bench.dialogs.answer(QMessageBox::No);

        QTest::mouseClick(ui.btMasterConfig, Qt::LeftButton);
        const QString start = "Load master config " + bench.path(scriptPath) + " ...";
        // The expected lines also hold %F, so both sides are resolved against the same folder
        // before comparing.
        QCOMPARE(linesFrom(viewMessages(*window), start), QStringList{start} + withFolder(lines, bench.folder()));
        QCOMPARE(watchedWrites(bench, *window), writes);
        QCOMPARE(bench.dialogs.texts(), questions);
        // The script's selections were its own: the window's stay.
        QCOMPARE(MainWindowInspector::kavriMask(*window), 1);
        QCOMPARE(MainWindowInspector::asicMask(*window), 1);
        QVERIFY(ui.chkKAVRI1->isChecked() && !ui.chkKAVRI3->isChecked());
        // Two cards answer: the multi-FIFO options are on after a complete run.
        if (lines.last() == "Loading master config file succeeded") {
            QVERIFY(ui.chkMultiFIFO->isChecked());
            QVERIFY(ui.chkProcessMultiSciData->isChecked());
        }
    }

    // The wait line pauses between its neighbours.
    void waitLinePauses()
    {
        CtrlWindowBench bench(twoCards());
        auto window = startWithScripts(bench);
        // The script loads a.txt, waits 300 and loads b.txt. Without firmware reload, these two
        // writes are the only card writes to 0250 and 0251.
        bench.writeFile("m.mcf", "load a.txt\nwait 300\nload b.txt\n");
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        ui.txtMcf->setText(bench.path("m.mcf"));
        ui.chkKAVRIFirmware->setChecked(false);
        QTest::mouseClick(ui.btMasterConfig, Qt::LeftButton);
        bench.framesBeforeRead(*window); // both writes are in
        // Both start at the clock's zero. If a write were missing, the difference would be far
        // outside the accepted range.
        kavrisim::Clock::time_point a{}, b{};
        // An empty filter takes every journal entry. The loop keeps the time of the last write to
        // each of the two addresses.
        for (const auto& e : bench.sim.journal().entries("")) {
            if (!e.frame.isRead() && e.frame.isCard() && e.frame.address == 0x0250)
                a = e.time;
            if (!e.frame.isRead() && e.frame.isCard() && e.frame.address == 0x0251)
                b = e.time;
        }
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
        // Accepts 295 to 1999 ms, a small margin under the 300 ms wait, and reports the measured
        // pause if it fails.
        QVERIFY2(pause >= 295 && pause < 2000, qPrintable(QString::number(pause)));
    }

    // One card with one ASIC answers: the multi-FIFO options go off.
    void multiFifoOptionsFollowWhatAnswers()
    {
        // One card, one ASIC and a serial link, with no USB line. The DCF in the settings makes
        // that serial link Camera Link.
        CtrlWindowBench bench("bus A\ncard A 1 0x0101 sidecar\nasic A 1\npower A 1 on\nserial S1 A\n");
        bench.writeOvtIni(kOvtIni);
        bench.writeFile("solios.dcf", "INFO_XSIZE 2048\nINFO_YSIZE 2048\n");
        bench.writeFile("m.mcf", "KAVRI_SELECT 1\nASIC_SELECT 1\n");
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        // Both options start on, so the run must turn them off, not merely leave them off.
        ui.chkMultiFIFO->setChecked(true);
        ui.chkProcessMultiSciData->setChecked(true);
        ui.chkKAVRIFirmware->setChecked(false);
        ui.txtMcf->setText(bench.path("m.mcf"));
        QTest::mouseClick(ui.btMasterConfig, Qt::LeftButton);
        QCOMPARE(viewMessages(*window).last(), QString("Loading master config file succeeded"));
        QVERIFY(viewMessages(*window).contains("probe: ASICs Available: ASIC1"));
        QVERIFY(!ui.chkMultiFIFO->isChecked());
        QVERIFY(!ui.chkProcessMultiSciData->isChecked());
    }

    // What ends a run before the script is read.
    void masterScriptStopsEarly()
    {
        // Each case changes the bench or the window after start and gives the messages the run
        // must add.
        struct Case {
            const char* name;
            std::function<void(CtrlWindowBench&, Ui_MainWindow&)> setUp;
            QStringList lines; // from the first line of the run
        };
        // A missing script is reported before the "Load master config" line, with the untrimmed
        // text quoted as entered. Every other case prints that line first.
        const QList<Case> cases{
            {"missing script",
             [](CtrlWindowBench& b, Ui_MainWindow& ui) { ui.txtMcf->setText("  " + b.path("none.mcf") + " "); },
             {"", "Master config file   %F/none.mcf  does not exist!"}},
            {"no DCF while Camera Link is the link",
             [](CtrlWindowBench& b, Ui_MainWindow&) { QFile::remove(b.path("solios.dcf")); },
             {"", "Load master config %F/m.mcf ...", "", "CameraLink dcf file %F/solios.dcf does not exist!"}},
            {"data folder not creatable",
             [](CtrlWindowBench& b, Ui_MainWindow& ui) {
                 // A plain file named "plain" blocks the creation of plain/sub as a folder.
                 b.writeFile("plain", "a file");
                 ui.txtDatapath->setText(" " + b.path("plain/sub") + " ");
             },
             {"", "Load master config %F/m.mcf ...", "Creating data directory failed. Please manually create it: %F/plain/sub"}},
            {"no log file name", [](CtrlWindowBench&, Ui_MainWindow& ui) { ui.txtLogFile->clear(); },
             {"", "Load master config %F/m.mcf ...", "Invalid log file name"}},
            {"script not readable",
             [](CtrlWindowBench& b, Ui_MainWindow& ui) {
                 // A folder named like a script passes the existence check but cannot be opened as
                 // a file.
                 QDir(b.folder()).mkdir("dir.mcf");
                 ui.txtMcf->setText(b.path("dir.mcf"));
             },
             {"", "Load master config %F/dir.mcf ...", "Opening Master Config file failed"}},
        };
        // Each case gets a fresh bench and window, so one case's setUp cannot affect the next.
        for (const Case& c : cases) {
            CtrlWindowBench bench(twoCards("acadia", "serial S1 A\n")); // Camera Link takes the serial link
            auto window = startWithScripts(bench);
            bench.writeFile("m.mcf", "load a.txt\n");
            Ui_MainWindow& ui = MainWindowInspector::ui(*window);
            ui.txtMcf->setText(bench.path("m.mcf"));
            // Counts messages before setUp, so lines from setUp and from the run are both
            // compared.
            const int before = viewMessages(*window).size();
            c.setUp(bench, ui);
            QTest::mouseClick(ui.btMasterConfig, Qt::LeftButton);
            QCOMPARE(viewMessages(*window).mid(before), withFolder(c.lines, bench.folder()));
            // No frame may be sent in any case. The case name labels a failure.
            QVERIFY2(bench.framesBeforeRead(*window).isEmpty(), c.name);
        }
    }

    // Counters that cannot be cleared end the run.
    void resetFailureEndsTheRun()
    {
        // One card reached over USB with no serial link. Fault injection then targets one USB
        // write.
        CtrlWindowBench bench(cardBus("A", "0x0101", "sidecar") + "usb KV0101 A\n");
        auto window = startWithScripts(bench);
        bench.writeFile("m.mcf", "load a.txt\n");
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        ui.txtMcf->setText(bench.path("m.mcf"));
        ui.chkKAVRIFirmware->setChecked(false);
        // The injected failure on writes to 0x0030 does not affect a.txt's write. The tests show
        // that it makes the counter reset fail.
        bench.control("fault usb-write-fail address=0x0030");
        QTest::mouseClick(ui.btMasterConfig, Qt::LeftButton);
        // The failure line must be the last: no probe and no success line follow.
        QCOMPARE(linesFrom(viewMessages(*window), "Loading a.txt succeeded"),
                 QStringList({"Loading a.txt succeeded", "Reset error counters failed"}));
    }
};

// The class is declared in this .cpp. The moc include after this line supplies its meta-object
// code for Q_OBJECT.
KAVRI_QTEST_MAIN(CtrlWindowLoadFilesTest)
#include "test_ctrlwindow_loadfiles.moc"
