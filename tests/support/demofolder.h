#pragma once
// The demo folder as tools/run makes it, for the end-to-end tests, and the
// FITS files a run leaves in it. The including test defines KAVRI_SOURCE_DIR
// and KAVRI_BUILD_DIR.
#include <QDirIterator>
#include <QProcess>
#include <QStringList>

#if !defined(KAVRI_SOURCE_DIR) || !defined(KAVRI_BUILD_DIR)
#error "demofolder.h needs KAVRI_SOURCE_DIR and KAVRI_BUILD_DIR"
#endif

// Runs tools/demo/make-folder for `program` ("kavrictrl" or "kavriapp");
// true when it ended within 30 s with exit code 0.
inline bool makeDemoFolder(const QString& program, const QString& folder)
{
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(QStringLiteral(KAVRI_SOURCE_DIR "/tools/demo/make-folder"),
               {program, folder, QStringLiteral(KAVRI_BUILD_DIR)});
    return make.waitForFinished(30000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
}

// Every FITS file below `folder`.
inline QStringList fitsFilesUnder(const QString& folder)
{
    QStringList files;
    for (QDirIterator it(folder, {"*.fits"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    return files;
}
