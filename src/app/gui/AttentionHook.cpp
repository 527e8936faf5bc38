#include "AttentionHook.h"

#include "Threads.h"

#include <QApplication>
#include <QWidget>

namespace {
// The active window, else the first visible window: in the background no window is active.
QWidget *alertTarget()
{
    if (QWidget *w = QApplication::activeWindow())
        return w;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isWindow())
            return w;
    }
    return nullptr;
}
}   // namespace

void WindowAttention::attentionChanged(bool raised)
{
    // Qt has no call to withdraw an alert: it ends when the window is activated.
    if (!raised)
        return;
    runOnGui([this] {
        // A request raised on another thread may be withdrawn before this runs (the size
        // check that finds the image not larger): then there is nothing to be drawn to.
        if (Attention::activeCount() == 0)
            return;
        if (QWidget *w = alertTarget())
            flag(w);
    });
}

void WindowAttention::flag(QWidget *window) { QApplication::alert(window, 0); }
