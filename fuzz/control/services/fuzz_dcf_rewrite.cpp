// The DCF rewrite: any bytes keep their lines (as many, the same bytes except
// the frame size lines among the first 1700), a second rewrite changes
// no line, and the whole update on a file leaves exactly the rewrite and the
// first content's backup.
#include "services/dcfrewrite.h"
#include "services/utility.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool promise, const char* what)
{
    if (!promise) {
        std::fprintf(stderr, "dcf fuzz: %s\n", what);
        std::abort();
    }
}

// A folder of this process, removed after every input (libFuzzer's workers
// end without exit handlers).
QString workFolder()
{
    static const QString folder =
        QDir::tempPath() + QStringLiteral("/kavrictrl-dcf-fuzz-") + QString::number(::getpid());
    return folder;
}

QByteArray readBytes(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned int width = size > 0 ? unsigned(data[0]) << 8 : 1;
    const unsigned int height = size > 1 ? 0xFFFFFFFFu - data[1] : 2;
    const QByteArray content(reinterpret_cast<const char*>(data), int(size));
    const QByteArray rewritten = RewriteDcfFrameSize(content, width, height);
    // The output is the input's lines joined by "\n".
    const QList<QByteArray> before = SplitDcfLines(content);
    const QList<QByteArray> written = rewritten.split('\n');
    require(before.isEmpty() ? rewritten.isEmpty() : written.size() == before.size(), "as many lines");
    for (int i = 0; i < before.size(); ++i) {
        const bool sizeLine = i < 1700 && (before[i].contains("INFO_XSIZE") || before[i].contains("INFO_YSIZE"));
        require(sizeLine ? written[i].size() == 67 : written[i] == before[i], "lines kept as bytes");
    }
    // Read again, a line that still ends in "\r" loses it, and an empty last
    // line reads as a line end; otherwise a second rewrite changes no line.
    const QList<QByteArray> after = SplitDcfLines(rewritten);
    const bool rereadDiffers =
        (!after.isEmpty() && after.last().isEmpty()) ||
        std::any_of(after.begin(), after.end(), [](const QByteArray& line) { return line.endsWith('\r'); });
    if (!rereadDiffers)
        require(SplitDcfLines(RewriteDcfFrameSize(rewritten, width, height)) == after,
                "a second rewrite changes no line");

    QDir folder(workFolder());
    require(folder.mkpath(QStringLiteral(".")), "the work folder is made");
    const QString dcf = workFolder() + QStringLiteral("/cam.dcf");
    {
        QFile file(dcf);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size(),
                "the input file is written");
    }
    QString err;
    require(Utility::UpdateDCFFile(dcf, width, height, err), "the update succeeds");
    require(readBytes(dcf) == rewritten, "the file holds the rewrite");
    require(readBytes(workFolder() + QStringLiteral("/cam_Master.dcf")) == content, "the backup holds the input");
    require(folder.entryList(QDir::Files).size() == 2, "nothing else is left");
    folder.removeRecursively();
    return 0;
}
