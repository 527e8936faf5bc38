#include "QuitSignals.h"

#include "SecretStore.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gWake[2] = {-1, -1};
// Long enough for a keyring that answers to take what it was handed.
constexpr int kStoreGraceMs = 2000;

// Async-signal-safe: nothing but write(2).
void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
    errno = saved;
}

}   // namespace

void installQuitSignals(QObject *owner)
{
    if (gWake[0] >= 0 || ::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(gWake[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char drain[64];
        while (::read(gWake[0], drain, sizeof drain) > 0) {
        }
        // What the Quit command does. A quit already past its event loop (waiting for the
        // secret store) no longer hears it, so the store's waits end within seconds too.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
        SecretStore::cutWaitsShort(kStoreGraceMs);
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);
}
