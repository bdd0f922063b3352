#pragma once
// ASIC microcode files (.mcd): the shared block-file syntax, every write to
// the ASICs of the ASIC mask. Keywords count anywhere in the lower-cased
// line; there are no comments; lines count from 1 in the messages.
#include "downloads/blockfileparser.h"

struct MicrocodeSettings {
    QString fileName;
    unsigned short asicMask = 0;
    bool dma = false;
};

class MicrocodeFileParser : public BlockFileParser {
public:
    explicit MicrocodeFileParser(const MicrocodeSettings& settings);

protected:
    QString prepareLine(const QString& raw) const override { return raw.trimmed().toLower(); }
    Destination destination() const override { return {DownloadTarget::Asic, m_settings.asicMask, m_settings.dma}; }

private:
    MicrocodeSettings m_settings;
};
