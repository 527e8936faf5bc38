// The folder-item plug-in: POSIX paths, short names, rename, alias records and
// special folders, through the bound forwarders and, for the members the application
// does not bind, through the host's entry points.

#include "FolderItem.h"
#include "PluginBinding.h"
#include "PluginHost.h"
#include "TestEnv.h"

#include <QDir>
#include <QtTest>

#include <unistd.h>

// Tests the folder-item plug-in with QtTest, where each test slot runs once per row of its
// matching _data table. The _data functions create real files, folders and links under the TestEnv
// home before adding rows, and m_env lasts for the whole run. Bound forwarders such as GetXPath,
// GetFSName, GetAlias and vqResolveAliasHandle are called directly. FSRename, vqFindFolder and
// vqPluginVers are looked up in PluginHost by their exact declaration text and cast to C function
// pointers. initTestCase binds the entry points that every later call depends on.
class TestFolderItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void xpath_data();
    void xpath();
    void fsName_data();
    void fsName();
    void rename_data();
    void rename();
    void aliasRoundTrip_data();
    void aliasRoundTrip();
    void aliasRejects_data();
    void aliasRejects();
    void findFolder_data();
    void findFolder();
    void pluginVersions();

private:
    // Looks up FSRename by its declaration text, wraps the path in a host folder-item object and
    // borrows the name as a plug-in string, then returns the plug-in's code. If the entry point is
    // not found it returns 12345, which no row expects, so the comparison fails instead of calling
    // through a null pointer.
    int fsRename(const QString &path, const QByteArray &name);
    TestEnv m_env;
};

void TestFolderItem::initTestCase()
{
    QString missing;
    // On failure `missing` names the entry points that did not bind, and the run stops here.
    QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
}

void TestFolderItem::xpath_data()
{
    QTest::addColumn<QString>("path");
    // An empty expected value means GetXPath must report a path failure.
    QTest::addColumn<QString>("expected");   // "=" the path itself

    const QString spaces = m_env.makeDir(QStringLiteral("My Folder  with spaces"));
    const QString accents = m_env.makeDir(QString::fromUtf8("àéîõüçñåøæœßÀÉÎÕÜÇÑÅ"));
    const QString file = spaces + QStringLiteral("/image.dmg");
    TestEnv::writeFile(file, "x");
    const QString link = m_env.home() + QStringLiteral("/dangling");
    // A link whose target does not exist, used to check that the link itself resolves to its own
    // path.
    QVERIFY(::symlink("/nonexistent/target", QFile::encodeName(link).constData()) == 0);

    // clang-format off
    QTest::newRow("folder with spaces, no trailing slash") << spaces << "=";
    QTest::newRow("twenty accented letters") << accents << "=";
    QTest::newRow("file") << file << "=";
    QTest::newRow("dangling link is an item") << link << "=";
    QTest::newRow("root") << "/" << "/";
    // The parent folder exists but the file does not, and the row expects a failure.
    QTest::newRow("file about to be created") << spaces + QStringLiteral("/new.dmg") << "";
    QTest::newRow("missing folder") << m_env.home() + QStringLiteral("/gone/x") << "";
    QTest::newRow("nil item") << QString() << "";
    // clang-format on
}

void TestFolderItem::xpath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString got = GetXPath(FolderItem(path));
    // IsPathFailure must be true exactly when expected is empty, so the root "/" must count as a
    // success.
    QCOMPARE(got, expected == QLatin1String("=") ? path : expected);
    QCOMPARE(IsPathFailure(got), expected.isEmpty());
}

void TestFolderItem::fsName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("short") << "image.dmg" << QByteArray("image.dmg");
    // The names are written as UTF-8. Up to 31 bytes pass, and 32 or more give "!!ERROR:01". For
    // example, 16 × U+00E9 is 2 bytes each, 32 in all, which fails, while 15 of them make 30 bytes
    // and pass.
    QTest::newRow("31 bytes") << QString(31, QLatin1Char('a')) << QByteArray(31, 'a');
    QTest::newRow("32 bytes") << QString(32, QLatin1Char('b')) << QByteArray("!!ERROR:01");
    QTest::newRow("16 two-byte letters are 32 bytes") << QString(16, QChar(0xE9)) << QByteArray("!!ERROR:01");
    QTest::newRow("15 two-byte letters") << QString(15, QChar(0xE9)) << QString(15, QChar(0xE9)).toUtf8();
}

