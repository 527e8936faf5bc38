#include "PrefsFile.h"

#include "Alerts.h"
#include "GlobalModule.h"
#include "Localization.h"
#include "SecretStore.h"
#include "SpecialFolder.h"
#include "WSIC8bitCodec.h"
#include "vqPrefsClass.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>

Q_LOGGING_CATEGORY(lcPrefs, "quillow.prefs")

namespace {

struct Records
{
    MakeDMGData make;
    ConvertDMGData conv;
    SegmentImgData segm;
    ApplicationData app;
};

// The keys with their fields and read defaults, in the order of load and save.
template <typename Visit>
void forEachKey(Records &r, Visit &&v)
{
    v("kxMake.Format", r.make.Format, 2);
    v("kxMake.CompLevel", r.make.CompLevel, 8);
    v("kxMake.FileSystem", r.make.FileSystem, 0);
    v("kxMake.Partitions", r.make.Partitions, 0);
    v("kxMake.GZAfterConvert", r.make.GZAfterConvert, false);
    v("kxMake.BZ2AfterConvert", r.make.BZ2AfterConvert, false);
    v("kxMake.InternetEnabled", r.make.InternetEnabled, false);
    v("kxMake.SetImageSize", r.make.SetImageSize, false);
    v("kxMake.ImageSize", r.make.ImageSize, 10);
    v("kxMake.SizeMode", r.make.SizeMode, 1);
    v("kxMake.KeepMacSpecific", r.make.KeepMacSpecific, true);
    v("kxConv.Format", r.conv.Format, 2);
    v("kxConv.CompLevel", r.conv.CompLevel, 8);
    v("kxConv.GZAfterConvert", r.conv.GZAfterConvert, false);
    v("kxConv.BZ2AfterConvert", r.conv.BZ2AfterConvert, false);
    v("kxConv.InternetEnabled", r.conv.InternetEnabled, false);
    v("kxConv.SetImageSize", r.conv.SetImageSize, false);
    v("kxConv.ImageSize", r.conv.ImageSize, 10);
    v("kxConv.SizeMode", r.conv.SizeMode, 1);
    v("kxConv.SetDate", r.conv.SetDate, false);
    v("kxConv.CheckSize", r.conv.CheckSize, false);
    v("kxSegm.SegmentSize", r.segm.SegmentSize, QStringLiteral("1"));
    v("kxSegm.SegmentSizeMode", r.segm.SegmentSizeMode, 1);
    v("kxSegm.SegmentCnt", r.segm.SegmentCnt, QStringLiteral("10"));
    v("kxSegm.SegmentMode", r.segm.SegmentMode, 0);
    v("kxSegm.MakeFolder", r.segm.MakeFolder, false);
    v("kxApp.Encrypt", r.app.Encrypt, false);
    v("kxApp.Pass", r.app.Pass, QString());   // the stored form, see below
    v("kxApp.CryptoMethod", r.app.CryptoMethod, 0);
    v("kxApp.MoveTrash", r.app.MoveTrash, false);
    v("kxApp.DelItem", r.app.DelItem, false);
    v("kxApp.ExtDirMode", r.app.ExtDirMode, 0);
    v("kxApp.ExtDir", r.app.ExtDir, FolderItem());
    v("kxApp.MountImage", r.app.MountImage, false);
    v("kxApp.ShowStartup", r.app.ShowStartup, 0);
    v("kxApp.UseVersCheck", r.app.UseVersCheck, false);
}

// What this run knows of the secret store's entry: a digest of the password last read
// or written there (empty when none), so unchanged saves leave the store alone and a
// cleared password is deleted only when this run had put or found one there. After a call
// that failed late the store may or may not have carried it out (a keyring held up answers
// what it was sent once it goes on): kUnknown, which no password matches, so the next save
// asks the store again with what the records hold.
QByteArray gStoredDigest;
const QByteArray kUnknown = QByteArrayLiteral("unknown");
// The start-up read of the password is under way: the records' password is not yet the
// stored one. Its number, so that a read of an earlier load does not count.
bool gReading = false;
int gReadNumber = 0;
// Changes asked of the store so far: a read answering after one has no say over the digest.
int gChangesAsked = 0;
// Run once the read has answered.
QList<QPair<QPointer<QObject>, std::function<void()>>> gAfterRead;
// The end of the run has begun: nobody is left to tell.
bool gEnding = false;
// The person has been told, this run, that a password could not be stored, or read.
bool gToldNotStored = false;
bool gToldNotRead = false;
// An unreadable current file that could not be set aside is not written over.
bool gHoldCurrentFile = false;

QByteArray digest(const QString &password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

void requireRecords()
{
    if (!kxMake || !kxConv || !kxSegm || !kxApp)
        throw RuntimeError("settings records do not exist");
}

// Tells the person once a run, from the event loop, what became of a password the store
// did not take (`key`: the text's), unless the run is ending.
void tellOnce(bool *told, const QString &key)
{
    if (*told || gEnding || !QCoreApplication::instance())
        return;
    *told = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [key] {
        if (gEnding)
            return;
        const QString table = QStringLiteral("Global");
        StdAlertOpen(1, 1, GetStr(key + QStringLiteral(".Title"), table),
                     GetStr(key + QStringLiteral(".Message"), table), nullptr, nullptr);
    });
}

// A write or delete that the store did not take.
void notStored()
{
    tellOnce(&gToldNotStored, SecretStore::available() ? QStringLiteral("String.PasswordNotStoredLate")
                                                       : QStringLiteral("String.PasswordNotStored"));
}

// Brings the secret store up to date; `done` runs once it has answered, at once when it
// has nothing to do. `later`: the store's answer is not waited for. The digest counts the
// change as soon as it is asked for, so a later save compares with what the store will hold.
void savePassword(
    const QString &password, bool later, std::function<void()> done = [] {})
{
    // An empty password while the stored one is still being read is none the person chose.
    if (password.isEmpty() && gReading) {
        done();
        return;
    }
    if (!password.isEmpty()) {
        const QByteArray d = digest(password);
        if (d == gStoredDigest) {
            done();
            return;
        }
        gStoredDigest = d;
        ++gChangesAsked;
        const auto stored = [d, done](SecretStore::Status s) {
            if (s != SecretStore::Status::Ok) {
                if (gStoredDigest == d)
                    gStoredDigest = kUnknown;
                notStored();
            }
            done();
        };
        if (later)
            SecretStore::writePasswordLater(password, stored);
        else
            stored(SecretStore::writePassword(password));
    } else if (!gStoredDigest.isEmpty()) {
        gStoredDigest.clear();
        ++gChangesAsked;
        const auto deleted = [done](SecretStore::Status s) {
            if (s == SecretStore::Status::Unavailable) {
                if (gStoredDigest.isEmpty())
                    gStoredDigest = kUnknown;
                notStored();
            }
            done();
        };
        if (later)
            SecretStore::deletePasswordLater(deleted);
        else
            deleted(SecretStore::deletePassword());
    } else {
        done();
    }
}

// The stored password has arrived (or the store could not give it): it goes into the
// records unless a password was set there meanwhile, and the windows waiting for it learn.
void passwordRead(int number, SecretStore::Status status, const QString &password, int changesBefore)
{
    if (number != gReadNumber || !gReading)
        return;
    gReading = false;
    const bool changed = gChangesAsked != changesBefore;
    if (status == SecretStore::Status::Ok && !password.isEmpty()) {
        if (!changed)
            gStoredDigest = digest(password);
        SettingsLocker lock(&settingsMutex());
        if (kxApp && kxApp->Pass.isEmpty())
            kxApp->Pass = password;
    } else if (status == SecretStore::Status::NotFound) {
        if (!changed)
            gStoredDigest.clear();
    } else {
        // What the store holds is not known: an empty password deletes nothing.
        if (!changed)
            gStoredDigest.clear();
        // The keyring was there but did not answer: the person must know why the field is empty.
        if (SecretStore::available())
            tellOnce(&gToldNotRead, QStringLiteral("String.PasswordNotRead"));
    }
    const auto waiting = std::exchange(gAfterRead, {});
    for (const auto &[context, then] : waiting) {
        if (context)
            then();
    }
}

// The password of a loaded file once its records are in place: an encoded one still in the
// file moves to the secret store (and stays for this run when there is none); otherwise the
// store's is read without waiting (passwordRead).
void loadPassword(const QString &fromFile)
{
    const int number = ++gReadNumber;
    gReading = false;
    if (!fromFile.isEmpty()) {
        savePassword(fromFile, true);
        return;
    }
    gReading = true;
    const int changesBefore = gChangesAsked;
    SecretStore::readPasswordLater([number, changesBefore](SecretStore::Status s, const QString &password) {
        passwordRead(number, s, password, changesBefore);
    });
}

// Moves an unreadable file out of the way under a free name; nil when it cannot.
FolderItem setAside(const FolderItem &file)
{
    for (int n = 1; n < 1000; ++n) {
        QString name = file.path() + QStringLiteral(".unreadable");
        if (n > 1)
            name += QLatin1Char('-') + QString::number(n);
        const QFileInfo target(name);
        if (target.exists() || target.isSymLink())
            continue;
        if (std::rename(QFile::encodeName(file.path()).constData(), QFile::encodeName(name).constData()) == 0)
            return FolderItem(name);
        break;
    }
    return FolderItem();
}

// The legacy file's two folders are taken as entries of their own: a link in their
// place leads nowhere, so its target is never read as the old preferences.
bool legacyFoldersAreReal()
{
    const FolderItem vendor = SpecialFolder::Preferences().child(QStringLiteral("Varnelt"));
    for (const FolderItem &folder : {vendor, vendor.child(QStringLiteral("Quillow"))}) {
        const QFileInfo info(folder.path());
        if (info.isSymLink() || !info.isDir())
            return false;
    }
    return true;
}

}   // namespace

