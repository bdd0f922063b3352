// USB science data: the card's science output switched to USB, the bridge
// set up for it (one pipe shared with the command replies, or a pipe of its
// own), the frame buffer, frame and word reads, and the close.
#include "kavriinterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
constexpr uint16_t kRegFifoReset = 0x01A1;
constexpr unsigned int kFifoResetAll = 15;
constexpr uint8_t kReplyPipe = 0x82;
constexpr uint8_t kSciencePipe = 0x83;
constexpr uint16_t kDualPipeMode = 0x0100;
constexpr uint8_t kTwoChannels = CONFIGURATION_CHANNEL_CONFIG_2;
constexpr uint8_t kOneChannel = CONFIGURATION_CHANNEL_CONFIG_1;
constexpr uint64_t kLargeTransfer = 1048576; // transfer buffers of frames above 1 MiB
constexpr uint64_t kSmallestTransfer = 16384;
constexpr uint64_t kMostTransferBuffers = 0xFFFF;
constexpr uint64_t kSmallStreamLimit = 0x3FFFFFFF;
constexpr uint32_t kSmallStreamingSize = 0x40000000;
constexpr uint8_t kUrbCount = 8;
constexpr uint32_t kReadSliceMs = 100;
constexpr int kReenumerateLimitMs = 5000;
constexpr int kRetryMs = 100;
constexpr int kReplyPipeTimeoutMs = 500; // register replies, in every mode
constexpr uint32_t kLargestPipeRead = 1u << 30;

QString logTime() { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")); }

uint32_t pipeReadSize(uint64_t wanted, uint64_t frameBytes)
{
    return uint32_t(std::min<uint64_t>({wanted, frameBytes, kLargestPipeRead}));
}

// Streaming size handed to the bridge for n transfers of `size` bytes; 0 when
// it does not fit the bridge's 32-bit field.
uint64_t streamingSize(short n, unsigned int size)
{
    const uint64_t total = uint64_t(n) * size;
    const uint64_t streaming = total <= kSmallStreamLimit ? kSmallStreamingSize : total * 105 / 100;
    return streaming <= UINT32_MAX ? streaming : 0;
}

const QString kNotConfigured = QStringLiteral("USB science interface is not configured");
} // namespace

bool KavriInterface::GetUSBBufferSize(short nBuffers, unsigned int imgPixels, unsigned short& count, unsigned int& size)
{
    if (nBuffers <= 0 || imgPixels == 0)
        return fail(QStringLiteral("Invalid input parameter imgSize or nBuffers"));
    const uint64_t frameBytes = 2 * uint64_t(imgPixels);
    uint64_t transfers = uint64_t(nBuffers), transferSize = std::max(frameBytes, kSmallestTransfer);
    if (frameBytes > kLargeTransfer) {
        transferSize = kLargeTransfer;
        transfers = (uint64_t(nBuffers) * frameBytes + kLargeTransfer - 1) / kLargeTransfer;
    }
    if (transfers > kMostTransferBuffers) { // the bridge counts its transfer buffers in 16 bits
        m_errorString = QStringLiteral("Invalid input parameter imgSize or nBuffers");
        return false;
    }
    count = uint16_t(transfers);
    size = uint32_t(transferSize);
    return true;
}

