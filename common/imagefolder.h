#pragma once
// The folder and base name of an acquisition's image files, as both programs
// make them: below `root`, the kind's folder with a time-stamped folder per
// acquisition (base "Frame"), or for the one kind that keeps its files
// together the kind's folder itself (base "Frame_" + time stamp).
#include <QDateTime>
#include <QString>

// `root` gains a "/" when it lacks one. The folder is made with its missing
// parents; "" when it does not exist afterwards. The kind enters the path in
// its own letter case; `singleFileKind` is compared without case.
QString makeImageBaseName(const QString& root, const QString& kind, const QString& singleFileKind,
                          const QDateTime& now);
