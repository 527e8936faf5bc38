// The preferences file: first start, legacy fallback, defaults, set-aside, restart,
// and the password kept out of the file. Runs without any secret store.
#include "Differences.h"
#include "FileLock.h"
#include "GlobalModule.h"
#include "Localization.h"
#include "PluginBinding.h"
#include "PrefsFile.h"
#include "RecordingAlerts.h"
#include "SecretStore.h"
#include "SettingsFields.h"
#include "SpecialFolder.h"
#include "TestEnv.h"
#include "WSIC8bitCodec.h"
#include "XMLDictionary.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Wraps a dict body in the XML header and the plist and dict elements, so a test can write a whole
// file from its keys alone. The body is pasted in as given, so an empty body gives a file with an
// empty dict.
QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body
           + "</dict>\n</plist>\n";
}

// Every field of the four records, keyed or not.
QVariantMap records()
{
    // Holds the settings mutex for the whole copy, so the map is never half from before and half
    // from after another thread's write. The map is keyed by the names from forEachNamedField,
    // which the tests below compare with PrefsFile::keys().
    SettingsLocker lock(&settingsMutex());
    QVariantMap out;
    forEachNamedField(SettingsRefs{*kxMake, *kxConv, *kxSegm, *kxApp}, [&](const char *name, const auto &field) {
        out.insert(QLatin1String(name), fieldVariant(field));
    });
    return out;
}

// Reads what is on disk, not the in-memory records. The result of LoadXML is ignored, so the dict
// holds whatever that load left in it.
PlistDict fileEntries(const FolderItem &file)
{
    PlistDict d;
    XMLDictionary::LoadXML(d, file);
    return d;
}

// Runs `action` on a thread of its own once `msec` have passed, unless destroyed first.
class LateAction
{
public:
    // The thread waits on m_cancel for up to msec. tryAcquire succeeds early only if the
    // destructor has already released the semaphore, and then action is skipped. The lambda
    // captures this, so the thread uses the object's own semaphore.
    LateAction(int msec, std::function<void()> action)
        : m_thread(QThread::create([this, msec, action] {
              if (!m_cancel.tryAcquire(1, msec))
                  action();
          }))
    {
        m_thread->start();
    }
    // The release comes before the wait, so a thread still waiting wakes at once instead of
    // sitting out msec. If action is already running, wait blocks until it returns.
    ~LateAction()
    {
        m_cancel.release();
        m_thread->wait();
    }

private:
    // Declared before m_thread, so it is built before the thread that uses it starts.
    QSemaphore m_cancel;
    std::unique_ptr<QThread> m_thread;
};

// The records after the application starts again: new zero-valued records, then the load.
PrefsLoadResult restart()
{
    // Releasing and loading first leaves fresh records. Anything seen after ReadPrefs then comes
    // from the file, not from values a test left in memory.
    ReleaseSettingsRecords();
    LoadSettingsRecords();
    return ReadPrefs();
}

}   // namespace

// Each test starts from an emptied preferences folder and fresh records (see init). The session
// bus points at a path that does not exist, and passwordNeverInTheFile checks that no secret store
// is reachable.
class tst_prefsfile : public QObject
{
    Q_OBJECT
private:
    // Created in initTestCase before the file paths are taken, so currentFile and legacyFile
    // resolve inside its home.
    std::unique_ptr<TestEnv> env;
    FolderItem current;
    FolderItem legacy;

    // Builds the nested legacy folders first, because init leaves only the preferences folder
    // itself.
    void writeLegacy(const QByteArray &body)
    {
        QDir().mkpath(legacy.parent().path());
        QVERIFY(TestEnv::writeFile(legacy.path(), plist(body)));
    }

private slots:
    void initTestCase()
    {
        // Set before TestEnv and the plugin entry points are made, so nothing started later can
        // reach a session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-session-bus");
        env = std::make_unique<TestEnv>();
        QString missing;
        // On failure, missing names what could not be bound, and it is shown as the message.
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
        // Taken once. init deletes the files but not these paths, so each test reuses them.
        current = PrefsFile::currentFile();
        legacy = PrefsFile::legacyFile();
    }

