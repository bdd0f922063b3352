#include "sciencepath.h"

#include <QElapsedTimer>

bool SciencePath::setUp(const ScienceSetUp& setUp)
{
    m_figures = {};
    m_error.clear();
    // From the first register write on there is something to close.
    m_cardMask = setUp.cardMask;
    m_open = true;
    return setUpLink(setUp, m_figures, m_error);
}

ScienceFrame SciencePath::waitForData(const ScienceWait& wait)
{
    return waitUntil(wait, [this] { return framesReady(); });
}

ScienceFrame SciencePath::nextFrame(const ScienceWait& wait, const QString& tiffFile, bool show)
{
    const ScienceFrame waited = waitUntil(wait, [this] { return frameWaiting(); });
    if (waited.outcome != ScienceOutcome::Frame)
        return waited;
    return fetchFrame(wait.timeoutMs, tiffFile, show);
}

bool SciencePath::close()
{
    if (!m_open)
        return true;
    m_open = false;
    return closeLink(m_cardMask);
}

// The stop check comes first on every pass, and what it took in is looked
// at before the bound: a frame that arrived while it served events is never
// reported as a time-out.
ScienceFrame SciencePath::waitUntil(const ScienceWait& wait, const std::function<bool()>& ready)
{
    ScienceFrame result;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        result.stopCode = wait.stopCheck ? wait.stopCheck() : 0;
        if (result.stopCode != 0) {
            result.outcome = ScienceOutcome::Stopped;
            return result;
        }
        if (ready()) {
            result.outcome = ScienceOutcome::Frame;
            return result;
        }
        if (clock.elapsed() > wait.timeoutMs) {
            result.outcome = ScienceOutcome::TimedOut;
            return result;
        }
        if (wait.onPass)
            wait.onPass();
        pollPause();
    }
}
