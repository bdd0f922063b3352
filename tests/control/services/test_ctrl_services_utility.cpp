// Image names with a fixed clock, and the DCF rewrite: exact bytes, backup,
// atomic replacement, and every failing step (on a full or busy file system
// in a private mount namespace, since tests run as root).
#include "services/dcfrewrite.h"
#include "services/framefilewriter.h"
#include "services/utility.h"
#include "stampclock.h"

#include "fitschecks.h"
#include "qtprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <functional>
#include <optional>

namespace {

const QDateTime kMoment(QDate(2025, 3, 3), QTime(14, 5, 9));

QString folderOf(const TempFolder& temp) { return QString::fromStdString(temp.path()); }

} // namespace

TEST(ImageFileNames, FromTheClock)
{
    TempFolder temp;
    const QString data = folderOf(temp) + "/data";
    const struct {
        QString dir;
        QString prefix;
        QString path;
    } cases[] = {
        {data, "Dark", data + "/Dark/20250303140509/Frame"},
        {data + "/", "Dark", data + "/Dark/20250303140509/Frame"},
        {data, "SingleFrame", data + "/SingleFrame/Frame_20250303140509"},
        {data, "singleFRAME", data + "/singleFRAME/Frame_20250303140509"},
        {data, "  ", data + "/Frame/20250303140509/Frame"},
        {data, "", data + "/Frame/20250303140509/Frame"},
    };
    for (const auto& c : cases) {
        const QString path = Utility::CreateImageFileName(c.dir, c.prefix, kMoment);
        EXPECT_EQ(path, c.path) << c.prefix.toStdString();
        EXPECT_TRUE(QFileInfo(QFileInfo(path).path()).isDir()) << path.toStdString();
    }
    EXPECT_EQ(Utility::CreateImageFileName(data, "Late", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))),
              data + "/Late/20251231235959/Frame");
}

// The names an acquisition makes come from the stamp clock: held, it names
// the same folder until moved on; back on the wall clock, it names now.
TEST(ImageFileNames, FromTheStampClock)
{
    TempFolder temp;
    const QString data = folderOf(temp) + "/data";
    StampClock::set(kMoment);
    const QString held = Utility::CreateImageFileName(data, "Dark");
    const QString again = Utility::CreateImageFileName(data, "Dark");
    StampClock::advance(1);
    const QString next = Utility::CreateImageFileName(data, "SingleFrame");
    StampClock::useWallClock();
    const QDateTime before = QDateTime::currentDateTime();
    const QString wall = Utility::CreateImageFileName(data, "Dark");
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(held, data + "/Dark/20250303140509/Frame");
    EXPECT_EQ(again, held);
    EXPECT_EQ(next, data + "/SingleFrame/Frame_20250303140510");
    const QString stamp = wall.section('/', -2, -2);
    EXPECT_TRUE(stamp == before.toString("yyyyMMddhhmmss") || stamp == after.toString("yyyyMMddhhmmss"))
        << wall.toStdString();
    // Held at the wall clock's whole second, it stands there.
    StampClock::hold();
    const QDateTime second = StampClock::now();
    const QDateTime later = StampClock::now();
    StampClock::useWallClock();
    EXPECT_EQ(second, later);
    EXPECT_EQ(second.time().msec(), 0);
    EXPECT_LE(qAbs(second.secsTo(QDateTime::currentDateTime())), 1);
}

TEST(ImageFileNames, RefusedWithoutAFolder)
{
    // An empty data folder would put the images under "/".
    EXPECT_EQ(Utility::CreateImageFileName("", "KavriNamesTest", kMoment), "");
    EXPECT_EQ(Utility::CreateImageFileName("  ", "KavriNamesTest", kMoment), "");
    EXPECT_FALSE(QFileInfo::exists("/KavriNamesTest"));
    TempFolder temp;
    writeWholeFile(temp.file("plainfile"), "x");
    EXPECT_EQ(Utility::CreateImageFileName(folderOf(temp) + "/plainfile", "Dark", kMoment), "");
}

