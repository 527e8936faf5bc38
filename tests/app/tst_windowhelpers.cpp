// Window and picture helpers: animated resize, transparency, list icons, masked pictures,
// the attention request on the window.

#include "AttentionHook.h"
#include "FolderItem.h"
#include "GlobalModule.h"
#include "Installed.h"
#include "TestEnv.h"
#include "WindowHelpers.h"

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QWidget>
#include <QtTest>

class TestWindowHelpers : public QObject
{
    Q_OBJECT

private slots:
    void resizeKeepsTopLeft();
    void resizeKeepsAFixedWindowFixed();
    void alpha();
    void iconFromFile();
    void pictureWithMask();
    void withdrawnAttentionFlagsNothing();

private:
    TestEnv m_env;
};

void TestWindowHelpers::resizeKeepsTopLeft()
{
    QWidget w;
    w.setGeometry(100, 120, 400, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QPoint topLeft = w.geometry().topLeft();

    QElapsedTimer t;
    t.start();
    ResizeWindow(&w, 520, 200);
    QVERIFY(t.elapsed() >= 100);   // animated, and waited for
    QCOMPARE(w.size(), QSize(520, 200));
    QCOMPARE(w.geometry().topLeft(), topLeft);

    ResizeWindow(&w, 520, 200);   // the current size: stays where it is
    QCOMPARE(w.geometry(), QRect(topLeft, QSize(520, 200)));

    QWidget hidden;
    ResizeWindow(&hidden, 50, 60);
    QCOMPARE(hidden.size(), QSize(50, 60));
    QVERIFY_THROWS_EXCEPTION(NilObjectException, ResizeWindow(nullptr, 1, 1));
}

// A window of fixed size passes through each size fixed at it: the window manager never
// sees a size range it could let the user resize within.
void TestWindowHelpers::resizeKeepsAFixedWindowFixed()
{
    QWidget w;
    w.setGeometry(100, 120, 400, 300);
    w.setFixedSize(400, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    struct Watch : QObject
    {
        QWidget *w;
        QList<QSize> loose;   // sizes met with a range around them
        int steps = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Resize) {
                ++steps;
                if (w->minimumSize() != w->size() || w->maximumSize() != w->size())
                    loose << w->size();
            }
            return false;
        }
    } watch;
    watch.w = &w;
    w.installEventFilter(&watch);
    ResizeWindow(&w, 400, 180);
    QCOMPARE(w.size(), QSize(400, 180));
    QCOMPARE(w.minimumSize(), QSize(400, 180));
    QCOMPARE(w.maximumSize(), QSize(400, 180));
    QVERIFY(watch.steps > 1);   // animated
    QVERIFY2(watch.loose.isEmpty(), qPrintable(QString::number(watch.loose.size())));
}

void TestWindowHelpers::alpha()
{
    QWidget w;
    WindowAlpha(&w, 0.9);
    QCOMPARE(qRound(w.windowOpacity() * 100), 90);
    QVERIFY_THROWS_EXCEPTION(NilObjectException, WindowAlpha(nullptr, 0.5));
}

void TestWindowHelpers::iconFromFile()
{
    const QString file = m_env.makeDir(QStringLiteral("icons")) + QStringLiteral("/image.dmg");
    TestEnv::writeFile(file, "x");
    for (const QString &path : {file, m_env.home()}) {
        const QPixmap icon = GetIconFromFile(FolderItem(path));
        QCOMPARE(icon.size(), QSize(24, 16));
        const QImage img = icon.toImage().convertToFormat(QImage::Format_ARGB32);
        // The left 8 columns stay blank.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                QCOMPARE(qAlpha(img.pixel(x, y)), 0);
    }
    QVERIFY(GetIconFromFile(FolderItem(m_env.home() + QStringLiteral("/missing"))).isNull());
    QVERIFY_THROWS_EXCEPTION(NilObjectException, GetIconFromFile(FolderItem()));
}

void TestWindowHelpers::pictureWithMask()
{
    // 4 wide, 8 high: a red square above its mask (left half white, right half black).
    QImage source(4, 8, QImage::Format_ARGB32);
    source.fill(Qt::red);
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            source.setPixel(x, y, x < 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage out = GetPictureWithMask(QPixmap::fromImage(source)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(out.size(), QSize(4, 4));
    QCOMPARE(qAlpha(out.pixel(0, 0)), 0);     // white: transparent
    QCOMPARE(qAlpha(out.pixel(3, 3)), 255);   // black: opaque
    // Only the top square is the picture: the mask rows are not squeezed into it.
    QCOMPARE(QColor(out.pixel(3, 3)).rgb(), QColor(Qt::red).rgb());

    // Without rows for a mask the picture stays opaque.
    QImage square(4, 4, QImage::Format_ARGB32);
    square.fill(Qt::blue);
    const QImage plain = GetPictureWithMask(QPixmap::fromImage(square)).toImage();
    QCOMPARE(qAlpha(plain.pixel(1, 1)), 255);
    QVERIFY(GetPictureWithMask(QPixmap()).isNull());
}

// An attention request raised and withdrawn at once on a worker thread (the size check of
// a conversion that did not grow) flags no window; one that stands flags the window.
void TestWindowHelpers::withdrawnAttentionFlagsNothing()
{
    struct Flags : WindowAttention
    {
        QList<QWidget *> flagged;
        void flag(QWidget *window) override { flagged << window; }
    } hook;
    AttentionPresenter *previous = install<AttentionPresenter>(&hook);
    const auto giveBack = qScopeGuard([previous] { install<AttentionPresenter>(previous); });
    QWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto onWorker = [](std::function<void()> fn) {
        std::unique_ptr<QThread> t(QThread::create(std::move(fn)));
        t->start();
        return t->wait(10000);
    };

    QVERIFY(onWorker([] { Attention::cancel(Attention::request()); }));
    QCoreApplication::sendPostedEvents();   // what the worker handed to the GUI thread has run
    QVERIFY(hook.flagged.isEmpty());

    int standing = 0;
    QVERIFY(onWorker([&standing] { standing = Attention::request(); }));
    QTRY_COMPARE_WITH_TIMEOUT(hook.flagged.size(), 1, TestEnv::kWaitMsec);
    QCOMPARE(hook.flagged.first(), &w);
    Attention::cancel(standing);
    QCOMPARE(Attention::activeCount(), 0);
}

QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
