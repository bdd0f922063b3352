/*
 * Syncs pending QSettings writes and turns the status into true or a short reason. A status no
 * case names also gives false, with `why` untouched.
 */
#include "settingsfile.h"

#include <QSettings>

bool syncSettings(QSettings& settings, QString* why)
{
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return true;
    case QSettings::AccessError:
        if (why)
            *why = QStringLiteral("access error");
        return false;
    case QSettings::FormatError:
        if (why)
            *why = QStringLiteral("format error");
        return false;
    }
    return false;
}
