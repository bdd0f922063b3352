/*
 * Implements the Analysis image operations: row and column reference-pixel correction, and CDS
 * from two frames or from Fowler groups. It also computes CDS noise from two CDS results and saves
 * each result as a float FITS file. Each operation clears err, runs its work under guarded so an
 * allocation failure becomes an error text, and turns the numeric core's Status into text through
 * setStatusText. The CDS operations read frames with their headers, check sizes and MUXTYPE, and
 * apply both corrections only to a square full frame of muxType x 1024. They then save through
 * SaveAnalysisResult into a Result folder beside the first raw file, by writing a part file and
 * renaming it over the result.
 */
#include "services/frameanalysis.h"

#include "fitsheader.h"
#include "fitsimage.h"
#include "analysis/fowleraccumulator.h"
#include "analysis/largememory.h"
#include "analysis/pixelops.h"
#include "analysis/referencecorrection.h"
#include "analysis/resultimages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <new>

using analysiscore::Status;

namespace {

// The texts of the corrections' outcomes (both begin with "RefPixelScheme3").
struct StatusText {
    Status status;
    const char* text;
};
constexpr StatusText kCorrectionTexts[] = {
    {Status::InvalidSize, "RefPixelScheme3 failed: Invalid input image data size or image width"},
    {Status::InvalidOutputs,
     "RefPixelScheme3 failed: Invalid input image data size or number of detector outputs(nOutputs)"},
    {Status::NotMultipleOfWidth,
     "RefPixelScheme3 failed: Invalid input image data size or image width, data.size() % width !=0"},
    {Status::TooFewReferencePixels,
     "RefPixelScheme3 failed: unexpected number of pixels on left or right(refPixlsL or refPixlsL)"},
};

const char kOutOfMemoryText[] = "Analysis failed: not enough memory";
const char kParametersText[] = "Invalid input parameters: in correct number of file names/nRamps/nReads";
const char kSaveSizeText[] = "SaveAnalysisResult: Invlid image data, size/width/height";
const char kMuxTypeText[] = "CDS failed: unexpected fits header keyword muxType. Expect value 1 or 2";

constexpr short kAcqTypeCds = 5;
constexpr short kAcqTypeNoise = 106;
// Sizes pass 16-bit signed interfaces; a larger one is refused, never wrapped.
constexpr quint32 kLargestSide = 32767;

// A non-Ok status that is absent from the table falls back to the out-of-memory text.
bool setStatusText(Status status, QString& err)
{
    if (status == Status::Ok)
        return true;
    err = kOutOfMemoryText;
    for (const StatusText& entry : kCorrectionTexts)
        if (entry.status == status)
            err = entry.text;
    return false;
}

bool fail(QString& err, const QString& text)
{
    err = text;
    return false;
}

// Runs an operation; running out of memory anywhere in it is its failure.
template <typename Operation>
bool guarded(QString& err, const Operation& operation)
{
    // Only std::bad_alloc is caught. Any other exception leaves the operation unhandled.
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return fail(err, kOutOfMemoryText);
    }
}

// Paths reach CFITSIO and the C library in the file system's encoding, as Qt
// sees the same paths.
std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Two edge rows or columns for the 36-micron H2RG, four for every other.
int64_t referenceCount(const QString& detectorType)
{
    // The comparison ignores case and surrounding spaces, so " h2rg36" also gives 2.
    return detectorType.toUpper().trimmed() == "H2RG36" ? 2 : 4;
}

analysiscore::RowReference rowReference(const QString& refMode)
{
    // Only the exact uppercase names select one edge. Any other text, empty included, uses both
    // edges.
    if (refMode == "TOP4")
        return analysiscore::RowReference::Top;
    if (refMode == "BOTTOM4")
        return analysiscore::RowReference::Bottom;
    return analysiscore::RowReference::BothEdges;
}

analysiscore::RowCorrection rowCorrection(short nOutputs, const QString& detectorType, const QString& refMode)
{
    return {nOutputs, rowReference(refMode), referenceCount(detectorType)};
}

analysiscore::ColumnCorrection columnCorrection(short halfWindow, const QString& detectorType, bool splitHalves)
{
    return {halfWindow, referenceCount(detectorType), splitHalves};
}

bool knownMuxType(int muxType)
{
    return muxType == 1 || muxType == 2 || muxType == 4;
}

// A frame covering the whole detector: m x 1024 square, read as 16 x m bands
// of 64 columns; it gets both corrections as the program runs them.
bool fullFrame(quint32 width, quint32 height, int muxType)
{
    // For example, muxType 2 makes a full frame only at 2048 x 2048. Any other size gets no
    // correction.
    return width == height && width == quint32(muxType) * 1024;
}

