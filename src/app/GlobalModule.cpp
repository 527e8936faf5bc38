/*
 * Defines the module globals. The failed-item names and their error texts are two parallel lists
 * behind one mutex, so every append, read and clear keeps the pairs aligned. The four settings
 * records are created, released and gathered into a snapshot under the lock from settingsMutex.
 */
#include "GlobalModule.h"

#include <QMutex>

bool gIsSys1050 = false;
std::atomic<bool> gUserCancel{false};

std::unique_ptr<MakeDMGData> kxMake;
std::unique_ptr<ConvertDMGData> kxConv;
std::unique_ptr<SegmentImgData> kxSegm;
std::unique_ptr<ApplicationData> kxApp;

Bundle *kxBndl = nullptr;
QString gPopupMenuFont = QStringLiteral("Lucida Grande");
int gPopupMenuSize = 13;

namespace {
// One lock covers both lists, so no reader ever sees a name without its text.
QMutex errLock;
QStringList errNames;
QStringList errNums;
}   // namespace

namespace ErrorLists {

void append(const QString &name, const QString &text)
{
    QMutexLocker l(&errLock);
    errNames << name;
    errNums << text;
}

int count()
{
    QMutexLocker l(&errLock);
    return int(errNames.size());
}

void take(QStringList *names, QStringList *texts)
{
    QMutexLocker l(&errLock);
    *names = errNames;
    *texts = errNums;
    // Copying and emptying happen under one lock, so an append from another thread cannot land
    // between them and be lost.
    errNames.clear();
    errNums.clear();
}

void snapshot(QStringList *names, QStringList *texts)
{
    QMutexLocker l(&errLock);
    *names = errNames;
    *texts = errNums;
}

void clear()
{
    QMutexLocker l(&errLock);
    errNames.clear();
    errNums.clear();
}

}   // namespace ErrorLists

void LoadSettingsRecords()
{
    SettingsLocker lock(&settingsMutex());
    kxMake = std::make_unique<MakeDMGData>();
    kxConv = std::make_unique<ConvertDMGData>();
    kxSegm = std::make_unique<SegmentImgData>();
    kxApp = std::make_unique<ApplicationData>();
}

void ReleaseSettingsRecords()
{
    SettingsLocker lock(&settingsMutex());
    kxMake.reset();
    kxConv.reset();
    kxSegm.reset();
    kxApp.reset();
}

SettingsSnapshot sharedSettings()
{
    SettingsLocker lock(&settingsMutex());
    // Each pointer is dereferenced, so this needs LoadSettingsRecords to have run and
    // ReleaseSettingsRecords not yet.
    return SettingsSnapshot{*kxMake, *kxConv, *kxSegm, *kxApp};
}