namespace PrefsFile {

QString identifier() { return QStringLiteral("com.varnelt.quillow"); }

FolderItem currentFile() { return SpecialFolder::Preferences().child(identifier() + QStringLiteral("5.plist")); }

FolderItem legacyFile()
{
    return SpecialFolder::Preferences()
        .child(QStringLiteral("Varnelt"))
        .child(QStringLiteral("Quillow"))
        .child(identifier() + QStringLiteral(".plist"));
}

QStringList keys()
{
    QStringList out;
    Records r;
    forEachKey(r, [&](const char *key, auto &, const auto &) { out << QLatin1String(key); });
    return out;
}

}   // namespace PrefsFile

PrefsLoadResult ReadPrefs()
{
    // A run begins.
    gEnding = false;
    gToldNotStored = false;
    gToldNotRead = false;
    {
        SettingsLocker lock(&settingsMutex());
        requireRecords();
    }
    PrefsLoadResult result;
    const FolderItem current = PrefsFile::currentFile();
    const FolderItem legacy = PrefsFile::legacyFile();
    FolderItem candidate;
    if (QFileInfo::exists(current.path())) {
        candidate = current;
        result.status = PrefsLoadResult::Loaded;
    } else if (legacyFoldersAreReal() && QFileInfo::exists(legacy.path())) {
        candidate = legacy;
        result.status = PrefsLoadResult::LoadedLegacy;
    } else {
        result.status = PrefsLoadResult::FirstStart;
        result.saved = SavePrefs();
        return result;
    }
    result.file = candidate;

    Records r;
    bool loaded = false;
    {
        vqPrefsClass store(candidate);
        loaded = store.ReadPrefs() == 0;
        if (loaded)
            forEachKey(r, [&](const char *key, auto &field, const auto &def) {
                field = store.Read(QLatin1String(key), def);
            });
    }
    // Only now, with the store released and a lock it lifted put back, may the file move.
    if (!loaded) {
        result.status = PrefsLoadResult::Unreadable;
        qCWarning(lcPrefs) << "cannot read the preferences file" << candidate.path();
        if (candidate == current) {
            result.setAsideAs = setAside(current);
            if (result.setAsideAs.isNull()) {
                gHoldCurrentFile = true;
                qCWarning(lcPrefs) << "cannot set the unreadable preferences file aside; it is left unchanged";
            } else {
                qCWarning(lcPrefs) << "set aside as" << result.setAsideAs.path();
            }
        }
        return result;
    }
    r.app.Pass = DecodeStoredPassword(r.app.Pass);
    if (!gIsSys1050)
        r.app.CryptoMethod = 0;

    {
        SettingsLocker lock(&settingsMutex());
        requireRecords();
        // Fields without a key keep the values they have.
        r.make.CompAtterConvert = kxMake->CompAtterConvert;
        r.conv.CompAtterConvert = kxConv->CompAtterConvert;
        r.conv.KeepMacSpecific = kxConv->KeepMacSpecific;
        *kxMake = r.make;
        *kxConv = r.conv;
        *kxSegm = r.segm;
        *kxApp = r.app;
    }
    loadPassword(r.app.Pass);
    return result;
}

