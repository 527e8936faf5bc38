#include "DMGModule.h"
#include "GlobalModule.h"
#include "ScreenshotWindows.h"
#include "TestEnv.h"
#include "XTests.h"
#include "wind_Main.h"
#include "wind_Prefs.h"

#include "MainWindowControls.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

// What a window manager makes of each window's frame: its size hints, the buttons it asks
// for and the actions the manager then offers the user. ctest runs this under Xvfb with
// openbox as ui/windowframes_x; offscreen it skips.
class TestWindowFrames : public QObject
{
    Q_OBJECT
    // Every function drives the real application or its windows under X.
    Q_CLASSINFO("XTests", "every function")
private:
    std::unique_ptr<TestEnv> env;
    QString xprop;

    // Motif hint bits, as the toolkit writes them.
    static constexpr quint32 kDecorMinimise = 1u << 5;
    static constexpr quint32 kDecorMaximise = 1u << 6;

    struct Frame
    {
        QSize minimum, maximum;
        QStringList actions;
        quint32 decorations = 0;
        int leftEdge = -1, bottomEdge = -1;   // the frame's extents
        bool resizable() const { return actions.contains(QLatin1String("_NET_WM_ACTION_RESIZE")); }
        bool maximisable() const
        {
            return actions.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE_HORZ"))
                   || actions.contains(QLatin1String("_NET_WM_ACTION_MAXIMIZE_VERT"));
        }
        // openbox draws a resize handle with its grips along the bottom of a window the
        // user may resize: the frame is then deeper at the bottom than at the sides.
        bool handle() const { return bottomEdge > leftEdge; }
        QString describe() const
        {
            return QStringLiteral("min %1x%2 max %3x%4 decorations 0x%5 frame left %6 bottom %7 actions %8")
                .arg(minimum.width())
                .arg(minimum.height())
                .arg(maximum.width())
                .arg(maximum.height())
                .arg(decorations, 0, 16)
                .arg(leftEdge)
                .arg(bottomEdge)
                .arg(actions.join(QLatin1Char(' ')));
        }
    };

    Frame readFrame(QWidget *w) const
    {
        QProcess p;
        p.start(xprop, {QStringLiteral("-id"), QString::number(w->winId()), QStringLiteral("WM_NORMAL_HINTS"),
                        QStringLiteral("_NET_WM_ALLOWED_ACTIONS"), QStringLiteral("_MOTIF_WM_HINTS"),
                        QStringLiteral("_NET_FRAME_EXTENTS")});
        p.waitForFinished(30000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        Frame f;
        const auto size = [&out](const char *which) {
            const QRegularExpression re(QStringLiteral("%1 size: (\\d+) by (\\d+)").arg(QLatin1String(which)));
            const auto m = re.match(out);
            return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
        };
        f.minimum = size("minimum");
        f.maximum = size("maximum");
        const auto actions = QRegularExpression(QStringLiteral("_NET_WM_ALLOWED_ACTIONS\\(ATOM\\) = (.*)")).match(out);
        if (actions.hasMatch())
            f.actions = actions.captured(1).split(QStringLiteral(", "));
        const auto motif = QRegularExpression(QStringLiteral("_MOTIF_WM_HINTS\\([^)]*\\) = (\\S+), (\\S+), (\\S+),"))
                               .match(out);
        if (motif.hasMatch())
            f.decorations = motif.captured(3).toUInt(nullptr, 16);
        const QRegularExpression edges(QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), \\d+, \\d+, (\\d+)"));
        const auto extents = edges.match(out);
        if (extents.hasMatch()) {
            f.leftEdge = extents.captured(1).toInt();
            f.bottomEdge = extents.captured(2).toInt();
        }
        return f;
    }

    // The manager answers a change of hints when it gets to it: read until the frame
    // shows what `done` waits for, or a generous time has passed.
    Frame waitForFrame(QWidget *w, const std::function<bool(const Frame &)> &done) const
    {
        QDeadlineTimer deadline(30000);
        Frame f;
        do {
            QCoreApplication::processEvents();
            f = readFrame(w);
            if (!f.actions.isEmpty() && done(f))
                return f;
            QTest::qWait(50);
        } while (!deadline.hasExpired());
        return f;
    }

    static void checkFixed(const Frame &f, QWidget *w)
    {
        QVERIFY2(f.minimum == w->size() && f.maximum == w->size(),
                 qPrintable(QStringLiteral("size %1x%2, %3").arg(w->width()).arg(w->height()).arg(f.describe())));
        QVERIFY2(!f.resizable() && !f.maximisable() && !f.handle(), qPrintable(f.describe()));
    }

    // Fixed at `size`, with neither resize actions nor a handle to offer them.
    static bool fixedAt(const Frame &f, QSize size)
    {
        return f.minimum == size && f.maximum == size && !f.resizable() && !f.maximisable() && !f.handle();
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_X_TEST_OFFSCREEN();
        xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (xprop.isEmpty())
            QSKIP("needs xprop");
        env = std::make_unique<TestEnv>();
        Screenshots::prepare();
    }

    void cleanupTestCase()
    {
        if (env)
            Screenshots::release();
    }

    // Each window as its design says: whether the user may resize it (and so maximise it),
    // whether it asks for minimise and zoom buttons, and the least width a resizable one
    // takes.
    void everyWindowHasItsFrame_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("resizable");
        QTest::addColumn<bool>("minimise");
        QTest::addColumn<int>("minimumWidth");
        QTest::newRow("main") << "main-new" << false << true << 0;
        QTest::newRow("progress sheet") << "progsheet-progress" << false << false << 0;
        QTest::newRow("progress sheet, result page") << "progsheet-errors" << false << false << 0;
        QTest::newRow("collecting") << "fileprogress" << false << true << 0;
        QTest::newRow("preferences") << "prefs-new" << false << true << 0;
        QTest::newRow("about") << "about" << false << true << 0;
        QTest::newRow("resize") << "tool-resize" << false << true << 0;
        QTest::newRow("image information") << "tool-imageinfo" << true << true << 400;
        QTest::newRow("checksum") << "tool-checksum" << true << true << 400;
        QTest::newRow("image format") << "tool-imageformat" << true << true << 64;
    }

