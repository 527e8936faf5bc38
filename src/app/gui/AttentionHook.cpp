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
} // namespace

void WindowAttention::attentionChanged(bool raised)
{
    // Qt has no call to withdraw an alert: it ends when the window is activated.
    if (!raised)
        return;
    runOnGui([] {
        if (QWidget *w = alertTarget())
            QApplication::alert(w, 0);
    });
}
