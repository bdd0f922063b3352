#pragma once
// The ds9 stand-in of tests/support/ds9 for the programs' viewer tests: put
// it where a program starts "./ds9", read back what each start was given,
// and tell whether a viewer still runs.
#include <QList>
#include <QString>
#include <QStringList>

struct Ds9Start {
    qint64 pid = 0;
    QStringList arguments;
};

// Copies the stand-in into `folder` as the executable "ds9".
bool installDs9Stub(const QString& folder);
// The starts recorded in `log` (the file KAVRI_DS9_LOG named), in order.
QList<Ds9Start> readDs9Starts(const QString& log);
// Whether the process runs (a zombie does not).
bool processRunning(qint64 pid);
