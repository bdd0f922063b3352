// Our result files against an independent numpy computation of the same
// analysis on seeded frames (tests/sidecar/analysis/analysis_reference.py): CDS,
// Fowler CDS of N = 1 and N = 4 (two ramps), CDS noise, and a window pair
// left uncorrected, for H2RG and H4RG full frames.
#include "services/frameanalysis.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A fixed interpreter; the probe in agreeWithReference skips the test when it lacks numpy or
// astropy.
const QString kPython = "/usr/bin/python3";

struct Run {
    bool started = false;
    int exitCode = -1;
    QString output;
};

// Runs the interpreter with stdout and stderr merged into one output. exitCode stays -1 when the
// process does not start within 10 s, does not finish within 240 s, or does not exit normally, so
// any check against 0 fails.
Run runPython(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kPython, arguments);
    Run run;
    run.started = process.waitForStarted(10000);
    if (run.started && process.waitForFinished(240000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// Frame name without .fits, as the Fowler list wants it; the other calls add the extension.
QString frame(const QString& folder, int ramp, int group, int read)
{
    return folder + QString::asprintf("/Frame_R%04d_M%04d_N%04d", ramp, group, read);
}

// Moves a result out of the way of the next one of the same name.
void keep(const QString& resultFile, const QString& folder, const QString& name)
{
    ASSERT_FALSE(resultFile.isEmpty());
    // The out folder is made in agreeWithReference before any result is kept.
    ASSERT_TRUE(QFile::rename(resultFile, folder + "/out/" + name + ".fits")) << resultFile.toStdString();
}

void agreeWithReference(int side, int muxType, int seed)
{
    const Run probe = runPython({"-c", "import numpy, astropy.io.fits"});
    if (probe.exitCode != 0)
        GTEST_SKIP() << "numpy or astropy missing for " << kPython.toStdString()
                     << ": the reference comparison did not run. " << probe.output.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    ASSERT_TRUE(QDir().mkdir(folder + "/out"));
    // The script writes the seeded frames into the folder for this side length and MUXTYPE.
    const Run frames = runPython({ANALYSIS_REFERENCE, "frames", folder, QString::number(side),
                                  QString::number(muxType), QString::number(seed)});
    ASSERT_EQ(frames.exitCode, 0) << frames.output.toStdString();

    QString resultFile, err;
    // CDS of ramp 1: the first read of group 1 against the second read of group 2.
    ASSERT_TRUE(Analysis::GetHxrgCDS(frame(folder, 1, 1, 1) + ".fits", frame(folder, 1, 2, 2) + ".fits", resultFile,
                                     err, "CDSResult"))
        << err.toStdString();
    keep(resultFile, folder, "cds");

    // Fowler with one ramp and one read, so one frame per group.
    ASSERT_TRUE(Analysis::HxrgFowlerSamplingCDS(QStringList{frame(folder, 1, 1, 1), frame(folder, 1, 2, 1)}, 1, 1,
                                                resultFile, err))
        << err.toStdString();
    keep(resultFile, folder, "fowler1");

    // Two ramps x two groups x two reads, in ramp, group, read order.
    QStringList ramp;
    for (int r = 1; r <= 2; ++r)
        for (int g = 1; g <= 2; ++g)
            for (int k = 1; k <= 2; ++k)
                ramp << frame(folder, r, g, k);
    ASSERT_TRUE(Analysis::HxrgFowlerSamplingCDS(ramp, 2, 2, resultFile, err)) << err.toStdString();
    keep(resultFile, folder, "fowler4");

    ASSERT_TRUE(Analysis::GetHxRGCDSNoise(frame(folder, 1, 1, 1) + ".fits", frame(folder, 1, 2, 1) + ".fits",
                                          frame(folder, 2, 1, 1) + ".fits", frame(folder, 2, 2, 1) + ".fits",
                                          resultFile, err))
        << err.toStdString();
    keep(resultFile, folder, "noise");

    // A window pair from the script, which is expected to be left uncorrected.
    ASSERT_TRUE(Analysis::GetHxrgCDS(folder + "/Window_1.fits", folder + "/Window_2.fits", resultFile, err,
                                     "CDSResult"))
        << err.toStdString();
    keep(resultFile, folder, "window");

    // The script compares each file in out with its own computation.
    const Run check = runPython({ANALYSIS_REFERENCE, "check", folder, QString::number(muxType)});
    // Prints the script's report even when the check passes.
    std::printf("%s", check.output.toLocal8Bit().constData());
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

// Side length, MUXTYPE and seed.
TEST(AnalysisReference, H2rgFullFrames) { agreeWithReference(2048, 2, 2048); }

TEST(AnalysisReference, H4rgFullFrames) { agreeWithReference(4096, 4, 4096); }

} // namespace
