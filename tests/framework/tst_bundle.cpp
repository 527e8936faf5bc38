/*
 * Tests how Bundle parses and looks up strings tables, and also checks SpecialFolder locations and
 * FolderItem file operations, all inside one TestEnv made in initTestCase. The parsing tests pass
 * raw bytes straight to Bundle::parseStrings. The lookup tests point the shared Bundle::main() at
 * a temporary root holding Resources/English.lproj, then set the root back to env->bundle() so
 * later slots see the usual bundle. A lookup that could block runs on a thread of its own under
 * lookupOrDie, which aborts the run instead of letting it hang.
 */
#include "Bundle.h"
#include "FolderItem.h"
#include "SpecialFolder.h"
#include "TestEnv.h"

#include <QDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

class TestBundle : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;

    // Reads the second field of /proc/self/statm, the resident page count, and multiplies it by
    // the page size: 1000 pages of 4096 bytes give 4096000. It returns 0 when the file cannot be
    // opened, and then the growth check below never triggers.
    static qint64 residentBytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    }

    // Looks `k` up in table "T" on a thread of its own. A lookup that neither returns nor
    // stops growing cannot be stopped: it ends the run with a message rather than hang it.
    static QString lookupOrDie(const QString &key, bool *found)
    {
        // This is atomic because the lookup thread writes it while the test thread polls it.
        std::atomic<bool> done = false;
        QString value;
        const qint64 before = residentBytes();
        // The lambda captures by reference, so key, value and found must outlive it; the join
        // below makes sure they do.
        std::thread lookup([&] {
            value = Bundle::main().localizedString(key, QStringLiteral("T"), found);
            done = true;
        });
        (void)QTest::qWaitFor([&] { return done || residentBytes() - before > (qint64(512) << 20); }, 20000);
        // The wait ends once the lookup is done, once resident memory has grown by more than 512
        // << 20 = 536870912 bytes, or after 20 seconds.
        if (!done)
            qFatal("the lookup has not returned: it blocks or reads without end");
        lookup.join();
        return value;
    }