    void everyWindowHasItsFrame()
    {
        QFETCH(QString, window);
        QFETCH(bool, resizable);
        QFETCH(bool, minimise);
        QFETCH(int, minimumWidth);
        QWidget *w = Screenshots::windows().at(window)();
        w->setAttribute(Qt::WA_DeleteOnClose, true);
        QPointer<QWidget> guard(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const Frame f = waitForFrame(w, [&](const Frame &f) {
            return f.resizable() == resizable && f.handle() == resizable;
        });
        if (resizable) {
            QVERIFY2(f.resizable() && f.maximisable() && f.handle(), qPrintable(f.describe()));
            QCOMPARE(f.minimum.width(), minimumWidth);
        } else {
            checkFixed(f, w);
        }
        // The zoom button goes with resizing; no window asks for one it may not use.
        QCOMPARE(bool(f.decorations & kDecorMaximise), resizable);
        QCOMPARE(bool(f.decorations & kDecorMinimise), minimise);
        if (guard)
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The main window's height follows its layout, and at every layout the user can
    // change it neither by resizing nor by maximising, and the frame offers no handle to
    // try (a layout that makes the window shorter once left one).
    void mainWindowIsFixedAtEveryLayout()
    {
        kxMake->Format = FormatRow::Zlib;           // not writable
        kxConv->Format = FormatRow::SparseBundle;   // writable
        kxApp->ShowStartup = 0;
        auto w = std::make_unique<wind_Main>();
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const int bar = w->height() - 303;
        struct Layout
        {
            int tab;
            bool open;
            int height;
        };
        const Layout layouts[] = {{0, false, 303}, {0, true, 403}, {1, false, 302},
                                  {1, true, 402},  {2, true, 379}, {2, false, 279}};
        for (const Layout &l : layouts) {
            const QString where = QStringLiteral("tab %1, triangle %2").arg(l.tab).arg(l.open ? "open" : "closed");
            w->selectTab(l.tab);
            if (w->disc_Encrypt[l.tab]->isOpen() != l.open)
                QTest::mouseClick(w->disc_Encrypt[l.tab], Qt::LeftButton);
            QVERIFY2(w->disc_Encrypt[l.tab]->isOpen() == l.open, qPrintable(where));
            QVERIFY2(w->height() == bar + l.height, qPrintable(where + QStringLiteral(": height %1").arg(w->height())));
            const QSize size = w->size();
            const Frame f = waitForFrame(w.get(), [&](const Frame &f) { return fixedAt(f, size); });
            const QString seen = QStringLiteral(": size %1x%2, ").arg(size.width()).arg(size.height()) + f.describe();
            QVERIFY2(fixedAt(f, size), qPrintable(where + seen));
        }
    }

    // The same for the preferences window, whose height follows its page.
    void prefsWindowIsFixedOnEveryPage()
    {
        kxMake->Format = FormatRow::ReadWrite;
        kxConv->Format = FormatRow::Bzip2;
        wind_Prefs *w = PrefsWindow();
        w->setAttribute(Qt::WA_DeleteOnClose, true);
        QPointer<wind_Prefs> guard(w);
        w->tab_Prefs->setCurrentIndex(4);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Shorter and taller in turn.
        for (int page : {4, 5, 0, 3, 2, 1, 5}) {
            w->tab_Prefs->setCurrentIndex(page);
            const QSize size = w->size();
            const Frame f = waitForFrame(w, [&](const Frame &f) { return fixedAt(f, size); });
            const QString seen = QStringLiteral("page %1: size %2x%3, ").arg(page).arg(size.width()).arg(size.height());
            QVERIFY2(fixedAt(f, size), qPrintable(seen + f.describe()));
        }
        if (guard)
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestWindowFrames)
#include "tst_windowframes.moc"
