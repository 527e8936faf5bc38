// The shared helpers that touch no widget, the FSSpec record and the file-system
// record classes.

#include "CarbonFileSystem.h"
#include "FSSpec.h"
#include "GlobalModule.h"
#include "Helpers.h"
#include "PluginBinding.h"
#include "TestEnv.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void suffix_data();
    void suffix();
    void unsuffix_data();
    void unsuffix();
    void nilItems();
    void moveToTrash();
    void rmDelete_data();
    void rmDelete();
    void folderSize();
    void itemList();
    void systemVersion();
    void fsSpec();
    void fileSystemRecords();

private:
    TestEnv m_env;
};

void TestHelpers::initTestCase()
{
    QString missing;
    QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
}

void TestHelpers::suffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("image") << "image.dmg" << ".dmg";
    QTest::newRow("sparse bundle") << "My Disk.sparsebundle" << ".sparsebundle";
    QTest::newRow("no dot") << "README" << "";
    QTest::newRow("8 bytes beginning with the only dot") << ".sparsei" << ".sparsei";
    QTest::newRow("a.b") << "a.b" << ".b";
    QTest::newRow("two suffixes") << "x.tar.gz" << ".gz";
    QTest::newRow("dot then 14 letters") << "n.abcdefghijklmn" << ".abcdefghijklmn";
    QTest::newRow("dot then 15 letters") << "n.abcdefghijklmno" << "";
    // The window is 15 bytes: eight two-byte letters after the dot are 16.
    QTest::newRow("multi-byte outside window") << QString::fromUtf8("x.éééééééé") << "";
    QTest::newRow("multi-byte inside window") << QString::fromUtf8("x.ééééééé") << QString::fromUtf8(".ééééééé");
}

void TestHelpers::suffix()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QCOMPARE(GetSuffix(FolderItem(QStringLiteral("/tmp/") + name)), suffix);
}

void TestHelpers::unsuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("image") << "image.dmg" << "image";
    QTest::newRow("leading dot") << ".hidden.dmg" << ".hidden.dmg";
    QTest::newRow("no dot") << "image" << "image";
    QTest::newRow("two suffixes") << "x.tar.gz" << "x.tar";
    QTest::newRow("one-letter base") << "a.b" << "a";
    QTest::newRow("trailing dot") << "name." << "name";
    QTest::newRow("characters, not bytes") << QString::fromUtf8("ünï.çødé") << QString::fromUtf8("ünï");
}

void TestHelpers::unsuffix()
{
    QFETCH(QString, name);
    QFETCH(QString, base);
    QCOMPARE(UnsuffixName(name), base);
    QCOMPARE(UnsuffixName(FolderItem(QStringLiteral("/tmp/") + name)), base);
}

void TestHelpers::nilItems()
{
    QVERIFY_THROWS_EXCEPTION(NilObjectException, GetSuffix(FolderItem()));
    QVERIFY_THROWS_EXCEPTION(NilObjectException, UnsuffixName(FolderItem()));
    QVERIFY_THROWS_EXCEPTION(NilObjectException, MoveToTrash(FolderItem()));
    QVERIFY_THROWS_EXCEPTION(NilObjectException, FSSpec{FolderItem()});
}

void TestHelpers::moveToTrash()
{
    // Without the XDG data folder Qt would not find the home trash.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir(data).removeRecursively();
    const QString file = m_env.makeDir(QStringLiteral("trash-src")) + QStringLiteral("/old image.dmg");
    TestEnv::writeFile(file, "image");
    QVERIFY(MoveToTrash(FolderItem(file)));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(TestEnv::readFile(data + QStringLiteral("/Trash/files/old image.dmg")), QByteArray("image"));

    // Nothing to move: nothing happens, and the caller goes on.
    QVERIFY(!MoveToTrash(FolderItem(file)));
}

void TestHelpers::rmDelete_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << "file.txt" << false;
    QTest::newRow("blanks and shell characters") << "a \"b\" $(c) `d` \\e" << false;
    QTest::newRow("folder tree") << "tree" << true;
}

