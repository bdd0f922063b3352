#pragma once
// The master configuration script (.mcf): which cards and ASICs it addresses
// (KAVRI_SELECT, ASIC_SELECT) and what it does to them in order ("wait" a
// number of milliseconds, "load" a register script). "#" starts a comment.
// Parsing is a pure function of the text; the window runs the actions.
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

struct MasterConfigAction {
    enum Kind { Wait, Load };
    Kind kind = Wait;
    int waitMs = 0;  // Wait: 0 to 65535
    QString file;    // Load: the name as written, blanks around it dropped
};

struct MasterConfigScript {
    // False when a select line names an id outside 1 to 8: the run ends
    // after the log lines, before anything reaches a card.
    bool ok = true;
    uint8_t cardMask = 0; // 1 (card 1) when the script selects no card
    uint8_t asicMask = 0; // 1 (ASIC 1) when it selects no ASIC
    // The select lines as read (upper case, without comment), the error line
    // or the warnings for missing selections, in order.
    QStringList log;
    QVector<MasterConfigAction> actions; // in script order; empty when !ok
};

// Lines split at every CR LF, LF CR, CR or LF; empty lines are kept.
QStringList SplitScriptLines(const QString& text);

MasterConfigScript ParseMasterConfig(const QString& text);

// The folder of a script, as the text before its file name ("" for a bare
// name, so names found there read as the script gave them).
QString MasterConfigFolder(const QString& scriptPath);

// The file a load line names: the name as written when such a file exists
// (relative to the working folder), else its file name in the script's folder.
QString ResolveLoadFile(const QString& name, const QString& scriptFolder);