analysiscore::FrameCorrection fullFrameCorrection(int muxType)
{
    // The detector name is never "H2RG36", so the row correction always uses four reference rows.
    // For muxType 2 it runs over 32 outputs.
    const QString detector = "H" + QString::number(muxType) + "RG";
    return {rowCorrection(short(16 * muxType), detector, "DEFAULT"), columnCorrection(4, "DEFAULT", false)};
}

bool fitsSixteenBits(quint32 width, quint32 height)
{
    return width <= kLargestSide && height <= kLargestSide;
}

template <typename T>
bool readImage(const QString& file, FitsImage<T>& image, FitsHeader& header, QString& err)
{
    if (image.ReadFitsFile(localPath(file), header))
        return true;
    return fail(err, "Read fits file " + file + " failed");
}

// Two images, each with a header of its own, the first read first.
template <typename T>
struct ImagePair {
    FitsImage<T> first, second;
    FitsHeader firstHeader, secondHeader;

    bool read(const QString& firstFile, const QString& secondFile, QString& err)
    {
        // If the first read fails, the second file is never opened, and err names the first file.
        return readImage(firstFile, first, firstHeader, err) && readImage(secondFile, second, secondHeader, err);
    }
    bool sameSize() const { return first.width == second.width && first.height == second.height; }
};

// The raw file's folder up to its last "/", then "Result/".
QString resultFolder(const QString& rawFile)
{
    // For example, "/data/run/a.fits" gives "/data/run/Result/". A path with no "/" gives a
    // relative "Result/".
    return rawFile.left(rawFile.lastIndexOf('/') + 1) + "Result/";
}

// A name beside the result that no other save of this process uses.
QString partialName(const QString& folder, const QString& resultName)
{
    // The process id and an atomic counter make the part name distinct for each save, even when
    // two saves run at once.
    static std::atomic<quint64> counter{0};
    return folder + "." + resultName + ".fits." + QString::number(QCoreApplication::applicationPid()) + "-" +
           QString::number(counter++) + ".part";
}

} // namespace

bool Analysis::RefPixelScheme2(std::vector<double>& data, short width, short nOutputs, QString& err,
                               QString detectorType, QString refMode)
{
    err.clear();
    return guarded(err, [&] {
        const auto correction = rowCorrection(nOutputs, detectorType, refMode);
        return setStatusText(analysiscore::correctRows(data.data(), data.size(), width, correction), err);
    });
}

bool Analysis::RefPixelScheme3(std::vector<double>& data, short width, QString& err, short halfWindow,
                               QString detectorType, bool splitHalves)
{
    err.clear();
    return guarded(err, [&] {
        const auto correction = columnCorrection(halfWindow, detectorType, splitHalves);
        return setStatusText(analysiscore::correctColumns(data.data(), data.size(), width, correction), err);
    });
}

bool Analysis::SaveAnalysisResult(QString rawFile, QString resultName, std::vector<float>& data, short width,
                                  short height, short acqType, QString& resultFile, QString& err)
{
    err.clear();
    resultFile.clear();
    if (!QFileInfo::exists(rawFile))
        return fail(err, "SaveAnalysisResult failed: Raw image file " + rawFile + " does not exist");
    // The check is case-insensitive and accepts ".fits" anywhere in the path, not only at the end.
    if (!rawFile.toLower().contains(".fits"))
        return fail(err, "SaveAnalysisResult failed: Invalid raw image file, expect .fits. " + rawFile);
    // The element count must equal width x height exactly, computed in 64 bits.
    if (width < 1 || height < 1 || data.empty() || data.size() != quint64(width) * quint64(height))
        return fail(err, kSaveSizeText);

    const QString folder = resultFolder(rawFile);
    if (!QFileInfo::exists(folder))
        QDir().mkdir(folder); // a failure shows when the write fails
    resultFile = folder + resultName + ".fits";

    FitsHeader header;
    header.AddString("ACQTIME", QDateTime::currentDateTime().toString("yyyyMMdd_hhmmss").toStdString(),
                     "local PC time");
    header.AddInt("ACQTYPE", acqType, resultName.toStdString());
    header.AddString("FITSFILE", resultFile.toStdString(), "");
    header.AddString("UNITS", "ADUs", "");

    // Written beside the older result and renamed over it once complete, so
    // that a failed save leaves the older result as it was.
    const QString partial = partialName(folder, resultName);
    // Clears any leftover part file with this name before writing.
    QFile::remove(partial);
    FitsImage<float> image;
    image.width = quint32(width);
    image.height = quint32(height);
    // The caller's vector is swapped in and swapped back after the write, so the data is lent to
    // the writer and the caller's vector holds its values again afterwards.
    image.pixels.swap(data); // lent to the writer, not copied
    const bool written = image.WriteFitsFile(localPath(partial), header);
    image.pixels.swap(data);
    if (!written) {
        QFile::remove(partial);
        resultFile.clear();
        return fail(err, "SaveAnalysisResult failed: save result to fits file failed");
    }
    // If the rename fails while the older result is still there, the message points to that
    // existing file.
    if (std::rename(localPath(partial).c_str(), localPath(resultFile).c_str()) != 0) {
        QFile::remove(partial);
        if (QFileInfo::exists(resultFile))
            return fail(err, "Remove the existing CDS result before saving CDS result failed: " + resultFile);
        resultFile.clear();
        return fail(err, "SaveAnalysisResult failed: save result to fits file failed");
    }
    return true;
}

