// The real application under an X server with a window manager (ctest runs it through
// tests/ui/with_x.sh as app/dropwaits_x): real drops from another program (tools/xdrag),
// the window manager's close, real keys and signals while a drop's handler waits. Nothing
// may crash, and no tool may run on once its window or the application has gone.

#include "DMGModule.h"
#include "GlobalModule.h"
#include "JobResult.h"
#include "PrefsFile.h"
#include "ProcessList.h"
#include "SettingsRecords.h"
#include "Shell.h"
#include "StandInTool.h"
#include "TestEnv.h"
#include "XInput.h"
#include "vqStripeListBox.h"
#include "wind_ProgSheet.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <csignal>

namespace {

// How a user ends a wait.
enum class Ending { WindowClose, QuitKey, QuitItem, Terminate };

// The tool windows by their Tool menu item, counted upwards from the menu's end.
struct ToolWindow
{
    const char *title;
    int fromEnd;
};
const ToolWindow kFormat{"Image Format", 1};
const ToolWindow kChecksum{"Image Checksum", 2};
const ToolWindow kInfo{"Image Information", 3};
const ToolWindow kResize{"Resize Image", 4};

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestDropWaits : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    QString image;
    QString prefs;
    QProcess app;
    QList<QProcess *> sources;

    XInput x;

    bool shows(const QString &title) const { return !x.shownWindow(title).isEmpty(); }

