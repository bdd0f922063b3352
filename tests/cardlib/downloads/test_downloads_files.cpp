// Files that cannot be read: each download's own text for a missing file and
// for one that cannot be opened (a folder), and nothing sent.
#include "downloadbench.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// One download format, with its texts for a missing file and for a path that cannot be opened; %F
// stands for the name exactly as passed.
struct FileCase {
    const char* format;
    std::function<bool(KavriInterface&, const QString&)> download;
    const char* missingText; // %F: the name as given
    const char* unopenedText;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.format; }


// Only some formats put the name into their texts. For an empty name, %F expands to nothing, for
// example giving " does not exist".
const FileCase kFileCases[] = {
    {"CardRegisterFile", [](KavriInterface& k, const QString& f) { return k.DownloadKAVRIRegisters(f, 0x01); },
     "DownloadKAVRIRegisters failed: file not found", "DownloadKAVRIRegisters failed: Opening device failed"},
    {"RegisterScript", [](KavriInterface& k, const QString& f) { return k.DownloadSingleFile(f, 0x01, 0x01, false); },
     "%F does not exist", "File opening failed: %F"},
    {"LoadFile", [](KavriInterface& k, const QString& f) { return k.DownloadLoadFile(f, false, 0x01, 0x01); },
     "Load file does not exist", "Open load file failed"},
    {"Microcode", [](KavriInterface& k, const QString& f) { return k.DownloadASICMCDFile(f, 0x01, false); },
     "%F does not exist", "Device open %F failed"},
};

class UnreadableDownloadFile : public ::testing::TestWithParam<FileCase> {
protected:
    DownloadBench bench;
};

INSTANTIATE_TEST_SUITE_P(Formats, UnreadableDownloadFile, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.format); });
}

TEST_P(UnreadableDownloadFile, GivesTheFormatsTextAndSendsNothing)
{
    const FileCase& c = GetParam();
    const QString missing = bench.path(QStringLiteral("missing.txt"));
    const QString folder = bench.path(QStringLiteral("work"));
    const struct {
        QString name;
        const char* text;
    } files[] = {{missing, c.missingText}, {QString(), c.missingText}, {folder, c.unopenedText}};
    for (const auto& f : files) {
        EXPECT_FALSE(c.download(bench.kavri, f.name)) << f.name.toStdString();
        EXPECT_EQ(errorText(bench.kavri), bench.expand(f.text, f.name));
    }
    // None of the three failed attempts sent a frame to the cards.
    EXPECT_TRUE(bench.sentFrames().empty());
}
