#pragma once
// The desktop's secret store (Secret Service on Linux) holding the encryption password,
// reached through QtKeychain. Calls are synchronous: each waits for its job in a local
// event loop that takes no user input, bounded by a timeout. After a failure other than
// "not found" (no store, access refused, timeout) the store counts as unavailable for
// the rest of the run and later calls return at once. The password is never logged.

#include <QString>

namespace SecretStore {

enum class Status { Ok, NotFound, Unavailable };

// The service and key under which the password is kept.
QString serviceName();   // "com.varnelt.quillow"
QString passwordKey();   // "kxApp.Pass"

Status readPassword(QString *password);
Status writePassword(const QString &password);
// NotFound when there was nothing to delete.
Status deletePassword();

// False once a call has failed for a reason other than "not found".
bool available();

}   // namespace SecretStore
