/*
 * Checks FITS files with two outside tools and provides file helpers for the tests. runFitsverify
 * copies the file under a plain name into a TempFolder and reads the counts from fitsverify's
 * summary line. readWithAstropy passes the file name to an inline Python script and unpacks the
 * JSON it prints into an AstropyView. Both start their tool through runTool, and each returns with
 * ran false when its tool is missing. expectSoundFile chains the two checks into gtest
 * expectations, and writeHandmadeFits assembles files byte by byte through writeWholeFile.
 */
#include "fitschecks.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    // mkdtemp replaces the trailing six X characters in place, so the pattern must be a writable
    // buffer; after success it holds the created folder's name.
    std::string pattern = (fs::temp_directory_path() / "kavrifits-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind silently.
    fs::remove_all(m_path, ignored);
}

namespace {

// Each of the three waits in runTool uses this limit, so one run can take up to three minutes.
constexpr int kToolTimeoutMs = 60000;

struct ToolRun {
    bool started = false;
    int exitCode = -1;
    std::string output;
};

ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Merging the channels puts stderr into the captured output, so a tool's error messages appear
    // in failure texts.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    // A program that cannot start, such as one not found on PATH, returns with started false and
    // exitCode -1.
    if (!process.waitForStarted(kToolTimeoutMs))
        return run;
    run.started = true;
    // A run that does not finish in time is killed, and the second wait lets the kill take effect
    // before its exit status and remaining output are read.
    if (!process.waitForFinished(kToolTimeoutMs))
        process.kill();
    process.waitForFinished(kToolTimeoutMs);
    // A killed or crashed process reports CrashExit, which maps to -1 here.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAll().toStdString();
    return run;
}

