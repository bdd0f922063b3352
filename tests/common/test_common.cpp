// The helpers both programs' windows share: log lines and the log file, the
// dialog seam, the busy guard and the viewer launcher.
#include "busyguard.h"
#include "dialogs.h"
#include "logsink.h"
#include "qtestmain.h"
#include "scripteddialogs.h"
#include "settingsfile.h"
#include "viewerlauncher.h"

#include <QtTest>

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextStream>
#include <QVBoxLayout>

#include <csignal>
#include <unistd.h>

class CommonTest : public QObject {
    Q_OBJECT

private slots:
    // The expected stamp is yyyy-MM-ddTHH:mm:ss (19 characters), then a colon and two blanks, so
    // the message starts at character 22, the offset the end-to-end test strips.
    void logLineHasTheStampThenTwoBlanks()
    {
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
        QCOMPARE(logLine(when, "Read KAVRI 0x0180 succeeded"), QString("2026-03-04T05:06:07:  Read KAVRI 0x0180 succeeded"));
    }

    void linesReachTheViewAndTheOpenFile()
    {
        QTemporaryDir dir;
        QPlainTextEdit view;
        QFile file;
        QTextStream stream;
        // The stream has no device yet, so the sink's first write can only land in the view.
        LogSink sink(&view, &stream);
        sink.write("before any file"); // view only
        QStringList failures;
        const QString name = dir.filePath("sub/folder/log.txt");
        // The name has blanks on both ends and two folders that do not exist yet; the file is
        // later read through the untrimmed name, so openLogFile must trim it and create
        // sub/folder. Its callback gets only failure lines, so success leaves the list empty.
        QVERIFY(openLogFile(file, stream, "  " + name + " ", kTexts, [&](const QString& l) { failures << l; }));
        QVERIFY(failures.isEmpty());
        sink.write("first");
        sink.writeViewOnly("probe");
        sink.writeHtmlViewOnly("<b>html</b> probe");
        // The four blocks are the line written before the file, "first", the view-only probe and
        // the HTML probe.
        QCOMPARE(view.document()->blockCount(), 4);
        // The HTML is rendered, so the block text has no tags.
        QCOMPARE(view.document()->findBlockByNumber(3).text(), QString("html probe"));
        QFile check(name);
        QVERIFY(check.open(QIODevice::ReadOnly));
        // Only the line written after opening, through write, reached the file; the view-only
        // writes did not.
        QCOMPARE(check.readAll(), QByteArray("first\n"));
        // The current user's bits are masked out, so the rest shows the file grants owner read and
        // write and group read, and nothing to others.
        QCOMPARE(QFile::permissions(name) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);

        // Appends to an existing file.
        QVERIFY(openLogFile(file, stream, name, kTexts, [&](const QString& l) { failures << l; }));
        sink.write("second");
        // check was opened before the second write, so seeking to the start rereads the whole file
        // through the same handle.
        check.seek(0);
        QCOMPARE(check.readAll(), QByteArray("first\nsecond\n"));
    }

    void logFileFailuresSayWhyAndKeepWhatTheyMust()
    {
        QTemporaryDir dir;
        QPlainTextEdit view;
        QFile file;
        QTextStream stream;
        LogSink sink(&view, &stream);
        QStringList lines;
        auto log = [&](const QString& l) { lines << l; };
        const QString good = dir.filePath("log.txt");
        // A working file is opened first so the failures that follow can show whether it is kept.
        QVERIFY(openLogFile(file, stream, good, kTexts, log));

        // Empty name and an impossible folder: the previous file stays in use.
        QVERIFY(!openLogFile(file, stream, "   ", kTexts, log));
        // A plain file with this name makes any folder beneath it impossible to create.
        QFile blocker(dir.filePath("plainfile"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!openLogFile(file, stream, dir.filePath("plainfile/sub/log.txt"), kTexts, log));
        // Each failure reports one line: the bare invalid text for a blank name, and for the
        // folder case the prefix with the folder that could not be made, not the file path.
        QCOMPARE(lines, QStringList({"invalid", "folder: " + dir.filePath("plainfile/sub")}));
        sink.write("still logged");
        QVERIFY(file.isOpen());

        // A file that cannot be opened (a folder of that name): lines go to the view only.
        QVERIFY(QDir(dir.path()).mkdir("afolder"));
        // A folder of this name passes folder creation but cannot be opened as a file, and unlike
        // the two failures above it stops the old file from receiving lines: "view only" never
        // reaches it.
        QVERIFY(!openLogFile(file, stream, dir.filePath("afolder"), kTexts, log));
        QCOMPARE(lines.last(), "open " + dir.filePath("afolder") + " failed");
        sink.write("view only");
        QCOMPARE(view.document()->lastBlock().text(), QString("view only"));
        QFile check(good);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("still logged\n"));
    }

