/*
 * Sets up the science data path of an acquisition in three stages: the plan from
 * PlanScienceInterface, the multi-ASIC FIFO block mode on the target's cards when the plan names a
 * block size, and then the link's set-up through the given SciencePath. run fills the result stage
 * by stage, so the caller can tell how far it got. planned and framePixels are set after planning,
 * blockSize after the FIFO mode, and the buffer and memory texts with figuresShown only after the
 * link set-up. Each failure writes one line to the log and ends the run with ok false.
 */
#include "acquisitionscience.h"

#include "kavriinterface.h"
#include "sciencepath.h"

#include <cmath>

namespace {

constexpr uint16_t kMultiAsicModeWord = 0x10FF;

// Whole decimal megabytes (10^6 bytes); the conversion to qint64 drops the fraction, so 2,750,000
// bytes gives "2".
QString megabytes(double bytes) { return QString::number(qint64(bytes * 0.001 * 0.001)); }

} // namespace

AcquisitionScienceSetUp::AcquisitionScienceSetUp(KavriInterface& kavri, AcquisitionLog log)
    : m_kavri(kavri), m_log(std::move(log))
{
}

ScienceInterfaceResult AcquisitionScienceSetUp::run(const ScienceFields& fields, const AcquisitionTarget& target,
                                                    const ScienceLinkInputs& link, SciencePath* path)
{
    const SciencePlan plan = PlanScienceInterface(fields, target.group);
    ScienceInterfaceResult result;
    result.asicNames = plan.asicNames;
    // A refused plan logs its own lines and returns with planned and ok both false, but asicNames
    // are already filled in.
    if (!plan.ok) {
        for (const QString& line : plan.log)
            log(line);
        return result;
    }
    result.planned = true;
    result.framePixels = plan.framePixels;
    uint32_t blockSize = 0;
    // A plan block size of 0 leaves multi-ASIC mode off and result.blockSize at 0. Otherwise a
    // failed register step ends the run with planned true and ok false.
    if (plan.blockSize != 0 && !multiAsicMode(plan.blockSize, target.kavriMask, blockSize))
        return result;
    result.blockSize = blockSize;
    // With no path the run is ok once planning and the FIFO mode have passed; setUpLink runs only
    // when a path is given.
    result.ok = !path || setUpLink(plan, target, link, plan.framePixels, *path, result);
    return result;
}

bool AcquisitionScienceSetUp::multiAsicMode(uint16_t blockSize, uint8_t kavriMask, uint32_t& configured)
{
    // The register holds the block size minus one, so a block size of 4 is written as 3. run calls
    // this only with a nonzero size.
    if (!m_kavri.WriteKAVRIReg(KAVRI_REG_MULTI_ASIC_BLOCK, blockSize - 1u, kavriMask)) {
        log(QStringLiteral("FIFO configuration for MultiFIFO_Mode failed. ") + m_kavri.ErrorString());
        return false;
    }
    unsigned int readBack = 0;
    // The mode word is written only after the block register, and the block register is then read
    // back; the read value plus one must equal the request (3 read back for 4 passes). Every
    // failure in this chain logs the same line with the library's error text.
    if (!m_kavri.WriteKAVRIReg(KAVRI_REG_MULTI_ASIC_MODE, kMultiAsicModeWord, kavriMask) ||
        !m_kavri.ReadKAVRIReg(KAVRI_REG_MULTI_ASIC_BLOCK, readBack, kavriMask) || readBack + 1 != blockSize) {
        log(QStringLiteral("FIFO configuration for Multi_ASIC_BlockSize failed. ") + m_kavri.ErrorString());
        return false;
    }
    // configured is written only on success, so run's blockSize stays 0 on any failure.
    configured = readBack + 1;
    log(QStringLiteral("Configuration for Multi-ASIC FIFO Mode with BlockSize of ") + QString::number(configured) +
        QStringLiteral(" succeeded"));
    return true;
}

bool AcquisitionScienceSetUp::setUpLink(const SciencePlan& plan, const AcquisitionTarget& target,
                                        const ScienceLinkInputs& link, uint32_t framePixels, SciencePath& path,
                                        ScienceInterfaceResult& result)
{
    ScienceSetUp setUp;
    setUp.mode = plan.modeWord;
    setUp.framePixels = framePixels;
    setUp.cardMask = target.kavriMask;
    setUp.dcfFile = link.dcfFile;
    setUp.cameraLinkWidth = link.cameraLinkWidth;
    setUp.cameraLinkHeight = link.cameraLinkHeight;
    setUp.usbBuffers = plan.usbBuffers;
    unsigned short usbCount = 0;
    unsigned int usbBytes = 0;
    // The library sizes the USB buffers itself, but the program refuses the
    // figures first, with a line of its own and before the card is touched.
    if (target.link == ScienceLink::Usb && !m_kavri.GetUSBBufferSize(plan.usbBuffers, framePixels, usbCount, usbBytes)) {
        log(QStringLiteral("Invalid image size or number of buffers"));
        return false;
    }
    // setUp is called for every link kind; the figures are read whatever it returned but are used
    // only on success.
    const bool ok = path.setUp(setUp);
    const ScienceFigures& figures = path.figures();
    switch (target.link) {
    case ScienceLink::CameraLink:
        if (!ok) {
            log(QStringLiteral("Camlink interface configuration failed: ") + path.errorString());
            return false;
        }
        log(QStringLiteral("Camlink interface configuration succeeded. Allocated camlink buffers: ") +
            QString::number(figures.buffers));
        // Camera Link keeps the reserved memory in bytes and shows it as whole megabytes.
        result.reservedMemory = uint64_t(figures.reservedMemory);
        result.memory = megabytes(double(result.reservedMemory));
        break;
    case ScienceLink::GigE:
        if (!ok) {
            log(QStringLiteral("GigE science interface configuration failed: ") + path.errorString());
            return false;
        }
        // GigE shows the path's receive size as reported, in KB.
        result.memory = QString::number(figures.receiveKB);
        log(QStringLiteral("GigE science data interface configuration succeeded succeeded"));
        break;
    // This branch covers USB and any other link value. Its memory figure comes from the
    // GetUSBBufferSize call above, not from the path's figures.
    default:
        if (!ok) {
            log(QStringLiteral("Configuration for USB science interface failed: ") + path.errorString());
            return false;
        }
        // Rounds up the total in megabytes: 3 buffers of 1,500,000 bytes give 4.5, shown as "5".
        // For a link other than USB the count and size stay 0, giving "0".
        result.memory = QString::number(std::ceil(double(usbBytes) * 0.001 * 0.001 * usbCount));
        log(QStringLiteral("Configuration for USB science interface succeeded"));
        break;
    }
    // The buffer count and figuresShown are set only after a successful set-up, whatever the link.
    result.buffers = QString::number(figures.buffers);
    result.figuresShown = true;
    return true;
}
