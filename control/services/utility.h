#pragma once
// kavrictrl's image file names and the DCF rewrite before a Camera Link
// acquisition. Class-level operations only.
#include <QDateTime>
#include <QString>

class Utility {
public:
    // Makes the folder of an acquisition's images and returns their base
    // path (without extension): dir/prefix/yyyyMMddhhmmss/Frame, or for the
    // prefix "SingleFrame" (any case) dir/prefix/Frame_yyyyMMddhhmmss; an
    // empty prefix is "Frame". Stamps have whole seconds, so two runs in one
    // second get the same name and the second one's files are refused.
    // "" when dir is empty (images would land under "/") or the folder
    // cannot be made.
    static QString CreateImageFileName(QString dir, QString prefix);
    static QString CreateImageFileName(const QString& dir, const QString& prefix, const QDateTime& now);

    // Rewrites the frame width and height lines of the DCF, after keeping a
    // copy of the file as first found in NAME_Master.dcf beside it (never
    // replaced). The new content goes to NAME_tmp.dcf in the same folder,
    // which then replaces the DCF in one rename. False with `err` set when a
    // step fails; the DCF then is as it was.
    static bool UpdateDCFFile(QString dcfFile, uint width, uint height, QString& err);
};
