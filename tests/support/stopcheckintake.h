#pragma once
// Makes GigE science bytes come in while a program's stop check serves
// events, and not in the grabber's own socket wait. Once `armed` holds (the
// trigger is written; no event is served between that and the wait's first
// socket wait), the next pass through the event loop blocks until the
// grabber's socket holds `bytes`, then serves events: the grabber takes them
// in there, and the wait's socket waits see no byte after them. The frame
// must come later than that first socket wait: give it a frame time of tens
// of milliseconds.
#include "science/gigeframegrabber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>

class StopCheckIntake : public QObject {
public:
    StopCheckIntake(std::function<bool()> armed, std::function<GigeFrameGrabber*()> grabber, qint64 bytes)
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this, armed, grabber, bytes] {
            GigeFrameGrabber* g = grabber();
            if (!g || !armed())
                return;
            m_timer.stop();
            if (g->AvailableFrames() > 0 || g->PartialFrameBytes() > 0) {
                m_cameEarly = true; // the socket wait took it in: there is nothing to hold
                return;
            }
            QElapsedTimer waited;
            waited.start();
            while (g->m_tcpSocket.bytesAvailable() < bytes && waited.elapsed() < kArrivalLimitMs)
                QThread::msleep(1);
            const bool arrived = g->m_tcpSocket.bytesAvailable() == bytes;
            QCoreApplication::processEvents();
            m_takenIn = arrived && g->m_tcpSocket.bytesAvailable() == 0;
        });
        m_timer.start(0); // every pass through the event loop
    }
    // Exactly `bytes` came while the loop was held, and the grabber took
    // them all in when it served events.
    bool takenIn() const { return m_takenIn; }
    // The machine was so slow that the frame came before the loop was held.
    bool cameEarly() const { return m_cameEarly; }

private:
    static constexpr qint64 kArrivalLimitMs = 5000;
    QTimer m_timer;
    bool m_takenIn = false;
    bool m_cameEarly = false;
};
