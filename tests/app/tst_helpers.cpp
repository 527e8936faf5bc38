// The shared helpers that touch no widget, the FSSpec record and the file-system
// record classes.

#include "CarbonFileSystem.h"
#include "FSSpec.h"
#include "GlobalModule.h"
#include "Helpers.h"
#include "PluginBinding.h"
#include "Skips.h"
#include "TestEnv.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test case for the helpers, the FSSpec record and the file-system record classes. Each private
// slot runs as one test, and a slot with a matching _data slot runs once for each row that slot
// adds. Tests that need real files create them under folders made by m_env.
class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before any test. The message that InitPluginEntrypoints fills in
    // becomes the failure text, so a failed binding names what it could not resolve.
    void initTestCase();
    void suffix_data();
    void suffix();
    void unsuffix_data();
    void unsuffix();
    void nilItems();
    void moveToTrash();
    void trashTakesEveryName_data();
    void trashTakesEveryName();
    void trashRefusedLeavesTheItem();
    void trashOnAnotherFileSystem();
    void rmDelete_data();
    void rmDelete();
    void folderSize();
    void itemList();
    void systemVersion();
    void fsSpec();
    void fileSystemRecords();

private:
    // Makes the folders the tests work in and gives the home path that trashOnAnotherFileSystem
    // compares devices against.
    TestEnv m_env;
};

namespace {

// The entries of a trash folder, by file name: the entry's bytes and its info file's text.
struct TrashEntry
{
    // File name of the entry inside the trash's files folder, which can differ from the trashed
    // item's own name.
    QString name;
    // The file's bytes, or the fixed text "<folder>" for a directory, so callers must read a
    // folder's inner files themselves.
    QByteArray content;
    QByteArray info;
};

// Lists every entry under trash/files, hidden names included, and pairs each one with
// info/<name>.trashinfo. A trash with no files folder gives an empty list, which
// trashOnAnotherFileSystem relies on for its snapshot taken before anything is trashed.
QList<TrashEntry> trashEntries(const QString &trash)
{
    QList<TrashEntry> out;
    const QStringList names = QDir(trash + QStringLiteral("/files"))
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &n : names) {
        const QString entry = trash + QStringLiteral("/files/") + n;
        out << TrashEntry{n, QFileInfo(entry).isDir() ? QByteArray("<folder>") : TestEnv::readFile(entry),
                          TestEnv::readFile(trash + QStringLiteral("/info/") + n + QStringLiteral(".trashinfo"))};
    }
    return out;
}

// What an info file must say of an item that was at `path` (as the trash records it).
void checkInfo(const QByteArray &info, const QByteArray &path)
{
    const QList<QByteArray> lines = info.split('\n');
    QCOMPARE(lines.value(0), QByteArray("[Trash Info]"));
    // Percent-encoding keeps '/' as it is, so a path with a blank or '%' must show up encoded, for
    // example "a b" as "a%20b".
    QCOMPARE(lines.value(1), "Path=" + path.toPercentEncoding("/"));
    QVERIFY2(lines.value(2).startsWith("DeletionDate="), info.constData());
    // mid(13) skips the 13 characters of "DeletionDate=", leaving only the timestamp text for ISO
    // parsing.
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(lines.value(2).mid(13)), Qt::ISODate);
    QVERIFY(when.isValid());
    // The date must be within two minutes of now in either direction, because MoveToTrash wrote it
    // moments before.
    QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 120);
}

}   // namespace

void TestHelpers::initTestCase()
{
    QString missing;
    QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
}

// The rows pin down the suffix rule. It is the text from the last dot to the end, dot included,
// and it is kept only if that span is at most 15 UTF-8 bytes. With 14 letters plus the dot that is
// 15 bytes and the suffix is kept; 15 letters make 16 and the suffix is empty. A name that is all
// suffix, like ".sparsei", returns the whole name.
void TestHelpers::suffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    // clang-format off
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
    // clang-format on
}

