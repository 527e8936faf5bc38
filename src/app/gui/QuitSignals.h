#pragma once
// SIGTERM, SIGINT and SIGHUP (logging out, Ctrl+C, a closed terminal) end the application
// as its Quit command does: the windows close and save, the event loop ends, and the
// running batch is cancelled and cleaned up before the process exits.

class QObject;

// Call once, after the application object exists. The handler only writes a byte to a
// pipe; the quit itself runs in the event loop, where the signal's notifier wakes it.
void installQuitSignals(QObject *owner);
