#pragma once
// The acquisition-parameter file ("Config_Acquire.ini"): named groups of
// "KEY: value" lines, "#" starting a comment. Parsing is a pure function of
// the text; the log lines are what the refresh logs, in order.
#include "acqparam.h"

#include <QStringList>
#include <QVector>

class QIODevice;

struct AcqParamFileResult {
    bool read = false; // false: the file is missing or unreadable; the old groups stay in force
    QVector<KAVRI_Global::AcqParam> groups; // in file order
    QStringList log;
};

class AcqParamFile {
public:
    // Reads the file named in ovt.ini (`path` as the messages name it).
    static AcqParamFileResult Read(const QString& path);

    // The groups of a text already split into lines; `path` names the file
    // in the message for a text without groups.
    static AcqParamFileResult Parse(const QStringList& lines, const QString& path);
    static AcqParamFileResult Parse(QIODevice& device, const QString& path);

    // The entry to select after a refresh: the last group named
    // `rememberedName` (trimmed), else 0; -1 when there is no group.
    static int ChooseIndex(const QVector<KAVRI_Global::AcqParam>& groups, const QString& rememberedName);
};
