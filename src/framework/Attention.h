#pragma once
// The desktop's attention request (the application asks to be noticed while an alert
// waits). Plug-ins raise it through the plug-in host's services; the GUI installs the
// AttentionPresenter that shows it (install<AttentionPresenter>). Without one, requests
// are only counted.

class AttentionPresenter
{
public:
    virtual ~AttentionPresenter() = default;
    // Called with true when the first request is raised and with false when the last one
    // is withdrawn. Runs on the thread that raised or withdrew the request.
    virtual void attentionChanged(bool raised) = 0;
};

namespace Attention {

// Raises a request; returns its id (> 0).
int request();
// Withdraws a request; unknown ids are ignored.
void cancel(int id);
// Requests standing now.
int activeCount();

}   // namespace Attention
