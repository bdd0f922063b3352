/*
 * Builds image base names from a clock stamp and rewrites a Camera Link DCF's frame size without
 * leaving it half-changed. The DCF update runs in order: backup, read, write of a temporary file
 * beside the DCF, then one rename over it. Each step returns at its first failure with a message
 * in err, and once the temporary has been created any later failure removes it.
 */
#include "utility.h"

#include "dcfrewrite.h"
#include "imagefolder.h"
#include "stampclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

QString Utility::CreateImageFileName(QString dir, QString prefix)
{
    return CreateImageFileName(dir, prefix, StampClock::now());
}

QString Utility::CreateImageFileName(const QString& dir, const QString& prefix, const QDateTime& now)
{
    if (dir.trimmed().isEmpty()) // the images would land under "/"
        return QString();
    // A prefix of blanks only becomes "Frame"; any other prefix is passed on untrimmed.
    const QString name = prefix.trimmed().isEmpty() ? QStringLiteral("Frame") : prefix;
    return makeImageBaseName(dir, name, QStringLiteral("SingleFrame"), now);
}

namespace {

// Writes `content` to a new file `path` with rwxrwxr-- permissions, synced to
// disk; the text of the failed step, or "" when all went well. A stale file
// of that name goes first; a file left half-written is removed.
QString writeNewFile(const QString& path, const QByteArray& content)
{
    QFile::remove(path);
    QFile file(path);
    // NewOnly fails if a file of this name still exists, for example when the remove above could
    // not delete it, so stale content is never written into.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("Opening a temporary dcf file ") + path +
               QStringLiteral(" to update frameX and frameY failed: ") + file.errorString();
    QString failure;
    const QFileDevice::Permissions rwxrwxr = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                             QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther;
    if (!file.setPermissions(rwxrwxr))
        failure = QStringLiteral("Setting the permissions of the temporary dcf file ") + path +
                  QStringLiteral(" failed: ") + file.errorString();
    else if (file.write(content) != content.size() || !file.flush())
        failure = QStringLiteral("Writing the temporary dcf file ") + path + QStringLiteral(" failed: ") +
                  file.errorString();
    else if (::fsync(file.handle()) != 0)
        failure = QStringLiteral("Writing the temporary dcf file ") + path + QStringLiteral(" failed: ") +
                  QString::fromLocal8Bit(std::strerror(errno));
    file.close();
    // close can itself fail while flushing. Its error is used only when no earlier step failed, so
    // the text of the first failure is kept.
    if (failure.isEmpty() && file.error() != QFileDevice::NoError)
        failure = QStringLiteral("Writing the temporary dcf file ") + path + QStringLiteral(" failed: ") +
                  file.errorString();
    if (!failure.isEmpty())
        QFile::remove(path);
    return failure;
}

QString openingFailed(const QString& dcfFile, const QFile& file)
{
    return QStringLiteral("Opening dcf ") + dcfFile + QStringLiteral(" failed: ") + file.errorString();
}

} // namespace

bool Utility::UpdateDCFFile(QString dcfFile, uint width, uint height, QString& err)
{
    err.clear();
    if (!QFileInfo::exists(dcfFile)) {
        err = QStringLiteral("Camlink config file ") + dcfFile + QStringLiteral(" does not exist");
        return false;
    }
    // ".dcf" is sought in the file's own name, so that backup and temporary
    // file stay in the DCF's folder whatever the folders are called.
    const QString fileName = QFileInfo(dcfFile).fileName();
    const int p = fileName.indexOf(QLatin1String(".dcf"), 0, Qt::CaseInsensitive);
    // Example: "/cam/Setup.DCF" gives base "/cam/Setup", so the backup is "/cam/Setup_Master.dcf"
    // and the temporary is "/cam/Setup_tmp.dcf"; with no ".dcf" in the name, base is the whole
    // path.
    const QString base = dcfFile.left(dcfFile.size() - fileName.size()) + (p >= 0 ? fileName.left(p) : fileName);

    QFile dcf(dcfFile);
    const QString backup = base + QStringLiteral("_Master.dcf");
    // p >= 1 needs a name before ".dcf": a file with no ".dcf", or one named just ".dcf", gets no
    // backup but is still rewritten.
    if (p >= 1 && !QFileInfo::exists(backup)) {
        if (!dcf.open(QIODevice::ReadOnly)) {
            err = openingFailed(dcfFile, dcf);
            return false;
        }
        dcf.close();
        // QFile::copy writes a temporary file and renames it without
        // replacing anything, so a failed copy leaves no partial backup.
        if (!dcf.copy(backup)) {
            err = QStringLiteral("Backing up dcf ") + dcfFile + QStringLiteral(" to ") + backup +
                  QStringLiteral(" failed: ") + dcf.errorString();
            return false;
        }
    }

    if (!dcf.open(QIODevice::ReadOnly)) {
        err = openingFailed(dcfFile, dcf);
        return false;
    }
    const QByteArray content = dcf.readAll();
    const bool readFailed = dcf.error() != QFileDevice::NoError;
    dcf.close();
    if (readFailed) {
        err = QStringLiteral("Reading dcf ") + dcfFile + QStringLiteral(" failed: ") + dcf.errorString();
        return false;
    }

    const QString temporary = base + QStringLiteral("_tmp.dcf");
    err = writeNewFile(temporary, RewriteDcfFrameSize(content, width, height));
    if (!err.isEmpty())
        return false;
    // On POSIX systems std::rename replaces the existing DCF in one step, where QFile::rename
    // would refuse because the target exists; on failure the temporary is deleted and the DCF
    // keeps its content.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(dcfFile).constData()) != 0) {
        err = QStringLiteral("Replacing dcf ") + dcfFile + QStringLiteral(" by ") + temporary +
              QStringLiteral(" failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        return false;
    }
    return true;
}
