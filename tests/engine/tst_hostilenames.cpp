// Hostile names end to end: 200 folders whose names a shell would take apart, through one
// batch of the new-image tab; hostile image names through the convert tab's ".old" rule;
// and names that are not UTF-8, which are refused at the drop and never read as the name
// of another file.

#include "AppClass.h"
#include "JobTestKit.h"
#include "Localization.h"
#include "RecordingAlerts.h"
#include "ToolWindowKit.h"
#include "wind_Main.h"

#include <QDirIterator>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qsizetype utf8Size(const QString &s) { return s.toUtf8().size(); }

// A name of exactly `bytes` UTF-8 bytes that begins with `start`, filled with `fill`.
QString nameOfBytes(const QString &start, QChar fill, qsizetype bytes)
{
    QString n = start;
    while (utf8Size(n) + utf8Size(QString(fill)) <= bytes)
        n += fill;
    while (utf8Size(n) < bytes)
        n += QLatin1Char('x');
    return n;
}

// Names that quote, substitute, split or pass for options; each holds its number, so all
// are different. Every 25th name has 255 bytes (no room for the image suffix), the one
// before it 251 (the image name then has exactly 255).
QStringList hostileNames(int count)
{
    static const char *const kinds[] = {
        "say \"hi\" %1", "it's %1", "$(touch pwned-%1)", "`touch pwned-%1`", "two\nlines %1", "-rf %1",
        "--help=%1", "-o%1", " leading blank %1", "trailing blank %1 ", "tab\there %1", "a;b|c&d>e<f %1",
        "back\\slash\\%1", "glob*?[ab]%1", "~%1", "${HOME}%1", "!!%1 !$", "%s%n%x %1", "carriage\rreturn %1",
        ".hidden %1", "..%1", "x.old %1", "looks like.dmg %1", "ünïcödé ✓ 中文 %1", "emoji 😀 %1",
        "'$(rm -rf ~)' %1", "\"; touch pwned-%1; \"", "-%1.dmg", "|%1", "\\n%1", "-volname %1"};
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const QString number = QString::number(i);
        if (i % 25 == 24)
            out << nameOfBytes(QStringLiteral("$(touch pwned-%1) ").arg(number), i % 50 == 24 ? QChar(u'é') : QChar(u'-'), 255);
        else if (i % 25 == 23)
            out << nameOfBytes(QStringLiteral("-`touch pwned-%1` ").arg(number), i % 50 == 23 ? QChar(u'ß') : QChar(u'"'), 251);
        else
            out << QString::fromUtf8(kinds[i % std::size(kinds)]).arg(number);
    }
    return out;
}

// Every name below `dir` (raw bytes, as the file system holds them) with its content.
QMap<QByteArray, QByteArray> rawTree(const QByteArray &dir)
{
    QMap<QByteArray, QByteArray> out;
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return out;
    while (dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = dir + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out.insert(name + '/', QByteArray());
            const auto inner = rawTree(path);
            for (auto it = inner.begin(); it != inner.end(); ++it)
                out.insert(name + '/' + it.key(), it.value());
        } else {
            QByteArray content;
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            char buf[4096];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
                content.append(buf, n);
            if (fd >= 0)
                ::close(fd);
            out.insert(name, content);
        }
    }
    ::closedir(d);
    return out;
}

// Removes a tree by its raw names: Qt's own removal never sees names that are not UTF-8.
void removeRawTree(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *d = ::opendir(path.constData())) {
            while (dirent *e = ::readdir(d)) {
                const QByteArray name(e->d_name);
                if (name != "." && name != "..")
                    removeRawTree(path + '/' + name);
            }
            ::closedir(d);
        }
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

bool writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// Files anywhere below `root` whose names begin with "pwned".
QStringList pwnedFiles(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (it.fileName().startsWith(QLatin1String("pwned")))
            out << p;
    }
    return out;
}

} // namespace

class TestHostileNames : public QObject
{
    Q_OBJECT
private:
    JobTestKit kit;
    std::unique_ptr<AppClass> app;
    QString workDir;   // the current folder while jobs run; must stay empty

    QList<FolderItem> dropped;

    std::shared_ptr<HookView> runBatch(int tab, const QList<FolderItem> &items)
    {
        auto view = kit.view;
        kit.engine->startBatch(tab, items, [view] { return view; });
        [&] { QVERIFY(kit.engine->waitForIdle(120000)); }();
        return view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString missing;
        QVERIFY2(kit.initCase(&missing), qPrintable(missing));
        app = std::make_unique<AppClass>();
        workDir = kit.env->makeDir(QStringLiteral("cwd"));
        QVERIFY(QDir::setCurrent(workDir));
        wind_Main::setBatchStarter([this](int, const QList<FolderItem> &items, JobEngine::ViewFactory) { dropped = items; });
    }
    void init()
    {
        kit.init();
        dropped.clear();
    }
    void cleanup() { kit.cleanup(); }
    void cleanupTestCase()
    {
        wind_Main::setBatchStarter({});
        app.reset();
    }

