#include "Bundle.h"
#include "FolderItem.h"
#include "SpecialFolder.h"
#include "TestEnv.h"

#include <QDir>
#include <QtTest>

class TestBundle : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;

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
        QTest::newRow("escaped quote") << QByteArray("\"a\" = \"say \\\"hi\\\"\";") << true << "a" << "say \"hi\"";
        QTest::newRow("backslash and newline") << QByteArray("\"a\" = \"x\\\\y\\nz\";") << true << "a" << "x\\y\nz";
        QTest::newRow("unicode escape") << QByteArray("\"a\" = \"\\U00e9\";") << true << "a" << QString(QChar(0xe9));
        QTest::newRow("comments") << QByteArray("/* c */\n// line\n\"a\" /* x */ = \"b\"; // end") << true << "a" << "b";
        QTest::newRow("utf8 text") << QByteArray("\"k\" = \"残りの項目\";") << true << "k" << QString::fromUtf8("残りの項目");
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
        if (ok)
            QCOMPARE(out.value(key), value);
    }

    void utf16WithByteOrderMark()
    {
        const QString text = QStringLiteral("\"a\" = \"\u00fcber\";");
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
        TestEnv::writeFile(root + QStringLiteral("/Resources/English.lproj/Bad.strings"), "\"k\" = ");
        Bundle &b = Bundle::main();
        b.setRoot(root);
        bool found = false;
        QCOMPARE(b.localizedString(QStringLiteral("k"), QStringLiteral("T"), &found), QStringLiteral("v"));
        QVERIFY(found);
        QCOMPARE(b.localizedString(QStringLiteral("nokey"), QStringLiteral("T"), &found), QStringLiteral("nokey"));
        QVERIFY(!found);
        QCOMPARE(b.localizedString(QStringLiteral("k"), QStringLiteral("NoTable"), &found), QStringLiteral("k"));
        QVERIFY(!found);
        // A malformed table counts as missing.
        QCOMPARE(b.localizedString(QStringLiteral("k"), QStringLiteral("Bad"), &found), QStringLiteral("k"));
        b.setRoot(env->bundle());
    }

    void specialFoldersExist()
    {
        QVERIFY(SpecialFolder::Desktop().isDirectory());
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
        QVERIFY(d.child(QStringLiteral("../x")).isNull());
        TestEnv::writeFile(d.child(QStringLiteral("b.dmg")).path(), "x");
        QVERIFY(!f.renameTo(QStringLiteral("b.dmg")));   // never overwrites
        QCOMPARE(TestEnv::readFile(d.child(QStringLiteral("b.dmg")).path()), QByteArray("x"));
        QVERIFY(f.renameTo(QStringLiteral("c.dmg")));
        QVERIFY(d.child(QStringLiteral("c.dmg")).exists());
        QVERIFY(QFile::link(dir, dir + QStringLiteral("/link")));
        QVERIFY(d.child(QStringLiteral("link")).isAlias());
        QVERIFY(!d.child(QStringLiteral("link")).isDirectory());
    }
};

QTEST_GUILESS_MAIN(TestBundle)
#include "tst_bundle.moc"
