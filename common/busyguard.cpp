/*
 * Keeps one window from taking user input while a long operation runs, except in the widgets that
 * operation names. BusyGuard calls enter when it is made and calls leave when it is destroyed, but
 * only if enter succeeded. enter installs this object as an application-wide event filter, so
 * every event in the program passes through eventFilter while the window is busy. m_depth is only
 * ever 0 or 1, so a second enter fails and its guard stays inactive. serveEventsFor runs a local
 * event loop, so the window keeps painting during waits.
 */
#include "busyguard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

BusyState::BusyState(QWidget* window)
    : QObject(window)
    , m_window(window)
{
}

BusyState::~BusyState()
{
    // The filter is installed only while m_depth is above zero, so it is removed only in that
    // case.
    if (m_depth > 0)
        qApp->removeEventFilter(this);
}

void BusyState::serveEventsFor(int ms)
{
    // Zero or a negative value serves the events already queued, once, and does not wait.
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool BusyState::enter(const QList<QWidget*>& allowed)
{
    if (m_depth > 0)
        return false;
    m_depth = 1;
    m_allowed.clear();
    for (QWidget* widget : allowed)
        m_allowed.append(widget);
    qApp->installEventFilter(this);
    return true;
}

void BusyState::leave()
{
    if (m_depth == 0)
        return;
    m_depth = 0;
    m_allowed.clear();
    qApp->removeEventFilter(this);
}

bool BusyState::isAllowed(QWidget* target) const
{
    // A QPointer turns null when its widget is destroyed, so an allowed widget that has gone is
    // skipped.
    for (const QPointer<QWidget>& allowed : m_allowed)
        if (allowed && (target == allowed || allowed->isAncestorOf(target)))
            return true;
    return false;
}

bool BusyState::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    // Dialogs the operation itself shows are other windows: they stay usable.
    if (!target || target->window() != m_window)
        return false;
    // Returning true swallows the event; allowed widgets and anything inside them still receive
    // it.
    return !isAllowed(target);
}

BusyGuard::BusyGuard(BusyState& state, const QList<QWidget*>& allowed)
    : m_state(state)
    , m_active(state.enter(allowed))
{
}

BusyGuard::~BusyGuard()
{
    if (m_active)
        m_state.leave();
}