// The python3 that has astropy: the one on PATH first, then Debian's.
QString astropyPython()
{
    // The static lambda probes the candidates only once per test program and yields an empty
    // QString if neither can import both modules.
    static const QString found = [] {
        for (const QString& candidate : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
            const ToolRun run = runTool(candidate, {"-c", "import astropy.io.fits, numpy"});
            if (run.started && run.exitCode == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

// Prints the primary HDU as JSON; the file name comes as an argument, so no
// name is ever parsed as code.
const char* const kAstropyScript = R"PY(
import json, sys
from astropy.io import fits
def kind(v):
    if isinstance(v, bool): return "bool"
    if isinstance(v, int): return "int"
    if isinstance(v, float): return "float"
    if isinstance(v, str): return "str"
    return "none"
out = {}
try:
    with fits.open(sys.argv[1], memmap=False) as hdus:
        hdu = hdus[0]
        data = hdu.data
        out["hdus"] = len(hdus)
        out["cards"] = [[c.keyword, kind(c.value), repr(c.value) if isinstance(c.value, float) else str(c.value), c.comment]
                        for c in hdu.header.cards]
        out["shape"] = [] if data is None else list(data.shape)
        out["pixels"] = [] if data is None else [float(x) for x in data.ravel()]
except Exception as e:
    out = {"failure": repr(e)}
print(json.dumps(out))
)PY";

} // namespace

VerifyReport runFitsverify(const std::string& file)
{
    VerifyReport report;
    // The early return leaves ran false and both counts at -1.
    if (QStandardPaths::findExecutable("fitsverify").isEmpty()) {
        std::fprintf(stderr, "note: fitsverify not installed: conformance check of %s skipped\n", file.c_str());
        return report;
    }
    // fitsverify reads its argument with CFITSIO's extended syntax; a copy
    // under a plain name makes any file name safe.
    TempFolder folder;
    const std::string plain = folder.file("verify.fits");
    fs::copy_file(file, plain);
    const ToolRun run = runTool("fitsverify", {QString::fromStdString(plain)});
    // ran follows only the start; if the summary line is absent, both counts stay -1, which fails
    // expectSoundFile's checks against 0.
    report.ran = run.started;
    report.output = run.output;
    std::smatch match;
    // For "Verification found 0 warning(s) and 2 error(s)", group 1 gives warnings 0 and group 2
    // gives errors 2.
    static const std::regex summary(R"(Verification found (\d+) warning\(s\) and (\d+) error\(s\))");
    if (std::regex_search(run.output, match, summary)) {
        report.warnings = std::stoi(match[1]);
        report.errors = std::stoi(match[2]);
    }
    return report;
}

AstropyView readWithAstropy(const std::string& file)
{
    AstropyView view;
    const QString python = astropyPython();
    if (python.isEmpty()) {
        std::fprintf(stderr, "note: no python3 with astropy: independent read of %s skipped\n", file.c_str());
        return view;
    }
    const ToolRun run = runTool(python, {"-c", kAstropyScript, QString::fromStdString(file)});
    // ran is true even when Python fails, because such output is not JSON and reaches the failure
    // branch below.
    view.ran = true;
    // Text that is not a JSON object parses to an empty object, so the raw output becomes the
    // failure text.
    const QJsonObject out = QJsonDocument::fromJson(QByteArray::fromStdString(run.output)).object();
    if (out.isEmpty()) {
        view.failure = "no answer from astropy: " + run.output;
        return view;
    }
    if (out.contains("failure")) {
        view.failure = out.value("failure").toString().toStdString();
        return view;
    }
    view.hdus = out.value("hdus").toInt();
    for (const QJsonValue& axis : out.value("shape").toArray())
        view.shape.push_back(int64_t(axis.toDouble()));
    for (const QJsonValue& card : out.value("cards").toArray()) {
        const QJsonArray fields = card.toArray();
        view.cards.push_back({fields.at(0).toString().toStdString(), fields.at(1).toString().toStdString(),
                              fields.at(2).toString().toStdString(), fields.at(3).toString().toStdString()});
    }
    for (const QJsonValue& pixel : out.value("pixels").toArray())
        view.pixels.push_back(pixel.toDouble());
    return view;
}

std::vector<AstropyCard> userCards(const AstropyView& view)
{
    // Every card whose keyword is in this list is dropped wherever it appears, including every
    // COMMENT card.
    static const char* const kImageKeywords[] = {"SIMPLE", "BITPIX", "NAXIS",  "NAXIS1", "NAXIS2",
                                                 "EXTEND", "COMMENT", "BZERO", "BSCALE"};
    std::vector<AstropyCard> cards;
    for (const AstropyCard& card : view.cards)
        if (std::find(std::begin(kImageKeywords), std::end(kImageKeywords), card.keyword) == std::end(kImageKeywords))
            cards.push_back(card);
    return cards;
}

void writeHandmadeFits(const std::string& file, const std::vector<std::string>& cards,
                       const std::vector<unsigned char>& data)
{
    constexpr size_t kCard = 80;
    constexpr size_t kBlock = 2880;
    std::string bytes;
    // Taking each card by value lets resize pad the copy to 80 spaces; longer cards are cut to 80.
    for (std::string card : cards) {
        card.resize(kCard, ' ');
        bytes += card;
    }
    bytes += std::string("END").append(kCard - 3, ' ');
    // Rounding up to whole blocks: five cards plus END make 480 bytes, padded with spaces to 2880;
    // a size already a multiple of 2880 stays unchanged.
    bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, ' ');
    bytes.append(data.begin(), data.end());
    // Data is padded with zero bytes; with no data the size is already a multiple and nothing is
    // added.
    bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, '\0');
    writeWholeFile(file, bytes);
}

std::string readWholeFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened yields an empty string.
    content << in.rdbuf();
    return content.str();
}

void writeWholeFile(const std::string& file, const std::string& content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

bool fileExists(const std::string& file)
{
    std::error_code ignored;
    // symlink_status makes a dangling symlink count as existing; an error gives false.
    return fs::exists(fs::symlink_status(file, ignored));
}

AstropyView expectSoundFile(const std::string& file)
{
    const VerifyReport report = runFitsverify(file);
    if (report.ran) {
        EXPECT_EQ(report.errors, 0) << file << "\n" << report.output;
        EXPECT_EQ(report.warnings, 0) << file << "\n" << report.output;
    }
    AstropyView view = readWithAstropy(file);
    if (view.ran) {
        EXPECT_EQ(view.failure, "") << file;
        EXPECT_EQ(view.hdus, 1) << file;
    }
    return view;
}