    void init()
    {
        // Set again before each test because cryptoMethodBefore105 sets it to false.
        gIsSys1050 = true;
        const QString prefs = SpecialFolder::Preferences().path();
        // Removes the current file, the legacy folders, set-aside files and links left by earlier
        // tests, so each test begins as a first start.
        QDir(prefs).removeRecursively();
        QDir().mkpath(prefs);
        ReleaseSettingsRecords();
        LoadSettingsRecords();
    }

    void fileNames()
    {
        const QString prefs = QDir(env->home()).filePath(QStringLiteral(".config"));
        // The current file sits directly in the preferences folder and the legacy one two folders
        // down. This is why writeLegacy and legacyFoldersAreNotFollowedThroughLinks build those
        // folders.
        QCOMPARE(current.path(), prefs + QStringLiteral("/com.varnelt.quillow5.plist"));
        QCOMPARE(legacy.path(), prefs + QStringLiteral("/Varnelt/Quillow/com.varnelt.quillow.plist"));
        // A stored key added or lost changes the file format.
        QVERIFY2(
            PrefsFile::keys().size() == 36,
            "a stored key added or lost: set this count to the number of keys; name a new key's field in forEachNamedField "
            "(tests/common/SettingsFields.h) and add its values to saveThenRestartGivesTheSameRecords and "
            "missingKeysAndOtherKindsTakeDefaults");
    }

