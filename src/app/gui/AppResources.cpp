#include "AppResources.h"

#include "AppInfo.h"
#include "Bundle.h"

#include <QFileInfo>
#include <QMutex>

namespace {

QPixmap loadCached(QPixmap *cache, const QString &fileName)
{
    if (cache->isNull()) {
        const QString path = Bundle::main().resourcesPath() + QLatin1Char('/') + fileName;
        if (QFileInfo(path).isFile())
            cache->load(path, "TIFF");   // naming the format spares probing every image plug-in
    }
    return *cache;
}

// Created on first use: a pixmap needs the GUI application to exist.
QPixmap &iconCache()
{
    static QPixmap p;
    return p;
}
QPixmap &logoCache()
{
    static QPixmap p;
    return p;
}

}   // namespace

QString AppVersion() { return QString::fromLatin1(kAppVersionText); }

QPixmap AppIcon()
{
    static QMutex lock;
    QMutexLocker l(&lock);
    return loadCached(&iconCache(), QStringLiteral("AppIcon.tif"));
}

QPixmap AppLogo()
{
    static QMutex lock;
    QMutexLocker l(&lock);
    return loadCached(&logoCache(), QStringLiteral("AppLogo.tif"));
}

void ClearPictureCaches()
{
    iconCache() = QPixmap();
    logoCache() = QPixmap();
}
