// The typed preferences store and the stored-password coding.
#include "FileLock.h"
#include "GlobalModule.h"
#include "PluginBinding.h"
#include "RecordingAlerts.h"
#include "TestEnv.h"
#include "WSIC8bitCodec.h"
#include "XMLDictionary.h"
#include "vqPrefsClass.h"

#include <QDir>
#include <QRandomGenerator>
#include <QtTest>

#include <sys/stat.h>

// Each test writes its own files under the TestEnv home. fileNumber gives every plistFile call a
// new name.
class tst_prefsstore : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    int fileNumber = 0;

    // A property-list file holding the given dict body.
    FolderItem plistFile(const QByteArray &body)
    {
        // The counter is incremented first, so names start at store1.plist. The write result is
        // not checked here; a failed write shows up as a failed ReadPrefs.
        const QString path = env->home() + QStringLiteral("/store%1.plist").arg(++fileNumber);
        TestEnv::writeFile(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>");
        return FolderItem(path);
    }

private slots:
    void initTestCase()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/no-session-bus");
        env = std::make_unique<TestEnv>();
        QString missing;
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
    }

    // Each stored kind against each typed read: the value only for its own kind (or a
    // null, which reads as the zero value), the default for every other.
    void typedReads()
    {
        // One key per stored kind, plus an absent key below, so each typed read meets every kind.
        vqPrefsClass store(plistFile("<key>I</key><integer>7</integer>"
                                     "<key>B</key><true/>"
                                     "<key>S</key><string>text</string>"
                                     "<key>R</key><real>1.5</real>"
                                     "<key>C</key><color>102030</color>"
                                     "<key>D</key><date>2020-01-02T03:04:05Z</date>"
                                     "<key>N</key><null/>"));
        // ReadPrefs returns 0 on success, and -1 on failure as the later tests show.
        QCOMPARE(store.ReadPrefs(), 0);
        const QDateTime someDate(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime stored(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);

        QCOMPARE(store.Read(QStringLiteral("I"), qint32(-1)), 7);
        QCOMPARE(store.Read(QStringLiteral("B"), false), true);
        QCOMPARE(store.Read(QStringLiteral("S"), "def"), QStringLiteral("text"));
        QCOMPARE(store.Read(QStringLiteral("R"), 9.0), 1.5);
        QCOMPARE(store.Read(QStringLiteral("C"), PlistColor{1}), PlistColor{0x102030});
        QCOMPARE(store.Read(QStringLiteral("D"), someDate), stored);

        // An integer read gives the default for every non-integer kind and for an absent key.
        for (const char *key : {"B", "S", "R", "C", "D", "Absent"})
            QCOMPARE(store.Read(QLatin1String(key), qint32(-1)), -1);
        for (const char *key : {"I", "S", "R", "Absent"})
            QCOMPARE(store.Read(QLatin1String(key), true), true);
        for (const char *key : {"I", "B", "R", "Absent"})
            QCOMPARE(store.Read(QLatin1String(key), "def"), QStringLiteral("def"));
        for (const char *key : {"I", "B", "S", "Absent"})
            QCOMPARE(store.Read(QLatin1String(key), 9.0), 9.0);
        // A date or folder read of an integer entry also gives the default.
        QCOMPARE(store.Read(QStringLiteral("I"), someDate), someDate);
        QCOMPARE(store.Read(QStringLiteral("I"), FolderItem(QStringLiteral("/tmp"))),
                 FolderItem(QStringLiteral("/tmp")));

        // A stored null passes the type test and reads as the type's zero value.
        QCOMPARE(store.Read(QStringLiteral("N"), qint32(-1)), 0);
        QCOMPARE(store.Read(QStringLiteral("N"), true), false);
        QCOMPARE(store.Read(QStringLiteral("N"), "def"), QString());
        // A folder read is the exception: a null gives the default, not an empty folder.
        QCOMPARE(store.Read(QStringLiteral("N"), FolderItem(QStringLiteral("/tmp"))),
                 FolderItem(QStringLiteral("/tmp")));
    }

    void typedWritesKeepOtherKinds()
    {
        // A save onto a key that holds another kind is ignored, but a null entry takes the new
        // value.
        vqPrefsClass store(plistFile("<key>S</key><string>text</string><key>N</key><null/>"));
        QCOMPARE(store.ReadPrefs(), 0);
        store.Save(QStringLiteral("S"), qint32(5));
        store.Save(QStringLiteral("S"), true);
        store.Save(QStringLiteral("S"), 2.5);
        store.Save(QStringLiteral("N"), qint32(5));
        // New is created as an integer, so the string save after it is ignored.
        store.Save(QStringLiteral("New"), qint32(6));
        store.Save(QStringLiteral("New"), "no");   // an integer stays
        store.Save(QStringLiteral("Col"), PlistColor{1});
        store.Save(QStringLiteral("Day"), QDateTime::currentDateTimeUtc());
        // The color and date saves create no entry, so only these three keys exist, in this order.
        QCOMPARE(store.entries().keys(),
                 (QStringList{QStringLiteral("S"), QStringLiteral("N"), QStringLiteral("New")}));
        QCOMPARE(store.Read(QStringLiteral("S"), "x"), QStringLiteral("text"));
        QCOMPARE(store.Read(QStringLiteral("N"), qint32(0)), 5);
        QCOMPARE(store.Read(QStringLiteral("New"), qint32(0)), 6);
    }

    void windowWrite()
    {
        RecordingAlerts alerts;
        vqPrefsClass store(plistFile("<key>I</key><integer>3</integer>"));
        QCOMPARE(store.ReadPrefs(), 0);
        // A rectangle is stored as a dict whose four keys are prefixed with the key name. The
        // second save replaces the first, so top is the y of 2 and left is the x of 1.
        store.Save(QStringLiteral("W"), QRect(10, 20, 300, 400));
        store.Save(QStringLiteral("W"), QRect(1, 2, 3, 4));
        const PlistDictRef w = store.entries().value(QStringLiteral("W")).toDict();
        QVERIFY(w);
        QCOMPARE(w->keys(), (QStringList{QStringLiteral("W_WindowTop"), QStringLiteral("W_WindowLeft"),
                                         QStringLiteral("W_WindowWidth"), QStringLiteral("W_WindowHeight")}));
        QCOMPARE(w->value(QStringLiteral("W_WindowTop")), PlistValue::integer(2));
        QCOMPARE(w->value(QStringLiteral("W_WindowLeft")), PlistValue::integer(1));
        // std::nullopt leaves the dict in place and raises no alert.
        store.Save(QStringLiteral("W"), std::nullopt);
        QVERIFY(store.entries().value(QStringLiteral("W")).toDict());
        QCOMPARE(alerts.count(), 0);

        // A rectangle saved over an integer leaves the 3, and one alert names the stored kind.
        store.Save(QStringLiteral("I"), QRect(1, 2, 3, 4));
        QCOMPARE(store.Read(QStringLiteral("I"), qint32(0)), 3);
        const QList<AlertRequest> shown = alerts.taken();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().message, QStringLiteral("Error!\n\nThis Key is not a Window!VarType: 2"));
    }

    // Folders go through the alias record and come back from the file as the same folder.
    void folderRoundTrip()
    {
        // Long enough that the record's Base64 text needs several lines.
        const QString deep = env->makeDir(QStringLiteral("a-rather-long-folder-name/") + QString(60, QLatin1Char('x'))
                                          + QStringLiteral("/and-one-more-level-for-length"));
        const QString gone = env->makeDir(QStringLiteral("soon-gone"));
        // The file does not exist yet. The store saves into memory and SavePrefs writes it.
        const FolderItem file(env->home() + QStringLiteral("/folders.plist"));
        {
            vqPrefsClass store(file);
            store.Save(QStringLiteral("Deep"), FolderItem(deep));
            store.Save(QStringLiteral("Gone"), FolderItem(gone));
            store.Save(QStringLiteral("Nil"), FolderItem());
            store.Save(QStringLiteral("Int"), qint32(1));
            // A folder save over an integer leaves the integer.
            store.Save(QStringLiteral("Int"), FolderItem(deep));   // not text: unchanged
            QCOMPARE(store.SavePrefs(), 0);
            const QString text = store.entries().value(QStringLiteral("Deep")).toString();
            // The folder record is Base64 text broken into lines of at most 76 characters.
            QVERIFY(text.contains(QLatin1Char('\n')));
            for (const QString &line : text.split(QLatin1Char('\n')))
                QVERIFY(line.size() <= 76);
            // An empty folder is saved as an empty string.
            QCOMPARE(store.entries().value(QStringLiteral("Nil")), PlistValue::string(QString()));
            QCOMPARE(store.entries().value(QStringLiteral("Int")), PlistValue::integer(1));
        }
        // Removed after the save, so its record no longer resolves when read back.
        QVERIFY(QDir(gone).removeRecursively());

        vqPrefsClass store(file);
        QCOMPARE(store.ReadPrefs(), 0);
        const FolderItem def(QStringLiteral("/tmp"));
        QCOMPARE(store.Read(QStringLiteral("Deep"), FolderItem()), FolderItem(deep));
        // An unresolved record gives an empty folder. An empty string gives the default, so the
        // two cases stay apart.
        QCOMPARE(store.Read(QStringLiteral("Gone"), def), FolderItem());   // no longer resolves: nil
        QCOMPARE(store.Read(QStringLiteral("Nil"), def), def);             // no record: the default
        QCOMPARE(store.Read(QStringLiteral("Absent"), def), def);
    }

    void lockedFile()
    {
        // Reading unlocks for the load and locks again when the store goes, also after a failed load.
        for (const QByteArray &content : {QByteArray("<plist><dict><key>A</key><integer>1</integer></dict></plist>"),
                                          QByteArray("<plist><dict>broken")}) {
            const FolderItem file(env->home() + QStringLiteral("/locked.plist"));
            QFile::remove(file.path());
            QVERIFY(TestEnv::writeFile(file.path(), content));
            QVERIFY(FileLock::setLocked(file, true));
            {
                vqPrefsClass store(file);
                // Decides the expected results: 0 and a value of 1 for the good file, -1 and the
                // default 0 for the broken one.
                const bool good = !content.contains("broken");
                QCOMPARE(store.ReadPrefs(), good ? 0 : -1);
                // While the store lives, the file is unlocked for the load. It is locked again
                // once the store is destroyed.
                QVERIFY(!FileLock::isLocked(file));
                QCOMPARE(store.Read(QStringLiteral("A"), qint32(0)), good ? 1 : 0);
            }
            QVERIFY(FileLock::isLocked(file));

            // A store that only saves meets the lock.
            {
                // A store that never read meets the lock on SavePrefs. It returns -1, and the
                // content and the flag stay as they were.
                vqPrefsClass store(file);
                store.Save(QStringLiteral("A"), qint32(2));
                QCOMPARE(store.SavePrefs(), -1);
            }
            QVERIFY(FileLock::isLocked(file));
            QCOMPARE(TestEnv::readFile(file.path()), content);
            QVERIFY(FileLock::setLocked(file, false));
        }

        // Only a regular file has the flag: the mode of a FIFO (or a device) is left alone.
        const QString fifo = env->home() + QStringLiteral("/locked.fifo");
        QFile::remove(fifo);
        // Mode 0444 is checked after the call, to show setLocked failed without changing the mode.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0444), 0);
        QVERIFY(!FileLock::isLocked(FolderItem(fifo)));
        QVERIFY(!FileLock::setLocked(FolderItem(fifo), false));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(fifo).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0444));
    }

    void unreadableFiles()
    {
        // A missing file gives -1, an empty FolderItem throws NilObjectException, and a plist of
        // version 2 gives -1 with reads falling back to the default.
        vqPrefsClass missing(FolderItem(env->home() + QStringLiteral("/none.plist")));
        QCOMPARE(missing.ReadPrefs(), -1);
        vqPrefsClass nilStore{FolderItem()};
        QVERIFY_THROWS_EXCEPTION(NilObjectException, nilStore.ReadPrefs());
        const QString path = env->home() + QStringLiteral("/v2.plist");
        TestEnv::writeFile(path, "<plist version=\"2\"><dict><key>A</key><integer>1</integer></dict></plist>");
        vqPrefsClass tooNew{FolderItem(path)};
        QCOMPARE(tooNew.ReadPrefs(), -1);
        QCOMPARE(tooNew.Read(QStringLiteral("A"), qint32(0)), 0);
    }

    // ---- password coding ----

    void codecKnownValues()
    {
        WSIC8bitCodec codec;
        // The addend is part of the file format: these pin it.
        QCOMPARE(WSIC8bitCodec::kAddend, 171);
        // StrToHex writes two upper-case digits per byte.
        QCOMPARE(StrToHex(codec.Encode("AAAA")), QByteArray("EDECEFEE"));
        QCOMPARE(EncodeStoredPassword(QStringLiteral("secret")), QStringLiteral("CFB40E189191BAEA"));
        // An empty password maps to an empty string in both directions.
        QCOMPARE(EncodeStoredPassword(QString()), QString());
        QCOMPARE(DecodeStoredPassword(QString()), QString());
        // A byte equal to its key byte gives a zero byte, written as "00".
        QCOMPARE(StrToHex(codec.Encode(QByteArray(1, char(172)))), QByteArray("00"));
        // A lone last digit is read as one byte ("A" gives 10, and "4142a" gives "AB\n"), lower
        // case is accepted, and a pair with a non-hex digit gives a zero byte, as "G1" shows.
        QCOMPARE(HexToStr("00"), QByteArray(1, '\0'));
        QCOMPARE(HexToStr(""), QByteArray());
        QCOMPARE(HexToStr("A"), QByteArray(1, char(10)));
        QCOMPARE(HexToStr("4142a"), QByteArray("AB\n"));
        QCOMPARE(HexToStr("ff0a"), QByteArray("\xff\n"));
        QCOMPARE(HexToStr("G1"), QByteArray(1, '\0'));
    }

    void codecRoundTrip_data()
    {
        QTest::addColumn<int>("length");
        // Around the Base64 line break (57 bytes give 76 characters) and the key bytes'
        // wrap past 255 (after 255 - addend bytes of Base64 text).
        for (int n : {0, 1, 2, 3, 56, 57, 58, 63, 64, 65, 84, 85, 86, 114, 115, 200, 255, 256, 300, 700})
            QTest::addRow("%d bytes", n) << n;
    }
    void codecRoundTrip()
    {
        QFETCH(int, length);
        // The bytes are random on each run, and the row name records only the length.
        QByteArray bytes(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            bytes[i] = char(QRandomGenerator::global()->bounded(256));
        WSIC8bitCodec codec;
        const QByteArray scrambled = codec.Encode(bytes);
        // Encode keeps the length. The hex form doubles it and uses only 0-9 and A-F.
        QCOMPARE(scrambled.size(), bytes.size());
        QCOMPARE(codec.Decode(scrambled), bytes);
        const QByteArray hex = StrToHex(scrambled);
        QCOMPARE(hex.size(), 2 * length);
        for (char c : hex)
            QVERIFY((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
        QCOMPARE(HexToStr(hex), scrambled);

        // The whole chain on a password of that many characters, some outside ASCII.
        QString password;
        // Every fifth character is non-ASCII, from 0x00E9 upward: i = 4 gives 0x00ED and i = 39
        // gives 0x0110. The others are printable ASCII from 0x21 to 0x7E.
        for (int i = 0; i < length; ++i)
            password += QChar(i % 5 == 4 ? 0x00E9 + i % 40 : 0x21 + QRandomGenerator::global()->bounded(94));
        const QString stored = EncodeStoredPassword(password);
        // The stored form is hex, so its length is always even.
        QCOMPARE(stored.size() % 2, 0);
        // Above 57 bytes the Base64 text carries line breaks, so the scrambled bytes are longer
        // than Base64 without breaks.
        if (password.toUtf8().size() > 57)
            QVERIFY(HexToStr(stored.toLatin1()).size() > password.toUtf8().toBase64().size());   // has line breaks
        QCOMPARE(DecodeStoredPassword(stored), password);
        // Lower-case hex decodes to the same password.
        QCOMPARE(DecodeStoredPassword(stored.toLower()), password);
    }
};

QTEST_GUILESS_MAIN(tst_prefsstore)
#include "tst_prefsstore.moc"