    // The steps of a new settings field that no build checks: each field named once in
    // forEachField (a line naming another field keeps the count), and stored under a key.
    void everyFieldIsListedOnceAndStored()
    {
        // Both visitors walk this one object, so a field's address identifies it in both lists.
        SettingsSnapshot s;
        // Maps each field's address to the name forEachNamedField gives it.
        QHash<const void *, QString> named;
        forEachNamedField(s, [&](const char *name, const auto &field) { named.insert(&field, QLatin1String(name)); });
        QStringList faults;
        // Counts visits per address. The fault is added only when the count reaches 2, so a field
        // named three times gives one fault.
        QHash<const void *, int> visits;
        // Numbers the calls forEachField makes, in order, for the messages.
        int line = 0;
        forEachField(
            [&](const auto &field) {
                ++line;
                if (!named.contains(&field))
                    faults << QStringLiteral("line %1 of forEachField names a field that forEachNamedField "
                                             "(tests/common/SettingsFields.h) lacks: add it there")
                                  .arg(line);
                else if (++visits[&field] == 2)
                    faults << QStringLiteral("forEachField (src/app/SettingsRecords.h) names %1 twice: its line "
                                             "%2 names another field than the one it was written for")
                                  .arg(named.value(&field))
                                  .arg(line);
            },
            s);
        const QStringList keys = PrefsFile::keys();
        // Each named field must have a line in forEachField, and a stored key unless unkeyedFields
        // lists it.
        for (auto it = named.cbegin(); it != named.cend(); ++it) {
            if (!visits.contains(it.key()))
                faults << it.value()
                              + QStringLiteral(" has no line in forEachField (src/app/SettingsRecords.h): the "
                                               "preferences window would never store a change to it");
            if (!keys.contains(it.value()) && !unkeyedFields().contains(it.value()))
                faults << it.value()
                              + QStringLiteral(
                                  " has no stored key: add its line to forEachKey (src/prefs/PrefsFile.cpp)");
        }
        // The reverse check: each stored key must be a field name. The names come from records().
        const QVariantMap fields = records();
        for (const QString &key : keys) {
            if (!fields.contains(key))
                faults << QStringLiteral("the stored key %1 names no field of forEachNamedField "
                                         "(tests/common/SettingsFields.h): add it there")
                              .arg(key);
        }
        // QHash iteration order is unspecified, so sorting keeps the message the same from run to
        // run.
        faults.sort();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Each name in forEachNamedField is on the line of the field its key stores: a change
    // to that field alone changes that key alone in the file. Two names swapped there
    // would make every test read and set each other's fields.
    void eachNameIsTheFieldItsKeyStores()
    {
        // Saving first gives a file with every key, so the first key's "before" is a full dict.
        QVERIFY(SavePrefs());
        const QString folder = env->makeDir(QStringLiteral("Named field's folder"));
        QStringList faults;
        for (const QString &key : PrefsFile::keys()) {
            // The password is never written, so changing it would change no entry.
            if (key == QLatin1String("kxApp.Pass"))   // never in the file
                continue;
            const PlistDict before = fileEntries(current);
            const QVariant old = sharedField(key);
            QVariant changed;
            // ExtDir gets a folder that exists, because a folder that is gone loads as none. Other
            // values come from the old one: a bool is flipped, a string gets "7" appended, and
            // anything else is read as an int plus one, so 0 becomes 1.
            if (key == QLatin1String("kxApp.ExtDir"))
                changed = folder;
            else if (old.typeId() == QMetaType::Bool)
                changed = !old.toBool();
            else if (old.typeId() == QMetaType::QString)
                changed = old.toString() + QStringLiteral("7");
            else
                changed = old.toInt() + 1;
            // Only entries whose value changed are collected, and that list must be exactly this
            // one key.
            setSharedField(key, changed);
            QVERIFY(SavePrefs());
            const PlistDict after = fileEntries(current);
            QStringList differ;
            for (const QString &stored : after.keys()) {
                if (!(after.value(stored) == before.value(stored)))
                    differ << stored;
            }
            if (differ != QStringList{key})
                faults << QStringLiteral("the field named %1 in forEachNamedField (tests/common/SettingsFields.h) "
                                         "is stored under %2: that line names another field")
                              .arg(key,
                                   differ.isEmpty() ? QStringLiteral("no key") : differ.join(QStringLiteral(", ")));
            // Restoring and saving again means the next key's "before" starts from the same file.
            setSharedField(key, old);
            QVERIFY(SavePrefs());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void firstStartWritesZeroValuedRecords()
    {
        // The snapshot is taken before the read. With no file, the status is FirstStart, the file
        // is saved, and the records still equal this zero snapshot.
        const QVariantMap zero = records();
        const PrefsLoadResult r = ReadPrefs();
        QCOMPARE(r.status, PrefsLoadResult::FirstStart);
        QVERIFY(r.saved);
        COMPARE_ENTRIES(records(), zero);   // no read default applied

        QVERIFY(current.exists());
        // Owner, group and other bits (the "user" ones mirror whoever asks).
        QCOMPARE(QFile::permissions(current.path()) & QFileDevice::Permissions(0x7077),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const PlistDict d = fileEntries(current);
        // Compared as lists, so the written keys must come in the same order as PrefsFile::keys().
        QCOMPARE(d.keys(), PrefsFile::keys());
        QCOMPARE(d.value(QStringLiteral("kxMake.Format")), PlistValue::integer(0));
        QCOMPARE(d.value(QStringLiteral("kxMake.CompLevel")), PlistValue::integer(0));
        QCOMPARE(d.value(QStringLiteral("kxMake.KeepMacSpecific")), PlistValue::boolean(false));
        // The segment size is stored as text, so its zero value is an empty string.
        QCOMPARE(d.value(QStringLiteral("kxSegm.SegmentSize")), PlistValue::string(QString()));
        QCOMPARE(d.value(QStringLiteral("kxApp.ExtDir")), PlistValue::string(QString()));
        // This is the vendor folder above the legacy file's folder: a first start creates none of
        // the legacy path.
        QVERIFY(!legacy.parent().parent().exists());
    }

    void missingKeysAndOtherKindsTakeDefaults()
    {
        // Starts from the zero records. The loop below overwrites only the keys the file or a read
        // default decides.
        QVariantMap expected = records();
        // The two SizeMode entries have the right kind and keep their values. Format is a string,
        // GZAfterConvert and KeepMacSpecific are integers and SegmentCnt is a bool, so these are
        // of another kind and take their read defaults. Unknown.Key matches no field.
        // GZAfterConvert is missing from the map below, so its default equals its zero value.
        QVERIFY(TestEnv::writeFile(current.path(), plist("<key>kxMake.SizeMode</key><integer>2</integer>"
                                                         "<key>kxConv.SizeMode</key><integer>0</integer>"
                                                         "<key>kxMake.Format</key><string>5</string>"
                                                         "<key>kxMake.GZAfterConvert</key><integer>1</integer>"
                                                         "<key>kxMake.KeepMacSpecific</key><integer>0</integer>"
                                                         "<key>kxSegm.SegmentCnt</key><true/>"
                                                         "<key>kxApp.ShowStartup</key><integer>2</integer>"
                                                         "<key>Unknown.Key</key><integer>1</integer>")));
        QCOMPARE(ReadPrefs().status, PrefsLoadResult::Loaded);

        // Mixes values read from the file (2 and 0 for the two SizeMode keys) with read defaults
        // for the keys that are missing or of another kind.
        const QVariantMap defaults{
            {"kxMake.Format", 2},
            {"kxMake.CompLevel", 8},
            {"kxMake.ImageSize", 10},
            {"kxMake.SizeMode", 2},
            {"kxMake.KeepMacSpecific", true},
            {"kxConv.Format", 2},
            {"kxConv.CompLevel", 8},
            {"kxConv.ImageSize", 10},
            {"kxConv.SizeMode", 0},
            {"kxSegm.SegmentSize", QStringLiteral("1")},
            {"kxSegm.SegmentSizeMode", 1},
            {"kxSegm.SegmentCnt", QStringLiteral("10")},
            {"kxApp.ShowStartup", 2},
        };
        // Every field not listed must still hold its zero value.
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            expected[it.key()] = it.value();
        COMPARE_ENTRIES(records(), expected);

        // The next save writes exactly the keys.
        QVERIFY(SavePrefs());
        // The save drops Unknown.Key and writes every key, including the ones the file lacked.
        QCOMPARE(fileEntries(current).keys(), PrefsFile::keys());
    }

    void legacyFileIsReadButNeverWritten()
    {
        // The legacy file holds the password in the stored coding, and the load is expected to
        // decode it.
        writeLegacy("<key>kxMake.Format</key><integer>4</integer>"
                    "<key>kxApp.Encrypt</key><true/>"
                    "<key>kxApp.Pass</key><string>"
                    + EncodeStoredPassword(QStringLiteral("legacy pw")).toLatin1() + "</string>");
        // Kept to prove that neither the save nor the later restart rewrites the legacy file.
        const QByteArray legacyBytes = TestEnv::readFile(legacy.path());

        const PrefsLoadResult r = ReadPrefs();
        QCOMPARE(r.status, PrefsLoadResult::LoadedLegacy);
        QCOMPARE(r.file, legacy);
        QCOMPARE(sharedSettingsValue([] { return kxMake->Format; }), 4);
        QCOMPARE(sharedSettingsValue([] { return kxApp->Encrypt; }), true);
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), QStringLiteral("legacy pw"));
        // Reading the legacy file does not create the current one; only the save below does.
        QVERIFY(!current.exists());

        QVERIFY(SavePrefs());
        QVERIFY(current.exists());
        QCOMPARE(TestEnv::readFile(legacy.path()), legacyBytes);
        // The key is written, but as an empty string.
        QCOMPARE(fileEntries(current).value(QStringLiteral("kxApp.Pass")), PlistValue::string(QString()));

        // From now on the current file is read; with no secret store the password was for that run only.
        sharedSettingsValue([] { return kxMake->Format = 5; });
        QVERIFY(SavePrefs());
        // Once the current file exists it is read instead of the legacy one: Loaded, not
        // LoadedLegacy.
        QCOMPARE(restart().status, PrefsLoadResult::Loaded);
        QCOMPARE(sharedSettingsValue([] { return kxMake->Format; }), 5);
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), QString());
        QCOMPARE(TestEnv::readFile(legacy.path()), legacyBytes);
    }