void TestFolderItem::fsName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    const QString path = m_env.makeDir(QStringLiteral("names")) + QLatin1Char('/') + name;
    TestEnv::writeFile(path, "x");
    QCOMPARE(GetFSName(FolderItem(path)), expected);
    // The root has no name of its own.
    QCOMPARE(GetFSName(FolderItem(QStringLiteral("/"))), QByteArray("!!ERROR:01"));
}

int TestFolderItem::fsRename(const QString &path, const QByteArray &name)
{
    using F = int32_t (*)(REALfolderItem, REALstring);
    auto f = reinterpret_cast<F>(PluginHost::instance().lookup("FolderItem.FSRename(Name As String) As Integer"));
    if (!f)
        return 12345;
    auto item = PluginHost::folderItemObject(FolderItem(path));
    REALstringStruct s = PluginHost::borrowString(name);
    // `item` and `name` stay alive until the call returns, which is as long as `s` borrows them.
    return f(item.get(), &s);
}

void TestFolderItem::rename_data()
{
    QTest::addColumn<QByteArray>("newName");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<int>("result");

    QTest::newRow("free name") << QByteArray("renamed.dmg") << true << 0;
    // The rows expect these codes: an existing target gives -48, and a name with a slash, "..", or
    // an empty name gives -37.
    QTest::newRow("would overwrite") << QByteArray("taken.dmg") << true << -48;
    QTest::newRow("same name") << QByteArray("source.dmg") << true << 0;
    QTest::newRow("slash") << QByteArray("a/b") << true << -37;
    QTest::newRow("dot dot") << QByteArray("..") << true << -37;
    QTest::newRow("empty") << QByteArray() << true << -37;
    // A missing source gives -43, while renaming a file to its own name returns 0.
    QTest::newRow("missing source") << QByteArray("renamed.dmg") << false << -43;
}

