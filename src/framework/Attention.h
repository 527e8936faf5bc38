#pragma once
// The desktop's attention request (the application asks to be noticed while an alert
// waits). Plug-ins raise it through the plug-in host's services; the GUI installs the
// hook that shows it. Without a hook, requests are only counted.

#include <functional>

namespace Attention {

// Called with true when the first request is raised and with false when the last one
// is withdrawn. Runs on the thread that raised or withdrew the request.
using Hook = std::function<void(bool raised)>;
void setHook(Hook hook);

// Raises a request; returns its id (> 0).
int request();
// Withdraws a request; unknown ids are ignored.
void cancel(int id);
// Requests standing now.
int activeCount();

} // namespace Attention