    // 200 folders through one batch: every name reaches the tool as one argument, every
    // image gets its folder's name, nothing runs, and a name with no room for the suffix
    // fails on its own with a clear entry.
    void twoHundredHostileFolders()
    {
        const QStringList names = hostileNames(200);
        const QString parent = kit.freshDir();
        QList<FolderItem> items;
        for (const QString &name : names) {
            const QString dir = parent + QLatin1Char('/') + name;
            QVERIFY2(QDir().mkdir(dir), qPrintable(name));
            QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/f.txt"), name.toUtf8()));
            items << FolderItem(dir);
        }
        QStringList homeBefore = JobTestKit::entries(kit.env->home()) << QStringLiteral("hdiutil.log");
        homeBefore.sort();

        runBatch(JobEngine::NewImageTab, items);

        QStringList tooLong, failedNames, failedTexts;
        ErrorLists::snapshot(&failedNames, &failedTexts);
        for (const QString &name : names) {
            const QString image = kit.desktop() + QLatin1Char('/') + name + QStringLiteral(".dmg");
            if (utf8Size(name) + 4 > 255) {
                tooLong << name;
                QVERIFY(!JobTestKit::exists(image));
            } else {
                QVERIFY2(QFileInfo(image).isFile() && QFileInfo(image).size() > 0, qPrintable(name));
            }
            QCOMPARE(TestEnv::readFile(parent + QLatin1Char('/') + name + QStringLiteral("/f.txt")), name.toUtf8());
        }
        QCOMPARE(failedNames, tooLong);
        for (const QString &text : failedTexts)
            QVERIFY2(text.contains(QLatin1String("File name too long")), qPrintable(text));
        QCOMPARE(JobTestKit::entries(kit.desktop()).size(), names.size() - tooLong.size());

        // One run per folder, each name whole in its own argument.
        const QList<QStringList> runs = kit.runsOf(QStringLiteral("create"));
        QCOMPARE(runs.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            const QStringList &r = runs[i];
            QCOMPARE(r.value(r.indexOf(QStringLiteral("-volname")) + 1), names[i]);
            QCOMPARE(r.value(r.indexOf(QStringLiteral("-srcfolder")) + 1), parent + QLatin1Char('/') + names[i]);
            QCOMPARE(r.value(r.indexOf(QStringLiteral("-o")) + 1), kit.desktop() + QLatin1Char('/') + names[i] + QStringLiteral(".dmg"));
        }
        QCOMPARE(pwnedFiles(kit.env->home()), QStringList());
        QCOMPARE(JobTestKit::entries(workDir), QStringList());
        QCOMPARE(JobTestKit::entries(kit.env->home()), homeBefore);
    }

    // Hostile image names converted in their own folder: each source gives way under its
    // ".old" name and the new image takes its place.
    void hostileImagesGiveWay()
    {
        const QStringList bases = {QStringLiteral("-rf"), QStringLiteral("$(touch pwned)"), QStringLiteral("`touch pwned`"),
                                   QStringLiteral("two\nlines"), QStringLiteral("say \"hi\" it's"), QStringLiteral("x.old"),
                                   QStringLiteral("a;b|c&d"), QStringLiteral("--format=UDZO")};
        const QString dir = kit.freshDir();
        QList<FolderItem> items;
        QMap<QString, QByteArray> before;
        for (const QString &base : bases) {
            const QString image = kit.makeImage(base + QStringLiteral(".dmg"), QStringLiteral("UDRW"), 3000, dir);
            QVERIFY2(!image.isEmpty(), qPrintable(base));
            before.insert(base, TestEnv::readFile(image));
            items << FolderItem(image);
        }
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::ReadOnly;
        runBatch(JobEngine::ConvertTab, items);
        QCOMPARE(ErrorLists::count(), 0);
        QStringList expected;
        for (const QString &base : bases) {
            expected << base + QStringLiteral(".dmg") << base + QStringLiteral(".old.dmg");
            QCOMPARE(TestEnv::readFile(dir + QLatin1Char('/') + base + QStringLiteral(".old.dmg")), before.value(base));
            QByteArray format;
            QCOMPARE(JobTestKit::tool({QStringLiteral("imageinfo"), QStringLiteral("-format"), dir + QLatin1Char('/') + base + QStringLiteral(".dmg")}, &format), 0);
            QCOMPARE(format.trimmed(), QByteArray("UDRO"));
        }
        expected.sort();
        QCOMPARE(JobTestKit::entries(dir), expected);
        QCOMPARE(pwnedFiles(kit.env->home()), QStringList());
        QCOMPARE(JobTestKit::entries(workDir), QStringList());
    }

