// The real application under an X server with a window manager (ctest runs it through
// tests/ui/with_x.sh as app/dropwaits_x): real drops from another program (tools/xdrag),
// the window manager's close, real keys and signals while a drop's handler waits. Nothing
// may crash, and no tool may run on once its window or the application has gone.

#include "AlertDialogs.h"
#include "AppUnderX.h"
#include "BigFolder.h"
#include "DMGModule.h"
#include "GlobalModule.h"
#include "IsoTrees.h"
#include "JobResult.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "MainWindowControls.h"
#include "PrefsFile.h"
#include "PrivateKeyring.h"
#include "ProcessList.h"
#include "SettingsRecords.h"
#include "StandInTool.h"
#include "StopBefore.h"
#include "TestEnv.h"
#include "ToolWindowKit.h"
#include "XInput.h"
#include "XTests.h"
#include "vqStripeListBox.h"
#include "wind_ChecksumInfo.h"
#include "wind_FileProgress.h"
#include "wind_ImageFormat.h"
#include "wind_ImageInfo.h"
#include "wind_Main.h"
#include "wind_Prefs.h"
#include "wind_ProgSheet.h"
#include "wind_Resize.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>

#include <QtTest>
#include <functional>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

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
// The main window's tabs by their Tool menu item, counted the same way.
constexpr int kNewImageItem = 7;
constexpr int kConvertItem = 6;

// Holds one thread of a child process still (ptrace) while its other threads run, until
// released or gone out of scope: a step of the application that must last while a test
// measures, however fast the machine. The thread is seized where it stands; in a stopped
// process it stays held when the process goes on.
class ThreadHold
{
public:
    explicit ThreadHold(qint64 tid) : m_tid(pid_t(tid))
    {
        if (m_tid <= 0) {
            m_error = QStringLiteral("no thread to hold");
            return;
        }
        if (::ptrace(PTRACE_SEIZE, m_tid, nullptr, nullptr) != 0) {
            m_error = QStringLiteral("the thread could not be seized: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            m_tid = 0;
            return;
        }
        ::ptrace(PTRACE_INTERRUPT, m_tid, nullptr, nullptr);
        int status = 0;
        m_held = ::waitpid(m_tid, &status, __WALL) == m_tid && WIFSTOPPED(status);
        if (!m_held)
            m_error = QStringLiteral("the seized thread did not stop");
    }
    ~ThreadHold() { release(); }
    ThreadHold(const ThreadHold &) = delete;
    ThreadHold &operator=(const ThreadHold &) = delete;

    bool held() const { return m_held; }
    QString error() const { return m_error; }

    void release()
    {
        if (m_tid > 0)
            ::ptrace(PTRACE_DETACH, m_tid, nullptr, nullptr);
        m_tid = 0;
        m_held = false;
    }

private:
    pid_t m_tid;
    bool m_held = false;
    QString m_error;
};

}   // namespace

Q_DECLARE_METATYPE(Ending)

class TestDropWaits : public QObject
{
    Q_OBJECT
    // Every function drives the real application or its windows under X.
    Q_CLASSINFO("XTests", "every function")
private:
    std::unique_ptr<TestEnv> env;
    QString image;
    QString prefs;
    QString log;   // the tool runs of the current test
    QProcess app;
    QList<QProcess *> sources;

    XInput x;

    bool shows(const QString &title) const { return !x.shownWindow(title).isEmpty(); }