    void legacyFoldersAreNotFollowedThroughLinks_data()
    {
        // The path, relative to the preferences folder, that becomes a link instead of a real
        // folder.
        QTest::addColumn<QString>("linked");
        QTest::newRow("vendor folder") << QStringLiteral("Varnelt");
        QTest::newRow("product folder") << QStringLiteral("Varnelt/Quillow");
    }

    void legacyFoldersAreNotFollowedThroughLinks()
    {
        QFETCH(QString, linked);
        // The real folders hold a legacy file elsewhere; a link of the folder's name points there.
        const QDir prefs(SpecialFolder::Preferences().path());
        const QString elsewhere = QDir(env->home()).filePath(QStringLiteral("elsewhere"));
        QDir(elsewhere).removeRecursively();
        // A vendor link replaces the whole vendor folder, so it points at elsewhere, which holds
        // the product folder. A product link sits inside a real vendor folder and points straight
        // at elsewhere/Quillow.
        const QString target = linked == QLatin1String("Varnelt") ? elsewhere : elsewhere + QStringLiteral("/Quillow");
        QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/Quillow")));
        QVERIFY(TestEnv::writeFile(elsewhere + QStringLiteral("/Quillow/") + legacy.name(),
                                   plist("<key>kxMake.Format</key><integer>4</integer>")));
        if (linked != QLatin1String("Varnelt"))
            QVERIFY(prefs.mkpath(QStringLiteral("Varnelt")));
        QVERIFY(QFile::link(target, prefs.filePath(linked)));
        // The legacy path does resolve through the link. So the FirstStart below comes from
        // refusing the link, not from a missing file.
        QVERIFY(QFileInfo::exists(legacy.path()));

        QCOMPARE(ReadPrefs().status, PrefsLoadResult::FirstStart);
        // Format stays 0, not 4, so nothing was read from the linked file.
        QCOMPARE(sharedSettingsValue([] { return kxMake->Format; }), 0);
        // elsewhere is outside the preferences folder, so the cleanup in init would not remove it.
        QDir(elsewhere).removeRecursively();
    }

