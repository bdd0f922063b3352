#pragma once
// Settings are written by QSettings, which replaces the file atomically; a
// write it could not make shows only in its status, after a sync.
#include <QString>

class QSettings;

// Writes what is pending and says whether the file took it; `why` names the
// failure ("access error", "format error").
bool syncSettings(QSettings& settings, QString* why);