private Q_SLOTS:
    void initTestCase() { env = std::make_unique<TestEnv>(); }

    void parseStrings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // clang-format off
        QTest::newRow("plain") << QByteArray("\"a\" = \"b\";") << true << "a" << "b";
        // The C++ escapes produce the bytes "say \"hi\"", and the parser must turn \" back into a
        // bare quote.
        QTest::newRow("escaped quote") << QByteArray("\"a\" = \"say \\\"hi\\\"\";") << true << "a" << "say \"hi\"";
        // A doubled backslash becomes one backslash, and \n becomes a newline character.
        QTest::newRow("backslash and newline") << QByteArray("\"a\" = \"x\\\\y\\nz\";") << true << "a" << "x\\y\nz";
        // \U is followed by four hex digits that give the code point, so 00e9 becomes the single
        // character U+00E9.
        QTest::newRow("unicode escape") << QByteArray("\"a\" = \"\\U00e9\";") << true << "a" << QString(QChar(0xe9));
        // Block and line comments may sit between any tokens, even between the key and the '='.
        QTest::newRow("comments") << QByteArray("/* c */\n// line\n\"a\" /* x */ = \"b\"; // end") << true << "a" << "b";
        QTest::newRow("utf8 text") << QByteArray("\"k\" = \"残りの項目\";") << true << "k" << QString::fromUtf8("残りの項目");
        // These failure rows leave key and value empty because only the return value is checked
        // for them.
        QTest::newRow("missing semicolon") << QByteArray("\"a\" = \"b\"") << false << "" << "";
        QTest::newRow("unterminated string") << QByteArray("\"a\" = \"b;") << false << "" << "";
        QTest::newRow("unterminated comment") << QByteArray("/* \"a\" = \"b\";") << false << "" << "";
        // clang-format on
    }

    void parseStrings()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QHash<QString, QString> out;
        QCOMPARE(Bundle::parseStrings(text, &out), ok);
        // The parsed entries are compared only when the row expects the parse to succeed.
        if (ok)
            QCOMPARE(out.value(key), value);
    }

    void utf16WithByteOrderMark()
    {
        const QString text = QStringLiteral("\"a\" = \"\u00fcber\";");
        // FF FE is the byte order mark for little-endian UTF-16, and the string's raw UTF-16 code
        // units follow it.
        QByteArray data("\xFF\xFE");
        data.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        QHash<QString, QString> out;
        QVERIFY(Bundle::parseStrings(data, &out));
        QCOMPARE(out.value(QStringLiteral("a")), QStringLiteral("\u00fcber"));
    }

    void lookupFallsBackToTheKey()
    {
        const QString root = env->makeDir(QStringLiteral("bundle"));
        QDir().mkpath(root + QStringLiteral("/Resources/English.lproj"));
        TestEnv::writeFile(root + QStringLiteral("/Resources/English.lproj/T.strings"), "\"k\" = \"v\";");
        // Bad.strings stops after the '=', with no value and no semicolon.
        TestEnv::writeFile(root + QStringLiteral("/Resources/English.lproj/Bad.strings"), "\"k\" = ");
        Bundle &b = Bundle::main();
        b.setRoot(root);
        bool found = false;
        QCOMPARE(b.localizedString(QStringLiteral("k"), QStringLiteral("T"), &found), QStringLiteral("v"));
        QVERIFY(found);
        QCOMPARE(b.localizedString(QStringLiteral("nokey"), QStringLiteral("T"), &found), QStringLiteral("nokey"));
        QVERIFY(!found);
        // When the table itself is missing, the lookup also returns the key and clears found.
        QCOMPARE(b.localizedString(QStringLiteral("k"), QStringLiteral("NoTable"), &found), QStringLiteral("k"));
        QVERIFY(!found);
        // A malformed table counts as missing.
        QCOMPARE(b.localizedString(QStringLiteral("k"), QStringLiteral("Bad"), &found), QStringLiteral("k"));
        // Sets the shared Bundle back to the test bundle for the slots that run after this one.
        b.setRoot(env->bundle());
    }

    // Only a regular file of bounded size is read as a table: a FIFO would block the lookup
    // (and with it every other, behind the table lock), a device would be read without end.
    void tableIsARegularFileOfBoundedSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("found");
        QTest::newRow("regular file") << "regular" << true;
        QTest::newRow("link to a regular file") << "link" << true;
        QTest::newRow("at the size cap") << "at cap" << true;
        QTest::newRow("over the size cap") << "over cap" << false;
        QTest::newRow("FIFO") << "fifo" << false;
        QTest::newRow("link to /dev/zero") << "zero" << false;
        QTest::newRow("folder") << "folder" << false;
    }

    void tableIsARegularFileOfBoundedSize()
    {
        QFETCH(QString, kind);
        QFETCH(bool, found);
        // The rows share one TestEnv, so each row gets its own folder (bounded1, bounded2, …) and
        // files from earlier rows cannot affect it.
        static int row = 0;
        const QString root = env->makeDir(QStringLiteral("bounded%1").arg(++row));
        const QString dir = root + QStringLiteral("/Resources/English.lproj");
        QVERIFY(QDir().mkpath(dir));
        const QString table = dir + QStringLiteral("/T.strings");
        const QByteArray text = "\"k\" = \"v\";\n";
        // Appends a // comment filled with 'x' so the file is exactly size bytes long: text is 11
        // bytes, so padded(100) is 11 + 2 + 87 bytes.
        const auto padded = [&](qint64 size) { return text + "//" + QByteArray(size - text.size() - 2, 'x'); };
        if (kind == QLatin1String("regular")) {
            QVERIFY(TestEnv::writeFile(table, text));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(TestEnv::writeFile(root + QStringLiteral("/real.strings"), text));
            QVERIFY(QFile::link(root + QStringLiteral("/real.strings"), table));
        } else if (kind == QLatin1String("at cap")) {
            // A file of exactly maxTableSize() bytes must still be read; the next row adds one
            // byte and must be refused.
            QVERIFY(TestEnv::writeFile(table, padded(Bundle::maxTableSize())));
        } else if (kind == QLatin1String("over cap")) {
            QVERIFY(TestEnv::writeFile(table, padded(Bundle::maxTableSize() + 1)));
        } else if (kind == QLatin1String("fifo")) {
            // Nothing ever opens this FIFO for writing, so a plain open for reading would block.
            QCOMPARE(::mkfifo(QFile::encodeName(table).constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), table));
        } else {
            // Making T.strings with mkpath turns the table path into a folder.
            QVERIFY(QDir().mkpath(table));
        }
        Bundle::main().setRoot(root);
        // The guard restores the root even when a QCOMPARE below returns early.
        const auto restore = qScopeGuard([&] { Bundle::main().setRoot(env->bundle()); });
        // wasFound starts as the opposite of the expected answer, so the compare proves the lookup
        // actually set it.
        bool wasFound = !found;
        QCOMPARE(lookupOrDie(QStringLiteral("k"), &wasFound), found ? QStringLiteral("v") : QStringLiteral("k"));
        QCOMPARE(wasFound, found);
        // Missing stays missing: the next lookup answers the same without reading again.
        QCOMPARE(lookupOrDie(QStringLiteral("k"), &wasFound), found ? QStringLiteral("v") : QStringLiteral("k"));
    }

    void specialFoldersExist()
    {
        QVERIFY(SpecialFolder::Desktop().isDirectory());
        // Desktop has to lie under the TestEnv home and not the real one.
        QVERIFY(SpecialFolder::Desktop().path().startsWith(env->home()));
        QVERIFY(SpecialFolder::Documents().isDirectory());
        QVERIFY(SpecialFolder::Temporary().isDirectory());
    }

    void folderItemBasics()
    {
        const QString dir = env->makeDir(QStringLiteral("items"));
        FolderItem d(dir);
        QVERIFY(d.isDirectory());
        FolderItem f = d.child(QStringLiteral("a.dmg"));
        QVERIFY(!f.exists());
        QVERIFY(TestEnv::writeFile(f.path(), "1234"));
        QCOMPARE(f.length(), 4);
        QCOMPARE(f.parent(), d);
        // A child name containing ".." gives a null item rather than a path outside d.
        QVERIFY(d.child(QStringLiteral("../x")).isNull());
        TestEnv::writeFile(d.child(QStringLiteral("b.dmg")).path(), "x");
        QVERIFY(!f.renameTo(QStringLiteral("b.dmg")));   // never overwrites
        QCOMPARE(TestEnv::readFile(d.child(QStringLiteral("b.dmg")).path()), QByteArray("x"));
        QVERIFY(f.renameTo(QStringLiteral("c.dmg")));
        QVERIFY(d.child(QStringLiteral("c.dmg")).exists());
        // This makes a symlink inside the folder that points back at the folder itself.
        QVERIFY(QFile::link(dir, dir + QStringLiteral("/link")));
        QVERIFY(d.child(QStringLiteral("link")).isAlias());
        // The link counts as an alias, and isDirectory does not follow it to its target.
        QVERIFY(!d.child(QStringLiteral("link")).isDirectory());
    }
};

QTEST_GUILESS_MAIN(TestBundle)
#include "tst_bundle.moc"