// Stamps have whole seconds: a second run in the same second gets the same
// names, and its frame files are refused rather than written over.
TEST(ImageFileNames, SameSecondRunsCollideAndAreRefused)
{
    TempFolder temp;
    const QString first = Utility::CreateImageFileName(folderOf(temp), "Dark", kMoment);
    const QString second = Utility::CreateImageFileName(folderOf(temp), "Dark", kMoment.addMSecs(999));
    ASSERT_EQ(first, second);
    std::vector<uint16_t> frame(16, 7);
    FrameFileWriter writer({});
    QStringList log;
    ASSERT_TRUE(writer.Write(first + "_E1_N1", 4, 4, frame.data(), frame.size(), log));
    const std::string written = readWholeFile((first + "_E1_N1.fits").toStdString());
    std::fill(frame.begin(), frame.end(), 9);
    EXPECT_FALSE(writer.Write(second + "_E1_N1", 4, 4, frame.data(), frame.size(), log));
    EXPECT_EQ(readWholeFile((first + "_E1_N1.fits").toStdString()), written);
    EXPECT_NE(Utility::CreateImageFileName(folderOf(temp), "Dark", kMoment.addSecs(1)), first);
}

namespace {

const QByteArray kXLine = "INFO_XSIZE" + QByteArray(47, ' ') + "0x00000800";
const QByteArray kYLine = "INFO_YSIZE" + QByteArray(47, ' ') + "0x00000400";

QByteArray readBytes(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeBytes(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(DcfRewrite, FrameSizeLinesAsBytes)
{
    QByteArray dcf = "[INFO]\r\nINFO_XSIZE  0x00000200\r\ncamera \xE9t\xE9 \xFF\r\n  INFO_YSIZE 512 ; comment\r\n"
                     "INFO_XSIZE again\r\nlone\rcr\r\n";
    EXPECT_EQ(RewriteDcfFrameSize(dcf, 2048, 1024),
              "[INFO]\n" + kXLine + "\ncamera \xE9t\xE9 \xFF\n" + kYLine + "\n" + kXLine + "\nlone\rcr");
    EXPECT_EQ(RewriteDcfFrameSize("info_xsize 1\nINFO_XSIZE", 0xABCDEF12, 1),
              "info_xsize 1\nINFO_XSIZE" + QByteArray(47, ' ') + "0xabcdef12");
    EXPECT_EQ(RewriteDcfFrameSize("", 1, 1), "");
    EXPECT_EQ(RewriteDcfFrameSize("a\n\nb\n", 1, 1), "a\n\nb");
    EXPECT_EQ(RewriteDcfFrameSize("a\r", 1, 1), "a");

    // Lines from the 1701st on are kept as they are.
    QByteArray longDcf;
    for (int i = 0; i < 1699; ++i)
        longDcf += "line\n";
    longDcf += "INFO_YSIZE 1\nINFO_XSIZE 2\n";
    const QList<QByteArray> lines = SplitDcfLines(RewriteDcfFrameSize(longDcf, 2048, 1024));
    ASSERT_EQ(lines.size(), 1701);
    EXPECT_EQ(lines[1699], kYLine);
    EXPECT_EQ(lines[1700], "INFO_XSIZE 2");
}

TEST(DcfRewrite, UpdateKeepsTheFirstBackupAndReplacesTheFile)
{
    TempFolder temp;
    const QString dcf = folderOf(temp) + "/cam.DCF";
    const QByteArray original = "INFO_XSIZE 1\r\nINFO_YSIZE 2\r\nother \xB5s\r\n";
    writeBytes(dcf, original);
    QFile held(dcf); // a reader that opened the DCF before the update
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(dcf).constData(), &before), 0);

    QString err = "stale";
    ASSERT_TRUE(Utility::UpdateDCFFile(dcf, 2048, 1024, err)) << err.toStdString();
    EXPECT_EQ(err, "");
    EXPECT_EQ(readBytes(dcf), kXLine + "\n" + kYLine + "\nother \xB5s");
    EXPECT_EQ(readBytes(folderOf(temp) + "/cam_Master.dcf"), original);
    EXPECT_EQ(filesIn(folderOf(temp)), (QStringList{"cam.DCF", "cam_Master.dcf"}));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(dcf).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // a new file took the name in one step
    EXPECT_EQ(after.st_mode & 0777, 0774u);  // rwxrwxr--
    EXPECT_EQ(held.readAll(), original);

    ASSERT_TRUE(Utility::UpdateDCFFile(dcf, 16, 8, err));
    EXPECT_EQ(SplitDcfLines(readBytes(dcf)).value(0), "INFO_XSIZE" + QByteArray(47, ' ') + "0x00000010");
    EXPECT_EQ(readBytes(folderOf(temp) + "/cam_Master.dcf"), original);
}

TEST(DcfRewrite, BackupAndTemporaryFileStayBesideTheDcf)
{
    TempFolder temp;
    // ".dcf" in a folder name must not cut the path there.
    ASSERT_TRUE(QDir().mkpath(folderOf(temp) + "/a.dcf.d"));
    const QString dcf = folderOf(temp) + "/a.dcf.d/cam.dcf";
    writeBytes(dcf, "INFO_XSIZE 1\n");
    writeBytes(folderOf(temp) + "/a.dcf.d/cam_tmp.dcf", "left by a crash");
    QString err;
    ASSERT_TRUE(Utility::UpdateDCFFile(dcf, 64, 32, err)) << err.toStdString();
    EXPECT_EQ(filesIn(folderOf(temp) + "/a.dcf.d"), (QStringList{"cam.dcf", "cam_Master.dcf"}));
    EXPECT_TRUE(filesIn(folderOf(temp)).isEmpty());

    // No ".dcf" in the name: no backup, the temporary file is name + "_tmp.dcf".
    const QString bare = folderOf(temp) + "/digitizer";
    writeBytes(bare, "INFO_YSIZE 1");
    ASSERT_TRUE(Utility::UpdateDCFFile(bare, 64, 32, err)) << err.toStdString();
    EXPECT_EQ(readBytes(bare), kYLine.left(57) + "0x00000020");
    EXPECT_EQ(filesIn(folderOf(temp)), QStringList{"digitizer"});
}

TEST(DcfRewrite, MissingOrUnreadableDcf)
{
    TempFolder temp;
    QString err;
    const QString missing = folderOf(temp) + "/none.dcf";
    EXPECT_FALSE(Utility::UpdateDCFFile(missing, 1, 1, err));
    EXPECT_EQ(err, "Camlink config file " + missing + " does not exist");
    const QString folder = folderOf(temp) + "/folder.dcf";
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(Utility::UpdateDCFFile(folder, 1, 1, err));
    EXPECT_TRUE(err.startsWith("Opening dcf " + folder + " failed: ")) << err.toStdString();
}

namespace {

// Runs `scenario` in a child process with a private mount namespace, where
// it may mount file systems over the test's folder; the child's failure
// text, "" for success, or nothing when no mount namespace can be had.
std::optional<std::string> inPrivateMounts(const std::function<std::string()>& scenario)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::string("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string failure = "\x01"; // no namespace
        if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            failure = scenario();
        if (::write(channel[1], failure.data(), failure.size()) < 0)
            ::_exit(2);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string failure;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        failure.append(buffer, size_t(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally: " + failure;
    if (failure == "\x01")
        return std::nullopt;
    return failure;
}

std::string expectText(bool ok, const QString& what)
{
    return ok ? std::string() : what.toStdString() + "\n";
}

// A DCF of about 40 kB on a 64 kB file system: room for it, not for a copy.
QByteArray bigDcf()
{
    QByteArray dcf = "INFO_XSIZE 1\nINFO_YSIZE 2\n";
    while (dcf.size() < 40000)
        dcf += "; padding of the digitizer configuration\n";
    return dcf;
}

// `scenario` on a 64 kB file system mounted over `folder`, holding the DCF
// cam.dcf of bigDcf(); its failure text as inPrivateMounts gives it.
std::optional<std::string> onSmallDisk(const QString& folder, const std::function<std::string(const QString&)>& scenario)
{
    return inPrivateMounts([&] {
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
            return std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        const QString dcf = folder + "/cam.dcf";
        writeBytes(dcf, bigDcf());
        return scenario(dcf);
    });
}

#define SKIP_WITHOUT_MOUNTS(result) \
    if (!(result)) \
    GTEST_SKIP() << "no private mount namespace here: full-disk cases not run"

} // namespace

// A failed backup used to go unreported, and the update went on.
TEST(DcfRewrite, AFailedBackupStopsTheUpdate)
{
    TempFolder temp;
    const QString folder = folderOf(temp);
    const auto result = onSmallDisk(folder, [&](const QString& dcf) {
        QString err;
        std::string failure = expectText(!Utility::UpdateDCFFile(dcf, 2048, 1024, err), "the update succeeded");
        failure += expectText(err.startsWith("Backing up dcf " + dcf + " to " + folder + "/cam_Master.dcf failed: "),
                              "err: " + err);
        failure += expectText(readBytes(dcf) == bigDcf(), "the DCF changed");
        failure += expectText(filesIn(folder) == QStringList{"cam.dcf"}, "left: " + filesIn(folder).join(" "));
        return failure;
    });
    SKIP_WITHOUT_MOUNTS(result);
    EXPECT_EQ(*result, "");
}

TEST(DcfRewrite, AFailedWriteLeavesTheDcfAsItWas)
{
    TempFolder temp;
    const QString folder = folderOf(temp);
    const auto result = onSmallDisk(folder, [&](const QString& dcf) {
        writeBytes(folder + "/cam_Master.dcf", "older backup");
        QString err;
        std::string failure = expectText(!Utility::UpdateDCFFile(dcf, 2048, 1024, err), "the update succeeded");
        failure += expectText(err.startsWith("Writing the temporary dcf file " + folder + "/cam_tmp.dcf failed: "),
                              "err: " + err);
        failure += expectText(readBytes(dcf) == bigDcf(), "the DCF changed");
        failure += expectText(filesIn(folder) == (QStringList{"cam.dcf", "cam_Master.dcf"}),
                              "left: " + filesIn(folder).join(" "));
        return failure;
    });
    SKIP_WITHOUT_MOUNTS(result);
    EXPECT_EQ(*result, "");
}

// Removal and renaming used to go unchecked: a DCF that cannot be replaced
// (here a mount point) must be reported, with nothing left behind.
TEST(DcfRewrite, AFailedReplacementIsReported)
{
    TempFolder temp;
    const QString folder = folderOf(temp);
    const QString dcf = folder + "/cam.dcf";
    const QString other = folder + "/other.dcf";
    writeBytes(dcf, "INFO_XSIZE 1\n");
    writeBytes(other, "INFO_XSIZE 1\n");
    const auto result = inPrivateMounts([&] {
        if (::mount(QFile::encodeName(other).constData(), QFile::encodeName(dcf).constData(), nullptr, MS_BIND,
                    nullptr) != 0)
            return std::string("cannot bind-mount: ") + std::strerror(errno);
        QString err;
        std::string failure = expectText(!Utility::UpdateDCFFile(dcf, 2048, 1024, err), "the update succeeded");
        failure += expectText(err.startsWith("Replacing dcf " + dcf + " by " + folder + "/cam_tmp.dcf failed: "),
                              "err: " + err);
        failure += expectText(readBytes(dcf) == "INFO_XSIZE 1\n", "the DCF changed");
        failure += expectText(!QFileInfo::exists(folder + "/cam_tmp.dcf"), "the temporary file stayed");
        return failure;
    });
    SKIP_WITHOUT_MOUNTS(result);
    EXPECT_EQ(*result, "");
}
