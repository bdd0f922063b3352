#pragma once
#include "kavri_export.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTextStream>
#include <QVector>

#include <cstdint>

class KavriInterface;

// The GigE science path of one acquisition: prepares card and Ethernet module
// through a KavriInterface, owns the science TCP connection and either cuts
// the stream into frames kept in a ring (frame mode) or leaves the bytes in
// the socket for the caller (raw mode, frame size 0).
//
// The ring never overwrites a frame that was not fetched: while it is full
// the grabber stops reading, so the stream waits in the socket's receive
// buffer and in the card. A frame that GetNextFrameAsync returned stays
// intact at least until the next call of GetNextFrameAsync.
class KAVRI_EXPORT GigeFrameGrabber : public QObject {
    Q_OBJECT

public:
    explicit GigeFrameGrabber(bool debug, QObject* parent = nullptr);
    ~GigeFrameGrabber() override;

    bool ConfigScienceInterface(KavriInterface* kavri, unsigned short mode, unsigned int framePixels,
                                unsigned short port, int& bufferKB, unsigned char cardMask);
    bool CloseScienceInterface(unsigned char cardMask);
    bool IsScienceDataAvailable(unsigned short ms);
    int AvailableFrames();
    // Bytes taken in that do not make a whole frame yet.
    int64_t PartialFrameBytes() const;
    char* GetNextFrameAsync();
    int64_t AvailableBytes();
    int64_t GetGigeScienceDataSync(int64_t n, QByteArray& out);
    int64_t GetGigeScienceDataSync0(int64_t n, char* buffer);

public slots:
    void ReadyReadSlot();
    void GigeImageError(QAbstractSocket::SocketError socketError);

private:
    bool failSetup(const QString& text);
    bool connectToModule(const QHostAddress& cardAddress, unsigned short port);
    void switchOutputOff(unsigned char cardMask);
    bool obtainReceiveBuffer(int& bufferKB);
    int64_t socketBytes();
    bool ringFull() const;
    void takeInFrames(bool probe = false);
    void advance(short& index) const;
    void log(const QString& text, bool flush);

public:
    // Members, in the order the grabber has always declared them.
    QTcpSocket m_tcpSocket;
    QString m_errorString;
    QVector<QByteArray> m_frameRing;
    QByteArray m_partialFrame;
    short m_nRingFrames;
    short m_produceIndex;
    short m_consumeIndex;
    KavriInterface* m_pKavri;
    uint64_t m_framePixels;
    QTextStream m_sciLogStream;
    QFile m_sciLogFile;
    bool m_bDebugLog;
    unsigned char m_cardMask;
};
