#include "masterconfigscript.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kKavriSelect = QStringLiteral("KAVRI_SELECT");
const QString kAsicSelect = QStringLiteral("ASIC_SELECT");

QString withoutComment(const QString& line)
{
    const int hash = line.indexOf(QLatin1Char('#'));
    return (hash < 0 ? line : line.left(hash)).trimmed();
}

// One select line of pass 1; false when an id is out of range.
bool readSelectLine(const QString& line, MasterConfigScript& script)
{
    const QString keyword = line.startsWith(kKavriSelect) ? kKavriSelect : kAsicSelect;
    // Split at every single blank: two blanks in a row give an empty piece,
    // which is no id; a tab is no separator.
    const QStringList pieces = line.split(QLatin1Char(' '));
    const QString first = pieces.first().trimmed();
    for (int i = 1; i < pieces.size(); ++i) {
        bool number = false;
        unsigned int id = pieces[i].toUInt(&number, 10);
        if (!number)
            id = 0;
        if (id < 1 || id > 8) {
            script.log.append(QStringLiteral("ERROR: ") + keyword +
                              QStringLiteral(" not defined properly. Id must be in the range of [1-8]"));
            return false;
        }
        // A first word that only begins with the keyword selects nothing.
        if (first == kKavriSelect)
            script.cardMask |= uint8_t(1u << (id - 1));
        else if (first == kAsicSelect)
            script.asicMask |= uint8_t(1u << (id - 1));
    }
    return true;
}

} // namespace

QStringList SplitScriptLines(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n\r|\r|\n"));
    return text.split(lineBreak);
}

MasterConfigScript ParseMasterConfig(const QString& text)
{
    MasterConfigScript script;
    const QStringList lines = SplitScriptLines(text);

    // Pass 1: the selections, up to the select line after which both are made.
    for (const QString& raw : lines) {
        const QString line = withoutComment(raw).toUpper();
        if (!line.startsWith(kKavriSelect) && !line.startsWith(kAsicSelect))
            continue;
        script.log.append(line);
        if (!readSelectLine(line, script)) {
            script.ok = false;
            return script;
        }
        if (script.cardMask != 0 && script.asicMask != 0)
            break;
    }
    if (script.cardMask == 0) {
        script.log.append(QStringLiteral("Warning: KAVRI Ids not defined in ovt.ini. Default KAVRI 1 will be operated"));
        script.cardMask = 1;
    }
    if (script.asicMask == 0) {
        script.log.append(QStringLiteral("Warning: ASIC Ids not defined in ovt.ini. Default ASIC 1 will be operated"));
        script.asicMask = 1;
    }

    // Pass 2: the actions. The first four characters decide the keyword.
    for (const QString& raw : lines) {
        const QString line = withoutComment(raw);
        if (line.startsWith(QLatin1String("wait"), Qt::CaseInsensitive)) {
            bool number = false;
            const int ms = line.mid(4).trimmed().toUShort(&number, 10);
            script.actions.append({MasterConfigAction::Wait, number ? ms : 0, QString()});
        } else if (line.startsWith(QLatin1String("load"), Qt::CaseInsensitive)) {
            script.actions.append({MasterConfigAction::Load, 0, line.mid(4).trimmed()});
        }
    }
    return script;
}

QString MasterConfigFolder(const QString& scriptPath)
{
    // The script's own folder: the text before the last path part. (Searching
    // the path for the file name would stop in a folder whose name holds it.)
    const QString name = QFileInfo(scriptPath).fileName();
    return scriptPath.left(scriptPath.size() - name.size());
}

QString ResolveLoadFile(const QString& name, const QString& scriptFolder)
{
    if (QFileInfo::exists(name))
        return name;
    return scriptFolder + QFileInfo(name).fileName();
}