    // Moves the pointer to a point of a window (its own coordinates).
    void pointAt(const QString &id, QPoint at) const
    {
        x.xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(at.x()), QString::number(at.y())});
    }

    // Tool runs of this test's files (other tests may run tools meanwhile) whose arguments
    // hold every one of `texts`.
    QList<qint64> toolsWith(QStringList texts) const
    {
        texts << env->home();
        return processesWith(texts);
    }

    QString commandLines(const QStringList &texts) const
    {
        QStringList lines;
        for (const qint64 pid : toolsWith(texts)) {
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (f.open(QIODevice::ReadOnly))
                lines << QString::fromUtf8(f.readAll().replace('\0', ' '));
        }
        return lines.join(QLatin1Char('\n'));
    }

    static QStringList toolQuery() { return {QStringLiteral("hdiutil"), QStringLiteral("imageinfo")}; }

    // Starts the application with the tool scenario given and waits for its main window.
    bool startApp(const QString &scenario)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QUILLOW_HDIUTIL_SCENARIO"), scenario);
        app.setProcessEnvironment(e);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(env->bundle() + QStringLiteral("/Quillow"), {});
        return app.waitForStarted() && !x.window(QStringLiteral("Quillow")).isEmpty();
    }

    // Opens a tool window through the Tool menu, as a user does, and moves it clear of the
    // main window.
    QString openTool(const QString &title, int fromEnd, QPoint at = {1400, 60})
    {
        const QString main = x.window(QStringLiteral("Quillow"));
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        pointAt(main, {12, 10});
        x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        x.xdo({QStringLiteral("key"), QStringLiteral("Right")});
        for (int i = 0; i < fromEnd; ++i)
            x.xdo({QStringLiteral("key"), QStringLiteral("Up")});
        x.xdo({QStringLiteral("key"), QStringLiteral("Return")});
        const QString id = x.window(title);
        if (!id.isEmpty())
            x.xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), id, QString::number(at.x()), QString::number(at.y())});
        return id;
    }

    // A real drag of `items` (xdrag arguments) from another program onto a window.
    void drag(const QString &target, const QStringList &items)
    {
        // An earlier source has handed over its items (the test waited for what they
        // started); gone, its window can take no press meant for the new one.
        for (QProcess *earlier : std::as_const(sources)) {
            earlier->kill();
            earlier->waitForFinished(5000);
        }
        auto *source = new QProcess(this);
        sources << source;
        source->start(QStringLiteral(QUILLOW_XDRAG), items);
        QVERIFY(source->waitForStarted());
        QVERIFY(!x.window(QStringLiteral("xdrag")).isEmpty());
        QVERIFY(x.drag(*source, target));
    }

    void end(Ending how, const QString &target)
    {
        switch (how) {
        case Ending::WindowClose:
            x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), target});
            x.xdo({QStringLiteral("key"), QStringLiteral("alt+F4")});   // the window manager's close
            break;
        case Ending::QuitKey:
            x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), target});
            x.xdo({QStringLiteral("key"), QStringLiteral("ctrl+q")});
            break;
        case Ending::QuitItem: {
            // Help is the last menu, Quit its last item.
            const QString main = x.window(QStringLiteral("Quillow"));
            x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
            pointAt(main, {12, 10});
            x.xdo({QStringLiteral("click"), QStringLiteral("1")});
            x.xdo({QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Up"), QStringLiteral("Return")});
            break;
        }
        case Ending::Terminate:
            ::kill(pid_t(app.processId()), SIGTERM);
            break;
        }
    }

    // The application ended as Quit ends it.
    void verifyQuit()
    {
        QVERIFY2(app.waitForFinished(20000), "the application is still running");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(toolsWith(toolQuery()).isEmpty());
    }

    // The convert tab takes the main window's drops.
    void useConvertTab()
    {
        LoadSettingsRecords();
        gIsSys1050 = true;
        kxApp->ShowStartup = 1;
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::ReadWrite;
        QVERIFY(::SavePrefs());
        ReleaseSettingsRecords();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server: ctest runs it as app/dropwaits_x");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
        env = std::make_unique<TestEnv>();
        const QString content = env->makeDir(QStringLiteral("content"));
        QVERIFY(TestEnv::writeFile(content + QStringLiteral("/f.txt"), QByteArray(20000, 'x')));
        image = env->makeDir(QStringLiteral("images")) + QStringLiteral("/Disk.dmg");
        QProcess tool;
        tool.start(Shell::findTool(QStringLiteral("hdiutil")),
                   {QStringLiteral("create"), QStringLiteral("-srcfolder"), content, QStringLiteral("-fs"),
                    QStringLiteral("HFS+"), QStringLiteral("-format"), QStringLiteral("UDRW"), QStringLiteral("-o"), image});
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
        prefs = PrefsFile::currentFile().path();
    }

    void init()
    {
        if (QFileInfo::exists(prefs))
            QVERIFY(QFile::remove(prefs));
    }

    void cleanup()
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        for (QProcess *source : std::as_const(sources)) {
            source->kill();
            source->waitForFinished(5000);
            delete source;
        }
        sources.clear();
        for (const qint64 pid : toolsWith({QStringLiteral("hdiutil")}))
            ::kill(pid_t(pid), SIGKILL);
    }

    // A close or a quit while a query started by a real drop waits.
    void endDuringDroppedQuery_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("fromEnd");
        QTest::addColumn<Ending>("how");
        for (const ToolWindow &w : {kFormat, kChecksum}) {
            const QByteArray name(w.title);
            QTest::newRow(name + " window close") << w.title << w.fromEnd << Ending::WindowClose;
            QTest::newRow(name + " Ctrl+Q") << w.title << w.fromEnd << Ending::QuitKey;
            QTest::newRow(name + " Quit item") << w.title << w.fromEnd << Ending::QuitItem;
            QTest::newRow(name + " SIGTERM") << w.title << w.fromEnd << Ending::Terminate;
        }
    }

    void endDuringDroppedQuery()
    {
        QFETCH(QString, title);
        QFETCH(int, fromEnd);
        QFETCH(Ending, how);
        QVERIFY(startApp(QStringLiteral("imageinfo=hang")));
        const QString tool = openTool(title, fromEnd);
        QVERIFY(!tool.isEmpty());
        drag(tool, {image});
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(toolQuery()).isEmpty(), 20000);
        end(how, tool);
        if (how != Ending::WindowClose) {
            verifyQuit();
            return;
        }
        // The window goes and its tool with it; the application lives on and quits cleanly.
        QTRY_VERIFY_WITH_TIMEOUT(!shows(title), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(toolsWith(toolQuery()).isEmpty(), 20000);
        QVERIFY(app.state() == QProcess::Running);
        end(Ending::Terminate, tool);
        verifyQuit();
    }

    // A drop with a name that is not UTF-8 brings an alert, after the drop; the quit
    // during the alert ends the application as Quit does.
    void quitDuringRefusedNameAlert_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("fromEnd");
        QTest::addColumn<Ending>("how");
        // The main window's alert is its sheet, which holds back the window's own shortcuts.
        QTest::newRow("main window") << "Quillow" << 0 << Ending::Terminate;
        for (const ToolWindow &w : {kFormat, kChecksum, kInfo, kResize})
            QTest::newRow(w.title) << w.title << w.fromEnd << Ending::QuitKey;
    }

    void quitDuringRefusedNameAlert()
    {
        QFETCH(QString, title);
        QFETCH(int, fromEnd);
        QFETCH(Ending, how);
        QVERIFY(startApp(QString()));
        const QString target = fromEnd ? openTool(title, fromEnd) : x.window(title);
        QVERIFY(!target.isEmpty());
        const QString odd = QFileInfo(image).absolutePath().toUtf8().toPercentEncoding("/") + "/Disk%FF.dmg";
        drag(target, {image, QStringLiteral("--encoded"), odd});
        // The alert is the application's window that comes on top of the target.
        const QString main = x.window(QStringLiteral("Quillow"));
        QString alert;
        QVERIFY(QTest::qWaitFor([&] {
            alert = x.xdo({QStringLiteral("getactivewindow")});
            return !alert.isEmpty() && alert != target && alert != main
                && x.xdo({QStringLiteral("getwindowpid"), alert}) == QString::number(app.processId());
        }, 20000));
        end(how, alert);
        verifyQuit();
    }

    // A quit signal while a real drop of a large folder is being collected.
    void quitSignalDuringCollecting_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void quitSignalDuringCollecting()
    {
        QFETCH(int, signal);
        // Enough entries that collecting them lasts a while.
        static QString folder;
        if (folder.isEmpty()) {
            folder = env->makeDir(QStringLiteral("many"));
            for (int i = 0; i < 60000; ++i)
                QVERIFY(TestEnv::writeFile(folder + QStringLiteral("/f%1.txt").arg(i), {}));
        }
        useConvertTab();
        QVERIFY(startApp(QStringLiteral("convert=hang")));
        QVERIFY(QFile::remove(prefs));
        drag(x.window(QStringLiteral("Quillow")), {folder, image});
        QVERIFY(!x.window(QStringLiteral("Collecting Files")).isEmpty());
        ::kill(pid_t(app.processId()), signal);
        verifyQuit();
        QVERIFY(toolsWith({QStringLiteral("hdiutil"), QStringLiteral("convert")}).isEmpty());
        // The preferences were saved on the way out.
        QVERIFY(QFileInfo::exists(prefs));
    }

    // Closing a window ends its own query's tool, also while another window's query waits
    // inside its wait.
    void closeEndsItsQueryUnderANestedOne()
    {
        QVERIFY(startApp(QStringLiteral("imageinfo=hang")));
        const QString format = openTool(QLatin1String(kFormat.title), kFormat.fromEnd);
        const QString checksum = openTool(QLatin1String(kChecksum.title), kChecksum.fromEnd, {1400, 1000});
        QVERIFY(!format.isEmpty() && !checksum.isEmpty());
        const QStringList formatQuery{QStringLiteral("imageinfo"), QStringLiteral("-format")};
        const QStringList checksumQuery{QStringLiteral("imageinfo"), QStringLiteral("-checksum")};
        drag(format, {image});
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(formatQuery).isEmpty(), 20000);
        drag(checksum, {image});
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(checksumQuery).isEmpty(), 20000);
        end(Ending::WindowClose, format);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(QLatin1String(kFormat.title)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(toolsWith(formatQuery).isEmpty(), qPrintable(commandLines(formatQuery)), 20000);
        QVERIFY(!toolsWith(checksumQuery).isEmpty());
        end(Ending::Terminate, checksum);
        verifyQuit();
    }

    // The running batch's Cancel still works while a tool window's query waits.
    void sheetCancelDuringQuery()
    {
        useConvertTab();
        QVERIFY(startApp(QStringLiteral("convert=hang;imageinfo=hang")));
        const QString format = openTool(QLatin1String(kFormat.title), kFormat.fromEnd);
        QVERIFY(!format.isEmpty());
        const QStringList converting{QStringLiteral("hdiutil"), QStringLiteral("convert")};
        drag(x.window(QStringLiteral("Quillow")), {image});
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(converting).isEmpty(), 20000);
        drag(format, {image});
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(toolQuery()).isEmpty(), 20000);
        const QString sheet = x.window(QStringLiteral("Progress"));
        QVERIFY(!sheet.isEmpty());
        x.xdo({QStringLiteral("windowraise"), sheet});
        pointAt(sheet, {389, 113});   // the progress page's Cancel
        x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(toolsWith(converting).isEmpty(), 20000);
        QVERIFY(!toolsWith(toolQuery()).isEmpty());
        end(Ending::Terminate, sheet);
        verifyQuit();
    }

    // SIGTERM while the Resize window works through a large real drop: the quit closes the
    // window in the middle of the drop's loop, which goes on with the window until it ends
    // (the window's hold keeps it alive till then). Freed memory read there shows under the
    // sanitizer build as a report and a failed exit; the plain build must end cleanly too.
    void quitSignalDuringResizeDropLoop()
    {
        static QStringList items;
        if (items.isEmpty()) {
            const QString folder = env->makeDir(QStringLiteral("r"));
            for (int i = 0; i < 20000; ++i) {
                items << folder + QStringLiteral("/%1.dmg").arg(i);
                QVERIFY(TestEnv::writeFile(items.last(), {}));
            }
        }
        // The application's processor time so far, in clock ticks: its loop over the drop
        // is the one thing that keeps it busy.
        const auto cpuTicks = [this] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(app.processId()));
            if (!stat.open(QIODevice::ReadOnly))
                return qint64(-1);
            const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
            return fields.value(12).toLongLong() + fields.value(13).toLongLong();   // utime, stime
        };
        QVERIFY(startApp(QString()));
        const QString resize = openTool(QLatin1String(kResize.title), kResize.fromEnd);
        QVERIFY(!resize.isEmpty());
        drag(resize, items);
        // While the window shows, each item repaints it: the loop takes some 400 ticks (more
        // under the sanitizer). The signal comes once 80 have gone, with the loop under way.
        const qint64 dropped = cpuTicks();
        QVERIFY(QTest::qWaitFor([&] { return cpuTicks() - dropped >= 80; }, 60000));
        end(Ending::Terminate, resize);
        // The loop goes on to its end (quickly, with the window hidden) before the
        // application does.
        QVERIFY2(app.waitForFinished(120000), "the application is still running");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // A stored image format that names no format: a real drop of a folder on New Image fails
    // the item with its own text, and the tool never runs (it would read "-o" as the format).
    void dropWithNoImageFormat_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("separator row") << int(FormatRow::Sep1);
        QTest::newRow("outside the rows") << 99;
    }

    void dropWithNoImageFormat()
    {
        QFETCH(int, stored);
        LoadSettingsRecords();
        kxApp->ShowStartup = 0;   // the New Image tab takes the drop
        kxApp->ExtDirMode = 2;
        kxMake->Format = stored;
        QVERIFY(::SavePrefs());
        ReleaseSettingsRecords();
        const QString folder = env->makeDir(QStringLiteral("noformat%1/Photos").arg(stored));
        QVERIFY(TestEnv::writeFile(folder + QStringLiteral("/f.txt"), "data"));
        const QString log = env->home() + QStringLiteral("/noformat%1.log").arg(stored);
        StandInTool::logTo(log);
        const bool started = startApp(QString());
        StandInTool::logTo(QString());
        QVERIFY(started);
        drag(x.window(QStringLiteral("Quillow")), {folder});

        // A failed item keeps the sheet open on its result page, the error list.
        const QString sheet = x.window(QStringLiteral("Progress"));
        QVERIFY(!sheet.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(x.geometry(sheet).height(), 250, 20000);
        QVERIFY2(StandInTool::runs(log).isEmpty(), TestEnv::readFile(log).constData());
        QCOMPARE(QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Photos")});

        // The sheet's list shows the item with the text of its own result, drawn as a sheet
        // of this build draws that entry (the window gives no other program its words). The
        // pointer leaves it first: a row under the pointer is drawn as hovered.
        ErrorLists::clear();
        ErrorLists::append(QStringLiteral("Photos"), GetErrorString(JobNoFormatError));
        wind_ProgSheet reference;
        reference.setPage(1);
        const QRect list = reference.list_ErrorList->geometry();
        const QImage expected = reference.list_ErrorList->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The screen shows only what is on top: the drag's source goes, the sheet comes up.
        for (QProcess *source : std::as_const(sources)) {
            source->kill();
            source->waitForFinished(5000);
        }
        x.xdo({QStringLiteral("windowraise"), sheet});
        x.xdo({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        auto drawn = [&] {
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(WId(sheet.toULongLong()));
            return shot.toImage().copy(list).convertToFormat(QImage::Format_RGB32);
        };
        QTRY_VERIFY_WITH_TIMEOUT(drawn() == expected, 20000);
        end(Ending::Terminate, sheet);
        verifyQuit();
    }
};

QTEST_MAIN(TestDropWaits)
#include "tst_dropwaits.moc"
