#pragma once
// Reading a file the application did not write itself (preferences, string tables): only
// a regular file of bounded size, so a FIFO, a device or a huge file never holds it up.

#include <QByteArray>
#include <QString>

// Reads a regular file (or what a link leads to) of at most `cap` bytes into `bytes`.
// False for anything else: a missing file, a FIFO, a device, a folder, a larger file or
// a read error.
bool readRegularFile(const QString &path, qint64 cap, QByteArray *bytes);
