#include "PrefsFile.h"

#include "GlobalModule.h"
#include "SecretStore.h"
#include "SpecialFolder.h"
#include "WSIC8bitCodec.h"
#include "vqPrefsClass.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cstdio>
#include <functional>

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
// cleared password is deleted only when this run had put or found one there.
QByteArray gStoredDigest;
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

// The password for a loaded file: an encoded one still in the file moves to the secret
// store (and stays for this run when there is none); otherwise the store's.
QString loadPassword(const QString &storedForm)
{
    const QString fromFile = DecodeStoredPassword(storedForm);
    if (!fromFile.isEmpty()) {
        if (SecretStore::writePassword(fromFile) == SecretStore::Status::Ok)
            gStoredDigest = digest(fromFile);
        return fromFile;
    }
    QString password;
    if (SecretStore::readPassword(&password) == SecretStore::Status::Ok && !password.isEmpty()) {
        gStoredDigest = digest(password);
        return password;
    }
    return QString();
}

// Brings the secret store up to date; `done` runs once it has answered, at once when it
// has nothing to do. `later`: the store's answer is not waited for. The digest counts the
// change as soon as it is asked for, so a later save compares with what the store will hold.
void savePassword(
    const QString &password, bool later, std::function<void()> done = [] {})
{
    const QByteArray before = gStoredDigest;
    if (!password.isEmpty()) {
        const QByteArray d = digest(password);
        if (d == gStoredDigest) {
            done();
            return;
        }
        gStoredDigest = d;
        const auto stored = [before, d, done](SecretStore::Status s) {
            if (s != SecretStore::Status::Ok && gStoredDigest == d)
                gStoredDigest = before;
            done();
        };
        if (later)
            SecretStore::writePasswordLater(password, stored);
        else
            stored(SecretStore::writePassword(password));
    } else if (!gStoredDigest.isEmpty()) {
        gStoredDigest.clear();
        const auto deleted = [before, done](SecretStore::Status s) {
            if (s == SecretStore::Status::Unavailable && gStoredDigest.isEmpty())
                gStoredDigest = before;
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
    r.app.Pass = loadPassword(r.app.Pass);
    if (!gIsSys1050)
        r.app.CryptoMethod = 0;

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

void FinishSecretStore()
{
    QDeadlineTimer deadline(SecretStore::answerTimeMs());
    // A call that failed late gave its change back (the digest): it is asked again while
    // there is time, as the keyring may have come back meanwhile.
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
        if (password.isEmpty() ? gStoredDigest.isEmpty() : digest(password) == gStoredDigest)
            return;
        savePassword(password, true);
    }
}
