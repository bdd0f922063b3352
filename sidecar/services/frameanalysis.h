#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// kavriapp's frame analysis: reference-pixel corrections, the CDS of two raw
// frames, the Fowler CDS of a ramp set and the CDS noise of two pairs, each
// saved as a float image in a "Result" folder beside the raw frames.
// Stateless: every operation is static, returns true on success and
// otherwise leaves one text in err. The arithmetic lives in the Qt-free
// analysis core; this class reads and writes the files and words the
// outcome.
class Analysis {
public:
    Analysis() = default;

    // Row correction in place: each of nOutputs bands loses the mean of its
    // reference rows ("TOP4", "BOTTOM4", else both edges; two rows per edge
    // for an "H2RG36" detector, four otherwise).
    static bool RefPixelScheme2(std::vector<double>& data, short width, short nOutputs, QString& err,
                                QString detectorType, QString refMode);

    // Column correction in place from the 4 leftmost and 4 rightmost columns
    // of the rows within halfWindow of each row.
    static bool RefPixelScheme3(std::vector<double>& data, short width, QString& err, short halfWindow,
                                QString detectorType, bool splitHalves);

    // Writes data as rawFile's folder + "Result/" + resultName + ".fits"
    // with the keywords ACQTIME, ACQTYPE, FITSFILE and UNITS. An older
    // result of that name is replaced only once the new one is complete.
    static bool SaveAnalysisResult(QString rawFile, QString resultName, std::vector<float>& data, short width,
                                   short height, short acqType, QString& resultFile, QString& err);

    // CDS (file2 - file1) of two raw frames, corrected when they are full
    // frames, saved under resultName.
    static bool GetHxrgCDS(QString file1, QString file2, QString& resultFile, QString& err, QString resultName);

    // Fowler CDS of nRamps ramps of two groups of nReads reads each: the list
    // holds per ramp the first group's reads then the second's, as paths
    // without ".fits". Saved as "CDSResult" beside the first file. Frames
    // are read one at a time; memory does not grow with the reads.
    static bool HxrgFowlerSamplingCDS(QStringList fileNames, quint16 nRamps, quint16 nReads, QString& resultFile,
                                      QString& err);

    // The same with the names made one at a time: nameAt(position) gives the
    // name the list would hold at that position (0 to nameCount - 1). As for
    // the list, nameCount must be 2 x nRamps x nReads.
    using FileNameAt = std::function<QString(quint64 position)>;
    static bool HxrgFowlerSamplingCDS(const FileNameAt& nameAt, quint64 nameCount, quint16 nRamps, quint16 nReads,
                                      QString& resultFile, QString& err);

    // The CDS of each pair saved as "CDSResult1" and "CDSResult2", and their
    // difference over sqrt(2) as "CDSNoise".
    static bool GetHxRGCDSNoise(QString file1, QString file2, QString file3, QString file4, QString& resultFile,
                                QString& err);
};