void TestHelpers::suffix()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    // The item is built from a path alone; nothing is written under /tmp, so GetSuffix works on
    // the name, not on an existing file.
    QCOMPARE(GetSuffix(FolderItem(QStringLiteral("/tmp/") + name)), suffix);
}

// A name starting with a dot comes back unchanged even when it has a later dot, and a trailing dot
// is dropped. Lengths count characters, not UTF-8 bytes.
void TestHelpers::unsuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    // clang-format off
    QTest::newRow("image") << "image.dmg" << "image";
    QTest::newRow("leading dot") << ".hidden.dmg" << ".hidden.dmg";
    QTest::newRow("no dot") << "image" << "image";
    QTest::newRow("two suffixes") << "x.tar.gz" << "x.tar";
    QTest::newRow("one-letter base") << "a.b" << "a";
    QTest::newRow("trailing dot") << "name." << "name";
    QTest::newRow("characters, not bytes") << QString::fromUtf8("ünï.çødé") << QString::fromUtf8("ünï");
    // clang-format on
}

void TestHelpers::unsuffix()
{
    QFETCH(QString, name);
    QFETCH(QString, base);
    // The string overload and the FolderItem overload must give the same base name for each row.
    QCOMPARE(UnsuffixName(name), base);
    QCOMPARE(UnsuffixName(FolderItem(QStringLiteral("/tmp/") + name)), base);
}

// A default-constructed FolderItem is nil. Each of these throws NilObjectException instead of
// returning a value, unlike RMDelete and GetFolderSize, which return their refusal values for a
// nil item.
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
    // Deletes the whole generic data folder so the trash is created afresh and the first entry
    // keeps its own name.
    QDir(data).removeRecursively();
    const QString file = m_env.makeDir(QStringLiteral("trash-src")) + QStringLiteral("/old image.dmg");
    TestEnv::writeFile(file, "image");
    QVERIFY(MoveToTrash(FolderItem(file)));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(TestEnv::readFile(data + QStringLiteral("/Trash/files/old image.dmg")), QByteArray("image"));

    // Nothing to move: nothing happens, and the caller goes on.
    QVERIFY(!MoveToTrash(FolderItem(file)));
}

// Byte counts: 241 a's plus ".dmg" is 245, the largest name that still leaves room for the 10
// bytes of ".trashinfo". 82 three-byte letters are 246 and 85 are 255. 81 of them (243 bytes) plus
// the 12 bytes of "% 100% x.dmg" also make 255.
void TestHelpers::trashTakesEveryName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    // A name of 246 bytes or more leaves no room for ".trashinfo" in a 255-byte name.
    const QString cjk = QString::fromUtf8("\u76ee");   // three bytes in UTF-8
    QTest::newRow("short") << "disk image.dmg" << false;
    QTest::newRow("245 bytes") << QString(241, QLatin1Char('a')) + QStringLiteral(".dmg") << false;
    QTest::newRow("246 bytes") << QString(242, QLatin1Char('a')) + QStringLiteral(".dmg") << false;
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('b')) + QStringLiteral(".dmg") << false;
    QTest::newRow("255 bytes, no suffix") << QString(255, QLatin1Char('c')) << false;
    QTest::newRow("82 CJK letters (246 bytes)") << cjk.repeated(82) << false;
    QTest::newRow("85 CJK letters (255 bytes)") << cjk.repeated(85) << false;
    QTest::newRow("CJK, blanks and percent, 255 bytes") << cjk.repeated(81) + QStringLiteral("% 100% x.dmg") << false;
    QTest::newRow("folder of 255 bytes") << QString(255, QLatin1Char('f')) << true;
}

