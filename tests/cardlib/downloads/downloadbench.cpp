/*
 * Provides the shared fixture for download tests. The constructor adds a card to the emulated bus,
 * attaches the interface over USB and moves the working folder into the temporary folder; the
 * destructor moves it back. Tests create files with write, run a download through expectDownload
 * or expectPauseBetweenFrames, and read what arrived with sentFrames. sentFrames remembers how
 * many frames it has already returned, so each call yields only the new ones.
 */
#include "downloadbench.h"

#include "faultbuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>

DownloadBench::DownloadBench() : m_previousFolder(QDir::currentPath())
{
    {
        // The simulator's model is changed only under its mutex, and the lock is released before
        // attach.
        std::lock_guard<std::mutex> lock(card.sim.modelMutex());
        card.sim.bus("A").addCard(2, 0x0202, 0xAC1E);
    }
    card.attach(kavri, KAVRI_IF_USB);
    // Scripts are named relative to the load file, not to where the program runs.
    QDir(dir.path()).mkpath(QStringLiteral("work"));
    // The work folder exists from here on, and the file tests use it as a path that cannot be
    // opened as a file.
    QDir::setCurrent(dir.filePath(QStringLiteral("work")));
}

DownloadBench::~DownloadBench() { QDir::setCurrent(m_previousFolder); }

QString DownloadBench::path(const QString& relative) const { return dir.filePath(relative); }

QString DownloadBench::write(const QString& relative, const QByteArray& text)
{
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    out.write(text);
    return file;
}

std::vector<std::string> DownloadBench::sentFrames()
{
    unsigned int id = 0;
    EXPECT_TRUE(kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01)) << kavri.ErrorString().toStdString();
    const auto all = card.frames(KAVRI_IF_USB);
    std::vector<std::string> out;
    // The last frame is the card ID read just issued, so it is left out here but still counted as
    // seen below.
    for (size_t i = m_framesSeen; i + 1 < all.size(); ++i) {
        std::string text;
        for (uint8_t b : all[i]) {
            char hex[4];
            // Four bytes hold a space, two hex digits and the terminator.
            std::snprintf(hex, sizeof hex, text.empty() ? "%02x" : " %02x", b);
            text += hex;
        }
        out.push_back(text);
    }
    m_framesSeen = all.size();
    return out;
}

std::string DownloadBench::expand(const std::string& pattern, const QString& file) const
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Only %F and %D are replaced; any other % is copied as it stands.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'F') {
            out += file.toStdString();
            ++i;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'D') {
            out += dir.path().toStdString();
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

void DownloadBench::expectDownload(const std::function<bool()>& download, const std::vector<std::string>& frames,
                                   const char* errorPattern, const QString& file)
{
    // A known text set beforehand lets a successful download show that it left the error text
    // alone.
    kavri.m_errorString = QStringLiteral("earlier text");
    const bool ok = download();
    // Taken before sentFrames, whose register read goes through the same interface.
    const std::string error = errorText(kavri);
    EXPECT_EQ(sentFrames(), frames);
    EXPECT_EQ(ok, errorPattern == nullptr) << error;
    EXPECT_EQ(error, errorPattern ? expand(errorPattern, file) : "earlier text");
}

void DownloadBench::failUsbWrite(int skip)
{
    card.sim.addFault(Fault(kavrisim::FaultKind::UsbWriteFail).on(card.linkName(KAVRI_IF_USB)).after(skip));
}

void DownloadBench::expectPauseBetweenFrames(const std::function<bool()>& download, int ms)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(download()) << errorText(kavri);
    EXPECT_GE(clock.elapsed(), ms);
    EXPECT_LT(clock.elapsed(), ms + 5000);
    ASSERT_EQ(sentFrames().size(), 2u);
    const auto entries = card.sim.journal().entries(card.linkName(KAVRI_IF_USB));
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(entries[1].time - entries[0].time);
    EXPECT_GE(gap.count(), ms - 50); // arrival lags the send a little, by different amounts
}

std::string errorText(KavriInterface& kavri) { return kavri.ErrorString().toStdString(); }