    // A dropped name that is not UTF-8 reads, decoded, as the name of another folder that
    // exists. It is refused with an alert, and nothing but the other dropped folder is made.
    void notUtf8IsRefusedAtTheDrop()
    {
        RecordingAlerts alerts;
        const QByteArray parent = QFile::encodeName(kit.freshDir());
        auto tidy = qScopeGuard([parent] { removeRawTree(parent); });
        QVERIFY(::mkdir(parent + "/Data\xff", 0755) == 0);
        QVERIFY(writeRaw(parent + "/Data\xff/f.txt", "the folder with the odd name"));
        QVERIFY(::mkdir(parent + "/Data\xef\xbf\xbd", 0755) == 0);   // "Data" + U+FFFD, valid UTF-8
        QVERIFY(writeRaw(parent + "/Data\xef\xbf\xbd/f.txt", "another folder"));
        QVERIFY(::mkdir(parent + "/Fine", 0755) == 0);
        QVERIFY(writeRaw(parent + "/Fine/f.txt", "fine"));
        const QMap<QByteArray, QByteArray> before = rawTree(parent);
        kxApp->DelItem = true;

        auto w = std::make_unique<wind_Main>();
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->selectTab(JobEngine::NewImageTab);
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), "file://" + parent + "/Data%FF\r\nfile://" + parent
                                                          + "/Fine\r\nfile://" + parent + "/Fine%00/f.txt\r\n");
        QDragEnterEvent dragIn(QPoint(100, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &dragIn);
        QVERIFY(dragIn.isAccepted());
        QDropEvent drop(QPointF(100, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(dropped, QList<FolderItem>{FolderItem(QFile::decodeName(parent + "/Fine"))});
        QTRY_COMPARE(alerts.count(), 1);
        const AlertRequest alert = alerts.taken().first();
        QCOMPARE(alert.message, GetStr(QStringLiteral("String.NameNotUTF8"), QStringLiteral("MainWindow")));
        QVERIFY(alert.explanation.contains(QFile::decodeName(parent) + QStringLiteral("/Data")));
        QCOMPARE(alert.explanation.count(QFile::decodeName(parent)), 2);
        const QList<FolderItem> taken = dropped;

        // Only the odd names in a drop: accepted, so the alert can say why nothing starts.
        QMimeData odd;
        odd.setData(QStringLiteral("text/uri-list"), "file://" + parent + "/Data%FF\r\n");
        QDragEnterEvent enter(QPoint(100, 150), Qt::CopyAction, &odd, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &enter);
        QVERIFY(enter.isAccepted());
        dropped.clear();
        QDropEvent oddDrop(QPointF(100, 150), Qt::CopyAction, &odd, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.get(), &oddDrop);
        QVERIFY(dropped.isEmpty());
        QTRY_COMPARE(alerts.count(), 1);
        // The image windows refuse it too.
        QVERIFY(ToolWindowKit::localItems(&odd).isEmpty());

        // The batch of what was taken: one image, and of all the folders only the one it
        // was made of is gone (deleted after its image, as set).
        runBatch(JobEngine::NewImageTab, taken);
        QCOMPARE(ErrorLists::count(), 0);
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList{QStringLiteral("Fine.dmg")});
        QMap<QByteArray, QByteArray> expected = before;
        expected.remove("Fine/");
        expected.remove("Fine/f.txt");
        QCOMPARE(rawTree(parent), expected);
    }

    // In a folder dropped on the convert tab an image with such a name is not taken; an
    // image whose valid name it would decode to is converted as itself, and the odd one
    // stays as it was.
    void notUtf8InADroppedFolder()
    {
        const QString made = kit.makeImage(QStringLiteral("made.dmg"));
        QVERIFY(!made.isEmpty());
        const QByteArray image = TestEnv::readFile(made);
        const QByteArray parent = QFile::encodeName(kit.freshDir());
        auto tidy = qScopeGuard([parent] { removeRawTree(parent); });
        QVERIFY(writeRaw(parent + "/Disk\xff.dmg", image));
        QVERIFY(writeRaw(parent + "/Disk\xef\xbf\xbd.dmg", image));
        QVERIFY(writeRaw(parent + "/Disk\xc0\xaf.dmg", image));   // an overlong "/"
        const QString decoy = QFile::decodeName(parent + "/Disk\xef\xbf\xbd.dmg");
        QCOMPARE(wind_Main::collectDroppedItems(JobEngine::ConvertTab, {FolderItem(QFile::decodeName(parent))}),
                 QList<FolderItem>{FolderItem(decoy)});

        kxApp->DelItem = true;
        kxConv->Format = FormatRow::ReadOnly;
        runBatch(JobEngine::ConvertTab, {FolderItem(decoy)});
        QCOMPARE(ErrorLists::count(), 0);
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList{QFileInfo(decoy).fileName()});
        QMap<QByteArray, QByteArray> expected{{"Disk\xff.dmg", image}, {"Disk\xc0\xaf.dmg", image}};
        QCOMPARE(rawTree(parent), expected);
    }
};

QTEST_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