void TestHelpers::trashTakesEveryName()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                          + QStringLiteral("/Trash");
    // Each row starts from an empty trash, so exactly the two entries made below are counted.
    QDir(trash).removeRecursively();
    const QString dir = m_env.makeDir(QStringLiteral("long names"));
    const QString item = dir + QLatin1Char('/') + name;

    // The same name twice: the second entry takes a name of its own.
    for (const QByteArray &content : {QByteArray("first"), QByteArray("second")}) {
        if (folder) {
            QVERIFY(QDir().mkpath(item + QStringLiteral("/inner")));
            QVERIFY(TestEnv::writeFile(item + QStringLiteral("/inner/f"), content));
        } else {
            QVERIFY(TestEnv::writeFile(item, content));
        }
        // The second pass trashes an item at the same path, so the trash must find a second free
        // entry name rather than overwrite the first.
        QVERIFY(MoveToTrash(FolderItem(item)));
        QVERIFY(!QFileInfo::exists(item));
    }

    const QList<TrashEntry> entries = trashEntries(trash);
    QCOMPARE(entries.size(), 2);
    QSet<QByteArray> contents;
    for (const TrashEntry &e : entries) {
        // Each entry's name plus ".trashinfo" must fit the 255-byte file name limit, so over-long
        // names must come out shortened.
        QVERIFY2(e.name.toUtf8().size() + 10 <= 255, qPrintable(e.name));
        // Both entries record the same original path, because both items were made at one path.
        checkInfo(e.info, QFile::encodeName(item));
        // A folder entry carries only "<folder>", so the file written inside it is read to tell
        // the two folders apart.
        contents << (folder ? TestEnv::readFile(trash + QStringLiteral("/files/") + e.name + QStringLiteral("/inner/f"))
                            : e.content);
    }
    QCOMPARE(contents, (QSet<QByteArray>{"first", "second"}));
    // A name that fits keeps it for its first entry; a shortened one keeps its suffix.
    if (name.toUtf8().size() <= 245)
        QVERIFY(entries.at(0).name == name || entries.at(1).name == name);
    if (name.endsWith(QLatin1String(".dmg")))
        QVERIFY(entries.at(0).name.endsWith(QLatin1String(".dmg"))
                && entries.at(1).name.endsWith(QLatin1String(".dmg")));
}

// A plain file at the trash path leaves MoveToTrash no folder to write into. It must return false
// and leave the 250-character file with its bytes intact. The placeholder is removed at the end so
// later tests can create the trash again.
void TestHelpers::trashRefusedLeavesTheItem()
{
    // A file where the trash folder should be: no trash can take the item.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir(data + QStringLiteral("/Trash")).removeRecursively();
    QVERIFY(TestEnv::writeFile(data + QStringLiteral("/Trash"), "not a folder"));
    const QString file = m_env.makeDir(QStringLiteral("refused")) + QLatin1Char('/') + QString(250, QLatin1Char('r'));
    QVERIFY(TestEnv::writeFile(file, "kept"));
    QVERIFY(!MoveToTrash(FolderItem(file)));
    QCOMPARE(TestEnv::readFile(file), QByteArray("kept"));
    QVERIFY(QFile::remove(data + QStringLiteral("/Trash")));
}

