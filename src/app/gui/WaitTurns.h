#pragma once
// Handlers that wait in an event loop of their own (a tool window's query, an alert) take
// turns, application-wide. A wait that started inside another would hold the outer one up
// until it ended, whatever the outer one waited for; so such a handler starts only when no
// other wait is under way, and otherwise is kept and started, in order, once the waits
// under way have ended. Work that never waits (the main window's collecting) does not take
// a turn and goes on meanwhile.

#include <QObject>
#include <functional>

namespace WaitTurns {

// Runs `handler` now when no turn is under way and none is waiting, else after them. One
// whose `context` has gone by then is dropped.
void run(QObject *context, std::function<void()> handler);

// Holds the turn while it lives: a short step that may serve events (a save that asks the
// secret store) holds it so that no wait starts inside it.
class Hold
{
public:
    Hold();
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

}   // namespace WaitTurns
