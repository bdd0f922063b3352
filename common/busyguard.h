#pragma once
// A long operation (discovery, firmware load, downloads, scripts, telemetry
// sets, acquisitions) holds the window busy: input to the window is refused
// but for what the operation allows (Stop or Halt, the log's scrolling), the
// window refuses to close, and a second operation cannot start inside the
// first. The program's own waits serve the event queue, so the window stays
// painted and the allowed buttons are delivered.
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

class BusyState : public QObject {
    Q_OBJECT
public:
    explicit BusyState(QWidget* window);
    ~BusyState() override;

    bool busy() const { return m_depth > 0; }

    // Serves the event queue for `ms` milliseconds (bounded), in place of a
    // sleep on the GUI thread.
    static void serveEventsFor(int ms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class BusyGuard;
    bool enter(const QList<QWidget*>& allowed);
    void leave();
    bool isAllowed(QWidget* target) const;

    QWidget* m_window;
    int m_depth = 0;
    QList<QPointer<QWidget>> m_allowed;
};

// Holds the window busy for its lifetime. A guard made while another holds
// the window is not active: the caller returns without doing anything.
class BusyGuard {
public:
    explicit BusyGuard(BusyState& state, const QList<QWidget*>& allowed = {});
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    bool active() const { return m_active; }

private:
    BusyState& m_state;
    bool m_active;
};
