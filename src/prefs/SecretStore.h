#pragma once
// The desktop's secret store (Secret Service on Linux) holding the encryption password,
// reached through QtKeychain. The calls run one at a time, in the order they were made,
// each bounded by a time-out. The plain calls wait for their turn and their answer in a
// local event loop that takes no user input; the ...Later calls return at once and answer
// through their callback on the application's thread, so a window keeps taking input while
// the store answers (a keyring waiting to be unlocked). After a failure other than
// "not found" (no store, access refused, timeout) the store counts as unavailable for
// the rest of the run and later calls return at once. The password is never logged.

#include <QString>

#include <functional>

namespace SecretStore {

enum class Status { Ok, NotFound, Unavailable };

// The service and key under which the password is kept.
QString serviceName();   // "com.varnelt.quillow"
QString passwordKey();   // "kxApp.Pass"

Status readPassword(QString *password);
Status writePassword(const QString &password);
// NotFound when there was nothing to delete.
Status deletePassword();
void writePasswordLater(const QString &password, std::function<void(Status)> done);
void deletePasswordLater(std::function<void(Status)> done);

// False once a call has failed for a reason other than "not found".
bool available();

}   // namespace SecretStore
