#pragma once
// The desktop's secret store (Secret Service on Linux) holding the encryption password,
// reached through QtKeychain. The calls run one at a time, in the order they were made,
// each bounded by a time-out. The plain calls wait for their turn and their answer in a
// local event loop that takes no user input; the ...Later calls return at once and answer
// through their callback on the application's thread, so a window keeps taking input while
// the store answers (a keyring waiting to be unlocked). A failure other than "not found"
// that comes at once (no store, no bus) makes the store count as unavailable for the rest
// of the run, and later calls return at once; one that comes late (the store held up, its
// time-out) fails that call alone, and the next call asks again. The password is never
// logged.

#include <QString>

#include <functional>

namespace SecretStore {

enum class Status { Ok, NotFound, Unavailable };

// The service and key under which the password is kept.
QString serviceName();   // "com.varnelt.quillow"
QString passwordKey();   // "kxApp.Pass"

Status readPassword(QString *password);
// The password (empty unless Ok) through `done`, without waiting.
void readPasswordLater(std::function<void(Status, const QString &password)> done);
Status writePassword(const QString &password);
// NotFound when there was nothing to delete.
Status deletePassword();
void writePasswordLater(const QString &password, std::function<void(Status)> done);
void deletePasswordLater(std::function<void(Status)> done);

// False once a call has failed at once for a reason other than "not found".
bool available();

// Waits, taking no user input, until every write and delete asked for has been answered or
// has timed out, for `msec` at most; true when none is left. For the end of the run, when the
// windows are gone. A read still under way is not waited for.
bool finishPending(int msec);
// Every wait of finishPending, also one under way, ends within `msec` from now: a quit signal
// ends the application within seconds, whatever the store does.
void cutWaitsShort(int msec);
// How long one call may take before it counts as failed.
int answerTimeMs();

}   // namespace SecretStore
