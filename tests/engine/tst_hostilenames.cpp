// Hostile names end to end: 200 folders whose names a shell would take apart, through one
// batch of the new-image tab; hostile image names through the convert tab's ".old" rule;
// and names that are not UTF-8 in a dropped folder, which are never read as the name of
// another file (the drop's own refusal is a window test: tst_dropnames).

#include "DMGModule.h"
#include "DropIntake.h"
#include "JobTestKit.h"
#include "Localization.h"
#include "RawTree.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QtTest>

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
    static const char *const kinds[] = {"say \"hi\" %1",
                                        "it's %1",
                                        "$(touch pwned-%1)",
                                        "`touch pwned-%1`",
                                        "two\nlines %1",
                                        "-rf %1",
                                        "--help=%1",
                                        "-o%1",
                                        " leading blank %1",
                                        "trailing blank %1 ",
                                        "tab\there %1",
                                        "a;b|c&d>e<f %1",
                                        "back\\slash\\%1",
                                        "glob*?[ab]%1",
                                        "~%1",
                                        "${HOME}%1",
                                        "!!%1 !$",
                                        "%s%n%x %1",
                                        "carriage\rreturn %1",
                                        ".hidden %1",
                                        "..%1",
                                        "x.old %1",
                                        "looks like.dmg %1",
                                        "ünïcödé ✓ 中文 %1",
                                        "emoji 😀 %1",
                                        "'$(rm -rf ~)' %1",
                                        "\"; touch pwned-%1; \"",
                                        "-%1.dmg",
                                        "|%1",
                                        "\\n%1",
                                        "-volname %1"};
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const QString number = QString::number(i);
        if (i % 25 == 24)
            out << nameOfBytes(QStringLiteral("$(touch pwned-%1) ").arg(number),
                               i % 50 == 24 ? QChar(u'é') : QChar(u'-'), 255);
        else if (i % 25 == 23)
            out << nameOfBytes(QStringLiteral("-`touch pwned-%1` ").arg(number),
                               i % 50 == 23 ? QChar(u'ß') : QChar(u'"'), 251);
        else
            out << QString::fromUtf8(kinds[i % std::size(kinds)]).arg(number);
    }
    return out;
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

}   // namespace

class TestHostileNames : public QObject
{
    Q_OBJECT
private:
    JobTestKit kit;
    QString workDir;   // the current folder while jobs run; must stay empty

private Q_SLOTS:
    void initTestCase()
    {
        kit.setUpCase();
        workDir = kit.env->makeDir(QStringLiteral("cwd"));
        QVERIFY(QDir::setCurrent(workDir));
    }
    void init() { kit.init(); }
    void cleanup() { kit.cleanup(); }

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

        QVERIFY(kit.runBatch(JobEngine::NewImageTab, items));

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
            QCOMPARE(r.value(r.indexOf(QStringLiteral("-o")) + 1),
                     kit.desktop() + QLatin1Char('/') + names[i] + QStringLiteral(".dmg"));
        }
        QCOMPARE(pwnedFiles(kit.env->home()), QStringList());
        QCOMPARE(JobTestKit::entries(workDir), QStringList());
        QCOMPARE(JobTestKit::entries(kit.env->home()), homeBefore);
    }

    // Hostile image names converted in their own folder: each source gives way under its
    // ".old" name and the new image takes its place.
    void hostileImagesGiveWay()
    {
        const QStringList bases = {
            QStringLiteral("-rf"),        QStringLiteral("$(touch pwned)"),  QStringLiteral("`touch pwned`"),
            QStringLiteral("two\nlines"), QStringLiteral("say \"hi\" it's"), QStringLiteral("x.old"),
            QStringLiteral("a;b|c&d"),    QStringLiteral("--format=UDZO")};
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
        QVERIFY(kit.runBatch(JobEngine::ConvertTab, items));
        QCOMPARE(ErrorLists::count(), 0);
        QStringList expected;
        for (const QString &base : bases) {
            expected << base + QStringLiteral(".dmg") << base + QStringLiteral(".old.dmg");
            QCOMPARE(TestEnv::readFile(dir + QLatin1Char('/') + base + QStringLiteral(".old.dmg")), before.value(base));
            QByteArray format;
            QCOMPARE(StandInTool::run({QStringLiteral("imageinfo"), QStringLiteral("-format"),
                                       dir + QLatin1Char('/') + base + QStringLiteral(".dmg")},
                                      &format),
                     0);
            QCOMPARE(format.trimmed(), QByteArray("UDRO"));
        }
        expected.sort();
        QCOMPARE(JobTestKit::entries(dir), expected);
        QCOMPARE(pwnedFiles(kit.env->home()), QStringList());
        QCOMPARE(JobTestKit::entries(workDir), QStringList());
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
        QCOMPARE(DropIntake::collectDroppedItems(JobEngine::ConvertTab, {FolderItem(QFile::decodeName(parent))}),
                 QList<FolderItem>{FolderItem(decoy)});

        kxApp->DelItem = true;
        kxConv->Format = FormatRow::ReadOnly;
        QVERIFY(kit.runBatch(JobEngine::ConvertTab, {FolderItem(decoy)}));
        QCOMPARE(ErrorLists::count(), 0);
        QCOMPARE(JobTestKit::entries(kit.desktop()), QStringList{QFileInfo(decoy).fileName()});
        QMap<QByteArray, QByteArray> expected{{"Disk\xff.dmg", image}, {"Disk\xc0\xaf.dmg", image}};
        QCOMPARE(rawTree(parent), expected);
    }
};

QTEST_GUILESS_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