bool Analysis::GetHxrgCDS(QString file1, QString file2, QString& resultFile, QString& err, QString resultName)
{
    err.clear();
    resultFile.clear();
    if (!QFileInfo::exists(file1) || !QFileInfo::exists(file2))
        return fail(err, "Calculate CDS failed: " + file1 + " or " + file2 + " does not exist");
    return guarded(err, [&] {
        ImagePair<unsigned short> frames;
        if (!frames.read(file1, file2, err))
            return false;
        const FitsImage<unsigned short>& first = frames.first;
        const FitsImage<unsigned short>& second = frames.second;
        // The sizes are compared before the MUXTYPE check, so a size mismatch is reported first.
        if (!frames.sameSize())
            return fail(err, "CDS failed: Width/Height in the two fits files are different");
        if (first.pixels.size() != second.pixels.size())
            return fail(err, "CDS failed: data size in the two fits files are different");
        if (!fitsSixteenBits(first.width, first.height))
            return fail(err, kSaveSizeText);

        bool firstFound = false, secondFound = false;
        const int muxType = frames.firstHeader.GetInt("MUXTYPE", firstFound);
        const int secondMuxType = frames.secondHeader.GetInt("MUXTYPE", secondFound);
        // MUXTYPE must be present in the first header, must equal the second header's value, and
        // must be 1, 2 or 4.
        if (!firstFound || muxType != secondMuxType || !knownMuxType(muxType))
            return fail(err, kMuxTypeText);

        std::vector<float> result = analysiscore::zeroedFloats(first.pixels.size());
        const analysiscore::FrameCorrection correction = fullFrameCorrection(muxType);
        // Without a full frame, cdsToFloat gets a null correction and no reference correction is
        // applied.
        const bool corrected = fullFrame(first.width, first.height, muxType);
        if (!setStatusText(analysiscore::cdsToFloat(first.pixels.data(), second.pixels.data(), first.width,
                                                    first.height, corrected ? &correction : nullptr,
                                                    result.data()),
                           err))
            return false;
        // The result is saved beside file1, and the sizes fit in short because of the sixteen-bit
        // check above.
        return SaveAnalysisResult(file1, resultName, result, short(first.width), short(first.height),
                                  kAcqTypeCds, resultFile, err);
    });
}

bool Analysis::HxrgFowlerSamplingCDS(QStringList fileNames, quint16 nRamps, quint16 nReads, QString& resultFile,
                                     QString& err)
{
    // Each position indexes the list directly. The count check in the other overload keeps
    // positions below the list's size.
    return HxrgFowlerSamplingCDS([&fileNames](quint64 position) { return fileNames.at(int(position)); },
                                 quint64(fileNames.size()), nRamps, nReads, resultFile, err);
}

