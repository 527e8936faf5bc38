#pragma once
// Shows the desktop's attention request (raised by the notification plug-in while an
// alert waits) on the application's window.

#include "Attention.h"

class QWidget;

class WindowAttention : public AttentionPresenter
{
public:
    void attentionChanged(bool raised) override;

protected:
    // Flags the window (its taskbar entry) for the user. GUI thread.
    virtual void flag(QWidget *window);
};
