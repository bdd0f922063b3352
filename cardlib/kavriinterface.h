/*
 * Declares the card-access object, which reaches the cards over a serial port, a TCP socket to the
 * command port, or an FTDI USB handle. SetCurrentInterfaceType picks one card and one link from
 * m_cards. The register, download, telemetry, exposure and science methods then act over that link
 * by sending a frame with WritePort and collecting its reply with ReadPort. The links open on
 * demand and are closed by the idle timer when left unused. The first failure's text is kept in
 * m_errorString.
 */
#pragma once
#include "exposureconfig.h"
#include "ftd3xx.h"
#include "kavri_export.h"
#include "kavri_types.h"
#include "kavricard.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTextStream>
#include <QTime>
#include <QVector>

#include <chrono>

class QTimerEvent;

// The card-access object: every card operation goes through one instance.
// Methods return success and keep the last failure's text for ErrorString().
class KAVRI_EXPORT KavriInterface : public QObject {
    Q_OBJECT

public:
    // The owner is not the QObject parent; a non-null owner only turns on the idle timer.
    explicit KavriInterface(QObject* owner);
    ~KavriInterface() override;

    QString ErrorString();

    // Current card and control links.
    KAVRI_InterfaceType GetCurrentInterfaceType(unsigned short* cardId);
    // Returns 0 when no card with this id offers the link. Otherwise it returns id * 65536 + type
    // as a sign-extended 32-bit value, so ids from 0x8000 upward give a negative handle.
    uint64_t SetCurrentInterfaceType(unsigned short cardId, KAVRI_InterfaceType type);
    QString KAVRISerialPortInfo(int index);
    // Each link is closed only if it is open, so calling this with nothing open does nothing.
    void ClosePort();
    bool OpenUARTPort();
    bool OpenTcpPort();
    // A USB handle that no longer answers a VID/PID query is closed and recreated from
    // m_usbSerial. Both pipe timeouts are set again on each call.
    bool OpenUSBPort();
    // A frame whose first byte has its high bit set counts as a read, and input already waiting on
    // the link is discarded before it is sent. A failed USB write closes the handle.
    bool WritePort(QByteArray frame);
    // Over UART the reply must reach n bytes within a time limit. Over GigE the call returns true
    // even with a short reply. Over USB it needs exactly n bytes and closes the handle on failure.
    bool ReadPort(int n, QByteArray& reply);

    // Card and ASIC registers.
    bool WriteKAVRIReg(unsigned short address, unsigned int value, unsigned char cardMask);
    bool ReadKAVRIReg(unsigned short address, unsigned int& value, unsigned char cardMask);
    bool WriteKAVRIBlock(unsigned short address, int n, unsigned int const* values, unsigned char cardMask);
    bool ReadKAVRIBlock(unsigned short address, int n, unsigned int* values, unsigned char cardMask);
    bool WriteASICReg(unsigned short address, unsigned int value, unsigned short asicMask, bool dma);
    bool ReadASICReg(unsigned short address, unsigned int& value, unsigned short asicMask, bool b24, bool dma);
    bool WriteASICBlock(unsigned short address, int n, unsigned int const* values, unsigned short asicMask, bool dma);
    bool ReadASICBlock(unsigned short address, int n, unsigned int* values, unsigned short asicMask, bool b24,
                       bool dma);

    // Discovery.
    bool CheckInterfaces(unsigned short tcpPort, int gigeTimeout, QVector<unsigned char*> ipList,
                         QVector<KAVRI_Card>& cards);
    unsigned char GetAvailableKAVRIs();
    unsigned char GetAvailableASICs();

    // Firmware slots and kind.
    unsigned short LoadKAVRIFirmware(bool slot1, unsigned short cardMask);
    KAVRI_ASICType GetAsicType(unsigned char cardMask);
    void SetAsicType(KAVRI_ASICType type);
    bool GetKAVRIFirmwareNames(QStringList& names, unsigned char cardMask);
    bool CloseSPI(unsigned char cardMask);

    // Text-file downloads.
    bool DownloadKAVRIRegisters(QString fileName, unsigned short cardMask);
    bool DownloadSingleFile(QString fileName, unsigned char cardMask, unsigned char asicMask, bool dma);
    bool DownloadLoadFile(QString fileName, bool dma, unsigned char cardMask, unsigned char asicMask);
    bool DownloadASICMCDFile(QString fileName, unsigned short asicMask, bool dma);

    // Clock, phase, error counters, ASIC reset.
    bool SetKavriClock(float mhz, unsigned char cardMask);
    bool GetKavriClock(float& mhz, unsigned char cardMask);
    bool SetCamlinkParamters(unsigned int phase, unsigned char cardMask);
    bool GetCamlinkParamters(unsigned int& phase, unsigned char cardMask);
    bool ResetErrCounters(unsigned char cardMask);
    bool GetKavriFIFOErrCounter(QVector<unsigned int>& counters, unsigned char cardMask);
    bool ResetASICs(bool polarity, unsigned char cardMask);

    // Telemetry.
    bool SetTLMConfig(unsigned short vRate, unsigned short vAvg, unsigned short iRate, unsigned short iAvg,
                      unsigned short ground, unsigned char cardMask);
    bool GetTLMConfig(unsigned short& vRate, unsigned short& vAvg, unsigned short& iRate, unsigned short& iAvg,
                      unsigned short& ground, unsigned char cardMask);
    bool GetOneTelemetry(unsigned short item, float& value, unsigned char cardMask);
    bool GetTwoTelemetries(unsigned short item, float& voltage, float& current, unsigned char cardMask);
    bool GetTelemetrySet(unsigned short* items, unsigned short n, float* values, unsigned char cardMask);