void TestHelpers::trashOnAnotherFileSystem()
{
    // Needs a writable file system other than the one of the temporary home.
    const QString other = QFileInfo(QStringLiteral("/dev/shm")).canonicalFilePath();
    struct stat home, shm;
    // The test runs only if /dev/shm resolves, sits on a different device (st_dev) from the home
    // and is writable; otherwise it is skipped.
    if (other.isEmpty() || ::stat(QFile::encodeName(m_env.home()).constData(), &home) != 0
        || ::stat(QFile::encodeName(other).constData(), &shm) != 0 || home.st_dev == shm.st_dev
        || !QFileInfo(other).isWritable())
        SKIP_NOT_FOR_X("no second writable file system");
    // The per-user top-directory trash of the freedesktop trash layout, $topdir/.Trash-$uid.
    const QString topTrash = other + QStringLiteral("/.Trash-") + QString::number(::getuid());
    // Records whether this trash already existed, so the cleanup below removes only the folders
    // this test created.
    const bool hadTrash = QFileInfo::exists(topTrash);
    QTemporaryDir dir(other + QStringLiteral("/quillow-trash-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString name = QString(250, QLatin1Char('o'));
    const QString file = dir.path() + QLatin1Char('/') + name;
    QVERIFY(TestEnv::writeFile(file, "elsewhere"));

    // A snapshot taken beforehand, so entries left there by anything else are not counted as
    // added.
    const auto before = trashEntries(topTrash);
    QVERIFY(MoveToTrash(FolderItem(file)));
    QVERIFY(!QFileInfo::exists(file));
    QList<TrashEntry> added;
    for (const TrashEntry &e : trashEntries(topTrash)) {
        if (std::none_of(before.begin(), before.end(), [&](const TrashEntry &b) { return b.name == e.name; }))
            added << e;
    }
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.at(0).content, QByteArray("elsewhere"));
    // Relative to the top of its file system.
    checkInfo(added.at(0).info, QFile::encodeName(file.mid(other.size() + 1)));
    QFile::remove(topTrash + QStringLiteral("/files/") + added.at(0).name);
    QFile::remove(topTrash + QStringLiteral("/info/") + added.at(0).name + QStringLiteral(".trashinfo"));
    if (!hadTrash) {
        // rmdir removes only empty folders, so if other entries remain in files or info, they and
        // the trash folder stay.
        QDir(topTrash).rmdir(QStringLiteral("files"));
        QDir(topTrash).rmdir(QStringLiteral("info"));
        QDir(other).rmdir(topTrash.mid(other.size() + 1));
    }
}

void TestHelpers::rmDelete_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::newRow("file") << "file.txt" << false;
    // Quotes, $(…), backticks and a backslash in the name: the item must still be deleted, and the
    // untouched file outside must survive.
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
    // RMDelete returns 0 on success. The three calls below show it returns 1 when it refuses.
    QCOMPARE(RMDelete(FolderItem(target)), 0);
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(TestEnv::readFile(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    // Refused: a missing item, a nil item, the root.
    QCOMPARE(RMDelete(FolderItem(target)), 1);
    QCOMPARE(RMDelete(FolderItem()), 1);
    QCOMPARE(RMDelete(FolderItem(QStringLiteral("/"))), 1);
}

// The expected 1524 is 1000 + 500 + 24, hidden file included. The 50000 bytes reached through the
// file link and the folder link are not counted.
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
    // A plain file, a link to a folder, a missing path and a nil item all give 0, and none of them
    // throws.
    QCOMPARE(GetFolderSize(FolderItem(root + QStringLiteral("/a"))).foldsize, quint64(0));
    QCOMPARE(GetFolderSize(FolderItem(root + QStringLiteral("/sub/folder-link"))).foldsize, quint64(0));
    QCOMPARE(GetFolderSize(FolderItem(root + QStringLiteral("/missing"))).foldsize, quint64(0));
    QCOMPARE(GetFolderSize(FolderItem()).foldsize, quint64(0));

    // A stop asked at every entry: never given, the whole size; given at the first entry, the
    // walk ends there, at any later one before the tree's end.
    int asked = 0;
    // The callback counts its calls and always answers false (++asked is never negative), so the
    // walk runs to the end.
    const GetFolderSize whole(FolderItem(root), [&] { return ++asked < 0; });
    QCOMPARE(whole.foldsize, quint64(1524));
    QVERIFY(!whole.stopped);
    QVERIFY(asked >= 8);   // a, empty, sub, file-link, deep, .hidden, folder-link, c
    // Asked to stop at the very first entry: nothing is added and stopped is set.
    const GetFolderSize none(FolderItem(root), [] { return true; });
    QCOMPARE(none.foldsize, quint64(0));
    QVERIFY(none.stopped);
    for (int stopAt = 1; stopAt < asked; ++stopAt) {
        int n = 0;
        // The callback answers false stopAt times and true on call stopAt + 1. With stopAt = 3,
        // calls 1 to 3 go on and call 4 stops, so n must end at 4.
        const GetFolderSize part(FolderItem(root), [&] { return ++n > stopAt; });
        QVERIFY(part.stopped);
        QVERIFY(part.foldsize <= 1524);
        QCOMPARE(n, stopAt + 1);   // not asked again once it said stop
    }
}

void TestHelpers::itemList()
{
    // Count gives the index of the last item: -1 when empty, 0 for one item, 2 for three.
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

// The record is 70 bytes. Byte 6 holds the name length (31), bytes 7 to 37 hold the name, and
// bytes 38 to 69 must be zero. Bytes 0 to 5 are checked only through parID and vRefNum.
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

    // A default FSSpec is all zeros. Assigning a FolderItem afterwards must give the same bytes as
    // constructing from it.
    FSSpec assigned;
    QCOMPARE(assigned.data(), QByteArray(70, '\0'));
    assigned = item;
    QCOMPARE(assigned.data(), record.data());

    // A name the short-name call cannot give is written as its sentinel.
    const FolderItem longName(dir + QLatin1Char('/') + QString(40, QLatin1Char('l')));
    // A 40-character name gives the fixed name "!!ERROR:01" instead of a truncated one.
    QCOMPARE(FSSpec(longName).name(), QByteArray("!!ERROR:01"));
}

void TestHelpers::fileSystemRecords()
{
    const QString dir = m_env.makeDir(QStringLiteral("records"));
    const QString file = dir + QStringLiteral("/f.bin");
    TestEnv::writeFile(file, "0123456789");

    // Building an FSRef on a missing path throws FSRefException instead of making an empty
    // reference; Error() must be 2.
    try {
        FSRef missing(FolderItem(dir + QStringLiteral("/none")));
        QFAIL("a missing item has no reference");
    } catch (const FSRefException &e) {
        QCOMPARE(e.Error(), 2);
    }

    FSRef ref{FolderItem(file)};
    const FSCatalogInfo info = ref.GetCatalogInfo(FSCatalogInfo::kPermissionsInfo);
    QVERIFY(info.NodeID() != 0);
    // The catalog info's parent ID matches FSSpec::MacDirID for the same item, so the two record
    // kinds agree on folder IDs.
    QCOMPARE(info.ParentDirID(), FSSpec::MacDirID(FolderItem(file)));

    // Permissions: mode 0640 copied from one item to another.
    QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const QString other = dir + QStringLiteral("/g.bin");
    TestEnv::writeFile(other, "g");
    FSRef otherRef{FolderItem(other)};
    QCOMPARE(otherRef.CopyPermissions(ref), 0);
    // The mask keeps the owner, group and other permission bits and drops Qt's User bits, which
    // describe the running user, not the file's mode.
    QCOMPARE(QFileInfo(other).permissions() & 0x7077, QFileInfo(file).permissions() & 0x7077);
    QCOMPARE(ref.SetCatalogInfo(nullptr, FSCatalogInfo::kPermissionsInfo), 3);

    // Alias record round trip, and a reference whose item has gone.
    auto alias = ref.GetAlias();
    QVERIFY(alias);
    bool changed = true;
    // changed starts true, so the check below proves Resolve cleared it for an item that has not
    // moved.
    auto resolved = AliasData(alias->GetData()).Resolve(&changed);
    QVERIFY(resolved);
    QCOMPARE(resolved->path(), file);
    QVERIFY(!changed);
    // Empty alias data resolves to nothing.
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
    // The reference outlives its item: GetFolderItem gives a null item, and the error is kept in
    // LastError.
    QVERIFY(otherRef.GetFolderItem().isNull());
    QCOMPARE(otherRef.LastError(), -43);
}

// Builds main with a non-GUI application object. The class is declared in this .cpp, so its moc
// output is included here.
QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
