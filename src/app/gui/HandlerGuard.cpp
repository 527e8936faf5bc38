/*
 * Holds off a window's deferred deletion while any Hold on its guard is alive, then asks for that
 * deletion again once the last Hold ends.
 */
#include "HandlerGuard.h"

#include <QEvent>
#include <QWidget>

HandlerGuard::HandlerGuard(QWidget *window) : QObject(window), m_window(window) { window->installEventFilter(this); }

bool HandlerGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Swallowing the DeferredDelete keeps the window alive for now, and the pending flag records
    // that a deletion was asked for.
    if (watched == m_window && event->type() == QEvent::DeferredDelete && m_holds > 0) {
        m_deletePending = true;
        return true;
    }
    return false;
}

HandlerGuard::Hold::Hold(HandlerGuard *guard) : m_guard(guard) { ++m_guard->m_holds; }

HandlerGuard::Hold::~Hold()
{
    if (--m_guard->m_holds == 0 && m_guard->m_deletePending) {
        m_guard->m_deletePending = false;
        m_guard->m_window->deleteLater();
    }
}