    void cryptoMethodBefore105()
    {
        // With the flag false, a stored 1 loads as 0 and a field of 1 is written as 0, yet the
        // save leaves the field itself alone. With the flag true again, the save writes 1, so the
        // restart loads 1.
        QVERIFY(TestEnv::writeFile(current.path(), plist("<key>kxApp.CryptoMethod</key><integer>1</integer>")));
        gIsSys1050 = false;
        ReadPrefs();
        QCOMPARE(sharedSettingsValue([] { return kxApp->CryptoMethod; }), 0);
        sharedSettingsValue([] { return kxApp->CryptoMethod = 1; });
        QVERIFY(SavePrefs());
        QCOMPARE(fileEntries(current).value(QStringLiteral("kxApp.CryptoMethod")), PlistValue::integer(0));
        QCOMPARE(sharedSettingsValue([] { return kxApp->CryptoMethod; }), 1);   // the save leaves the field alone

        gIsSys1050 = true;
        QVERIFY(SavePrefs());
        restart();
        QCOMPARE(sharedSettingsValue([] { return kxApp->CryptoMethod; }), 1);
    }

    void saveThenRestartGivesTheSameRecords()
    {
        // A real folder, because a destination that has gone loads as none. The test uses this at
        // its end.
        const QString dest = env->makeDir(QStringLiteral("Destination folder"));
        // The read defaults: what a file without keys loads as.
        QVERIFY(TestEnv::writeFile(current.path(), plist("")));
        QCOMPARE(ReadPrefs().status, PrefsLoadResult::Loaded);
        const QVariantMap defaults = records();
        {
            // Assigns under the same mutex records() takes.
            SettingsLocker lock(&settingsMutex());
            *kxMake = MakeDMGData{.Format = 4,
                                  .CompLevel = 5,
                                  .CompAtterConvert = 3,
                                  .InternetEnabled = true,
                                  .FileSystem = 7,
                                  .GZAfterConvert = true,
                                  .BZ2AfterConvert = true,
                                  .KeepMacSpecific = false,   // its read default is true
                                  .Partitions = 6,
                                  .SetImageSize = true,
                                  .ImageSize = 123,
                                  .SizeMode = 2};
            *kxConv = ConvertDMGData{.Format = 9,
                                     .CompLevel = 2,
                                     .CompAtterConvert = 4,
                                     .InternetEnabled = true,
                                     .CheckSize = true,
                                     .SetDate = true,
                                     .GZAfterConvert = true,
                                     .BZ2AfterConvert = true,
                                     .KeepMacSpecific = true,
                                     .SizeMode = 0,
                                     .SetImageSize = true,
                                     .ImageSize = 77};
            *kxSegm = SegmentImgData{.SegmentSize = QStringLiteral("650"),
                                     .SegmentMode = 1,
                                     .SegmentSizeMode = 2,
                                     .SegmentCnt = QStringLiteral("3"),
                                     .MakeFolder = true};
            kxApp->ExtDir = FolderItem(dest);
            kxApp->ExtDirMode = 3;
            // The chain sets all five flags to true.
            kxApp->MoveTrash = kxApp->DelItem = kxApp->MountImage = kxApp->Encrypt = kxApp->UseVersCheck = true;
            kxApp->CryptoMethod = 1;
            kxApp->ShowStartup = 2;
        }
        QVariantMap expected = records();
        // A stored field left at its read default here would pass whether or not its key is
        // read back.
        for (const QString &key : PrefsFile::keys()) {
            if (key != QLatin1String("kxApp.Pass"))   // never in the file
                QVERIFY2(expected.value(key) != defaults.value(key),
                         qPrintable(key + QStringLiteral(" keeps its read default here: give it another")));
        }
        QVERIFY(SavePrefs());
        QCOMPARE(restart().status, PrefsLoadResult::Loaded);
        // The fields without a key come back as created.
        expected[QStringLiteral("kxMake.CompAtterConvert")] = 0;
        expected[QStringLiteral("kxConv.CompAtterConvert")] = 0;
        expected[QStringLiteral("kxConv.KeepMacSpecific")] = false;
        COMPARE_ENTRIES(records(), expected);

        // A destination folder that has gone loads as none.
        QVERIFY(QDir(dest).removeRecursively());
        restart();
        QCOMPARE(sharedSettingsValue([] { return kxApp->ExtDir; }), FolderItem());
        QCOMPARE(sharedSettingsValue([] { return kxApp->ExtDirMode; }), 3);
    }