bool KavriInterface::ConfigureUSBScienceInterface(unsigned short mode, short nBuffers, unsigned int imgPixels,
                                                  unsigned char cardMask, bool debugLog)
{
    m_bUsbLog = debugLog;
    if (m_bUsbLog) {
        if (m_usbLogFile.isOpen())
            m_usbLogFile.close();
        m_usbLogFile.setFileName(QCoreApplication::applicationDirPath() + QDir::separator() +
                                 QStringLiteral("usbSciLog.txt"));
        m_usbLogFile.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate);
        m_usbLogFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        m_usbLogStream.setDevice(&m_usbLogFile);
    }
    if (nBuffers <= 0 || imgPixels == 0 || cardMask == 0)
        return fail(QStringLiteral("Invalid input parameter imgSize or nBuffers or kavriId"));
    // The earlier configuration ends first; the debug log just opened for this one stays open.
    if (m_pUsbBuffers && !closeUsbScience(cardMask))
        return fail(QStringLiteral("Closing the science interface before configuration failed"));

    if (!WriteKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, 0, cardMask) || !WriteKAVRIReg(KAVRI_REG_GIGE_CONFIG, 0, cardMask))
        return fail(QStringLiteral("Disable GigE and camlink science interfaces failed"));
    if (!WriteKAVRIReg(kRegFifoReset, kFifoResetAll, cardMask))
        return fail(QStringLiteral("Reset USB FIFO failed"));
    unsigned int old = 0;
    if (!ReadKAVRIReg(KAVRI_REG_USB_CONFIG, old, cardMask))
        return fail(QStringLiteral("Read KAVRI 0x01e0 for USB_Config failed"));
    // Output on, test pattern from mode bits 4-6, data format from bits 0-1,
    // dual pipe from bit 8; bits 6, 7 and 9-15 kept.
    const unsigned int usbConfig =
        (old & 0xFEC0) | 0x0001 | (mode & 0x0100u) | ((mode & 0x0003u) << 4) | ((mode & 0x0070u) >> 3);
    if (!WriteKAVRIReg(KAVRI_REG_USB_CONFIG, usbConfig, cardMask))
        return fail(QStringLiteral("Write KAVRI h01e0 with value 0x%1 for USB_Config failed").arg(usbConfig, 0, 16));

    unsigned short transfers = 0;
    unsigned int transferSize = 0;
    const uint64_t streaming =
        GetUSBBufferSize(nBuffers, imgPixels, transfers, transferSize) ? streamingSize(nBuffers, transferSize) : 0;
    if (streaming == 0)
        return fail(QStringLiteral("Invalid number of buffers or image size"));

    stopIdleTimer(); // no link is closed by the timer while science data are configured
    m_linkActivity = -1;

    const bool dual = (mode & kDualPipeMode) != 0;
    if (!ConfigureUSBPipeMode(dual))
        return fail(QStringLiteral("ConfigureUSBPipeMode failed: ") + m_errorString);
    // A register reply waits at most the ordinary limit in one-pipe mode too:
    // to the bridge a pipe timeout of 0 means no limit. Science reads give
    // their own limit with every read.
    m_inPipeTimeout = kReplyPipeTimeoutMs;

    FT_TRANSFER_CONF conf;
    std::memset(&conf, 0, sizeof conf);
    conf.wStructSize = sizeof conf;
    conf.pipe[FT_PIPE_DIR_IN].fNonThreadSafeTransfer = 1;
    conf.pipe[FT_PIPE_DIR_IN].bURBCount = kUrbCount;
    conf.pipe[FT_PIPE_DIR_IN].wURBBufferCount = transfers;
    conf.pipe[FT_PIPE_DIR_IN].dwURBBufferSize = transferSize;
    conf.pipe[FT_PIPE_DIR_IN].dwStreamingSize = uint32_t(streaming);
    conf.pipe[FT_PIPE_DIR_OUT].fNonThreadSafeTransfer = 1;
    FT_SetTransferParams(&conf, uint32_t(m_sciPipeId - kReplyPipe));

    if (!OpenUSBPort())
        return false;

    const uint64_t frameBytes = 2 * uint64_t(imgPixels);
    // Written through now, so that its memory is the process's before the
    // first frame comes: faulting it in during that read slows the reader
    // while the card's FIFO fills.
    unsigned char* frame = new (std::nothrow) unsigned char[frameBytes]();
    if (!frame)
        return fail(QStringLiteral("Allocating the USB frame buffer of %1 bytes failed").arg(frameBytes));
    m_usbBufSize = frameBytes;
    m_nUsbBuffers = 1;
    m_pUsbBuffers = new unsigned char*[1];
    m_pUsbBuffers[0] = frame;

    if (dual) {
        uint8_t scratch[2];
        uint32_t got = 0;
        FT_ReadPipeEx(m_ftHandle, uint8_t(m_sciPipeId - kReplyPipe), scratch, sizeof scratch, &got, 1);
    }
    if (m_bUsbLog) {
        m_usbLogStream << logTime() << ": URBBufferSize =" << transferSize << '\n';
        m_usbLogStream << logTime() << ": Science interface configuration done\n";
    }
    return true;
}

