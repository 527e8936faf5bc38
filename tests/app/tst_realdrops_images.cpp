// Real drops of files from elsewhere on the real application, under an X server with a
// window manager (ctest runs it through tests/ui/with_x.sh as app/realdrops_images_x): a
// file that holds no image and an ISO cut short dropped on Convert, and a folder whose file
// changes while the tool reads it dropped on New Image, each ending with the tool's failure
// on the sheet and no output left; and a photo library of long paths made into an ISO image.

#include "AppUnderX.h"
#include "DMGModule.h"
#include "GlobalModule.h"
#include "IsoTrees.h"
#include "PrefsFile.h"
#include "SettingsRecords.h"
#include "StandInTool.h"
#include "TestEnv.h"
#include "XInput.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

class TestRealDropsImages : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    QString prefs;
    QString log;
    QProcess app;
    QProcess source;
    XInput x;

    // The tab that takes the main window's drops, with the read/write format or `format`.
    void useTab(bool convert, int format = FormatRow::ReadWrite)
    {
        LoadSettingsRecords();
        gIsSys1050 = true;
        kxApp->ShowStartup = convert ? 1 : 0;
        kxApp->ExtDirMode = 2;   // the output goes beside its source
        kxApp->Encrypt = false;
        kxConv->Format = FormatRow::ReadWrite;
        kxMake->Format = format;
        QVERIFY(::SavePrefs());
        ReleaseSettingsRecords();
    }

    bool startApp(const QString &scenario) { return AppUnderX::start(app, *env, x, scenario); }

    // A real drag of `path` from another program onto the main window.
    void dropOnMainWindow(const QString &path)
    {
        source.start(QStringLiteral(QUILLOW_XDRAG), {path});
        QVERIFY(source.waitForStarted());
        QVERIFY(!x.window(QStringLiteral("xdrag")).isEmpty());
        QVERIFY(x.drag(source, x.window(QStringLiteral("Quillow"))));
    }

    // The sheet stays up over the main window on its result page, whose error list shows the
    // item `name` with `text`. The screen shows only what is on top: the drag's source goes.
    void sheetShowsFailure(const QString &name, const QString &text)
    {
        const QString sheet = AppUnderX::resultSheetOver(x, x.window(QStringLiteral("Quillow")), 60000);
        QVERIFY2(!sheet.isEmpty(), "no sheet on its result page over the main window");
        source.kill();
        source.waitForFinished(5000);
        QVERIFY2(AppUnderX::sheetListShows(x, sheet, name, text), "the sheet does not show the failure");
    }

    void quit()
    {
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY2(app.waitForFinished(20000), "the application is still running");
        QCOMPARE(app.exitCode(), 0);
    }

    static QStringList entries(const QString &dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server: ctest runs it as app/realdrops_images_x");
        if (!XInput::available())
            QSKIP("needs xdotool");
        env = std::make_unique<TestEnv>();
        prefs = PrefsFile::currentFile().path();
        log = env->home() + QStringLiteral("/tool.log");
        StandInTool::logTo(log);
    }

    void init()
    {
        if (QFileInfo::exists(prefs))
            QVERIFY(QFile::remove(prefs));
        QFile::remove(log);
    }

    void cleanup()
    {
        for (QProcess *p : {&app, &source}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // A zip archive named as an image, dropped on Convert: the tool refuses it, the sheet
    // says so, and nothing is made beside it.
    void renamedZipOnConvertFails()
    {
        const QString dir = env->makeDir(QStringLiteral("Downloads für Oma"));
        QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/Liste.txt"), "Milch\nBrot\n"));
        int status = -1;
        IsoTrees::output(QStringLiteral("7zz"),
                         {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-tzip"),
                          dir + QStringLiteral("/Fotos.zip"), dir + QStringLiteral("/Liste.txt")},
                         &status);
        QCOMPARE(status, 0);
        QVERIFY(QFile::remove(dir + QStringLiteral("/Liste.txt")));
        const QString zip = dir + QStringLiteral("/Fotos 2019 🎉.dmg");
        QVERIFY(QFile::rename(dir + QStringLiteral("/Fotos.zip"), zip));
        useTab(true);
        QVERIFY(startApp(QString()));
        dropOnMainWindow(zip);
        sheetShowsFailure(QFileInfo(zip).fileName(), QStringLiteral("22  image not recognized"));
        // Asked about before it gives way to its output's name, it is refused there, untouched.
        const QList<QStringList> runs = StandInTool::runs(log);
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs.last().value(0) == QLatin1String("imageinfo") && runs.last().contains(zip));
        QCOMPARE(entries(dir), QStringList{QFileInfo(zip).fileName()});
        quit();
    }

    // An ISO download cut short after its descriptors, dropped on Convert: the tool refuses
    // it naming both sizes, the sheet says so, and nothing is made beside it.
    void cutShortIsoOnConvertFails()
    {
        const QString dir = env->makeDir(QStringLiteral("Téléchargements"));
        QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/Liste.txt"), QByteArray("Milch\nBrot\n").repeated(50000)));
        const QString whole = env->makeDir(QStringLiteral("ganz")) + QStringLiteral("/Reise.iso");
        int status = -1;
        IsoTrees::output(QStringLiteral("genisoimage"),
                         {QStringLiteral("-quiet"), QStringLiteral("-R"), QStringLiteral("-J"), QStringLiteral("-V"),
                          QStringLiteral("Reise"), QStringLiteral("-o"), whole, dir + QStringLiteral("/Liste.txt")},
                         &status);
        QCOMPARE(status, 0);
        QVERIFY(QFile::remove(dir + QStringLiteral("/Liste.txt")));
        const QByteArray bytes = TestEnv::readFile(whole);
        const QString iso = dir + QStringLiteral("/Reise nach Köln.iso");
        QVERIFY(TestEnv::writeFile(iso, bytes.left(40000)));
        useTab(true);
        QVERIFY(startApp(QString()));
        dropOnMainWindow(iso);
        sheetShowsFailure(QFileInfo(iso).fileName(),
                          QStringLiteral("22  image not recognized: it is cut short (it holds 40000 of its %1 bytes)")
                              .arg(bytes.size()));
        QCOMPARE(entries(dir), QStringList{QFileInfo(iso).fileName()});
        quit();
    }

    // A folder whose log file shrinks while the tool reads it (rotated during the run),
    // dropped on New Image: the run fails naming the file, and no image is left.
    void shrinkingFileOnNewImageFails()
    {
        const QString parent = env->makeDir(QStringLiteral("Dienste"));
        const QString folder = parent + QStringLiteral("/Server-Logs ✓");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/archiv")));
        QVERIFY(TestEnv::writeFile(folder + QStringLiteral("/archiv/2024 März.log"), "alt\n"));
        const QString logFile = folder + QStringLiteral("/app.log");
        QVERIFY(TestEnv::writeFile(logFile, QByteArray("GET /index.html 200\n").repeated(200000)));
        useTab(false);
        // The tool reads in slow steps, so the file is cut once its image has been begun.
        QVERIFY(startApp(QStringLiteral("create=slow:1000")));
        dropOnMainWindow(folder);
        QVERIFY2(QTest::qWaitFor([&] { return entries(parent).size() > 1; }, 60000), "the tool never began the image");
        QVERIFY(QFile::resize(logFile, 1000));
        sheetShowsFailure(QFileInfo(folder).fileName(),
                          QStringLiteral("5  the file \"%1\" changed while it was read (it held 4000000 bytes when "
                                         "the run began, 1000 now)")
                              .arg(logFile));
        QCOMPARE(entries(parent), QStringList{QFileInfo(folder).fileName()});
        quit();
    }

    // A photo library sorted by year, event and day, dropped on New Image with ISO 9660 +
    // Joliet: its paths over 240 bytes (Joliet's 120 characters) are made, the Joliet tree holding them whole, and
    // only the image is left beside the folder.
    void longPathsOnJolietAreMade()
    {
        const QString parent = env->makeDir(QStringLiteral("Bilder"));
        const QString folder = parent + QStringLiteral("/Fotos");
        const QString deep = QStringLiteral(
            "/2019/2019-07 Sommerurlaub an der Ostsee mit der ganzen Familie/2019-07-14 "
            "Strandtag in Warnemünde bei schönstem Wetter/Nachmittag am Leuchtturm "
            "und auf der Mole/Abends beim Sonnenuntergang am Strand");
        QVERIFY(QDir().mkpath(folder + deep));
        const QString photo = deep + QStringLiteral("/IMG_20190714_203012_HDR_Sonnenuntergang.jpg");
        QVERIFY(photo.toUtf8().size() > 240);
        QVERIFY(TestEnv::writeFile(folder + photo, "jpeg"));
        useTab(false, FormatRow::Joliet);
        QVERIFY(startApp(QString()));
        dropOnMainWindow(folder);
        const QString iso = parent + QStringLiteral("/Fotos.iso");
        // The image reads back whole, and its run has ended (its working folder is gone).
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return entries(parent) == QStringList{QStringLiteral("Fotos"), QStringLiteral("Fotos.iso")}
                                && IsoTrees::names(iso, IsoTrees::Joliet).contains(photo);
                     },
                     180000),
                 qPrintable(entries(parent).join(QStringLiteral(" | "))));
        quit();
    }
};

QTEST_MAIN(TestRealDropsImages)
#include "tst_realdrops_images.moc"