    // Moves the pointer to a point of a window (its own coordinates).
    void pointAt(const QString &id, QPoint at) const
    {
        x.xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(at.x()),
               QString::number(at.y())});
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
    static QStringList converting() { return {QStringLiteral("hdiutil"), QStringLiteral("convert")}; }

    // Whether the tool was run to convert `image` during this test.
    bool converted(const QString &image) const
    {
        const QList<QStringList> runs = StandInTool::runs(log);
        return std::any_of(runs.begin(), runs.end(), [&](const QStringList &r) {
            return r.value(0) == QLatin1String("convert") && r.contains(image);
        });
    }

    // Whether the tool was run with `verb` during this test.
    bool ran(const QString &verb) const
    {
        const QList<QStringList> runs = StandInTool::runs(log);
        return std::any_of(runs.begin(), runs.end(), [&](const QStringList &r) { return r.value(0) == verb; });
    }

    // What the application is doing, for a failure's message: whether it still runs, its
    // visible windows, its threads with their states, and the tool runs so far.
    QString appState() const
    {
        if (app.state() != QProcess::Running)
            return QStringLiteral("the application has ended (exit %1, %2)")
                .arg(app.exitCode())
                .arg(app.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed") : QStringLiteral("normal"));
        QStringList windows;
        const QString ids = x.xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                   QString::number(app.processId()), QStringLiteral("--name"), QStringLiteral(".")});
        for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            windows << QLatin1Char('"') + x.xdo({QStringLiteral("getwindowname"), id}) + QLatin1Char('"');
        QStringList threads;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(app.processId());
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray stat = TestEnv::readFile(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
            const QByteArray name = TestEnv::readFile(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"))
                                        .trimmed();
            threads << QString::fromUtf8(name + ' ' + stat.mid(stat.lastIndexOf(')') + 2, 1));
        }
        QStringList runs;
        for (const QStringList &r : StandInTool::runs(log))
            runs << r.mid(0, 3).join(QLatin1Char(' '));
        return QStringLiteral("windows: %1; threads: %2; tool runs: %3")
            .arg(windows.join(QStringLiteral(", ")), threads.join(QStringLiteral(", ")),
                 runs.isEmpty() ? QStringLiteral("none") : runs.join(QStringLiteral("; ")));
    }

    // A folder of 200,000 entries, none of them an image: a drop of it on the convert tab
    // takes a while to collect. Shared with the other tests, which made it once.
    QString manyEntries() { return BigFolder::sharedFlat(200000); }

    // A folder of `files` empty files as deep as a path allows: whoever lists it pays for
    // the depth at every entry, so a whole listing of 200,000 takes seconds on any machine,
    // while a listing in steps that heed a stop ends at once. This test's own: its listing
    // is watched.
    QStringList deepRoots;
    QString deepEntries(int files)
    {
        const QString root = env->home() + QStringLiteral("/deep Фото %1").arg(files);
        if (!deepRoots.contains(root)) {
            if (!BigFolder::make(root, 1, files))
                return {};
            deepRoots << root;
        }
        return BigFolder::bottom(root) + QStringLiteral("/Фото 0");
    }

    // How much of `msec` the application's threads were running or ready to run, summed (in
    // threads: 1 is one thread always busy). A thread that spins is ready all the time, the
    // more so on a busy machine, where it waits for a processor instead of running; one that
    // waits for an event is neither. So a spin comes near 1 or more on any machine, a wait
    // near 0.
    double busyThreads(int msec) const
    {
        // Nanoseconds each thread has run and waited to run (its schedstat's first two fields).
        const auto ready = [this] {
            QHash<QString, qint64> ns;
            const QString tasks = QStringLiteral("/proc/%1/task").arg(app.processId());
            for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QList<QByteArray> f
                    = TestEnv::readFile(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat")).split(' ');
                if (f.size() >= 2)
                    ns.insert(task, f[0].toLongLong() + f[1].toLongLong());
            }
            return ns;
        };
        const QHash<QString, qint64> before = ready();
        QElapsedTimer measured;
        measured.start();
        QTest::qWait(msec);
        const QHash<QString, qint64> after = ready();
        qint64 ns = 0;
        for (auto t = after.cbegin(); t != after.cend(); ++t)
            ns += t.value() - before.value(t.key(), t.value());
        return double(ns) / 1e6 / double(measured.elapsed());
    }

    // Whether the application, its windows gone, waits: it sleeps and is still there. One that
    // ends is ready to run until it has gone, however slowly a busy machine lets it end; one
    // that waits sleeps.
    bool sleepsStillThere() const
    {
        bool waits = false;
        (void)QTest::qWaitFor(
            [&] {
                waits = busyThreads(500) < 0.1 && app.state() == QProcess::Running;
                return waits || app.state() == QProcess::NotRunning;
            },
            20000);
        return waits;
    }

    // Whether the application is collecting a drop of the main window: its collecting
    // thread is there. Read while the application is stopped, it holds until it goes on.
    bool collecting() const { return collectingThread() != 0; }

    // The thread that collects a drop of the main window, or 0.
    qint64 collectingThread() const
    {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(app.processId());
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (TestEnv::readFile(tasks + QLatin1Char('/') + task + QStringLiteral("/comm")).trimmed() == "DropCollect")
                return task.toLongLong();
        }
        return 0;
    }

    // The application's alert that has come on top of `target` (none of `others`, nor a
    // collecting window).
    QString alertOver(const QString &target, QStringList others = {}) const
    {
        others << target << x.shownWindow(QStringLiteral("Quillow"));
        QString alert;
        const bool came = QTest::qWaitFor(
            [&] {
                alert = x.xdo({QStringLiteral("getactivewindow")});
                return !alert.isEmpty() && !others.contains(alert)
                       && x.xdo({QStringLiteral("getwindowname"), alert}) != QLatin1String("Collecting Files")
                       && x.xdo({QStringLiteral("getwindowpid"), alert}) == QString::number(app.processId());
            },
            20000);
        return came ? alert : QString();
    }

    // Holds the application still (SIGSTOP) and waits until it is.
    bool holdStill() const
    {
        ::kill(pid_t(app.processId()), SIGSTOP);
        return QTest::qWaitFor(
            [&] {
                const QByteArray stat = TestEnv::readFile(QStringLiteral("/proc/%1/stat").arg(app.processId()));
                return stat.mid(stat.lastIndexOf(')') + 2, 1) == "T";
            },
            20000);
    }

    // A path with a name that is not UTF-8, as xdrag's --encoded takes it.
    QString undecodable() const
    {
        return QFileInfo(image).absolutePath().toUtf8().toPercentEncoding("/") + "/Disk%FF.dmg";
    }

    // Starts the application with the tool scenario given and waits for its main window.
    bool startApp(const QString &scenario, int scale = 1) { return AppUnderX::start(app, *env, x, scenario, scale); }

    // The same, the application stopping itself at `stop`.
    bool startAppStoppingAt(const StopBefore &stop, const QString &scenario)
    {
        const StopBefore::InThisProcess preloaded(stop);
        return startApp(scenario);
    }

    // The main window's collecting held, its window showing (see holdCollecting).
    struct Collecting
    {
        QString main;
        QString window;
        std::unique_ptr<ThreadHold> hold;
    };

    // Starts the application on the Convert tab, its main window moved to `mainAt` when given,
    // drops `items` there (the big folder among them) and holds the collecting of that folder.
    void startCollecting(const QStringList &items, std::optional<QPoint> mainAt, Collecting &out)
    {
        const QString many = manyEntries();
        QVERIFY(!many.isEmpty());
        useConvertTab();
        const StopBefore atTheFolder = StopBefore::opening(many);
        QVERIFY(startAppStoppingAt(atTheFolder, QString()));
        out.main = x.window(QStringLiteral("Quillow"));
        if (mainAt)
            x.xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), out.main, QString::number(mainAt->x()),
                   QString::number(mainAt->y())});
        drag(out.main, items);
        if (QTest::currentTestFailed())
            return;
        out.hold = holdCollecting(atTheFolder);
        QVERIFY2(out.hold && out.hold->held(), qPrintable(holdFailure(out.hold)));
        out.window = x.window(QStringLiteral("Collecting Files"));
        QVERIFY(!out.window.isEmpty());
    }

    // Once the application has stopped at `stop` (the collecting of a drop on the main window
    // opening a folder), holds the collecting there while the rest of it goes on, until the
    // hold ends: the collecting lasts as long as the test needs, however fast the machine.
    std::unique_ptr<ThreadHold> holdCollecting(const StopBefore &stop)
    {
        if (!stop.waitStopped(app.processId()))
            return nullptr;
        auto hold = std::make_unique<ThreadHold>(collectingThread());
        ::kill(pid_t(app.processId()), SIGCONT);
        return hold;
    }
    static QString holdFailure(const std::unique_ptr<ThreadHold> &hold)
    {
        return hold ? hold->error() : QStringLiteral("the collecting never opened the dropped folder");
    }

    // Narrows the screen's work area to `area` in its middle, as a smaller screen would be: a
    // dock window reserves the rest on every side, as a desktop's panels do (openbox lets a
    // panel take at most half the screen on a side). Windows started afterwards take the area
    // for their screen; it ends with the dock.
    std::unique_ptr<QWidget> narrowScreen(QSize area) const
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint side((screen.width() - area.width()) / 2, (screen.height() - area.height()) / 2);
        auto dock = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        dock->setGeometry(screen.right(), screen.bottom(), 1, 1);
        const QString id = QString::number(dock->winId());
        const auto set = [&](const QString &name, const QString &format, const QString &value) {
            QProcess p;
            p.setProcessEnvironment(x.environment());
            p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("-f"), name, format,
                                              QStringLiteral("-set"), name, value});
            p.waitForFinished(20000);
        };
        set(QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("32a"), QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK"));
        set(QStringLiteral("_NET_WM_STRUT"), QStringLiteral("32c"),
            QStringLiteral("%1, %1, %2, %2").arg(side.x()).arg(side.y()));
        dock->show();
        const QString wanted
            = QStringLiteral("= %1, %2, %3, %4").arg(side.x()).arg(side.y()).arg(area.width()).arg(area.height());
        QString said;
        const bool narrowed = QTest::qWaitFor(
            [&] {
                QProcess p;
                p.setProcessEnvironment(x.environment());
                p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
                p.waitForFinished(20000);
                said = QString::fromUtf8(p.readAllStandardOutput());
                return said.contains(wanted);
            },
            20000);
        if (!narrowed)
            qWarning("the work area stayed %s", qPrintable(said.trimmed()));
        return narrowed ? std::move(dock) : nullptr;
    }

    // Chooses an item of the Tool menu, as a user does: counted upwards from the menu's end.
    void chooseToolItem(int fromEnd)
    {
        const QString main = x.window(QStringLiteral("Quillow"));
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        pointAt(main, {12, 10});
        x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        x.xdo({QStringLiteral("key"), QStringLiteral("Right")});
        for (int i = 0; i < fromEnd; ++i)
            x.xdo({QStringLiteral("key"), QStringLiteral("Up")});
        x.xdo({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // Opens a tool window through the Tool menu and moves it clear of the main window.
    QString openTool(const QString &title, int fromEnd, QPoint at = {1400, 60})
    {
        chooseToolItem(fromEnd);
        const QString id = x.window(title);
        if (!id.isEmpty())
            x.xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), id, QString::number(at.x()),
                   QString::number(at.y())});
        return id;
    }

    // How many visible windows have the whole title `title`.
    int shownCount(const QString &title) const
    {
        const QString ids = x.xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QLatin1Char('^') + title + QLatin1Char('$')});
        return ids.isEmpty() ? 0 : int(ids.split(QLatin1Char('\n')).size());
    }

    // Chooses the next row of the convert tab's format popup, as a user does. The popup lies
    // at 154, 196 of the content area, below the menu bar; the convert tab of a writable
    // format with its encryption triangle closed is 302 high.
    void chooseNextConvertFormat(const QString &main)
    {
        const int bar = x.geometry(main).height() - 302;
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        pointAt(main, {154 + 100, bar + 196 + 9});
        x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        x.xdo({QStringLiteral("key"), QStringLiteral("Down")});
        x.xdo({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // A real drag of `items` (xdrag arguments) from another program onto a window, at `at`
    // (its own coordinates) or else its middle.
    void drag(const QString &target, const QStringList &items, std::optional<QPoint> at = std::nullopt,
              const std::function<void()> &beforeRelease = {})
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
        QVERIFY2(x.drag(*source, target, at, beforeRelease),
                 qPrintable(QStringLiteral("the drop of %1 did not go through; ").arg(items.join(QStringLiteral(", ")))
                            + appState()));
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
            x.xdo({QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Right"), QStringLiteral("Up"),
                   QStringLiteral("Return")});
            break;
        }
        case Ending::Terminate: ::kill(pid_t(app.processId()), SIGTERM); break;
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

    // Whether the window `id` comes to show in `area` (its own coordinates) what `reference`,
    // a window of this process laid out as the application lays it out, draws there. Only
    // what is on top shows: the window comes up (over a drag's source, should one still be
    // there) and the main window takes the focus from it (the reference is not active
    // either); the pointer leaves it.
    bool showsAsDrawn(const QString &id, QWidget *reference, QRect area)
    {
        area &= reference->rect();
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), x.window(QStringLiteral("Quillow"))});
        x.xdo({QStringLiteral("windowraise"), id});
        x.xdo({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
        return comesToShow(id, reference->grab(area).toImage(), area);
    }

    // Whether the window `id` comes to show `expected` in `area` (its own coordinates); if
    // not, what was expected and what showed are kept in a folder of the test's own, in the
    // folder it runs in (entries side by side keep theirs apart), and its path is printed.
    static bool comesToShow(const QString &id, QImage expected, QRect area)
    {
        expected = expected.convertToFormat(QImage::Format_RGB32);
        QImage shown;
        const bool same = QTest::qWaitFor(
            [&] {
                shown = QGuiApplication::primaryScreen()->grabWindow(WId(id.toULongLong())).toImage();
                shown = shown.copy(area).convertToFormat(QImage::Format_RGB32);
                return shown == expected;
            },
            20000);
        if (!same) {
            QString tag = QString::fromUtf8(QTest::currentDataTag());
            tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
            const QString dir = QDir::current().absoluteFilePath(
                QStringLiteral("failure-shots/dropwaits/%1%2")
                    .arg(QLatin1String(QTest::currentTestFunction()),
                         tag.isEmpty() ? QString() : QLatin1Char('-') + tag));
            QDir().mkpath(dir);
            expected.save(dir + QStringLiteral("/expected.png"));
            shown.save(dir + QStringLiteral("/shown.png"));
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/screen.png"));
            qWarning("what was expected, what showed and the whole screen: %s/*.png", qPrintable(dir));
        }
        return same;
    }

    // Whether the alert `alert` shows `message` over `explanation`, drawn as a warning of this
    // build draws them (the window gives no other program its words). Only the texts are
    // compared: the buttons are drawn as the window is active or not.
    bool alertShows(const QString &alert, const QString &message, const QString &explanation,
                    const QStringList &names = {}) const
    {
        QMessageBox reference;
        reference.setAttribute(Qt::WA_DontShowOnScreen);
        AlertRequest request;
        request.icon = 1;
        request.message = message;
        request.explanation = explanation;
        request.names = names;
        request.okCaption = QStringLiteral("OK");
        FillAlertBox(reference, request);
        reference.show();
        QRect area;
        for (const char *name : {"qt_msgbox_label", "qt_msgbox_informativelabel", "namesBox"}) {
            const auto *part = reference.findChild<QWidget *>(QLatin1String(name));
            if (!part) {
                if (names.isEmpty() && QLatin1String(name) == QLatin1String("namesBox"))
                    continue;
                return false;
            }
            area |= QRect(part->mapTo(&reference, QPoint(0, 0)), part->size());
        }
        x.xdo({QStringLiteral("windowraise"), alert});
        return comesToShow(alert, reference.grab(area).toImage(), area);
    }

    // Moves the main window below the way a drag takes to the lower tool windows: a drag
    // that passes over a window that takes it could be released before the target has
    // answered.
    void mainWindowAside() const
    {
        x.xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), x.window(QStringLiteral("Quillow")),
               QStringLiteral("0"), QStringLiteral("1150")});
    }

    // A tool window of this process as the application shows it, not put on the screen.
    template <typename Window>
    static std::unique_ptr<Window> referenceWindow()
    {
        auto w = std::make_unique<Window>();
        w->setAttribute(Qt::WA_DontShowOnScreen);
        w->show();
        QCoreApplication::processEvents();
        return w;
    }

    // The heading and the first row of a list, in its window's coordinates.
    static QRect firstRow(vqStripeListBox *list)
    {
        const QRect row = list->visualRect(list->model()->index(0, 0));
        const QPoint origin = list->mapTo(list->window(), QPoint(0, 0));
        return QRect(origin, QSize(list->width(), list->viewport()->mapTo(list, row.bottomLeft()).y() + 1));
    }

    // Opens the information window's Save dialog, which holds the turn while it shows: the
    // image dropped on the window, its row selected (its information is a query), then Save
    // Text. The dialog's window, or "".
    QString openSaveDialog(const QString &infoId)
    {
        const auto info = referenceWindow<wind_ImageInfo>();
        ToolWindowKit::addImageRow(info->list_ImageList, FolderItem(image), 2);
        const QPoint infoRow = firstRow(info->list_ImageList).center();
        QWidget *save = info->tbar_ImageInfo->widgetForAction(info->toolItem(QStringLiteral("SaveText")));
        const QPoint saveButton = save->mapTo(info.get(), save->rect().center());
        drag(infoId, {image});
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), infoId});
        const QStringList infoQuery{QStringLiteral("imageinfo"), image};
        const bool selected = QTest::qWaitFor(
            [&] {
                pointAt(infoId, infoRow);
                x.xdo({QStringLiteral("click"), QStringLiteral("1")});
                return QTest::qWaitFor([&] { return StandInTool::runs(log).contains(infoQuery); }, 2000);
            },
            90000);
        if (!selected)
            return {};
        // While the selection's query runs the window takes no clicks, as a person sees by
        // the busy pointer: Save is clicked again until its own query (the second) has run.
        const bool saving = QTest::qWaitFor(
            [&] {
                pointAt(infoId, saveButton);
                x.xdo({QStringLiteral("click"), QStringLiteral("1")});
                return QTest::qWaitFor([&] { return StandInTool::runs(log).count(infoQuery) >= 2; }, 3000);
            },
            90000);
        if (!saving)
            return {};
        // A file dialog lists its folder first: slow on a busy machine.
        return x.window(QStringLiteral("Save As"), 90000);
    }

    // Copies of the test image under names of `names`, in a folder of their own.
    QStringList imageCopies(const QString &folder, const QStringList &names) const
    {
        const QString dir = env->makeDir(folder);
        QStringList copies;
        for (const QString &name : names) {
            copies << dir + QLatin1Char('/') + name;
            if (!QFile::copy(image, copies.last()))
                return {};
        }
        return copies;
    }

    // The format row of the convert tab in the preferences file now.
    static int storedConvertFormat()
    {
        LoadSettingsRecords();
        const bool read = ::ReadPrefs().status == PrefsLoadResult::Loaded;
        const int row = read ? kxConv->Format : -1;
        ReleaseSettingsRecords();
        return row;
    }

    // The records the preferences file holds now.
    static SettingsSnapshot storedSettings()
    {
        LoadSettingsRecords();
        ::ReadPrefs();
        const SettingsSnapshot stored = sharedSettings();
        ReleaseSettingsRecords();
        return stored;
    }

    // Stores `set`'s changes to the zero records as the preferences the application starts with.
    template <typename Set>
    static bool storeSettings(Set set)
    {
        LoadSettingsRecords();
        gIsSys1050 = true;
        set();
        const bool saved = ::SavePrefs();
        ReleaseSettingsRecords();
        return saved;
    }

    // Waits until the batch that ran `verb` has ended and its sheet has closed itself, as it
    // does after a success.
    bool batchDone(const QString &verb)
    {
        return QTest::qWaitFor([&] { return ran(verb) && !shows(QStringLiteral("Progress")); }, 120000);
    }

    // The formats of the conversions so far, in the order they started.
    QStringList convertFormats() const
    {
        QStringList formats;
        for (const QStringList &run : StandInTool::runs(log)) {
            if (run.value(0) == QLatin1String("convert"))
                formats << run.value(run.indexOf(QStringLiteral("-format")) + 1);
        }
        return formats;
    }

    // Starts the application on `keyring`'s bus, its convert tab shown with encryption on, and
    // types "mot de passe" into the main window's password. Gives the main window, the height
    // of its menu bar and, when asked, where the Segment tab lies in its content area.
    bool startTypingAPassword(const PrivateKeyring &keyring, QString *main, int *bar, QPoint *segmentTab = nullptr)
    {
        const bool stored = storeSettings([] {
            kxApp->ShowStartup = 1;
            kxApp->ExtDirMode = 2;
            kxApp->Encrypt = true;
            kxConv->Format = FormatRow::ReadWrite;
        });
        if (!stored)
            return false;
        if (segmentTab)
            lookAtReferenceMain([&](wind_Main &reference) { *segmentTab = tabCentre(reference, 2); });
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
        const bool started = startApp(QString());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        if (!started)
            return false;
        *main = x.window(QStringLiteral("Quillow"));
        // The convert tab of a writable format is 302 high with its encryption triangle
        // closed, 402 with it open; the menu bar lies above it.
        *bar = x.geometry(*main).height() - 302;
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *main});
        pointAt(*main, {27 + 5, *bar + 285 + 5});
        x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        if (!QTest::qWaitFor([&] { return x.geometry(*main).height() == *bar + 402; }, 20000))
            return false;
        pointAt(*main, {154 + 100, *bar + 331 + 10});
        x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        x.xdo(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("mot de passe")});
        return true;
    }

    // The password `keyring` holds for the application.
    static QByteArray storedInKeyring(const PrivateKeyring &keyring)
    {
        QProcess lookup;
        lookup.setProcessEnvironment(keyring.environment());
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("com.varnelt.quillow"),
                      QStringLiteral("user"), QStringLiteral("kxApp.Pass")});
        lookup.waitForFinished(30000);
        return lookup.readAllStandardOutput();
    }

    // Opens the preferences with their key from the main window and moves them aside.
    QString openPreferences(const QString &main)
    {
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        x.xdo({QStringLiteral("key"), QStringLiteral("ctrl+semicolon")});
        const QString prefsId = x.window(QStringLiteral("Preferences"));
        if (!prefsId.isEmpty())
            x.xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), prefsId, QStringLiteral("1400"),
                   QStringLiteral("60")});
        return prefsId;
    }

    // Shows `look` a main window of this process laid out as the application lays it out
    // with the stored preferences.
    static void lookAtReferenceMain(const std::function<void(wind_Main &)> &look)
    {
        LoadSettingsRecords();
        ::ReadPrefs();
        {
            wind_Main reference;
            reference.setAttribute(Qt::WA_DontShowOnScreen);
            reference.show();
            QCoreApplication::processEvents();
            look(reference);
        }
        ReleaseSettingsRecords();
    }

    // The middle of a tab of the main window, in its content area (below the menu bar).
    static QPoint tabCentre(wind_Main &main, int tab)
    {
        auto *tabs = main.tab_SelectConverter->findChild<QTabBar *>();
        return tabs ? tabs->mapTo(main.contentArea(), tabs->tabRect(tab).center()) : QPoint();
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
        SKIP_X_TEST_OFFSCREEN();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
        env = std::make_unique<TestEnv>();
        const QString content = env->makeDir(QStringLiteral("content"));
        QVERIFY(TestEnv::writeFile(content + QStringLiteral("/f.txt"), QByteArray(20000, 'x')));
        image = StandInTool::makeImage(content, env->makeDir(QStringLiteral("images")) + QStringLiteral("/Disk.dmg"));
        QVERIFY(!image.isEmpty());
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

    void cleanupTestCase()
    {
        // Removed by whole paths with the rest of the home, the deep tree would take minutes.
        for (const QString &root : std::as_const(deepRoots))
            QVERIFY(BigFolder::remove(root));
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
        drag(target, {image, QStringLiteral("--encoded"), undecodable()});
        const QString alert = alertOver(target);
        QVERIFY(!alert.isEmpty());
        end(how, alert);
        verifyQuit();
    }

    // A quit while a real drop of a large folder is being collected: a quit signal, Ctrl+Q
    // or the window manager's close of the main window. The collecting stops at once, the
    // folder read half-way, and no batch starts. The folder is dropped twice: a collecting
    // that went on would list it again.
    void quitDuringCollecting_data()
    {
        QTest::addColumn<Ending>("how");
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << Ending::Terminate << int(SIGTERM);
        QTest::newRow("SIGINT") << Ending::Terminate << int(SIGINT);
        QTest::newRow("SIGHUP") << Ending::Terminate << int(SIGHUP);
        QTest::newRow("Ctrl+Q") << Ending::QuitKey << 0;
        QTest::newRow("main window close") << Ending::WindowClose << 0;
    }

    void quitDuringCollecting()
    {
        QFETCH(Ending, how);
        QFETCH(int, signal);
        const QString deep = deepEntries(200000);
        QVERIFY(!deep.isEmpty());
        useConvertTab();
        QVERIFY(startApp(QStringLiteral("convert=hang")));
        QVERIFY(QFile::remove(prefs));
        const QString main = x.window(QStringLiteral("Quillow"));
        BigFolder::ListingWatch listing(deep);
        drag(main, {deep, deep, image});
        // The keys go to the main window, activated again once the collecting window has come
        // up; they wait in its queue while it is held still.
        if (how != Ending::Terminate) {
            QVERIFY(!x.window(QStringLiteral("Collecting Files")).isEmpty());
            x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        }
        // The ending comes while the collecting lists its first folder: once that is seen,
        // the application is held still until the ending is on its way.
        QTRY_VERIFY_WITH_TIMEOUT(listing.underWay(), 20000);
        QVERIFY(holdStill());
        const bool during = listing.underWay();
        if (how == Ending::Terminate)
            ::kill(pid_t(app.processId()), signal);
        else
            x.xdo(
                {QStringLiteral("key"), how == Ending::QuitKey ? QStringLiteral("ctrl+q") : QStringLiteral("alt+F4")});
        ::kill(pid_t(app.processId()), SIGCONT);
        QVERIFY2(during, "the listing had ended before the ending came");
        verifyQuit();
        // However long the quit took (a sanitizer's pass at the exit among it), the collecting
        // stopped in the folder: it never began the folder's second listing.
        QVERIFY2(listing.begun() == 1,
                 qPrintable(QStringLiteral("the collecting went on after the ending: it listed the folder %1 times")
                                .arg(listing.begun())));
        // No batch started, and the preferences were saved on the way out.
        QVERIFY(!ran(QStringLiteral("convert")));
        QVERIFY(QFileInfo::exists(prefs));
    }

    // The collecting window belongs to the window whose drop it collects, the main window or a
    // tool window, wherever that lies: the window manager keeps it over that window, also
    // after a click on the window, and it moves with the window. It lies on the screen,
    // centred beside the window as far as the screen lets it rather than over what the person
    // reads and chooses there (options, a list's waiting rows), also beside a narrow window at
    // the screen's side.
    void collectingWindowLiesOverItsWindow_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("fromEnd");
        QTest::addColumn<QPoint>("at");   // x -1: at the screen's right edge
        QTest::addColumn<int>("width");   // the window's width in the layout's terms; 0 as it opens
        QTest::addColumn<int>("scale");
        // clang-format off
        QTest::newRow("main window")                          << "Quillow" << 0 << QPoint(900, 500) << 0 << 1;
        QTest::newRow("main window near the screen's foot")   << "Quillow" << 0 << QPoint(900, 1400) << 0 << 1;
        QTest::newRow("checksum window")                      << kChecksum.title << kChecksum.fromEnd << QPoint(1500, 700) << 0 << 1;
        QTest::newRow("format window")                        << kFormat.title << kFormat.fromEnd << QPoint(1500, 700) << 0 << 1;
        QTest::newRow("format window near the screen's foot") << kFormat.title << kFormat.fromEnd << QPoint(1500, 1180) << 0 << 1;
        QTest::newRow("narrow window at the screen's left")   << kFormat.title << kFormat.fromEnd << QPoint(0, 700) << 260 << 1;
        QTest::newRow("narrow window at the screen's right")  << kFormat.title << kFormat.fromEnd << QPoint(-1, 700) << 260 << 1;
        QTest::newRow("narrow window at the left, scale 2")   << kFormat.title << kFormat.fromEnd << QPoint(0, 500) << 260 << 2;
        QTest::newRow("narrow window at the right, scale 2")  << kFormat.title << kFormat.fromEnd << QPoint(-1, 500) << 260 << 2;
        // clang-format on
    }

    void collectingWindowLiesOverItsWindow()
    {
        QFETCH(QString, title);
        QFETCH(int, fromEnd);
        QFETCH(QPoint, at);
        QFETCH(int, width);
        QFETCH(int, scale);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QString target;
        std::unique_ptr<ThreadHold> collector;
        if (fromEnd) {
            // Its query hangs: the collecting window shows until the application goes.
            QVERIFY(startApp(QStringLiteral("imageinfo=hang"), scale));
            target = openTool(title, fromEnd, at.x() < 0 ? QPoint(screen.width() / 2, at.y()) : at);
            QVERIFY(!target.isEmpty());
            if (width) {
                x.xdo({QStringLiteral("windowsize"), QStringLiteral("--sync"), target, QString::number(width * scale),
                       QString::number(x.geometry(target).height())});
            }
            if (at.x() < 0) {
                // Its frame's right edge near the screen's.
                x.xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), target,
                       QString::number(screen.right() - 20 - x.frameGeometry(target).width()),
                       QString::number(at.y())});
            }
            drag(target, {image});
        } else {
            // The collecting is held where it opens its folder: the collecting window shows
            // until the test ends, however fast the machine.
            const QString many = manyEntries();
            QVERIFY(!many.isEmpty());
            useConvertTab();
            const StopBefore atTheFolder = StopBefore::opening(many);
            QVERIFY(startAppStoppingAt(atTheFolder, QStringLiteral("convert=hang")));
            target = x.window(title);
            x.xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), target, QString::number(at.x()),
                   QString::number(at.y())});
            drag(target, {many, image});
            collector = holdCollecting(atTheFolder);
            QVERIFY2(collector && collector->held(), qPrintable(holdFailure(collector)));
        }
        const QString collecting = x.window(QStringLiteral("Collecting Files"));
        QVERIFY(!collecting.isEmpty());
        QCOMPARE(x.transientFor(collecting), target);

        // The window moved: the collecting window goes with it.
        const QRect collectingAt = x.geometry(collecting);
        const QRect targetAt = x.geometry(target);
        x.xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), target, QString::number(targetAt.x()),
               QString::number(targetAt.y() - 60)});
        // The server may report the old place a little after the move on a busy machine.
        QPoint by;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         by = x.geometry(target).topLeft() - targetAt.topLeft();
                         return !by.isNull();
                     },
                     20000),
                 "the window did not move");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return (x.geometry(collecting).topLeft() - collectingAt.topLeft() - by).manhattanLength() <= 2;
                     },
                     20000),
                 "the collecting window did not move with its window");

        // A person's click on the window, then on the window again: the collecting window
        // stays over it. The application is held still while the windows are measured.
        const QString stackedWrong = QStringLiteral("the window manager stacks %1 over the collecting window")
                                         .arg(title);
        for (int click = 0; click < 2; ++click) {
            x.clickTitle(target);
            QVERIFY2(QTest::qWaitFor([&] { return x.xdo({QStringLiteral("getactivewindow")}) == target; }, 20000),
                     "the click did not reach the window");
            QVERIFY(holdStill());
            const QRect over = x.frameGeometry(target);
            // With their frames: the title bar, too, leaves the window's foot free.
            const QRect shown = x.frameGeometry(collecting);
            const bool stillShown = !x.shownWindow(QStringLiteral("Collecting Files")).isEmpty();
            const bool onTop = x.stackedOver(collecting, target);
            ::kill(pid_t(app.processId()), SIGCONT);
            QVERIFY2(stillShown, "the collecting ended before the windows were measured");
            QVERIFY2(onTop, qPrintable(stackedWrong));
            const auto text = [](const QRect &r) {
                return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
            };
            const QString where = QStringLiteral("collecting window %1, %2 %3").arg(text(shown), title, text(over));
            // Qt counts the frame's border in its place, the window manager's extents beside it.
            QVERIFY2(!shown.isEmpty() && screen.adjusted(-1, -1, 1, 1).contains(shown), qPrintable(where));
            const int centred = qBound(screen.left(), over.center().x() - shown.width() / 2,
                                       screen.right() + 1 - shown.width());
            QVERIFY2(qAbs(shown.left() - centred) < 30, qPrintable(where));
            QVERIFY2(!shown.intersects(over), qPrintable(where));
        }
    }

    // A drop that lands on the collecting window is a drop on its window, wherever the person
    // aims it there: with the window placed beside the main window, the image dropped on it
    // while the main window's folders are collected is converted once they are.
    void dropOnTheCollectingWindowGoesToItsWindow_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<QPoint>("at");
        const int middle = wind_FileProgress::Width / 2;
        const int height = wind_FileProgress::Height;
        // Mid-screen it lies below the main window; near the screen's foot, above it.
        const QPoint mid(900, 500);
        const QPoint foot(900, 1250);
        // clang-format off
        QTest::newRow("below, lower half")    << mid  << QPoint(middle, height * 3 / 4);
        QTest::newRow("below, near its foot") << mid  << QPoint(40, height - 3);
        QTest::newRow("below, upper half")    << mid  << QPoint(middle, height / 4);
        QTest::newRow("above, lower half")    << foot << QPoint(middle, height * 3 / 4);
        // clang-format on
    }

    void dropOnTheCollectingWindowGoesToItsWindow()
    {
        QFETCH(QPoint, mainAt);
        QFETCH(QPoint, at);
        const QStringList copies = imageCopies(QStringLiteral("Sammlung ")
                                                   + QString::fromLatin1(QTest::currentDataTag()),
                                               {QStringLiteral("Erste.dmg"), QStringLiteral("Über 写真.dmg")});
        QVERIFY(!copies.isEmpty());
        // The collecting is held until the drop on its window is taken.
        Collecting c;
        const QString many = manyEntries();
        startCollecting({many, many, many, copies[0]}, mainAt, c);
        if (QTest::currentTestFailed())
            return;
        const QString &main = c.main;
        const QString &collecting = c.window;
        const std::unique_ptr<ThreadHold> &collector = c.hold;
        // Aimed once the window has taken its place: near its foot, a window still placed by
        // the window manager would let the drop fall beside it.
        (void)x.settledGeometry(collecting);
        QVERIFY2(!x.frameGeometry(collecting).intersects(x.frameGeometry(main)),
                 "the collecting window lies over its window");
        drag(collecting, {copies[1]}, at);
        if (QTest::currentTestFailed())
            return;
        collector->release();
        QVERIFY2(QTest::qWaitFor([&] { return converted(copies[1]); }, 180000), qPrintable(appState()));
        QVERIFY(converted(copies[0]));
        QVERIFY2(batchDone(QStringLiteral("convert")), qPrintable(appState()));
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // A drag that crosses the main window (which takes it) on its way to the collecting
    // window, released there while the application is busy, is a drop on the main window all
    // the same: the application, going on, reads the collecting window's position as the main
    // window's and is handed the drop at the main window, which no widget there knew of.
    void dropAfterCrossingItsWindowWhileBusyIsTaken()
    {
        const QStringList copies = imageCopies(QStringLiteral("Quer"),
                                               {QStringLiteral("Erste.dmg"), QStringLiteral("Über 写真.dmg")});
        QVERIFY(!copies.isEmpty());
        // Mid-screen: the collecting window lies below it, the way to it over the main window.
        Collecting c;
        startCollecting({manyEntries(), copies[0]}, QPoint(900, 500), c);
        if (QTest::currentTestFailed())
            return;
        const QString &main = c.main;
        const QString &collecting = c.window;
        const std::unique_ptr<ThreadHold> &collector = c.hold;
        const QRect below = x.settledGeometry(collecting);
        const QRect over = x.settledGeometry(main);
        for (QProcess *earlier : std::as_const(sources)) {
            earlier->kill();
            earlier->waitForFinished(5000);
        }
        QProcess source;
        source.start(QStringLiteral(QUILLOW_XDRAG), {copies[1]});
        QVERIFY(source.waitForStarted());
        const QString sourceWindow = x.window(QStringLiteral("xdrag"));
        QVERIFY(!sourceWindow.isEmpty());
        QPoint at = x.geometry(sourceWindow).center();
        const auto moveTo = [&](QPoint to, int steps) {
            const QPoint from = at;
            for (int step = 1; step <= steps; ++step) {
                QTest::qWait(80);
                at = from + (to - from) * step / steps;
                x.xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
            }
        };
        x.xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
               QStringLiteral("mousedown"), QStringLiteral("1")});
        moveTo(over.center(), 10);
        QByteArray said;
        const QByteArray takenOver = "status " + main.toLatin1() + " 1\n";
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         said += source.readAllStandardError();
                         return said.contains(takenOver);
                     },
                     30000),
                 qPrintable(QStringLiteral("the main window did not take the drag; the source said: ")
                            + QString::fromUtf8(said)));
        // Busy from here: the source drops on the collecting window on the main window's word.
        // Straight there, over no frame between (a move over none would end the drag).
        QVERIFY2(holdStill(), "the application was not held still");
        moveTo(below.topLeft() + QPoint(wind_FileProgress::Width / 2, wind_FileProgress::Height / 4), 1);
        moveTo(at + QPoint(1, 1), 1);
        x.xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        const bool dropped = QTest::qWaitFor(
            [&] {
                said += source.readAllStandardError();
                return said.contains("drop action ");
            },
            20000);
        ::kill(pid_t(app.processId()), SIGCONT);
        QVERIFY2(dropped && !said.contains("drop action 0"),
                 qPrintable(QStringLiteral("the source made no drop; it said: ") + QString::fromUtf8(said)));
        (void)QTest::qWaitFor(
            [&] {
                said += source.readAllStandardError();
                return said.contains("finished ");
            },
            60000);
        QVERIFY2(said.contains("finished 1"),
                 qPrintable(QStringLiteral("the application did not take the drop; the source said: ")
                            + QString::fromUtf8(said)));
        collector->release();
        QVERIFY2(QTest::qWaitFor([&] { return converted(copies[1]); }, 180000), qPrintable(appState()));
        QVERIFY(converted(copies[0]));
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // A drop released on the collecting window just as its collecting ends and the window
    // closes is a drop on its window all the same: the window that took the drag takes the
    // drop its source sends it. The collecting is held until the drag is over the window.
    void dropAsTheCollectingWindowClosesGoesToItsWindow()
    {
        const QStringList copies = imageCopies(QStringLiteral("Schluss"),
                                               {QStringLiteral("Erste.dmg"), QStringLiteral("Letzte 写真.dmg")});
        QVERIFY(!copies.isEmpty());
        Collecting c;
        startCollecting({manyEntries(), copies[0]}, std::nullopt, c);
        if (QTest::currentTestFailed())
            return;
        const QString &main = c.main;
        const QString &collecting = c.window;
        const std::unique_ptr<ThreadHold> &collector = c.hold;
        // Held over the window until it has gone, then released.
        bool closed = false;
        drag(collecting, {copies[1]}, std::nullopt, [&] {
            collector->release();
            closed = QTest::qWaitFor([&] { return !shows(QStringLiteral("Collecting Files")); }, 60000);
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(closed, "the collecting window stayed");
        QVERIFY2(QTest::qWaitFor([&] { return converted(copies[1]); }, 180000), qPrintable(appState()));
        QVERIFY(converted(copies[0]));
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // A drop released while the application is busy (held still for a while from the
    // release, as a loaded machine may hold it) is taken once it goes on. Its source goes
    // the moment the drop is done, as a file manager's window may, and the next drag lets it
    // go: neither before the application has read the items.
    void dropReleasedWhileBusyIsTaken()
    {
        useConvertTab();
        QVERIFY(startApp(QStringLiteral("convert=hang")));
        const QString main = x.window(QStringLiteral("Quillow"));
        bool held = false;
        drag(main, {image}, std::nullopt, [&] {
            held = holdStill();
            QTimer::singleShot(2000, this, [this] { ::kill(pid_t(app.processId()), SIGCONT); });
        });
        QVERIFY2(held, "the application was not held still");
        for (QProcess *source : std::as_const(sources))
            source->kill();
        QVERIFY2(QTest::qWaitFor([&] { return !toolsWith(converting()).isEmpty(); }, 60000), qPrintable(appState()));
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // A failure after a real drop can be read: the result sheet's cell keeps the name of the
    // file the tool names, and resting the pointer on the shortened cell shows the whole
    // text, wider than the cell, also when the sheet is not the active window.
    void failureShowsItsWholeTextUnderThePointer()
    {
        useConvertTab();
        // The stand-in's failure takes no semicolon or colon in its words.
        const QString message = QStringLiteral("the name of \"") + env->home()
                                + QStringLiteral(
                                    "/Фото/2008 — лето/Scans of the Originals/notes v2.txt\" holds a character "
                                    "beyond Unicode's basic plane (such as an emoji), which UDF as written "
                                    "here cannot hold, choose a format without UDF");
        QVERIFY(startApp(QStringLiteral("convert=fail:1:84:") + message));
        const QString main = x.window(QStringLiteral("Quillow"));
        drag(main, {image});
        const QString sheet = AppUnderX::resultSheetOver(x, main, 60000);
        QVERIFY2(!sheet.isEmpty(), qPrintable(appState()));
        wind_ProgSheet reference;
        reference.setPage(1);
        vqStripeListBox *list = reference.list_ErrorList;
        const int row = list->AddRow({QStringLiteral("Disk.dmg")});
        list->SetCell(row, 1, QStringLiteral("Error: 84  ") + message);
        reference.setAttribute(Qt::WA_DontShowOnScreen);
        reference.show();
        QCoreApplication::processEvents();
        // The sheet on the screen draws the cell as this build does, and that keeps the name
        // of the file the tool named.
        QVERIFY2(list->shownCellText(row, 1).contains(QStringLiteral("/notes v2.txt\"")),
                 qPrintable(list->shownCellText(row, 1)));
        QVERIFY(AppUnderX::sheetListShows(x, sheet, QFileInfo(image).fileName(), QStringLiteral("84  ") + message));
        const QRect cell = list->visualRect(list->model()->index(row, 1));
        const QPoint middle = list->viewport()->mapTo(&reference, cell.center());
        const auto windows = [&] {
            return x
                .xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                      QString::number(app.processId()), QStringLiteral("--class"), QStringLiteral(".")})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        const QStringList before = windows();
        // The person has clicked elsewhere meanwhile: the sheet is not the active window.
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
        pointAt(sheet, middle + QPoint(-20, 0));
        pointAt(sheet, middle);
        QString tip;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (const QString &id : windows()) {
                    if (!before.contains(id) && x.geometry(id).width() > cell.width())
                        tip = id;
                }
                return !tip.isEmpty();
            },
            20000);
        QVERIFY2(shown, "no tooltip with the whole text came over the shortened cell");
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // The progress window of a running batch belongs to its window from the moment it shows:
    // a click on the main window leaves it on top, it moves with the window, and the main
    // window stays usable meanwhile (the click makes it the active window).
    void progressWindowStaysOverItsWindow()
    {
        useConvertTab();
        QVERIFY(startApp(QStringLiteral("convert=hang")));
        const QString main = x.window(QStringLiteral("Quillow"));
        drag(main, {image});
        const QString sheet = x.window(QStringLiteral("Progress"));
        QVERIFY(!sheet.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(converting()).isEmpty(), 20000);
        QCOMPARE(x.transientFor(sheet), main);
        for (int click = 0; click < 2; ++click) {
            x.clickTitle(main);
            QVERIFY2(QTest::qWaitFor([&] { return x.xdo({QStringLiteral("getactivewindow")}) == main; }, 20000),
                     "the main window did not take the click");
            QVERIFY2(x.stackedOver(sheet, main), "a click on the main window buried its progress window");
        }
        const QRect sheetAt = x.geometry(sheet);
        const QRect mainAt = x.geometry(main);
        x.xdo({QStringLiteral("windowmove"), QStringLiteral("--sync"), main, QString::number(mainAt.x() - 150),
               QString::number(mainAt.y() + 120)});
        const QPoint by = x.geometry(main).topLeft() - mainAt.topLeft();
        QVERIFY(!by.isNull());
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (x.geometry(sheet).topLeft() - sheetAt.topLeft() - by).manhattanLength() <= 2; },
                     20000),
                 "the progress window did not move with its window");
        QVERIFY(x.stackedOver(sheet, main));
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // A batch cancelled with Escape ends with its result sheet over the main window, which has
    // the keyboard: Return answers it. Now and then the main window kept the keyboard as the
    // sheet came up, and Return did nothing, so a few batches run.
    void resultSheetAfterEscapeTakesReturn()
    {
        useConvertTab();
        QVERIFY(startApp(QStringLiteral("convert=hang")));
        const QString main = x.window(QStringLiteral("Quillow"));
        const auto active = [&] { return x.xdo({QStringLiteral("getactivewindow")}); };
        for (int round = 0; round < 7; ++round) {
            const QString which = QStringLiteral("batch %1: ").arg(round + 1);
            drag(main, {image});
            QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(converting()).isEmpty(), 20000);
            const QString running = x.window(QStringLiteral("Progress"));
            QVERIFY2(!running.isEmpty(), qPrintable(which + "no progress window"));
            x.clickTitle(running);
            QVERIFY2(QTest::qWaitFor([&] { return active() == running; }, 20000),
                     qPrintable(which + "the progress window did not take the click"));
            x.keys({QStringLiteral("Escape")});
            const QString sheet = AppUnderX::resultSheetOver(x, main, 60000);
            QVERIFY2(!sheet.isEmpty(), qPrintable(which + "no result sheet over the main window"));
            QVERIFY2(QTest::qWaitFor([&] { return active() == sheet; }, 20000),
                     qPrintable(which + "the result sheet came up without the keyboard ("
                                + x.xdo({QStringLiteral("getwindowname"), active()}) + QStringLiteral(" has it)")));
            x.keys({QStringLiteral("Return")});
            QVERIFY2(QTest::qWaitFor([&] { return !shows(QStringLiteral("Progress")); }, 20000),
                     qPrintable(which + "Return did not answer the result sheet"));
        }
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // While a batch runs, its window's tabs, options, Preferences button and drop area stay in
    // use: the progress window lies over it (stacked) but beside it (placed), on screens large
    // and small and at scale 2. Real clicks on each tab in turn are each followed by a real
    // drop, on the main window's information text or on the progress window, which is a drop
    // on the main window; the drops wait for the running batch, cancelled with the progress
    // window's Cancel, and then run in order, each as its tab says.
    void progressWindowLeavesItsWindowUsable_data()
    {
        QTest::addColumn<QSize>("area");   // the screen's work area; empty: the whole screen
        QTest::addColumn<int>("scale");
        QTest::newRow("1600x1000") << QSize(1600, 1000) << 1;
        QTest::newRow("1024x600") << QSize(1024, 600) << 1;
        QTest::newRow("scale 2") << QSize() << 2;
    }

    void progressWindowLeavesItsWindowUsable()
    {
        QFETCH(QSize, area);
        QFETCH(int, scale);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QStringList copies = imageCopies(QStringLiteral("Reise ") + tag,
                                               {QStringLiteral("Erste Aufnahme.dmg"), QStringLiteral("Zweite 写真.dmg"),
                                                QStringLiteral("Dritte Été.dmg")});
        QVERIFY(!copies.isEmpty());
        const QString photos = env->makeDir(QStringLiteral("Fotos ") + tag + QStringLiteral("/Été 2019"));
        QVERIFY(TestEnv::writeFile(photos + QStringLiteral("/Strand.jpg"), QByteArray(30000, 'j')));
        std::unique_ptr<QWidget> dock;
        if (area.isValid()) {
            dock = narrowScreen(area);
            QVERIFY(dock);
        }
        QRect screen = QGuiApplication::primaryScreen()->geometry();
        if (area.isValid())
            screen = QRect(screen.center() - QPoint(area.width() / 2, area.height() / 2) + QPoint(1, 1), area);

        // Where the tabs and the information text lie in the content area, as this build lays
        // the window out; the content area starts below the menu bar.
        QPoint tabAt[3];
        QPoint infoAt;
        lookAtReferenceMain([&](wind_Main &reference) {
            for (int i = 0; i < 3; ++i)
                tabAt[i] = tabCentre(reference, i);
            infoAt = reference.windowGeometry(reference.sttx_Information_Conv).center();
        });
        const QPoint cancelAt = wind_ProgSheet().bbtn_Cancel->geometry().center();

        useConvertTab();
        QVERIFY(startApp(QStringLiteral("convert@Erste=hang"), scale));
        const QString main = x.window(QStringLiteral("Quillow"));
        // The convert tab of a writable format is 302 high; the menu bar lies above it.
        const int bar = x.geometry(main).height() - 302 * scale;
        drag(main, {copies[0]});
        const QString sheet = x.window(QStringLiteral("Progress"));
        QVERIFY(!sheet.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(converting()).isEmpty(), 20000);
        QCOMPARE(x.transientFor(sheet), main);

        const auto text = [](const QRect &r) {
            return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
        };
        // The progress window in sight beside its window, over it in the stacking: read from
        // the window manager's frames once they have settled.
        const auto besideItsWindow = [&](const QString &when) {
            QString seen;
            const bool beside = QTest::qWaitFor(
                [&] {
                    const QRect over = x.frameGeometry(main);
                    const QRect shown = x.frameGeometry(sheet);
                    seen = QStringLiteral("%1: progress window %2, main window %3, screen %4")
                               .arg(when, text(shown), text(over), text(screen));
                    return screen.contains(shown) && !shown.intersects(over) && x.stackedOver(sheet, main);
                },
                20000);
            QVERIFY2(beside, qPrintable(seen));
        };
        besideItsWindow(QStringLiteral("at the start"));
        // A point of the content area, in the main window's coordinates.
        const auto inMain = [&](QPoint inContent) { return QPoint(0, bar) + inContent * scale; };
        // Segment, then a drop on the main window; New Image, then a drop on the progress
        // window; Convert, then a drop on the progress window's Cancel.
        struct Step
        {
            int tab;
            QString item;
            bool onSheet;
            QPoint aim;
        };
        const Step steps[] = {{2, copies[1], false, {}},
                              {0, photos, true, QPoint(60, 20) * scale},
                              {1, copies[2], true, cancelAt * scale}};
        for (const Step &step : steps) {
            x.click(x.settledGeometry(main).topLeft() + inMain(tabAt[step.tab]));
            besideItsWindow(QStringLiteral("after a click on tab %1").arg(step.tab));
            if (step.onSheet)
                drag(sheet, {step.item}, step.aim);
            else
                drag(main, {step.item}, inMain(infoAt));
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(!ran(QStringLiteral("segment")) && !ran(QStringLiteral("create")), "a drop did not wait its turn");

        // The batch is cancelled with a click; its sheet's OK, and those of any later failure,
        // are answered with Return. The drops then run in order, as their tabs said.
        x.click(x.geometry(sheet).topLeft() + cancelAt * scale);
        const auto made = [&] {
            QList<QStringList> runs = StandInTool::runs(log);
            runs.removeIf([](const QStringList &r) {
                return r.value(0) != QLatin1String("convert") && r.value(0) != QLatin1String("create")
                       && r.value(0) != QLatin1String("segment");
            });
            return runs;
        };
        // Each result sheet is answered once: a second Return, sent while a busy application
        // is still closing that sheet, would reach the next batch's sheet and cancel it.
        QStringList answered;
        const bool allRan = QTest::qWaitFor(
            [&] {
                const QString result = x.shownWindow(QStringLiteral("Progress"));
                if (!result.isEmpty() && !answered.contains(result)
                    && x.geometry(result).height() == wind_ProgSheet::ResultHeight * scale) {
                    answered << result;
                    x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), result});
                    x.xdo({QStringLiteral("key"), QStringLiteral("Return")});
                }
                return made().size() >= 4;
            },
            180000);
        QVERIFY2(allRan, qPrintable(appState()));
        const QList<QStringList> runs = made();
        QCOMPARE(runs.size(), 4);
        const QStringList expected[] = {{QStringLiteral("segment"), copies[1]},
                                        {QStringLiteral("create"), photos},
                                        {QStringLiteral("convert"), copies[2]}};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(runs[i + 1].value(0) == expected[i][0] && runs[i + 1].contains(expected[i][1]),
                     qPrintable(runs[i + 1].join(QLatin1Char(' '))));
        }
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // Drops that come while the first one is being collected keep the tab and the options
    // shown when they came, whatever is shown when their turn comes; their batches follow one
    // another, one progress sheet at a time. The collecting window refuses the window
    // manager's close and shows until the collecting is over.
    void dropsKeepTheirTabAndOptions()
    {
        // A folder that holds an image: dropped on New Image it is made an image of, never
        // searched for images as the convert tab would.
        const QString photos = env->makeDir(QStringLiteral("Fotos d’été/Фото 写真"));
        QVERIFY(TestEnv::writeFile(photos + QStringLiteral("/Inside.dmg"), "not an image"));
        // Each conversion fails, so its sheet stays up with the failure until OK.
        // The first drop's collecting is held where it opens its folder until the further
        // drops are in, however fast the machine.
        const QString many = manyEntries();
        QVERIFY(!many.isEmpty());
        useConvertTab();
        const StopBefore atTheFolder = StopBefore::opening(many);
        QVERIFY(startAppStoppingAt(atTheFolder, QStringLiteral("convert=fail")));
        const QString main = x.window(QStringLiteral("Quillow"));
        drag(main, {many, many, many, many, many, many, image});
        const std::unique_ptr<ThreadHold> collector = holdCollecting(atTheFolder);
        QVERIFY2(collector && collector->held(), qPrintable(holdFailure(collector)));
        const QString collectingWindow = x.window(QStringLiteral("Collecting Files"));
        QVERIFY(!collectingWindow.isEmpty());
        // The options change after the first drop; then a drop on New Image, and one more on
        // Convert.
        chooseNextConvertFormat(main);
        chooseToolItem(kNewImageItem);
        drag(main, {photos});
        chooseToolItem(kConvertItem);
        drag(main, {image});
        QVERIFY2(collecting(), "the first drop's collecting had ended before the further drops");
        // The window manager's close is refused while the collecting goes on: a close taken
        // would hide the window within seconds, so the time is the point here.
        end(Ending::WindowClose, collectingWindow);
        const bool closed = QTest::qWaitFor([&] { return !shows(QStringLiteral("Collecting Files")); }, 3000);
        collector->release();
        QVERIFY2(!closed, "the collecting window went while its collecting went on");

        // The first batch converts with the format shown at its drop. It fails, and its
        // sheet, the only one, stays up with the next batch waiting behind it. Six large
        // folders are listed first, which takes minutes on an instrumented build: the wait
        // goes on while the listing does, and for three minutes past its end.
        QString sheet;
        QDeadlineTimer quiet(180000);
        while (sheet.isEmpty() && !quiet.hasExpired()) {
            sheet = AppUnderX::resultSheetOver(x, main, 5000);
            if (collecting())
                quiet.setRemainingTime(180000);
        }
        QVERIFY2(!sheet.isEmpty(), qPrintable(appState()));
        QCOMPARE(shownCount(QStringLiteral("Progress")), 1);
        QVERIFY(!ran(QStringLiteral("create")));
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), sheet});
        x.xdo({QStringLiteral("key"), QStringLiteral("Return")});   // OK

        // Then the folder's image, and at last the conversion with the format chosen later.
        const auto made = [this] {
            QList<QStringList> runs = StandInTool::runs(log);
            runs.removeIf([](const QStringList &r) {
                return r.value(0) != QLatin1String("convert") && r.value(0) != QLatin1String("create");
            });
            return runs;
        };
        const auto formatOf = [](const QStringList &run) {
            return run.value(run.indexOf(QStringLiteral("-format")) + 1);
        };
        QTRY_VERIFY_WITH_TIMEOUT(made().size() >= 2, 60000);
        QList<QStringList> runs = made();
        QCOMPARE(runs[0].value(0), QStringLiteral("convert"));
        QVERIFY(runs[0].contains(image));
        QCOMPARE(formatOf(runs[0]), QStringLiteral("UDRW"));
        QVERIFY2(runs[1].value(0) == QLatin1String("create") && runs[1].contains(photos),
                 qPrintable(runs[1].join(QLatin1Char(' '))));
        QTRY_VERIFY_WITH_TIMEOUT(made().size() >= 3, 60000);
        runs = made();
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[2].value(0), QStringLiteral("convert"));
        QVERIFY(runs[2].contains(image));
        QCOMPARE(formatOf(runs[2]), QStringLiteral("UDRO"));
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // Waits take turns: a drop on the checksum window waits for the format window's query,
    // and closing the format window ends its own query and lets the checksum one start.
    void closeEndsItsQueryAndTheNextWaitStarts()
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
        end(Ending::WindowClose, format);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(QLatin1String(kFormat.title)), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(toolsWith(formatQuery).isEmpty(), qPrintable(commandLines(formatQuery)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(checksumQuery).isEmpty(), 20000);
        // The checksum query started only once the format one had ended.
        const QList<QStringList> runs = StandInTool::runs(log);
        QCOMPARE(runs.size(), 2);
        QVERIFY(runs[0].contains(QStringLiteral("-format")) && runs[1].contains(QStringLiteral("-checksum")));
        end(Ending::Terminate, checksum);
        verifyQuit();
    }

    // A drop that runs no query takes no turn: while the format window's query hangs, an
    // image dropped on the information or resize window shows there at once.
    void dropWithoutQueryShowsDuringAnotherWait_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("fromEnd");
        QTest::newRow("image information") << kInfo.title << kInfo.fromEnd;
        QTest::newRow("resize") << kResize.title << kResize.fromEnd;
    }

    void dropWithoutQueryShowsDuringAnotherWait()
    {
        QFETCH(QString, title);
        QFETCH(int, fromEnd);
        // What the window shows once it has the image: its row, or its name as the one chosen.
        std::unique_ptr<QWidget> reference;
        QRect area;
        if (fromEnd == kInfo.fromEnd) {
            auto info = referenceWindow<wind_ImageInfo>();
            const int row = ToolWindowKit::addImageRow(info->list_ImageList, FolderItem(image), 2);
            info->list_ImageList->SetCell(row, 1, image);
            info->sttx_Info->hide();
            area = firstRow(info->list_ImageList);
            reference = std::move(info);
        } else {
            auto resize = referenceWindow<wind_Resize>();
            resize->GetFile(FolderItem(image));
            area = QRect(resize->gbox_FilePath->mapTo(resize.get(), QPoint(0, 0)), resize->gbox_FilePath->size());
            reference = std::move(resize);
        }
        QVERIFY(startApp(QStringLiteral("imageinfo=hang")));
        mainWindowAside();
        const QString format = openTool(QLatin1String(kFormat.title), kFormat.fromEnd);
        const QString target = openTool(title, fromEnd, {1400, 900});
        QVERIFY(!format.isEmpty() && !target.isEmpty());
        const QStringList formatQuery{QStringLiteral("imageinfo"), QStringLiteral("-format")};
        drag(format, {image});
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(formatQuery).isEmpty(), 20000);
        drag(target, {image});
        QVERIFY2(showsAsDrawn(target, reference.get(), area), "the dropped image does not show");
        QVERIFY2(!toolsWith(formatQuery).isEmpty(), "the other window's wait had ended");
        end(Ending::Terminate, target);
        verifyQuit();
    }

    // A drop whose queries wait for their turn (the information window's Save dialog is
    // open) shows its rows at once, marked as waiting; the queries run once the dialog has
    // closed.
    void waitingDropShowsItsRows_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("fromEnd");
        QTest::addColumn<QString>("query");
        QTest::newRow("checksum") << kChecksum.title << kChecksum.fromEnd << QStringLiteral("-checksum");
        QTest::newRow("image format") << kFormat.title << kFormat.fromEnd << QStringLiteral("-format");
    }

    void waitingDropShowsItsRows()
    {
        QFETCH(QString, title);
        QFETCH(int, fromEnd);
        QFETCH(QString, query);
        std::unique_ptr<QWidget> reference;
        vqStripeListBox *list = nullptr;
        QString table;
        int columns = 0;
        if (fromEnd == kChecksum.fromEnd) {
            auto checksum = referenceWindow<wind_ChecksumInfo>();
            list = checksum->list_ImageList;
            checksum->sttx_Info->hide();
            table = QStringLiteral("ChecksumInfoWindow");
            columns = 4;
            reference = std::move(checksum);
        } else {
            auto format = referenceWindow<wind_ImageFormat>();
            list = format->list_ImageList;
            format->sttx_Info->hide();
            table = QStringLiteral("ImageFormatWindow");
            columns = 3;
            reference = std::move(format);
        }
        const int row = ToolWindowKit::addImageRow(list, FolderItem(image), columns);
        list->SetCell(row, 1, GetStr(QStringLiteral("String.Waiting"), table));
        const QRect area = firstRow(list);

        QVERIFY(startApp(QString()));
        mainWindowAside();
        const QString infoId = openTool(QLatin1String(kInfo.title), kInfo.fromEnd);
        const QString target = openTool(title, fromEnd, {1400, 900});
        QVERIFY(!infoId.isEmpty() && !target.isEmpty());
        const QString dialog = openSaveDialog(infoId);
        QVERIFY(!dialog.isEmpty());

        drag(target, {image});
        QVERIFY2(showsAsDrawn(target, reference.get(), area), "the dropped image does not show as waiting");
        const auto queried = [&] {
            const QList<QStringList> runs = StandInTool::runs(log);
            return std::any_of(runs.begin(), runs.end(), [&](const QStringList &r) { return r.contains(query); });
        };
        QVERIFY2(!queried(), "the query did not wait for the dialog");
        QVERIFY(shows(QStringLiteral("Save As")));
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog});
        x.xdo({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(queried(), 20000);
        end(Ending::Terminate, target);
        verifyQuit();
    }

    // Verify Checksums while the dropped rows still wait for their checksums (the information
    // window's Save dialog holds the turn) verifies nothing and says so in an alert, never in
    // a sheet that reports success; once the checksums are in, it verifies every row.
    void verifyWhileRowsWaitVerifiesNothing()
    {
        const QStringList images = imageCopies(QStringLiteral("verify waits"),
                                               {QStringLiteral("Été.dmg"), QStringLiteral("写真.dmg"),
                                                QStringLiteral("Фото 🎞.dmg")});
        QVERIFY(!images.isEmpty());
        const auto reference = referenceWindow<wind_ChecksumInfo>();
        const int row = ToolWindowKit::addImageRow(reference->list_ImageList, FolderItem(images[0]), 4);
        reference->list_ImageList->SetCell(row, 1, GetStr(QStringLiteral("String.Waiting"), reference->table()));
        reference->sttx_Info->hide();
        QWidget *verify = reference->tbar_ChecksumInfo->widgetForAction(
            reference->toolItem(QStringLiteral("VerifyChecksum")));
        const QPoint verifyButton = verify->mapTo(reference.get(), verify->rect().center());

        QVERIFY(startApp(QString()));
        mainWindowAside();
        const QString infoId = openTool(QLatin1String(kInfo.title), kInfo.fromEnd);
        const QString target = openTool(QLatin1String(kChecksum.title), kChecksum.fromEnd, {1400, 900});
        QVERIFY(!infoId.isEmpty() && !target.isEmpty());
        const QString dialog = openSaveDialog(infoId);
        QVERIFY(!dialog.isEmpty());
        drag(target, images);
        QVERIFY2(showsAsDrawn(target, reference.get(), firstRow(reference->list_ImageList)),
                 "the dropped images do not show as waiting");
        const auto pressVerify = [&] {
            x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), target});
            pointAt(target, verifyButton);
            x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        };
        pressVerify();
        const QString alert = alertOver(target, {infoId, dialog});
        QVERIFY(!alert.isEmpty());
        QVERIFY2(x.xdo({QStringLiteral("getwindowname"), alert}) != QLatin1String("Progress"),
                 "a sheet reports a verify that never ran");
        QStringList names;
        for (const QString &image : images)
            names << FolderItem(image).name();
        const auto text = [](const char *key) {
            return GetStr(QLatin1String(key), QStringLiteral("ChecksumInfoWindow"));
        };
        QVERIFY2(alertShows(alert, text("String.ChecksumsWaiting"), text("String.ChecksumsWaiting.Explanation"), names),
                 "the alert does not say that the rows still wait for their checksums, naming them "
                 "(see the pictures named above)");
        QVERIFY2(!shows(QStringLiteral("Progress")), "a sheet reports a verify that never ran");
        QVERIFY(!ran(QStringLiteral("verify")));
        x.xdo({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(x.xdo({QStringLiteral("getwindowname"), alert}).isEmpty(), 20000);

        // The dialog closes, the checksums come, and Verify verifies each row.
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog});
        x.xdo({QStringLiteral("key"), QStringLiteral("Escape")});
        const auto runsWith = [&](const QString &word) {
            const QList<QStringList> runs = StandInTool::runs(log);
            return std::count_if(runs.begin(), runs.end(), [&](const QStringList &r) { return r.contains(word); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(runsWith(QStringLiteral("-checksum")), 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(QStringLiteral("Collecting Files")), 20000);
        pressVerify();
        QTRY_COMPARE_WITH_TIMEOUT(runsWith(QStringLiteral("verify")), 3, 30000);
        end(Ending::Terminate, target);
        verifyQuit();
    }

    // A batch is made with the settings of its drop from its first item to its last: the
    // format chosen on the main window during the first item, the preferences opened and
    // closed untouched meanwhile (before the drop or during the first item) change neither
    // the batch nor what the main window shows.
    void batchKeepsItsDropsSettings_data()
    {
        QTest::addColumn<bool>("preferencesFirst");
        QTest::addColumn<QString>("format");
        QTest::newRow("format chosen during the first item") << false << QStringLiteral("UDRW");
        QTest::newRow("preferences open before the drop") << true << QStringLiteral("UDRO");
    }

    void batchKeepsItsDropsSettings()
    {
        QFETCH(bool, preferencesFirst);
        QFETCH(QString, format);
        const QStringList images = imageCopies(QStringLiteral("batch settings/")
                                                   + QLatin1String(QTest::currentDataTag()),
                                               {QStringLiteral("Été.dmg"), QStringLiteral("写真.dmg"),
                                                QStringLiteral("Фото 🎞.dmg")});
        QVERIFY(!images.isEmpty());
        useConvertTab();
        QVERIFY(startApp(QStringLiteral("convert=slow:150")));
        const QString main = x.window(QStringLiteral("Quillow"));
        QString prefsId;
        if (preferencesFirst) {
            prefsId = openPreferences(main);
            QVERIFY(!prefsId.isEmpty());
            chooseNextConvertFormat(main);
        }
        drag(main, images);
        // The first item is held still while the windows change.
        QTRY_VERIFY_WITH_TIMEOUT(toolsWith(converting()).size() == 1, 60000);
        // The tool logs its arguments a moment after it starts (later under the sanitizers):
        // it is held only once they are there to be read.
        QTRY_VERIFY_WITH_TIMEOUT(!convertFormats().isEmpty(), 60000);
        const qint64 first = toolsWith(converting()).first();
        ::kill(pid_t(first), SIGSTOP);
        if (!preferencesFirst) {
            chooseNextConvertFormat(main);
            prefsId = openPreferences(main);
            QVERIFY(!prefsId.isEmpty());
        }
        end(Ending::WindowClose, prefsId);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(QStringLiteral("Preferences")), 20000);
        QCOMPARE(convertFormats().size(), 1);
        ::kill(pid_t(first), SIGCONT);
        QTRY_COMPARE_WITH_TIMEOUT(convertFormats().size(), 3, 60000);
        QCOMPARE(convertFormats(), (QStringList{format, format, format}));
        // The main window still shows the format chosen last: its close saves it.
        QTRY_VERIFY_WITH_TIMEOUT(toolsWith(converting()).isEmpty(), 60000);
        end(Ending::Terminate, main);
        verifyQuit();
        QCOMPARE(storedConvertFormat(), int(FormatRow::ReadOnly));
    }

    // A batch's start stores nothing: the format chosen and saved while its drop is being
    // collected stays in the preferences file, and the batch converts with its drop's.
    void batchStartKeepsWhatWasSetLast()
    {
        // The collecting is held where it opens its folder until the format is saved.
        const QString many = manyEntries();
        QVERIFY(!many.isEmpty());
        useConvertTab();
        const StopBefore atTheFolder = StopBefore::opening(many);
        QVERIFY(startAppStoppingAt(atTheFolder, QStringLiteral("convert=hang")));
        const QString main = x.window(QStringLiteral("Quillow"));
        drag(main, {many, many, many, many, many, many, image});
        const std::unique_ptr<ThreadHold> collector = holdCollecting(atTheFolder);
        QVERIFY2(collector && collector->held(), qPrintable(holdFailure(collector)));
        QVERIFY(!x.window(QStringLiteral("Collecting Files")).isEmpty());
        chooseNextConvertFormat(main);
        QVERIFY(!openPreferences(main).isEmpty());   // the main window's options are saved first
        QVERIFY2(collecting(), "the collecting had ended before the format was saved");
        QCOMPARE(storedConvertFormat(), int(FormatRow::ReadOnly));
        collector->release();
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(converting()).isEmpty(), 180000);
        // The tool logs its arguments a moment after it starts.
        QTRY_COMPARE_WITH_TIMEOUT(convertFormats(), QStringList{QStringLiteral("UDRW")}, 30000);
        QCOMPARE(storedConvertFormat(), int(FormatRow::ReadOnly));
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // The person types a new password on the main window and drops an image; the keyring
    // takes its time to store it (as one waiting to be unlocked does). Meanwhile the window
    // takes a drag begun then and answers a click at once; the two batches run in the order
    // of their drops, each with its drop's tab, once the password is stored.
    void dragDuringASlowSecretStore()
    {
        PrivateKeyring keyring;
        QString why;
        QVERIFY2(keyring.start(&why), qPrintable(why));
        const QStringList images = imageCopies(QStringLiteral("slow keyring"),
                                               {QStringLiteral("Voyage à Lyon.dmg"), QStringLiteral("Été 2008.dmg")});
        QVERIFY(!images.isEmpty());
        // Where the Segment tab lies in the content area, as this build lays the window out.
        QPoint segmentTab;
        QString main;
        int bar = 0;
        QVERIFY(startTypingAPassword(keyring, &main, &bar, &segmentTab));

        keyring.holdStill();
        const QDateTime before = QFileInfo(prefs).lastModified();
        drag(main, {images[0]});
        // The file is written, then the password goes to the keyring.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(prefs).lastModified() != before, 60000);
        // A drag begun while the keyring says nothing is taken, and the window answers a
        // click meanwhile: Segment, whose page is lower.
        QElapsedTimer silent;
        silent.start();
        drag(main, {images[1]});
        const int height = x.geometry(main).height();
        x.click(x.geometry(main).topLeft() + QPoint(0, bar) + segmentTab);
        const bool answered = QTest::qWaitFor([&] { return x.geometry(main).height() != height; }, 10000);
        const bool ranWhileSilent = ran(QStringLiteral("convert"));
        const qint64 silence = silent.elapsed();
        keyring.letGo();
        // The store's own time-out is 30 s: a window that answered after it had stopped
        // waiting, not while the keyring was silent.
        QVERIFY2(answered && silence < 25000,
                 qPrintable(QStringLiteral("the window did not answer the click in %1 ms").arg(silence)));
        QVERIFY(!ranWhileSilent);

        const auto converted = [&] {
            QStringList sources;
            for (const QStringList &run : StandInTool::runs(log)) {
                if (run.value(0) == QLatin1String("convert"))
                    sources << QFileInfo(run.value(1)).fileName();
            }
            return sources;
        };
        QTRY_COMPARE_WITH_TIMEOUT(converted().size(), 1, 60000);
        QVERIFY2(batchDone(QStringLiteral("convert")), qPrintable(appState()));
        QTRY_COMPARE_WITH_TIMEOUT(converted().size(), 2, 60000);
        // Each converted beside itself, from its ".old" name.
        const QStringList order = converted();
        QVERIFY2(order[0].startsWith(QStringLiteral("Voyage à Lyon"))
                     && order[1].startsWith(QStringLiteral("Été 2008")),
                 qPrintable(order.join(QStringLiteral(", "))));
        // The password reached the keyring.
        QCOMPARE(storedInKeyring(keyring), QByteArray("mot de passe"));
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // The keyring takes its time (held still) as the person types more of the password,
    // opens Preferences with their key and quits with Ctrl+Q: Preferences show at once, and
    // at the quit no window stays on screen while the application waits for the keyring.
    // Once it answers, the password as typed last is in it and the application has ended.
    void preferencesAndQuitDuringASlowSecretStore()
    {
        PrivateKeyring keyring;
        QString why;
        QVERIFY2(keyring.start(&why), qPrintable(why));
        QString main;
        int bar = 0;
        QVERIFY(startTypingAPassword(keyring, &main, &bar));
        keyring.holdStill();
        x.xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" 2")});
        QElapsedTimer asked;
        asked.start();
        const QString prefsId = openPreferences(main);
        const qint64 opened = asked.elapsed();
        // The bus's own time-out is 25 s: a window that showed after it, not while the
        // keyring was silent.
        const bool prefsInTime = !prefsId.isEmpty() && opened < 15000;
        if (prefsInTime)
            end(Ending::QuitKey, prefsId);
        asked.restart();
        const bool gone = prefsInTime
                          && QTest::qWaitFor(
                              [&] {
                                  return !shows(QStringLiteral("Quillow")) && !shows(QStringLiteral("Preferences"));
                              },
                              15000);
        const qint64 goneAfter = asked.elapsed();
        // What was handed to the keyring is waited for: the application does not end while the
        // keyring says nothing (the keyring would still store a call it was sent before, so
        // only the wait shows it). One that ends is ready to run until it has gone, however
        // slowly a busy machine lets it end; one that waits sleeps, still there.
        const bool waited = gone && sleepsStillThere();
        keyring.letGo();
        QVERIFY2(prefsInTime, qPrintable(QStringLiteral("Preferences showed after %1 ms").arg(opened)));
        QVERIFY2(gone, qPrintable(QStringLiteral("a window stayed on screen for %1 ms after Ctrl+Q; ").arg(goneAfter)
                                  + appState()));
        QVERIFY2(waited, "the application ended before the keyring had answered");
        verifyQuit();
        QCOMPARE(storedInKeyring(keyring), QByteArray("mot de passe 2"));
    }

    // A quit signal while the end of the run waits for a keyring that says nothing (held
    // still): the application ends within seconds, as a signal ends it everywhere else, the
    // signal being the quit itself or coming after Ctrl+Q.
    void quitSignalDuringASlowSecretStore_data()
    {
        QTest::addColumn<bool>("afterQuitKey");
        QTest::newRow("signal as the quit") << false;
        QTest::newRow("signal after Ctrl+Q") << true;
    }
    void quitSignalDuringASlowSecretStore()
    {
        QFETCH(bool, afterQuitKey);
        PrivateKeyring keyring;
        QString why;
        QVERIFY2(keyring.start(&why), qPrintable(why));
        QString main;
        int bar = 0;
        QVERIFY(startTypingAPassword(keyring, &main, &bar));
        keyring.holdStill();
        if (afterQuitKey) {
            end(Ending::QuitKey, main);
            QVERIFY2(QTest::qWaitFor([&] { return !shows(QStringLiteral("Quillow")); }, 15000), qPrintable(appState()));
            QVERIFY2(sleepsStillThere(), "the application ended before the keyring had answered");
        }
        QElapsedTimer signalled;
        signalled.start();
        end(Ending::Terminate, main);
        const bool ended = app.waitForFinished(40000);
        const qint64 endedAfter = signalled.elapsed();
        keyring.letGo();
        // The store's own time-out is 25 s.
        QVERIFY2(ended && endedAfter < 10000,
                 qPrintable(QStringLiteral("the application ended %1 ms after SIGTERM").arg(endedAfter)));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // A second start while the keyring says nothing (held still, as one waiting to be
    // unlocked): the main window shows at once. An encrypted drop made before the stored
    // password has arrived waits for it, and converts with it once the keyring answers; the
    // stored password stays.
    void startWhileTheKeyringIsSilent()
    {
        PrivateKeyring keyring;
        QString why;
        QVERIFY2(keyring.start(&why), qPrintable(why));
        QString main;
        int bar = 0;
        QVERIFY(startTypingAPassword(keyring, &main, &bar));
        end(Ending::Terminate, main);
        verifyQuit();
        QCOMPARE(storedInKeyring(keyring), QByteArray("mot de passe"));
        const QStringList images = imageCopies(QStringLiteral("silent keyring"), {QStringLiteral("Voyage à Lyon.dmg")});
        QVERIFY(!images.isEmpty());

        keyring.holdStill();
        QElapsedTimer started;
        started.start();
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
        const bool up = startApp(QString());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        const qint64 shownAfter = started.elapsed();
        // The store's own time-out is 25 s: a window that showed after it waited for the keyring.
        QVERIFY2(up && shownAfter < 15000,
                 qPrintable(QStringLiteral("the main window showed after %1 ms").arg(shownAfter)));
        main = x.window(QStringLiteral("Quillow"));
        drag(main, {images[0]});
        keyring.letGo();
        // Converted, encrypted: a batch that took the empty field fails before any tool run.
        QTRY_VERIFY2_WITH_TIMEOUT(ran(QStringLiteral("convert")), qPrintable(appState()), 60000);
        const QList<QStringList> runs = StandInTool::runs(log);
        const auto convert = std::find_if(runs.begin(), runs.end(),
                                          [](const QStringList &r) { return r.value(0) == QLatin1String("convert"); });
        QVERIFY2(convert->contains(QStringLiteral("-stdinpass")), qPrintable(convert->join(QLatin1Char(' '))));
        QVERIFY2(batchDone(QStringLiteral("convert")), qPrintable(appState()));
        end(Ending::Terminate, main);
        verifyQuit();
        QCOMPARE(storedInKeyring(keyring), QByteArray("mot de passe"));
    }

    // With "Delete the source" stored on, the person opens Preferences, unticks it there and,
    // Preferences still open, drops an image on Convert: the source stays. The format then
    // chosen on the main window is stored once the drop's items are collected; Preferences
    // stores its own field when it closes.
    void dropTakesWhatOpenPreferencesShow()
    {
        // Where the Destination tab and "Delete the source" lie in the preferences window.
        QPoint tabAt, boxAt;
        LoadSettingsRecords();
        {
            const auto reference = referenceWindow<wind_Prefs>();
            QTabBar *bar = reference->tab_Prefs->tabBar();
            tabAt = bar->mapTo(reference.get(), bar->tabRect(4).center());
            reference->tab_Prefs->setCurrentIndex(4);
            QCoreApplication::processEvents();
            QCheckBox *box = reference->chck_DelItem;
            boxAt = box->mapTo(reference.get(), QPoint(box->height() / 2, box->height() / 2));
        }
        ReleaseSettingsRecords();
        QVERIFY(storeSettings([] {
            kxApp->ShowStartup = 1;
            kxApp->ExtDirMode = 2;
            kxConv->Format = FormatRow::ReadWrite;
            kxApp->DelItem = true;
        }));
        const QStringList copies = imageCopies(QStringLiteral("Préférences ouvertes"),
                                               {QStringLiteral("Été 写真.dmg")});
        QVERIFY(!copies.isEmpty());
        QVERIFY(startApp(QString()));
        const QString main = x.window(QStringLiteral("Quillow"));
        const QString prefsId = openPreferences(main);
        QVERIFY(!prefsId.isEmpty());
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), prefsId});
        pointAt(prefsId, tabAt);
        x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        pointAt(prefsId, boxAt);
        x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        chooseNextConvertFormat(main);
        drag(main, copies);
        QVERIFY2(batchDone(QStringLiteral("convert")), qPrintable(appState()));
        const QString dir = QFileInfo(copies[0]).path();
        QCOMPARE(QDir(dir).entryList(QDir::Files),
                 (QStringList{QStringLiteral("Été 写真.dmg"), QStringLiteral("Été 写真.old.dmg")}));
        QCOMPARE(convertFormats(), QStringList{QStringLiteral("UDRO")});
        QVERIFY(shows(QStringLiteral("Preferences")));
        const SettingsSnapshot collected = storedSettings();
        QCOMPARE(collected.conv.Format, int(FormatRow::ReadOnly));
        QCOMPARE(collected.app.DelItem, true);

        end(Ending::WindowClose, prefsId);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(QStringLiteral("Preferences")), 20000);
        QCOMPARE(storedSettings().app.DelItem, false);
        end(Ending::Terminate, main);
        verifyQuit();
    }

    void untouchedPreferencesLeaveAMissingFolderAsItIs_data()
    {
        QTest::addColumn<bool>("preferencesOpen");
        QTest::newRow("preferences closed") << false;
        QTest::newRow("preferences open, untouched") << true;
    }

    // "This folder:" chosen and that folder gone (an unplugged disk): a drop converts to the
    // Desktop, the same with Preferences open and nothing touched in it as with Preferences
    // closed.
    void untouchedPreferencesLeaveAMissingFolderAsItIs()
    {
        QFETCH(bool, preferencesOpen);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString unplugged = env->makeDir(QStringLiteral("Clé USB/") + tag);
        QVERIFY(QDir(unplugged).removeRecursively());
        QVERIFY(storeSettings([&] {
            kxApp->ShowStartup = 1;
            kxApp->ExtDirMode = 3;
            kxApp->ExtDir = FolderItem(unplugged);
            kxConv->Format = FormatRow::ReadOnly;
        }));
        const QStringList copies = imageCopies(QStringLiteral("disque débranché/") + tag, {QStringLiteral("Été.dmg")});
        QVERIFY(!copies.isEmpty());
        const QString desktop = env->home() + QStringLiteral("/Desktop");
        QDir(desktop).removeRecursively();
        QVERIFY(QDir().mkpath(desktop));
        QVERIFY(startApp(QString()));
        const QString main = x.window(QStringLiteral("Quillow"));
        if (preferencesOpen)
            QVERIFY(!openPreferences(main).isEmpty());
        drag(main, copies);
        QVERIFY2(batchDone(QStringLiteral("convert")), qPrintable(appState()));
        QCOMPARE(QDir(QFileInfo(copies[0]).path()).entryList(QDir::Files), QStringList{QStringLiteral("Été.dmg")});
        QCOMPARE(QDir(desktop).entryList(QDir::Files), QStringList{QStringLiteral("Été.dmg")});
        end(Ending::Terminate, main);
        verifyQuit();
    }

    // A segmented image (its first piece and two more, each holding part of its photos)
    // dropped on Convert or Segment, the destination its own folder: every piece gives way
    // under the ".old" name and the tool reads the source whole; the new image is whole, or
    // pieces of its own. Trashed or deleted after it, the source goes whole: each piece an
    // entry of its own in the trash, wherever the new image went.
    void droppedSegmentedImageMovesWhole_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<bool>("beside");   // else to the Desktop
        QTest::addColumn<int>("dispose");   // 0 keep, 1 trash, 2 delete
        // clang-format off
        QTest::newRow("convert") << 1 << QStringLiteral("convert") << true << 0;
        QTest::newRow("segment") << 2 << QStringLiteral("segment") << true << 0;
        QTest::newRow("convert, trash") << 1 << QStringLiteral("convert") << true << 1;
        QTest::newRow("convert to the Desktop, trash") << 1 << QStringLiteral("convert") << false << 1;
        QTest::newRow("segment to the Desktop, delete") << 2 << QStringLiteral("segment") << false << 2;
        // clang-format on
    }

    void droppedSegmentedImageMovesWhole()
    {
        QFETCH(int, tab);
        QFETCH(QString, verb);
        QFETCH(bool, beside);
        QFETCH(int, dispose);
        QVERIFY(storeSettings([&] {
            kxApp->ShowStartup = tab;
            kxApp->ExtDirMode = beside ? 2 : 0;
            kxApp->MoveTrash = dispose == 1;
            kxApp->DelItem = dispose == 2;
            kxConv->Format = FormatRow::ReadWrite;
            kxSegm->SegmentMode = 1;
            kxSegm->SegmentCnt = QStringLiteral("2");
        }));
        const QString dir = env->makeDir(QStringLiteral("en morceaux/") + QTest::currentDataTag());
        const QString photos = env->makeDir(QStringLiteral("photos/") + QTest::currentDataTag());
        QVERIFY(TestEnv::writeFile(photos + QStringLiteral("/IMG_0412.jpg"), TestEnv::randomBytes(300 * 1024)));
        const QString first = StandInTool::segmentedImage(photos, dir + QStringLiteral("/Séance.dmg"), 3);
        QVERIFY(!first.isEmpty());
        const QString trash = env->home() + QStringLiteral("/.local/share/Trash");
        QDir(trash).removeRecursively();
        QVERIFY(startApp(QString()));
        drag(x.window(QStringLiteral("Quillow")), {first});
        QVERIFY2(batchDone(verb), qPrintable(appState()));
        const QString stem = beside ? QStringLiteral("Séance.old") : QStringLiteral("Séance");
        const QStringList source{stem + QStringLiteral(".002.dmgpart"), stem + QStringLiteral(".003.dmgpart"),
                                 stem + QStringLiteral(".dmg")};
        QStringList expected = dispose == 0 ? source : QStringList();
        if (beside) {
            expected << QStringLiteral("Séance.dmg");
            if (tab == 2)
                expected << QStringLiteral("Séance.002.dmgpart");
        }
        expected.sort();
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
        QCOMPARE(QDir(trash + QStringLiteral("/files")).entryList(QDir::Files), dispose == 1 ? source : QStringList());
        const QString kept = (dispose == 1 ? trash + QStringLiteral("/files/") : dir + QLatin1Char('/')) + stem
                             + QStringLiteral(".dmg");
        if (dispose != 2)
            QVERIFY(StandInTool::verifies(kept));
        if (beside)
            QVERIFY(StandInTool::verifies(first));
        end(Ending::Terminate, x.window(QStringLiteral("Quillow")));
        verifyQuit();
    }

    void droppedImageLeavesAnotherImagesPieces_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("dispose");        // 0 keep, 1 trash, 2 delete
        QTest::addColumn<QStringList>("made");   // the new image, and the source when it stays
        // clang-format off
        QTest::newRow("delete") << int(FormatRow::ReadOnly) << 2 << QStringList{"Trip 1.dmg"};
        QTest::newRow("trash") << int(FormatRow::ReadOnly) << 1 << QStringList{"Trip 1.dmg"};
        QTest::newRow("renamed beside itself") << int(FormatRow::DVDCDMaster) << 0 << QStringList{"Trip.cdr", "Trip.old.cdr"};
        // clang-format on
    }

    // "Voyage" holds Trip.dmg in three pieces and Trip.cdr, a master made from it, dropped on
    // Convert beside itself: deleted, trashed or renamed to give way, Trip.cdr goes alone.
    // The pieces that bear the names its own would have are Trip.dmg's, which stays whole.
    void droppedImageLeavesAnotherImagesPieces()
    {
        QFETCH(int, format);
        QFETCH(int, dispose);
        QFETCH(QStringList, made);
        QVERIFY(storeSettings([&] {
            kxApp->ShowStartup = 1;
            kxApp->ExtDirMode = 2;
            kxApp->MoveTrash = dispose == 1;
            kxApp->DelItem = dispose == 2;
            kxConv->Format = format;
        }));
        const QString dir = env->makeDir(QStringLiteral("Voyage/") + QTest::currentDataTag());
        const QString photos = env->makeDir(QStringLiteral("photos/") + QTest::currentDataTag());
        QVERIFY(TestEnv::writeFile(photos + QStringLiteral("/IMG_2041.jpg"), TestEnv::randomBytes(300 * 1024)));
        const QString trip = StandInTool::segmentedImage(photos, dir + QStringLiteral("/Trip.dmg"), 3);
        QVERIFY(!trip.isEmpty());
        const QString master = dir + QStringLiteral("/Trip.cdr");
        QCOMPARE(StandInTool::run({QStringLiteral("convert"), trip, QStringLiteral("-format"), QStringLiteral("UDTO"),
                                   QStringLiteral("-o"), master}),
                 0);
        const QString trash = env->home() + QStringLiteral("/.local/share/Trash");
        QDir(trash).removeRecursively();
        QVERIFY(startApp(QString()));
        drag(x.window(QStringLiteral("Quillow")), {master});
        QVERIFY2(batchDone(QStringLiteral("convert")), qPrintable(appState()));
        QStringList expected = made;
        expected << QStringLiteral("Trip.002.dmgpart") << QStringLiteral("Trip.003.dmgpart")
                 << QStringLiteral("Trip.dmg");
        expected.sort();
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
        QCOMPARE(QDir(trash + QStringLiteral("/files")).entryList(QDir::Files),
                 dispose == 1 ? QStringList{QStringLiteral("Trip.cdr")} : QStringList());
        QVERIFY(StandInTool::verifies(trip));
        end(Ending::Terminate, x.window(QStringLiteral("Quillow")));
        verifyQuit();
    }

    // Another window's wait (a slow query, the refused-name alert) does not hold up the main
    // window's collecting: its batch starts while that wait goes on.
    void batchStartsDuringAnotherWindowsWait_data()
    {
        QTest::addColumn<bool>("alert");
        QTest::newRow("slow query") << false;
        QTest::newRow("refused-name alert") << true;
    }

    void batchStartsDuringAnotherWindowsWait()
    {
        QFETCH(bool, alert);
        // The collecting is held where it opens its folder until the other window's wait
        // has begun, however fast the machine.
        const QString many = manyEntries();
        QVERIFY(!many.isEmpty());
        useConvertTab();
        const StopBefore atTheFolder = StopBefore::opening(many);
        QVERIFY(startAppStoppingAt(atTheFolder, QStringLiteral("convert=hang;imageinfo@-format=delay:600000")));
        const QString format = openTool(QLatin1String(kFormat.title), kFormat.fromEnd);
        QVERIFY(!format.isEmpty());
        const QStringList formatQuery{QStringLiteral("imageinfo"), QStringLiteral("-format")};
        drag(x.window(QStringLiteral("Quillow")), {many, many, many, image});
        std::unique_ptr<ThreadHold> collector = holdCollecting(atTheFolder);
        QVERIFY2(collector && collector->held(), qPrintable(holdFailure(collector)));
        QVERIFY(!x.window(QStringLiteral("Collecting Files")).isEmpty());
        QString waiting;
        if (alert) {
            drag(format, {QStringLiteral("--encoded"), undecodable()});
            waiting = alertOver(format);
            QVERIFY(!waiting.isEmpty());
        } else {
            drag(format, {image});
            QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(formatQuery).isEmpty(), 20000);
        }
        QVERIFY2(!ran(QStringLiteral("convert")), "the batch started before the other window's wait began");
        collector->release();
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(converting()).isEmpty(), 60000);
        if (alert)
            QVERIFY(!x.xdo({QStringLiteral("getwindowname"), waiting}).isEmpty());
        else
            QVERIFY(!toolsWith(formatQuery).isEmpty());
        end(Ending::Terminate, format);
        verifyQuit();
    }

    // A further drop on the main window while its collecting runs and another window's query
    // waits: the drop waits for the collecting without using the processor. The collecting is
    // held where it opens the dropped folder until the measuring is done, so it lasts however
    // fast the machine.
    void furtherDropWaitsIdle()
    {
        const QString many = manyEntries();
        QVERIFY(!many.isEmpty());
        useConvertTab();
        const StopBefore atTheFolder = StopBefore::opening(many);
        QVERIFY(startAppStoppingAt(atTheFolder, QStringLiteral("convert=hang;imageinfo@-format=delay:600000")));
        const QString format = openTool(QLatin1String(kFormat.title), kFormat.fromEnd);
        QVERIFY(!format.isEmpty());
        const QString main = x.window(QStringLiteral("Quillow"));
        drag(main, {many, image});
        const std::unique_ptr<ThreadHold> collector = holdCollecting(atTheFolder);
        QVERIFY2(collector && collector->held(), qPrintable(holdFailure(collector)));
        QVERIFY(!x.window(QStringLiteral("Collecting Files")).isEmpty());
        drag(format, {image});
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith({QStringLiteral("imageinfo"), QStringLiteral("-format")}).isEmpty(), 20000);
        drag(main, {image});
        const double busy = busyThreads(1500);
        QVERIFY2(collecting(), "the collecting had ended before the measuring did");
        QVERIFY2(busy < 0.3, qPrintable(QStringLiteral("the application's threads were busy %1 of the time while "
                                                       "the drop waited")
                                            .arg(busy)));
        // Once the collecting goes on and ends, the first batch runs (its tool hangs).
        collector->release();
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(converting()).isEmpty(), 60000);
        end(Ending::Terminate, format);
        verifyQuit();
    }

    // A main-window drop while a tool window's query waits: its refused-name alert waits for
    // no other window and shows at once; answered, the drop's other items run as a batch,
    // whose Cancel works while the query still waits.
    void mainWindowDropDuringQuery()
    {
        useConvertTab();
        QVERIFY(startApp(QStringLiteral("convert=hang;imageinfo@-format=hang")));
        const QString format = openTool(QLatin1String(kFormat.title), kFormat.fromEnd);
        QVERIFY(!format.isEmpty());
        drag(format, {image});
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(toolQuery()).isEmpty(), 20000);
        const QString main = x.window(QStringLiteral("Quillow"));
        drag(main, {image, QStringLiteral("--encoded"), undecodable()});
        const QString alert = alertOver(main, {format});
        QVERIFY2(!alert.isEmpty(), "no alert while the other window's query waits");
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
        x.xdo({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(!toolsWith(converting()).isEmpty(), 20000);
        const QString sheet = x.window(QStringLiteral("Progress"));
        QVERIFY(!sheet.isEmpty());
        x.xdo({QStringLiteral("windowraise"), sheet});
        pointAt(sheet, {389, 113});   // the progress page's Cancel
        x.xdo({QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(toolsWith(converting()).isEmpty(), 20000);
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

    // SIGTERM while the job measures a big folder dropped on an ISO row, before its tool
    // runs: the walk ends with the quit, which comes quickly, and nothing is made.
    void quitSignalDuringFolderSize()
    {
        const QString parent = env->makeDir(QStringLiteral("measured"));
        const QString big = parent + QStringLiteral("/Fotos Ärchiv");
        // Each of them costs the depth to make and to open: enough that a walk that goes on
        // opens them long after the signal, few enough to make in seconds on a busy machine.
        const int folders = 10000;
        QVERIFY(BigFolder::make(big, folders, 1));
        auto removeTree = qScopeGuard([&] { BigFolder::remove(big); });
        LoadSettingsRecords();
        kxApp->ShowStartup = 0;   // the New Image tab takes the drop
        kxApp->ExtDirMode = 2;
        kxMake->Format = FormatRow::Joliet;
        QVERIFY(::SavePrefs());
        ReleaseSettingsRecords();
        // The application stops itself as its walk comes to the many folders, until the signal
        // is on its way. The tool runs after the walk: not yet run, the walk goes on.
        const StopBefore atTheFolders = StopBefore::opening(BigFolder::bottom(big));
        {
            const StopBefore::InThisProcess preloaded(atTheFolders);
            QVERIFY(startApp(QStringLiteral("makehybrid=hang")));
        }
        BigFolder::WalkWatch walk(big);
        drag(x.window(QStringLiteral("Quillow")), {big});
        QVERIFY2(atTheFolders.waitStopped(app.processId()),
                 qPrintable(QStringLiteral("the application did not stop as its walk came to the many folders; ")
                            + appState()));
        const bool during = !ran(QStringLiteral("makehybrid")) && toolsWith({QStringLiteral("makehybrid")}).isEmpty();
        const int openedAtSignal = walk.foldersOpened();
        ::kill(pid_t(app.processId()), SIGTERM);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(app.processId()), SIGCONT);
        QVERIFY2(during, "the walk had ended before the signal came");
        // The walk stops at the signal: of the folders it had not opened yet it opens a few,
        // where one that goes on opens them all. The bound is only against a quit that never
        // comes.
        const bool ended = app.waitForFinished(120000);
        QVERIFY2(ended, qPrintable(QStringLiteral("still running %1 ms after the signal").arg(sinceSignal.elapsed())));
        const int openedAfter = walk.foldersOpened();
        QVERIFY2(openedAfter - openedAtSignal < (folders - openedAtSignal) / 4,
                 qPrintable(QStringLiteral("the walk went on after the signal: it had opened %1 of the %2 folders "
                                           "then, %3 at its end")
                                .arg(openedAtSignal)
                                .arg(folders)
                                .arg(openedAfter == INT_MAX ? QStringLiteral("all") : QString::number(openedAfter))));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(!ran(QStringLiteral("makehybrid")));
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Fotos Ärchiv")});
    }

    // A source tree dropped on New Image with the UDF format: its UDF tree holds every
    // folder level, ten deep (the writer used to leave out all below the sixth).
    void droppedDeepFolderKeepsEveryLevel()
    {
        LoadSettingsRecords();
        kxApp->ShowStartup = 0;   // the New Image tab takes the drop
        kxApp->ExtDirMode = 2;    // the image goes beside its source
        kxMake->Format = FormatRow::UDF;
        QVERIFY(::SavePrefs());
        ReleaseSettingsRecords();
        const QString folder = env->makeDir(QStringLiteral("deep/Boutique en ligne"));
        const QString deep = QStringLiteral("/Projects/shop/src/main/java/com/example/shop/web/Cart.java");
        QVERIFY(QDir().mkpath(QFileInfo(folder + deep).path()));
        QVERIFY(TestEnv::writeFile(folder + deep, "class Cart {}\n"));
        QVERIFY(TestEnv::writeFile(folder + QStringLiteral("/IMG_20240612_153012.HEIC"), QByteArray(5000, 'h')));
        QVERIFY(startApp(QString()));
        drag(x.window(QStringLiteral("Quillow")), {folder});
        const QString iso = folder + QStringLiteral(".iso");
        QTRY_VERIFY_WITH_TIMEOUT(ran(QStringLiteral("makehybrid")) && QFileInfo::exists(iso)
                                     && toolsWith({QStringLiteral("makehybrid")}).isEmpty(),
                                 60000);
        QVERIFY2(IsoTrees::names(iso, IsoTrees::Udf).contains(deep),
                 qPrintable(IsoTrees::names(iso, IsoTrees::Udf).join(QLatin1String(" | "))));
        end(Ending::Terminate, x.window(QStringLiteral("Quillow")));
        verifyQuit();
    }

    // An image dropped on Convert with an ISO format is unpacked beside its output, never in
    // TMPDIR: here one the tool cannot use, as a small full one would fail.
    void droppedImageToIsoWorksBesideItsOutput()
    {
        LoadSettingsRecords();
        gIsSys1050 = true;
        kxApp->ShowStartup = 1;   // the convert tab takes the drop
        kxApp->ExtDirMode = 2;
        kxConv->Format = FormatRow::ISO9660;
        QVERIFY(::SavePrefs());
        ReleaseSettingsRecords();
        const QString dir = env->makeDir(QStringLiteral("vers ISO"));
        const QString source = dir + QStringLiteral("/Vacances été.dmg");
        QVERIFY(QFile::copy(image, source));
        const QByteArray tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(dir + QStringLiteral("/no such folder")));
        const bool started = startApp(QString());
        qputenv("TMPDIR", tmp);
        if (tmp.isEmpty())
            qunsetenv("TMPDIR");
        QVERIFY(started);
        drag(x.window(QStringLiteral("Quillow")), {source});
        const QString iso = dir + QStringLiteral("/Vacances été.iso");
        QTRY_VERIFY_WITH_TIMEOUT(ran(QStringLiteral("makehybrid")) && QFileInfo::exists(iso)
                                     && toolsWith({QStringLiteral("makehybrid")}).isEmpty(),
                                 60000);
        QVERIFY(IsoTrees::names(iso, IsoTrees::RockRidge).contains(QStringLiteral("/f.txt")));
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("Vacances été.dmg"), QStringLiteral("Vacances été.iso")}));
        end(Ending::Terminate, x.window(QStringLiteral("Quillow")));
        verifyQuit();
    }

    // A real drop of a folder on New Image that the job refuses before the tool runs, with
    // a text of its own: a stored image format that names no format (the tool would read
    // "-o" as the format), or encryption with no password, as after a restart with no secret
    // store to keep it (the tool would refuse with a hint meant for its command line).
    void dropFailsFirst_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<int>("result");
        QTest::newRow("separator row") << int(FormatRow::Sep1) << false << int(JobNoFormatError);
        QTest::newRow("outside the rows") << 99 << false << int(JobNoFormatError);
        QTest::newRow("encryption, no password") << int(FormatRow::ReadWrite) << true << int(JobNoPasswordError);
    }

    void dropFailsFirst()
    {
        QFETCH(int, stored);
        QFETCH(bool, encrypt);
        QFETCH(int, result);
        LoadSettingsRecords();
        kxApp->ShowStartup = 0;   // the New Image tab takes the drop
        kxApp->ExtDirMode = 2;
        kxMake->Format = stored;
        kxApp->Encrypt = encrypt;
        QVERIFY(::SavePrefs());
        ReleaseSettingsRecords();
        const QString folder = env->makeDir(QStringLiteral("refused%1/Photos").arg(QTest::currentDataTag()));
        QVERIFY(TestEnv::writeFile(folder + QStringLiteral("/f.txt"), "data"));
        const QString log = env->home() + QStringLiteral("/refused%1.log").arg(QTest::currentDataTag());
        StandInTool::logTo(log);
        const bool started = startApp(QString());
        StandInTool::logTo(QString());
        QVERIFY(started);
        drag(x.window(QStringLiteral("Quillow")), {folder});

        // A failed item keeps the sheet open on its result page, the error list.
        const QString sheet = AppUnderX::resultSheetOver(x, x.window(QStringLiteral("Quillow")), 20000);
        QVERIFY(!sheet.isEmpty());
        QVERIFY2(StandInTool::runs(log).isEmpty(), TestEnv::readFile(log).constData());
        QCOMPARE(QDir(QFileInfo(folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Photos")});

        // The sheet's list shows the item with the text of its own result. The screen shows
        // only what is on top: the drag's source goes.
        for (QProcess *source : std::as_const(sources)) {
            source->kill();
            source->waitForFinished(5000);
        }
        QVERIFY(AppUnderX::sheetListShows(x, sheet, QStringLiteral("Photos"), GetErrorString(result)));
        end(Ending::Terminate, sheet);
        verifyQuit();
    }
};

QTEST_MAIN(TestDropWaits)
#include "tst_dropwaits.moc"
