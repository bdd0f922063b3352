#pragma once
// Downloads against the emulated chain over USB: files written into a
// temporary folder, the working folder moved to another folder inside it,
// and the frames the cards received read back in order.
#include "cardbench.h"

#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

class DownloadBench {
public:
    // Bus "A" gets a third card (slot 2) beside slots 1 and 3, so masks that
    // leave a card out can be seen in the register memories.
    DownloadBench();
    ~DownloadBench();

    // Writes a file below the temporary folder (folders made as needed) and
    // returns its absolute path.
    QString write(const QString& relative, const QByteArray& text);
    QString path(const QString& relative) const;
    // The frames received since the last call, each as hex bytes ("08 05 00 10 00 05").
    // A card register read marks the end: it is answered only after every
    // earlier frame on the link was taken in.
    std::vector<std::string> sentFrames();
    // The error text with %F replaced by the file and %D by the folder of the files.
    std::string expand(const std::string& pattern, const QString& file) const;
    // Runs a download and checks what it sent and left: success with the error
    // text untouched (errorPattern null), or failure with that text.
    void expectDownload(const std::function<bool()>& download, const std::vector<std::string>& frames,
                        const char* errorPattern, const QString& file);
    // Makes the USB write after `skip` good ones fail.
    void failUsbWrite(int skip);
    // Runs a download that sends two frames with a pause of `ms` between them
    // and checks the pause, by the clock and by the frames' arrival.
    void expectPauseBetweenFrames(const std::function<bool()>& download, int ms);

    CardBench card;
    KavriInterface kavri{nullptr};
    QTemporaryDir dir;

private:
    QString m_previousFolder;
    size_t m_framesSeen = 0;
};

// The error text of the interface, for comparisons.
std::string errorText(KavriInterface& kavri);