    // HxRG exposure set-up.
    float GetHxRGPixelTime(bool fastMode, unsigned char cardMask, unsigned char asicMask);
    bool SetExposureParameters(RampAcqConfig* ramp, ExposureConfig* exposure, unsigned char asicMask,
                               unsigned char cardMask);
    bool GetExposureParameters(ExposureConfig& exposure, RampAcqConfig& ramp, unsigned char asicMask,
                               unsigned char cardMask);

    // USB science data.
    bool ConfigureUSBScienceInterface(unsigned short mode, short nBuffers, unsigned int imgPixels,
                                      unsigned char cardMask, bool debugLog);
    bool ConfigureUSBPipeMode(bool dual);
    bool GetUSBBufferSize(short nBuffers, unsigned int imgPixels, unsigned short& count, unsigned int& size);
    unsigned int AvailableUSBScienceData();
    unsigned int AvailableUSBImages();
    long GetUSBScienceData(int timeoutMs, long n, unsigned short* destination);
    unsigned char* GetNextUSBImage(int timeoutMs, unsigned long* bytesRead);
    bool CloseUSBScienceInterface(unsigned char cardMask);

public slots:
    // A remote close leaves the error text as it was; host-not-found and refused connections get
    // fixed texts, and any other error uses the socket's own text.
    void GigEError(QAbstractSocket::SocketError socketError);

protected:
    // Closes every link that went a whole tick interval without a transfer.
    void timerEvent(QTimerEvent* event) override;

private:
    // Links.
    void closeUsbHandle();
    // In one-pipe USB science mode the pending input is kept, because the reply pipe then also
    // carries pixels.
    void discardPendingInput();
    bool readUartReply(int n, QByteArray& reply);
    bool readTcpReply(int n, QByteArray& reply);
    bool readUsbReply(int n, QByteArray& reply);
    // Pushes m_uartLineIdleAt later by n times the bits per character, divided by the baud rate.
    // Example: an 8-byte frame at 8N1 (10 bits per character) and 115200 baud adds about 0.69 ms.
    void noteUartBytesWritten(int n);
    void startIdleTimer();
    void stopIdleTimer();
    void makeCardCurrent(const KAVRI_Card& card);
    // HxRG exposure set-up, step by step.
    bool slowExposureCount(const RampAcqConfig& ramp, unsigned char cardMask, unsigned char asicMask, float& pixelTime,
                           uint32_t& exposureCount);
    bool writeScienceHeaderMode(bool on, unsigned char cardMask);
    bool writeRampBlock(const RampAcqConfig& ramp, const ExposureConfig& exposure, unsigned char asicMask);
    bool writeFastModeExposure(const RampAcqConfig& ramp, const ExposureConfig& exposure, unsigned char asicMask);
    bool writeSlowModeExposure(const RampAcqConfig& ramp, const ExposureConfig& exposure, uint32_t exposureCount,
                               unsigned char asicMask);
    bool runConfigurationSequence(float pixelTime, unsigned char asicMask);
    // USB science data.
    bool closeUsbScience(unsigned char cardMask);
    void freeUsbBuffers();
    // Failure paths: the text becomes the error text, or goes before the text
    // the failed step left; the call fails.
    bool fail(const QString& text);
    bool failWithPrefix(const QString& prefix);

public:
    // Members, in the order the card-access object has always declared them.
    KAVRI_InterfaceType m_interfaceType;
    unsigned short m_cardId;
    // The list SetCurrentInterfaceType searches and KAVRISerialPortInfo indexes.
    QVector<KAVRI_Card> m_cards;
    QSerialPort m_serialPort;
    QTcpSocket m_tcpSocket;
    QHostAddress m_hostAddress;
    // Starts as the command port, 42306.
    unsigned short m_tcpPort;
    // Null when no USB link is open; closeUsbHandle closes the handle and nulls it.
    FT_HANDLE m_ftHandle;
    // Always NUL-terminated, holding at most 15 characters of the current card's serial.
    char m_usbSerial[16];
    short m_nUsbBuffers;
    uint64_t m_usbBufSize;
    // Non-null while USB science buffers exist; discardPendingInput checks it.
    unsigned char** m_pUsbBuffers;
    // Applied to the reply pipe each time the USB link is opened.
    unsigned short m_inPipeTimeout;
    // Starts equal to the reply pipe, 0x82, so setting up science buffers alone is enough to keep
    // reply-pipe input from being discarded.
    unsigned short m_sciPipeId;
    // 0 means no timer is running.
    int m_idleTimerId;
    // -1 while a transfer or switch is under way, 0 after one, and 1 once a tick has passed
    // without use.
    short m_linkActivity;
    QString m_errorString;
    QTextStream m_usbLogStream;
    QFile m_usbLogFile;
    bool m_bUsbLog;
    unsigned short m_firmwareType;
    QTime m_tlmTimer;

private:
    // When the bytes written to the serial port so far will have left the
    // line at the port's settings: a reply cannot come before that.
    std::chrono::steady_clock::time_point m_uartLineIdleAt;
};
