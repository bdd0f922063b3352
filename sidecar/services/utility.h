#pragma once
// kavriapp's image folders and base names. Class-level operations only.
#include <QDateTime>
#include <QString>

class Utility {
public:
    Utility() = default;

    // dir/H2RG_ASIC/KIND/yyyyMMddhhmmss/Frame, or for the kind "Reference"
    // (any case) dir/H2RG_ASIC/KIND/Frame_yyyyMMddhhmmss; the folder is made.
    // Stamps have whole seconds, so two acquisitions of one kind in one
    // second get the same names and the second one's files are refused.
    // "" when dir is empty (the images would land under "/") or the folder
    // cannot be made.
    static QString CreateImageFileName(QString dir, QString kind);
    static QString CreateImageFileName(const QString& dir, const QString& kind, const QDateTime& now);
};