    void scriptedDialogsAnswerInOrderAndKeepTheUnexpected()
    {
        ScriptedDialogs scripted;
        ScopedDialogs scope(scripted);
        scripted.answer(QMessageBox::Yes);
        scripted.choose("/tmp/a.txt");
        // The first queued answer, Yes, goes to this question; the queued path goes to the file
        // dialog next.
        QCOMPARE(dialogs().question(nullptr, "T", "Q1", QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton),
                 QMessageBox::Yes);
        QCOMPARE(dialogs().openFileName(nullptr, "C", "", "", false), QString("/tmp/a.txt"));
        // Nothing is left in the queue, so this question gets No and is counted once in
        // unexpected().
        QCOMPARE(dialogs().question(nullptr, "T", "Q2", QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton),
                 QMessageBox::No);
        QCOMPARE(scripted.unexpected().size(), 1);
        // Questions record their text and the file dialog its caption, in call order.
        QCOMPARE(scripted.texts(), QStringList({"Q1", "C", "Q2"}));
    }

    void busyWindowTakesOnlyWhatTheOperationAllows()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QPushButton("other", &window);
        auto* stop = new QPushButton("stop", &window);
        layout->addWidget(other);
        layout->addWidget(stop);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int otherClicks = 0, stopClicks = 0;
        connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
        connect(stop, &QPushButton::clicked, [&] { ++stopClicks; });

        // The busy state is tied to the window whose input it holds back.
        BusyState state(&window);
        {
            // Only stop stays usable while this guard is active.
            BusyGuard guard(state, {stop});
            QVERIFY(guard.active());
            QVERIFY(state.busy());
            BusyGuard inner(state);
            QVERIFY(!inner.active()); // a second operation cannot start inside the first
            // Mouse and keyboard are both tried, so neither path may reach a button the guard did
            // not allow.
            QTest::mouseClick(other, Qt::LeftButton);
            QTest::keyClick(other, Qt::Key_Space);
            QTest::mouseClick(stop, Qt::LeftButton);
            QCOMPARE(otherClicks, 0);
            QCOMPARE(stopClicks, 1);
        }
        QVERIFY(!state.busy());
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(otherClicks, 1);
    }

    void waitsServeTheEventQueue()
    {
        bool delivered = false;
        QTimer::singleShot(10, [&] { delivered = true; });
        QElapsedTimer clock;
        clock.start();
        // The wait serves the event queue, so the 10 ms timer fires during it; the elapsed check
        // allows 5 ms less than asked.
        BusyState::serveEventsFor(60);
        QVERIFY(delivered);
        QVERIFY(clock.elapsed() >= 55);
    }

    void viewerGetsTheNameAsOneArgumentAndOnlyItsOwnAreEnded()
    {
        QTemporaryDir dir;
        const QString stub = dir.filePath("ds9");
        const QString record = dir.filePath("args");
        QFile script(stub);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The stub records its argument count and first argument, then execs sleep so the process
        // stays running until it is ended.
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record + "'\nexec sleep 30\n").toUtf8());
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

        // One started elsewhere, from the same program: it must survive.
        QProcess foreign;
        // Started by QProcess, not by the launcher, so closeAll must leave it alone.
        foreign.start(stub, {"foreign"});
        QVERIFY(foreign.waitForStarted());

        ViewerLauncher launcher(stub);
        // Blanks, a semicolon and a command substitution would split or run something if passed
        // through a shell; the record "1\n" plus the name proves one verbatim argument.
        const QString name = dir.filePath("frame with blanks; $(echo x).fits");
        QString error;
        QVERIFY2(launcher.show(name, &error), qPrintable(error));
        // The stub writes asynchronously, so the test waits for a non-empty record before
        // comparing.
        QTRY_VERIFY(QFile::exists(record) && QFile(record).size() > 0);
        QTRY_COMPARE(readAll(record), QString("1\n" + name + "\n"));
        // closeAll returns how many viewers it ended, and afterwards started() counts none.
        QCOMPARE(launcher.closeAll(), 1);
        QCOMPARE(launcher.started(), 0);
        QCOMPARE(foreign.state(), QProcess::Running);
        foreign.kill();
        foreign.waitForFinished();

        ViewerLauncher missing(dir.filePath("nothing-here"));
        QVERIFY(!missing.show(name, &error));
        QVERIFY(!error.isEmpty());
    }

    void aSettingsWriteThatFailsIsReported()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("plainfile"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path lies under a plain file, so syncing cannot create it and syncSettings reports
        // false with the reason "access error".
        QSettings bad(dir.filePath("plainfile/ovt.ini"), QSettings::IniFormat);
        bad.setValue("KEY", "value");
        QString why;
        QVERIFY(!syncSettings(bad, &why));
        QCOMPARE(why, QString("access error"));

        QSettings good(dir.filePath("ovt.ini"), QSettings::IniFormat);
        good.setValue("KEY", "value");
        QVERIFY(syncSettings(good, &why));
    }

private:
    // Returns an empty string when the file cannot be read, so the retrying comparisons simply try
    // again.
    static QString readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The four pieces are, in order, the invalid-name line, the folder prefix, and the open prefix
    // and suffix, as the failure checks show.
    const LogFileTexts kTexts{"invalid", "folder: ", "open ", " failed"};
};

KAVRI_QTEST_MAIN(CommonTest)
#include "test_common.moc"
