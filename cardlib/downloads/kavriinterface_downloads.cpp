// Text-file downloads: card register files, register scripts, load files and
// ASIC microcode. Each format's parser turns the file into a plan; one runner
// sends the plan through the register operations.
#include "downloads/cardregisterfile.h"
#include "downloads/loadfile.h"
#include "downloads/microcodefile.h"
#include "downloads/registerscript.h"
#include "downloads/textlines.h"
#include "kavriinterface.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

namespace {
constexpr unsigned long kAfterCardRegisterFileMs = 500; // the cards settle after a register file

// Sends a plan's steps in order and stops at the first failure, leaving its
// text as the object's error text; a plan stopped by a bad line then fails
// with that line's text. Writes made before a failure stay done.
class DownloadRunner {
public:
    explicit DownloadRunner(KavriInterface& kavri) : m_kavri(kavri) {}

    bool run(const DownloadPlan& plan)
    {
        for (const DownloadStep& step : plan.steps)
            if (!std::visit([this](const auto& s) { return send(s); }, step))
                return false;
        if (plan.stopped) {
            m_kavri.m_errorString = plan.error;
            return false;
        }
        return true;
    }

private:
    bool send(const RegisterWrite& write)
    {
        const bool ok = write.target == DownloadTarget::Card
                            ? m_kavri.WriteKAVRIReg(write.address, write.value, uint8_t(write.mask))
                            : m_kavri.WriteASICReg(write.address, write.value, write.mask, write.dma);
        if (!ok)
            m_kavri.m_errorString.prepend(write.failurePrefix);
        return ok;
    }

    bool send(const BlockWrite& block)
    {
        const int n = block.data.size();
        if (block.target == DownloadTarget::Card)
            return m_kavri.WriteKAVRIBlock(block.address, n, block.data.constData(), uint8_t(block.mask));
        return m_kavri.WriteASICBlock(block.address, n, block.data.constData(), block.mask, block.dma);
    }

    bool send(const Pause& pause)
    {
        QThread::msleep(static_cast<unsigned long>(pause.milliseconds));
        return true;
    }

    bool send(const ScriptLoad& script)
    {
        return m_kavri.DownloadSingleFile(scriptPath(script), script.cardMask, script.asicMask, script.dma);
    }

    // A name that does not exist (relative names from the working folder) is
    // looked up by its last path component in the load file's own folder; the
    // script download reports a name that is found nowhere.
    static QString scriptPath(const ScriptLoad& script)
    {
        if (script.fallbackFolder.isEmpty() || QFileInfo::exists(script.name))
            return script.name;
        return QDir(script.fallbackFolder).filePath(QFileInfo(script.name).fileName());
    }

    KavriInterface& m_kavri;
};

// Opens a download file for reading, or gives the format's text for a file
// that is missing or cannot be opened.
bool openDownloadFile(QFile& file, QString& error, const QString& missingText, const QString& unopenedText)
{
    if (!file.exists()) {
        error = missingText;
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = unopenedText;
        return false;
    }
    return true;
}
}

bool KavriInterface::DownloadKAVRIRegisters(QString fileName, unsigned short cardMask)
{
    QFile file(fileName);
    if (!openDownloadFile(file, m_errorString, QStringLiteral("DownloadKAVRIRegisters failed: file not found"),
                          QStringLiteral("DownloadKAVRIRegisters failed: Opening device failed")))
        return false;
    const QStringList lines = readTextLines(file);
    file.close();
    const bool ok = DownloadRunner(*this).run(CardRegisterFileParser(fileName, cardMask).parse(lines));
    QThread::msleep(kAfterCardRegisterFileMs);
    return ok;
}

bool KavriInterface::DownloadSingleFile(QString fileName, unsigned char cardMask, unsigned char asicMask, bool dma)
{
    QFile file(fileName);
    if (!openDownloadFile(file, m_errorString, fileName + QStringLiteral(" does not exist"),
                          QStringLiteral("File opening failed: ") + fileName))
        return false;
    const QStringList lines = readTextLines(file);
    file.close();
    const ScriptSettings settings{fileName, cardMask, asicMask, dma};
    return DownloadRunner(*this).run(RegisterScriptParser(settings).parse(lines));
}

bool KavriInterface::DownloadLoadFile(QString fileName, bool dma, unsigned char cardMask, unsigned char asicMask)
{
    QFile file(fileName);
    if (!openDownloadFile(file, m_errorString, QStringLiteral("Load file does not exist"),
                          QStringLiteral("Open load file failed")))
        return false;
    const QString text = QTextStream(&file).readAll();
    file.close();
    const LoadFileSettings settings{fileName, QFileInfo(fileName).path(), dma, cardMask, asicMask};
    return DownloadRunner(*this).run(LoadFileParser(settings).parse(text));
}

bool KavriInterface::DownloadASICMCDFile(QString fileName, unsigned short asicMask, bool dma)
{
    QFile file(fileName);
    if (!openDownloadFile(file, m_errorString, fileName + QStringLiteral(" does not exist"),
                          QStringLiteral("Device open ") + fileName + QStringLiteral(" failed")))
        return false;
    const QStringList lines = readTextLines(file);
    file.close();
    const MicrocodeSettings settings{fileName, asicMask, dma};
    return DownloadRunner(*this).run(MicrocodeFileParser(settings).parse(lines));
}
