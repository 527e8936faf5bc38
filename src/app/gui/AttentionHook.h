#pragma once
// Shows the desktop's attention request (raised by the notification plug-in while an
// alert waits) on the application's window.

// Installs the hook; called once at start-up, after the application object exists.
void installAttentionHook();