bool KavriInterface::ConfigureUSBPipeMode(bool dual)
{
    if (m_ftHandle) {
        closeUsbHandle();
        if (FT_Create(m_usbSerial, FT_OPEN_BY_SERIAL_NUMBER, &m_ftHandle) != FT_OK) {
            m_ftHandle = nullptr;
            return fail(QStringLiteral("ConfigureUSBPipeMode failed: FT_Create for a USB handle failed"));
        }
    }
    FT_60XCONFIGURATION chip;
    if (FT_GetChipConfiguration(m_ftHandle, &chip) != FT_OK)
        return fail(QStringLiteral("ConfigureUSBPipeMode failed: FT_GetChipConfiguration failed!"));
    const uint8_t wanted = dual ? kTwoChannels : kOneChannel;
    if (chip.ChannelConfig != wanted) {
        chip.ChannelConfig = wanted;
        if (FT_SetChipConfiguration(m_ftHandle, &chip) != FT_OK)
            return fail(QStringLiteral("ConfigureUSBPipeMode failed: FT_SetChipConfiguration failed!"));
        // The chip restarts with its new configuration and comes back after a while.
        closeUsbHandle();
        QElapsedTimer away;
        away.start();
        while (FT_Create(m_usbSerial, FT_OPEN_BY_SERIAL_NUMBER, &m_ftHandle) != FT_OK) {
            m_ftHandle = nullptr;
            if (away.elapsed() > kReenumerateLimitMs)
                return fail(QStringLiteral("ConfigureUSBPipeMode failed: FT_Create for a USB handler failed"));
            QThread::msleep(kRetryMs);
        }
        away.restart();
        while (FT_GetChipConfiguration(m_ftHandle, &chip) != FT_OK) {
            if (away.elapsed() > kReenumerateLimitMs)
                return fail(QStringLiteral("FT_GetChipConfiguration failed!"));
            QThread::msleep(kRetryMs);
        }
        if (chip.ChannelConfig != wanted)
            return fail(QStringLiteral("ConfigureUSBPipeMode failed: The new configuration was not set successfully"));
    }
    if (dual) {
        if (FT_SetPipeTimeout(m_ftHandle, kSciencePipe, 0) != FT_OK)
            return fail(
                QStringLiteral("ConfigureUSBPipeMode failed: FT_SetPipeTimeout for pipe 0x83 with value 0 failed!"));
        m_sciPipeId = kSciencePipe;
    } else {
        m_sciPipeId = kReplyPipe;
    }
    return true;
}

unsigned int KavriInterface::AvailableUSBScienceData()
{
    uint32_t count = 0;
    FT_GetReadQueueStatus(m_ftHandle, uint8_t(m_sciPipeId - kReplyPipe), &count);
    if (m_bUsbLog)
        m_usbLogStream << logTime() << " Available bytes: " << count << ":\n";
    return count;
}

unsigned int KavriInterface::AvailableUSBImages()
{
    const unsigned int bytes = AvailableUSBScienceData();
    return m_usbBufSize == 0 ? 0 : unsigned(bytes / m_usbBufSize); // no frame size before a configuration
}