bool Analysis::HxrgFowlerSamplingCDS(const FileNameAt& nameAt, quint64 nameCount, quint16 nRamps, quint16 nReads,
                                     QString& resultFile, QString& err)
{
    err.clear();
    resultFile.clear();
    // Two groups of every ramp's reads, each named once: any other count is
    // another set (a test-pattern series has one group), and no file of it
    // is read.
    const quint64 framesPerGroup = quint64(nRamps) * nReads;
    // For example, 2 ramps of 3 reads need exactly 12 names.
    if (framesPerGroup < 1 || !nameAt || nameCount != 2 * framesPerGroup)
        return fail(err, kParametersText);
    return guarded(err, [&] {
        analysiscore::FowlerAccumulator sums;
        quint32 width = 0, height = 0;
        int muxType = 0;
        bool firstFile = true;
        for (quint64 ramp = 0; ramp < nRamps; ++ramp) {
            for (quint64 read = 0; read < nReads; ++read) {
                for (const auto group : {analysiscore::FowlerAccumulator::Group::First,
                                         analysiscore::FowlerAccumulator::Group::Second}) {
                    // Names are laid out group by group: ramp 0's first group, then its second,
                    // then ramp 1's. For example, with 3 reads, ramp 1's second group read 2 is
                    // name 3 x 3 + 2 = 11.
                    const quint64 groupIndex = 2 * ramp + (group == analysiscore::FowlerAccumulator::Group::Second);
                    const QString name = nameAt(groupIndex * nReads + read);
                    FitsImage<unsigned short> frame;
                    FitsHeader header;
                    if (!frame.ReadFitsFile(localPath(name + ".fits"), header))
                        return fail(err, "Read fits file " + name + " failed");
                    bool found = false;
                    const int frameMuxType = header.GetInt("MUXTYPE", found);
                    if (firstFile) {
                        // The first frame must carry MUXTYPE. Without it, 0 is used and the set is
                        // refused.
                        muxType = found ? frameMuxType : 0;
                        if (!knownMuxType(muxType))
                            return fail(err, "Unexpected fits keyword muxType " + QString::number(muxType) + ": " +
                                                 name);
                        width = frame.width;
                        height = frame.height;
                    }
                    const QString expectedSize = QString::number(width) + "x" + QString::number(height);
                    // Every frame must match the first frame's size, and the first frame must
                    // itself fit 16-bit sides.
                    if (frame.width != width || frame.height != height || !fitsSixteenBits(width, height))
                        return fail(err, "Unexpected image size (" + expectedSize + "): " + name);
                    // The ramp writes the keywords into its first frame only:
                    // a later frame without MUXTYPE is one of the set.
                    if (found && frameMuxType != muxType)
                        return fail(err, "Unexpected fits header muxType " + QString::number(muxType) + ": " + name);
                    // The accumulator is sized once, from the first frame's pixel count, for
                    // framesPerGroup frames in each group.
                    if (firstFile && !setStatusText(sums.start(frame.pixels.size(), framesPerGroup), err))
                        return false;
                    firstFile = false;
                    sums.add(group, frame.pixels.data());
                }
            }
        }

        std::vector<float> result = analysiscore::zeroedFloats(sums.pixels());
        const analysiscore::FrameCorrection correction = fullFrameCorrection(muxType);
        const bool corrected = fullFrame(width, height, muxType);
        if (!setStatusText(sums.resultToFloat(width, height, corrected ? &correction : nullptr, result.data()), err))
            return false;
        // The result is saved as CDSResult in the Result folder beside the first named file.
        return SaveAnalysisResult(nameAt(0) + ".fits", "CDSResult", result, short(width), short(height), kAcqTypeCds,
                                  resultFile, err);
    });
}

bool Analysis::GetHxRGCDSNoise(QString file1, QString file2, QString file3, QString file4, QString& resultFile,
                               QString& err)
{
    err.clear();
    resultFile.clear();
    QString firstCds, secondCds;
    // Each CDS is saved under its own name, so the second does not replace the first before both
    // are read back.
    if (!GetHxrgCDS(file1, file2, firstCds, err, "CDSResult1"))
        return false;
    if (!GetHxrgCDS(file3, file4, secondCds, err, "CDSResult2"))
        return false;
    if (!QFileInfo::exists(firstCds) || !QFileInfo::exists(secondCds))
        return fail(err, "GetHxRGCDSNoise failed: Invlid CDSResult files");
    return guarded(err, [&] {
        ImagePair<float> images;
        if (!images.read(firstCds, secondCds, err))
            return false;
        const FitsImage<float>& first = images.first;
        const FitsImage<float>& second = images.second;
        if (!images.sameSize())
            return fail(err, "Calculate CDS noise failed: two CDS image sizes are different");
        if (!fitsSixteenBits(first.width, first.height))
            return fail(err, kSaveSizeText);

        std::vector<float> noise = analysiscore::zeroedFloats(first.pixels.size());
        analysiscore::noise(first.pixels.data(), second.pixels.data(), noise.data(), noise.size());
        // The noise is saved beside file1 as CDSNoise, with kAcqTypeNoise written as ACQTYPE.
        return SaveAnalysisResult(file1, "CDSNoise", noise, short(first.width), short(first.height), kAcqTypeNoise,
                                  resultFile, err);
    });
}
