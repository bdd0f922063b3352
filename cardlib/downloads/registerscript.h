#pragma once
// Register scripts: address-value lines and blocks (the shared block-file
// syntax), plus lines that choose the ASICs or the cards as target and
// pauses. Keywords are found at the start of the lower-cased line; "#" starts
// a comment; lines count from 1 in the messages.
#include "downloads/blockfileparser.h"

struct ScriptSettings {
    QString fileName; // as the caller gave it; the messages name it
    unsigned char cardMask = 0;
    unsigned char asicMask = 0;
    bool dma = false; // the DMA/mSPI flag the script starts with
};

class RegisterScriptParser : public BlockFileParser {
public:
    explicit RegisterScriptParser(const ScriptSettings& settings);

protected:
    QString prepareLine(const QString& raw) const override;
    bool handleOwnKeyword(const QString& line) override;
    Destination destination() const override;

private:
    void asicMode(const QString& line);
    void wait(const QString& line);

    ScriptSettings m_settings;
    DownloadTarget m_target = DownloadTarget::Asic;
    bool m_dma;
};
