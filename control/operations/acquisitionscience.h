#pragma once
// The science path of an acquisition (ConfigureScienceInterface after the
// FIFO routing): the frame size over the selected ASICs, the multi-ASIC FIFO
// block mode, and the chosen link's set-up through the shared science path,
// with the program's own lines and the figures for the tab's buffer fields.
#include "acquisitiontarget.h"
#include "services/acqsetup.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class KavriInterface;
class SciencePath;

// What the link's set-up needs besides the tab's science fields.
struct ScienceLinkInputs {
    QString dcfFile;           // Camera Link
    uint16_t cameraLinkWidth = 0;
    uint16_t cameraLinkHeight = 0;
};

struct ScienceInterfaceResult {
    bool ok = false;
    bool planned = false;     // the request was taken: framePixels holds the frame size
    uint32_t framePixels = 0; // over all selected ASICs
    QStringList asicNames;    // "1" to "8", ascending
    uint32_t blockSize = 0;   // multi-ASIC block size, 0 = off
    bool figuresShown = false; // the link was set up: the tab shows these
    QString buffers;          // txtLogBuf
    QString memory;           // txtLogMem
    uint64_t reservedMemory = 0; // Camera Link: the frame grabber's, in bytes
};

class AcquisitionScienceSetUp {
public:
    AcquisitionScienceSetUp(KavriInterface& kavri, AcquisitionLog log);

    // `path` is the acquisition's path of target.link (none for no link).
    ScienceInterfaceResult run(const ScienceFields& fields, const AcquisitionTarget& target,
                               const ScienceLinkInputs& link, SciencePath* path);

private:
    bool multiAsicMode(uint16_t blockSize, uint8_t kavriMask, uint32_t& configured);
    bool setUpLink(const SciencePlan& plan, const AcquisitionTarget& target, const ScienceLinkInputs& link,
                   uint32_t framePixels, SciencePath& path, ScienceInterfaceResult& result);
    void log(const QString& line) const { m_log(line, false); }

    KavriInterface& m_kavri;
    AcquisitionLog m_log;
};