long KavriInterface::GetUSBScienceData(int timeoutMs, long n, unsigned short* destination)
{
    if (n < 1) {
        m_errorString = QStringLiteral("Invalid input parameter n for number of requested science data");
        return 0;
    }
    if (!m_pUsbBuffers) {
        m_errorString = kNotConfigured;
        return 0;
    }
    QElapsedTimer clock;
    clock.start();
    if (m_bUsbLog)
        m_usbLogStream << "Start a frame....\n";
    unsigned char* buffer = m_pUsbBuffers[0];
    auto* out = reinterpret_cast<unsigned char*>(destination);
    // Counted in bytes: a read may end inside a pixel, and its odd byte must
    // stay where it is rather than be overwritten by the next read.
    uint64_t wanted = 2 * uint64_t(n), done = 0;
    do {
        uint32_t got = 0;
        const FT_STATUS status = FT_ReadPipeEx(m_ftHandle, uint8_t(m_sciPipeId - kReplyPipe), buffer,
                                               pipeReadSize(wanted, m_usbBufSize), &got, kReadSliceMs);
        if (m_bUsbLog) {
            m_usbLogStream << logTime() << ": bytesTransferred=" << got << ", n=" << wanted
                           << ",m_usbBufSize=" << m_usbBufSize << ", status=" << (status == FT_OK ? "ok" : "bad")
                           << '\n';
            m_usbLogStream.flush();
        }
        if (got > 0) {
            std::memcpy(out + done, buffer, got);
            done += got;
            wanted -= got;
        }
    } while (clock.elapsed() <= timeoutMs && wanted > 0);
    return long(done / 2);
}

unsigned char* KavriInterface::GetNextUSBImage(int timeoutMs, unsigned long* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!m_pUsbBuffers) {
        m_errorString = kNotConfigured;
        return nullptr;
    }
    QElapsedTimer clock;
    clock.start();
    unsigned char* frame = m_pUsbBuffers[0];
    uint64_t held = 0;
    const int64_t limitMs = int64_t(timeoutMs) + kReadSliceMs;
    while (held < m_usbBufSize) {
        const uint64_t rest = m_usbBufSize - held;
        uint32_t got = 0;
        const FT_STATUS status = FT_ReadPipeEx(m_ftHandle, uint8_t(m_sciPipeId - kReplyPipe), frame + held,
                                               pipeReadSize(rest, rest), &got, kReadSliceMs);
        if (got > 0) {
            if (m_bUsbLog) {
                m_usbLogStream << logTime() << ": bytesTransferred2=" << got << ", nRequest=" << rest
                               << " status=" << status << '\n';
                m_usbLogStream.flush();
            }
            held += got;
        }
        // A read that completed the frame delivers it, however late it ended.
        if (held < m_usbBufSize && clock.elapsed() > limitMs) {
            if (bytesRead)
                *bytesRead = (unsigned long)held;
            m_errorString = QStringLiteral("Reading image data from USB pipe timeout");
            return nullptr;
        }
    }
    if (bytesRead)
        *bytesRead = (unsigned long)held;
    return frame;
}

// Ends a configuration: card output off, handle and frame buffer released,
// idle timer running again. The debug log is the caller's.
bool KavriInterface::closeUsbScience(unsigned char cardMask)
{
    if (m_ftHandle) {
        FT_AbortPipe(m_ftHandle, uint8_t(m_sciPipeId));
        FT_ClearStreamPipe(m_ftHandle, 0, 0, uint8_t(m_sciPipeId));
    }
    unsigned int usbConfig = 0;
    ReadKAVRIReg(KAVRI_REG_USB_CONFIG, usbConfig, cardMask);
    WriteKAVRIReg(KAVRI_REG_USB_CONFIG, usbConfig & ~0x0001u, cardMask);
    closeUsbHandle();
    m_inPipeTimeout = kReplyPipeTimeoutMs;
    if (m_idleTimerId == 0) // a second timer would run on unseen and never be stopped
        startIdleTimer();
    freeUsbBuffers();
    return true;
}

void KavriInterface::freeUsbBuffers()
{
    if (!m_pUsbBuffers)
        return;
    for (int i = 0; i < m_nUsbBuffers; ++i)
        delete[] m_pUsbBuffers[i];
    delete[] m_pUsbBuffers;
    m_pUsbBuffers = nullptr;
}

bool KavriInterface::CloseUSBScienceInterface(unsigned char cardMask)
{
    closeUsbScience(cardMask);
    if (m_bUsbLog) {
        m_usbLogStream.flush();
        m_usbLogFile.close();
    }
    return true;
}