    // Without a secret store the password lives for this run only, and the person is told so
    // once, however often it changes.
    void passwordNeverInTheFile()
    {
        // Records each alert request so the test can count them.
        RecordingAlerts alerts;
        restart();
        // The non-ASCII letter makes the UTF-8 form differ from a one-byte encoding. Both the
        // UTF-8 and the ASCII-only prefix are searched for below.
        const QString password = QStringLiteral("Pässw0rd, 57+ bytes long so its Base64 breaks a line.....!");
        // Two different values are saved one after the other, yet only one alert may result.
        for (const QString &typed : {QStringLiteral("first try"), password}) {
            sharedSettingsValue([&] { return kxApp->Pass = typed; });
            QVERIFY(SavePrefs());
            // Lets an alert posted through the event loop reach the recorder before taken().
            QCoreApplication::processEvents();
        }
        QVERIFY(!SecretStore::available());
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), password);   // kept for this run
        const QList<AlertRequest> told = alerts.taken();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].message, GetStr(QStringLiteral("String.PasswordNotStored.Title"), QStringLiteral("Global")));
        QVERIFY2(told[0].explanation.contains(QStringLiteral("only until it quits")), qPrintable(told[0].explanation));

        const QByteArray file = TestEnv::readFile(current.path());
        const QByteArray utf8 = password.toUtf8();
        // Each form the password could take is searched for: raw UTF-8, its ASCII prefix, Base64
        // of the whole and of the first 30 bytes, the stored coding whole and its first 16
        // characters, and hex in both cases. The partial forms catch a value split across lines or
        // cut short.
        for (const QByteArray &form :
             {utf8, QByteArray("Pässw0rd"), utf8.toBase64(), utf8.left(30).toBase64(),
              EncodeStoredPassword(password).toLatin1(), EncodeStoredPassword(password).toLatin1().left(16),
              utf8.toHex(), utf8.toHex().toUpper()})
            QVERIFY2(!file.contains(form), form.constData());
        // The key stays in the file, empty.
        QCOMPARE(fileEntries(current).value(QStringLiteral("kxApp.Pass")), PlistValue::string(QString()));

        // With no secret store the password does not survive a restart.
        restart();
        QCOMPARE(sharedSettingsValue([] { return kxApp->Pass; }), QString());
    }

    void unreadableFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("locked");
        // The locked column says whether the file carries the lock flag before the read.
        QTest::newRow("malformed") << QByteArray("<plist><dict><key>kxMake.Format</key><integer>4</integer>") << false;
        QTest::newRow("too new") << QByteArray("<plist version=\"9\"><dict/></plist>") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("binary") << QByteArray("bplist00\x01\x02\xff", 11) << false;
        // The store unlocks it to read and locks it again before it moves.
        QTest::newRow("malformed, locked") << QByteArray("<plist><dict>") << true;
    }
    void unreadableFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, locked);
        // The first unreadable file is set aside under this name. While that one is still there,
        // the next goes to the same name plus "-2".
        const QString aside = current.path() + QStringLiteral(".unreadable");
        // Nothing is cleaned between rounds. The first round leaves the ".unreadable" file in
        // place, so the second must choose the "-2" name.
        for (const QString &name : {aside, aside + QStringLiteral("-2")}) {
            QVERIFY(TestEnv::writeFile(current.path(), content));
            if (locked)
                QVERIFY(FileLock::setLocked(current, true));
            const QVariantMap zero = records();
            const PrefsLoadResult r = ReadPrefs();
            QCOMPARE(r.status, PrefsLoadResult::Unreadable);
            QCOMPARE(r.file, current);
            QCOMPARE(r.setAsideAs, FolderItem(name));
            QCOMPARE(TestEnv::readFile(name), content);
            // The lock flag moves with the file, set or not as before.
            QCOMPARE(FileLock::isLocked(FolderItem(name)), locked);
            QVERIFY(!current.exists());
            // An unreadable file applies no read defaults: the records stay at their zero values.
            COMPARE_ENTRIES(records(), zero);

            // The save creates a new current file with every key. The next round then overwrites
            // it with the bad content.
            QVERIFY(SavePrefs());
            QCOMPARE(fileEntries(current).count(), PrefsFile::keys().size());
        }
    }

    // Only a regular file of a sane size is read. A FIFO (whose open would wait for a
    // writer) or a device (which never ends) is set aside unread and the start goes on.
    void fileThatIsNoRegularFileIsSetAsideUnread_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << QStringLiteral("fifo");
        QTest::newRow("link to /dev/zero") << QStringLiteral("device link");
        QTest::newRow("over the size cap") << QStringLiteral("large");
    }
    void fileThatIsNoRegularFileIsSetAsideUnread()
    {
        QFETCH(QString, kind);
        // A file that would load Format 4, so a load that did read it fails the zero check below.
        const QByteArray readable = plist("<key>kxMake.Format</key><integer>4</integer>");
        // Declared outside the branch so the feeder lives across ReadPrefs.
        std::unique_ptr<LateAction> feeder;
        if (kind == QLatin1String("fifo")) {
            const QByteArray name = QFile::encodeName(current.path());
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
            // A load that waits on the FIFO reads a readable file from it in the end, which
            // the test sees; a load that never opens it leaves nothing to feed.
            feeder = std::make_unique<LateAction>(30000, [name, readable] {
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    (void)!::write(fd, readable.constData(), size_t(readable.size()));
                    ::close(fd);
                }
            });
        } else if (kind == QLatin1String("device link")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), current.path()));
        } else {
            QByteArray big = readable;
            // Pads the readable text with newlines to exactly one byte over the cap.
            big.append(XMLDictionary::maxFileSize() + 1 - big.size(), '\n');
            QVERIFY(TestEnv::writeFile(current.path(), big));
        }
        const QVariantMap zero = records();

        const PrefsLoadResult r = ReadPrefs();
        // Runs right after the read: it cancels the feeder if it has not fired yet and joins its
        // thread.
        feeder.reset();
        QCOMPARE(r.status, PrefsLoadResult::Unreadable);
        const QString aside = current.path() + QStringLiteral(".unreadable");
        QCOMPARE(r.setAsideAs, FolderItem(aside));
        COMPARE_ENTRIES(records(), zero);
        // What was found there moved as it was: the FIFO, the link itself.
        struct stat st;
        // lstat, not stat, so the link itself is examined, not /dev/zero behind it.
        QCOMPARE(::lstat(QFile::encodeName(aside).constData(), &st), 0);
        if (kind == QLatin1String("fifo"))
            QVERIFY(S_ISFIFO(st.st_mode));
        else if (kind == QLatin1String("device link"))
            QCOMPARE(QFileInfo(aside).symLinkTarget(), QStringLiteral("/dev/zero"));
        else
            QCOMPARE(qint64(st.st_size), XMLDictionary::maxFileSize() + 1);

        QVERIFY(SavePrefs());
        // The save writes a regular file, not through a leftover link.
        QVERIFY(QFileInfo(current.path()).isFile() && !QFileInfo(current.path()).isSymLink());
        QCOMPARE(fileEntries(current).count(), PrefsFile::keys().size());
    }

    void unreadableLegacyFileStaysWhereItIs()
    {
        // An unreadable legacy file is not moved, so setAsideAs stays empty. Its bytes survive the
        // save, which creates the current file instead.
        QDir().mkpath(legacy.parent().path());
        QVERIFY(TestEnv::writeFile(legacy.path(), "not xml"));
        const PrefsLoadResult r = ReadPrefs();
        QCOMPARE(r.status, PrefsLoadResult::Unreadable);
        QCOMPARE(r.setAsideAs, FolderItem());
        QCOMPARE(TestEnv::readFile(legacy.path()), QByteArray("not xml"));
        QVERIFY(SavePrefs());
        QCOMPARE(TestEnv::readFile(legacy.path()), QByteArray("not xml"));
        QVERIFY(current.exists());
    }

    void lockedCurrentFile()
    {
        // The lock does not stop the load, and the load keeps the flag set. The save then fails,
        // the bytes stay as they were, and the in-memory value stays 7. The flag is cleared at the
        // end.
        QVERIFY(TestEnv::writeFile(current.path(), plist("<key>kxMake.Format</key><integer>3</integer>")));
        QVERIFY(FileLock::setLocked(current, true));
        QCOMPARE(ReadPrefs().status, PrefsLoadResult::Loaded);
        QCOMPARE(sharedSettingsValue([] { return kxMake->Format; }), 3);
        QVERIFY(FileLock::isLocked(current));

        const QByteArray before = TestEnv::readFile(current.path());
        sharedSettingsValue([] { return kxMake->Format = 7; });
        QVERIFY(!SavePrefs());
        QCOMPARE(TestEnv::readFile(current.path()), before);
        QCOMPARE(sharedSettingsValue([] { return kxMake->Format; }), 7);
        QVERIFY(FileLock::setLocked(current, false));
    }

    void missingRecordsAreAnError()
    {
        // Without records, both saving and reading throw RuntimeError, and no file is created.
        ReleaseSettingsRecords();
        QVERIFY_THROWS_EXCEPTION(RuntimeError, SavePrefs());
        QVERIFY_THROWS_EXCEPTION(RuntimeError, ReadPrefs());
        QVERIFY(!current.exists());
    }
};

QTEST_GUILESS_MAIN(tst_prefsfile)
#include "tst_prefsfile.moc"