namespace {

// Writes the file; the password it leaves out is returned in `password`.
bool writeFile(QString *password)
{
    Records r;
    {
        SettingsLocker lock(&settingsMutex());
        requireRecords();
        r.make = *kxMake;
        r.conv = *kxConv;
        r.segm = *kxSegm;
        r.app = *kxApp;
    }
    *password = r.app.Pass;
    r.app.Pass.clear();
    if (!gIsSys1050)
        r.app.CryptoMethod = 0;

    bool written = false;
    if (gHoldCurrentFile) {
        qCWarning(lcPrefs) << "preferences not saved: the unreadable file could not be set aside";
    } else {
        vqPrefsClass store(PrefsFile::currentFile());
        forEachKey(r, [&](const char *key, auto &field, const auto &) { store.Save(QLatin1String(key), field); });
        written = store.SavePrefs() == 0;
        if (!written)
            qCWarning(lcPrefs) << "cannot write the preferences file" << PrefsFile::currentFile().path();
    }
    return written;
}

}   // namespace

bool SavePrefs()
{
    QString password;
    const bool written = writeFile(&password);
    savePassword(password, false);
    return written;
}

void SavePrefsThen(std::function<void(bool written)> done)
{
    QString password;
    const bool written = writeFile(&password);
    savePassword(password, true, [written, done = std::move(done)] { done(written); });
}

bool PasswordPending() { return gReading; }

void AfterPasswordRead(QObject *context, std::function<void()> then)
{
    if (gReading)
        gAfterRead.append({QPointer<QObject>(context), std::move(then)});
    else
        then();
}

void FinishSecretStore()
{
    gEnding = true;
    QDeadlineTimer deadline(SecretStore::answerTimeMs());
    // After a call that failed late what the store holds is unknown (the digest): it is asked
    // again with the records' password while there is time, as the keyring may have come back.
    for (int pass = 0; pass < 3; ++pass) {
        if (!SecretStore::finishPending(int(deadline.remainingTime())) || deadline.hasExpired()
            || !SecretStore::available())
            return;
        QString password;
        {
            SettingsLocker lock(&settingsMutex());
            if (!kxApp)
                return;
            password = kxApp->Pass;
        }
        if (password.isEmpty() ? gStoredDigest.isEmpty() || gReading : digest(password) == gStoredDigest)
            return;
        savePassword(password, true);
    }
}
