#pragma once
// Shows the desktop's attention request (raised by the notification plug-in while an
// alert waits) on the application's window.

#include "Attention.h"

class WindowAttention : public AttentionPresenter
{
public:
    void attentionChanged(bool raised) override;
};