void TestFolderItem::rename()
{
    QFETCH(QByteArray, newName);
    QFETCH(bool, sourceExists);
    QFETCH(int, result);
    // Each row gets its own folder named after its data tag, with spaces turned into underscores,
    // so files left by one row cannot change another row's result.
    const QString dir = m_env.makeDir(QStringLiteral("rename-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    const QString source = dir + QStringLiteral("/source.dmg");
    if (sourceExists)
        TestEnv::writeFile(source, "source");
    // taken.dmg exists in every row, which gives the overwrite row a target and lets the last
    // check prove that no row replaced it.
    TestEnv::writeFile(dir + QStringLiteral("/taken.dmg"), "taken");

    QCOMPARE(fsRename(source, newName), result);
    // A real rename must move the content and remove the source. A same-name rename and the
    // failures instead leave the source unchanged, when it was created.
    if (result == 0 && newName != "source.dmg") {
        QVERIFY(!QFile::exists(source));
        QCOMPARE(TestEnv::readFile(dir + QLatin1Char('/') + QString::fromUtf8(newName)), QByteArray("source"));
    } else if (sourceExists) {
        QCOMPARE(TestEnv::readFile(source), QByteArray("source"));
    }
    // Nothing is ever replaced.
    QCOMPARE(TestEnv::readFile(dir + QStringLiteral("/taken.dmg")), QByteArray("taken"));
}

void TestFolderItem::aliasRoundTrip_data()
{
    QTest::addColumn<QString>("path");
    // The name mixes accented letters, double quotes and a dollar sign, so the round trip shows
    // that the alias record keeps them intact.
    const QString folder = m_env.makeDir(QString::fromUtf8("Dest ünïcode \"quoted\" $x"));
    const QString file = folder + QStringLiteral("/file.txt");
    TestEnv::writeFile(file, "x");
    QTest::newRow("folder") << folder;
    QTest::newRow("file") << file;
    QTest::newRow("root") << QStringLiteral("/");
}

void TestFolderItem::aliasRoundTrip()
{
    QFETCH(QString, path);
    const QByteArray alias = GetAlias(FolderItem(path));
    QVERIFY(!alias.isEmpty());
    // Resolving the record must give back an item equal to the one it was made from.
    QCOMPARE(vqResolveAliasHandle(alias), FolderItem(path));
}

void TestFolderItem::aliasRejects_data()
{
    QTest::addColumn<QByteArray>("record");
    const QString folder = m_env.makeDir(QStringLiteral("soon-gone"));
    const QByteArray good = GetAlias(FolderItem(folder));
    QVERIFY(!good.isEmpty());
    QByteArray wrongLength = good;
    // Adding one to byte 11 builds the row that the test labels as the length field disagreeing.
    wrongLength[11] = char(wrongLength.at(11) + 1);
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("a bare path") << folder.toUtf8();
    QTest::newRow("truncated") << good.left(good.size() - 3);
    QTest::newRow("length field disagrees") << wrongLength;
    QTest::newRow("wrong magic") << wrongMagic;
    // `good` was copied before this deletion, so the last row holds a well-formed record whose
    // target no longer exists.
    QDir(folder).removeRecursively();
    QTest::newRow("target deleted") << good;
}

void TestFolderItem::aliasRejects()
{
    QFETCH(QByteArray, record);
    QVERIFY(vqResolveAliasHandle(record).isNull());
    // This check runs on every row: GetAlias of a path that does not exist gives an empty record.
    QVERIFY(GetAlias(FolderItem(m_env.home() + QStringLiteral("/missing"))).isEmpty());
}

void TestFolderItem::findFolder_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("expected");
    QDir().mkpath(m_env.home() + QStringLiteral("/Desktop"));
    // Downloads is never created, so "down" must return a null item, and the test confirms that
    // the lookup did not create the folder.
    QDir().mkpath(m_env.home() + QStringLiteral("/Documents"));
    QTest::newRow("desktop") << QByteArray("desk") << m_env.home() + QStringLiteral("/Desktop");
    QTest::newRow("documents") << QByteArray("docs") << m_env.home() + QStringLiteral("/Documents");
    // Preferences maps to the .config folder under home, which is not made here.
    QTest::newRow("preferences") << QByteArray("pref") << m_env.home() + QStringLiteral("/.config");
    QTest::newRow("home") << QByteArray("cusr") << m_env.home();
    QTest::newRow("missing, not created") << QByteArray("down") << QString();
    QTest::newRow("unknown kind") << QByteArray("zzzz") << QString();
    QTest::newRow("empty kind") << QByteArray() << QString();
}

void TestFolderItem::findFolder()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, expected);
    using F = REALfolderItem (*)(REALstring);
    auto f = reinterpret_cast<F>(PluginHost::instance().lookup("vqFindFolder(kind as String) as FolderItem"));
    QVERIFY(f);
    REALstringStruct s = PluginHost::borrowString(kind);
    // takeFolderItem takes the returned plug-in item and converts it into a FolderItem. A null
    // result has an empty path.
    const FolderItem got = PluginHost::takeFolderItem(f(&s));
    QCOMPARE(got.path(), expected);
    QVERIFY(!QFileInfo::exists(m_env.home() + QStringLiteral("/Downloads")));
}

void TestFolderItem::pluginVersions()
{
    using F = REALstring (*)();
    auto f = reinterpret_cast<F>(PluginHost::instance().lookup("vqPluginVers() as String"));
    QVERIFY(f);
    const QByteArray notice = PluginHost::takeString(f());
    // The notice is exactly 256 bytes: non-empty text, then NULs to the end. indexOf returns -1
    // when there is no NUL, which fails the check. For example, 40 bytes of text must be followed
    // by 216 NULs.
    QCOMPARE(notice.size(), 256);
    const qsizetype end = notice.indexOf('\0');
    QVERIFY(end > 0);
    QCOMPARE(notice.mid(end), QByteArray(256 - end, '\0'));
}

QTEST_GUILESS_MAIN(TestFolderItem)
#include "tst_folderitem.moc"
