/*
 * Gives the user's special folders as FolderItems. Desktop, Documents and Preferences come from
 * QStandardPaths and are created when missing. Temporary is one process-wide temporary folder,
 * made again under a lock whenever it is gone.
 */
#include "SpecialFolder.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

FolderItem ensured(QStandardPaths::StandardLocation where, const char *fallbackName)
{
    QString path = QStandardPaths::writableLocation(where);
    // A location that is empty or is the home folder itself becomes home plus the name given, e.g.
    // home/.config for Preferences.
    if (path.isEmpty() || path == QDir::homePath())
        path = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackName);
    QDir().mkpath(path);
    return FolderItem(path);
}

}   // namespace

namespace SpecialFolder {

FolderItem Desktop() { return ensured(QStandardPaths::DesktopLocation, "Desktop"); }
FolderItem Documents() { return ensured(QStandardPaths::DocumentsLocation, "Documents"); }
FolderItem Preferences() { return ensured(QStandardPaths::GenericConfigLocation, ".config"); }

FolderItem Temporary()
{
    static QMutex lock;
    static std::unique_ptr<QTemporaryDir> dir;
    QMutexLocker l(&lock);
    // Remade when never made, invalid or deleted meanwhile; a remake that fails gives an empty
    // FolderItem.
    if (!dir || !dir->isValid() || !QDir(dir->path()).exists())
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quillow-XXXXXX"));
    return dir->isValid() ? FolderItem(dir->path()) : FolderItem();
}

}   // namespace SpecialFolder