void TestHelpers::rmDelete()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    const QString dir = m_env.makeDir(QStringLiteral("rm"));
    const QString outside = m_env.makeDir(QStringLiteral("rm-outside"));
    TestEnv::writeFile(outside + QStringLiteral("/keep.txt"), "keep");
    const QString target = dir + QLatin1Char('/') + name;
    if (folder) {
        QDir().mkpath(target + QStringLiteral("/sub/deeper"));
        TestEnv::writeFile(target + QStringLiteral("/sub/deeper/f"), "x");
        // A link out of the tree goes, what it points to stays.
        QVERIFY(QFile::link(outside, target + QStringLiteral("/sub/link")));
    } else {
        TestEnv::writeFile(target, "x");
    }
    QCOMPARE(RMDelete(FolderItem(target)), 0);
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(TestEnv::readFile(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    // Refused: a missing item, a nil item, the root.
    QCOMPARE(RMDelete(FolderItem(target)), 1);
    QCOMPARE(RMDelete(FolderItem()), 1);
    QCOMPARE(RMDelete(FolderItem(QStringLiteral("/"))), 1);
}

void TestHelpers::folderSize()
{
    const QString root = m_env.makeDir(QStringLiteral("sized"));
    const QString outside = m_env.makeDir(QStringLiteral("sized-outside"));
    TestEnv::writeFile(outside + QStringLiteral("/big"), QByteArray(50000, 'b'));
    TestEnv::writeFile(root + QStringLiteral("/a"), QByteArray(1000, 'a'));
    QDir().mkpath(root + QStringLiteral("/empty"));
    QDir().mkpath(root + QStringLiteral("/sub/deep"));
    TestEnv::writeFile(root + QStringLiteral("/sub/deep/c"), QByteArray(500, 'c'));
    TestEnv::writeFile(root + QStringLiteral("/sub/.hidden"), QByteArray(24, 'h'));
    // Links are neither followed nor counted.
    QVERIFY(QFile::link(outside + QStringLiteral("/big"), root + QStringLiteral("/file-link")));
    QVERIFY(QFile::link(outside, root + QStringLiteral("/sub/folder-link")));

    QCOMPARE(GetFolderSize(FolderItem(root)).foldsize, quint64(1524));
    QCOMPARE(GetFolderSize(FolderItem(root + QStringLiteral("/empty"))).foldsize, quint64(0));
    QCOMPARE(GetFolderSize(FolderItem(root + QStringLiteral("/a"))).foldsize, quint64(0));
    QCOMPARE(GetFolderSize(FolderItem(root + QStringLiteral("/sub/folder-link"))).foldsize, quint64(0));
    QCOMPARE(GetFolderSize(FolderItem(root + QStringLiteral("/missing"))).foldsize, quint64(0));
    QCOMPARE(GetFolderSize(FolderItem()).foldsize, quint64(0));
}

void TestHelpers::itemList()
{
    ItemListClass list;
    QCOMPARE(list.Count(), -1);
    list.item << FolderItem(QStringLiteral("/tmp/a"));
    QCOMPARE(list.Count(), 0);
    list.item << FolderItem(QStringLiteral("/tmp/b")) << FolderItem(QStringLiteral("/tmp/c"));
    QCOMPARE(list.Count(), 2);
    QCOMPARE(FileTypes::UntitledType().Name, QStringLiteral("????"));
    QVERIFY(FileTypes::UntitledType().Extensions.isEmpty());
}

void TestHelpers::systemVersion() { QVERIFY(CheckSystemVers() >= 0x1050); }

void TestHelpers::fsSpec()
{
    const QString dir = m_env.makeDir(QStringLiteral("record"));
    const QString name31(31, QLatin1Char('s'));
    TestEnv::writeFile(dir + QLatin1Char('/') + name31, "x");
    const FolderItem item(dir + QLatin1Char('/') + name31);

    const FSSpec record(item);
    QCOMPARE(record.data().size(), 70);
    QCOMPARE(int(quint8(record.data().at(6))), 31);
    QCOMPARE(record.data().mid(7, 31), name31.toLatin1());
    QCOMPARE(record.data().mid(38), QByteArray(32, '\0'));
    QCOMPARE(record.parID(), FSSpec::MacDirID(item));
    QVERIFY(record.vRefNum() < 0);

    FSSpec assigned;
    QCOMPARE(assigned.data(), QByteArray(70, '\0'));
    assigned = item;
    QCOMPARE(assigned.data(), record.data());

    // A name the short-name call cannot give is written as its sentinel.
    const FolderItem longName(dir + QLatin1Char('/') + QString(40, QLatin1Char('l')));
    QCOMPARE(FSSpec(longName).name(), QByteArray("!!ERROR:01"));
}

void TestHelpers::fileSystemRecords()
{
    const QString dir = m_env.makeDir(QStringLiteral("records"));
    const QString file = dir + QStringLiteral("/f.bin");
    TestEnv::writeFile(file, "0123456789");

    try {
        FSRef missing(FolderItem(dir + QStringLiteral("/none")));
        QFAIL("a missing item has no reference");
    } catch (const FSRefException &e) {
        QCOMPARE(e.Error(), 2);
    }

    FSRef ref{FolderItem(file)};
    const FSCatalogInfo info = ref.GetCatalogInfo(FSCatalogInfo::kPermissionsInfo);
    QVERIFY(info.NodeID() != 0);
    QCOMPARE(info.ParentDirID(), FSSpec::MacDirID(FolderItem(file)));

    // Permissions: mode 0640 copied from one item to another.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const QString other = dir + QStringLiteral("/g.bin");
    TestEnv::writeFile(other, "g");
    FSRef otherRef{FolderItem(other)};
    QCOMPARE(otherRef.CopyPermissions(ref), 0);
    QCOMPARE(QFileInfo(other).permissions() & 0x7077, QFileInfo(file).permissions() & 0x7077);
    QCOMPARE(ref.SetCatalogInfo(nullptr, FSCatalogInfo::kPermissionsInfo), 3);

    // Alias record round trip, and a reference whose item has gone.
    auto alias = ref.GetAlias();
    QVERIFY(alias);
    bool changed = true;
    auto resolved = AliasData(alias->GetData()).Resolve(&changed);
    QVERIFY(resolved);
    QCOMPARE(resolved->path(), file);
    QVERIFY(!changed);
    QVERIFY(!AliasData(QByteArray()).Resolve(&changed));

    QVERIFY(!ref.OpenResFork(false));
    QCOMPARE(ref.LastError(), -1424);

    // A fork: reads from an offset, never past the end.
    ForkRef fork(::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC));
    QCOMPARE(fork.GetSize().value_or(0), quint64(10));
    QByteArray buf(4, '\0');
    QCOMPARE(fork.ReadData(8, &buf), qint64(2));
    QCOMPARE(buf.left(2), QByteArray("89"));
    QCOMPARE(fork.ReadData(10, &buf), qint64(0));
    QCOMPARE(fork.WriteData(nullptr), 2);

    QFile::remove(other);
    QVERIFY(otherRef.GetFolderItem().isNull());
    QCOMPARE(otherRef.LastError(), -43);
}

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
