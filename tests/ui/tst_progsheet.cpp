#include "DMGModule.h"
#include "DesktopServices.h"
#include "DrawnText.h"
#include "DropTarget.h"
#include "FakeDesktop.h"
#include "GlobalModule.h"
#include "JobEngine.h"
#include "JobResult.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "MainWindowControls.h"
#include "Menu.h"
#include "NamesAlike.h"
#include "PluginBinding.h"
#include "ProgSheetView.h"
#include "RefusalCells.h"
#include "SettingsRecords.h"
#include "SpecialFolder.h"
#include "StandInTool.h"
#include "TestEnv.h"
#include "TextFit.h"
#include "ToolWindows.h"
#include "WindowHelpers.h"
#include "XInput.h"
#include "vqStripeListBox.h"
#include "wind_FileProgress.h"
#include "wind_Main.h"
#include "wind_ProgSheet.h"
#include "wind_Resize.h"

#include "XTests.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

// The progress sheet, its view for worker threads, and the collecting window.
class TestProgSheet : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;
    FakeDesktop desktop;

    // Where a window stands on the screen, for the placing of its sheet.
    enum Spot { NearTheTop, AtTheFoot, TallerThanItsRoom };

    static QString sheetText(const QString &key) { return GetStr(key, QStringLiteral("ProgressSheetWindow")); }

    // Closes the window as the window manager's close button does; whether it closed.
    static bool windowManagerClose(QWidget *w)
    {
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        QCoreApplication::sendEvent(w->windowHandle(), &close);
        return close.isAccepted();
    }

    // Runs fn on a thread of its own; the GUI thread keeps serving it meanwhile.
    static void onWorker(std::function<void()> fn)
    {
        std::unique_ptr<QThread> t(QThread::create(std::move(fn)));
        t->start();
        QDeadlineTimer deadline(10000);
        while (!t->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QVERIFY(t->wait(deadline));
    }

    // The size a row's tag gives its screen ("1024x600 ..."), which ctest makes that size
    // (QUILLOW_X_SCREEN): a row on another screen says how to run it.
    static bool onTaggedScreen()
    {
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        const QString size = tag.section(QLatin1Char(' '), 0, 0);
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        if (size == QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()))
            return true;
        qWarning("this row runs on a %s screen: QUILLOW_X_SCREEN=%s tests/ui/with_x.sh ...", qPrintable(size),
                 qPrintable(size));
        return false;
    }

    XInput x;
    std::vector<std::unique_ptr<QProcess>> dragSources;   // the drags' sources, until the test ends

    // The main window as the application shows it, where the window manager has put it.
    std::unique_ptr<wind_Main> shownMainWindow() const
    {
        if (!kxApp)
            LoadSettingsRecords();
        gIsSys1050 = true;
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()) || !QTest::qWaitFor([&] { return settled({main.get()}); }, 20000))
            return nullptr;
        return main;
    }

    // A running batch's sheet of the main window, shown where it was put.
    QPointer<wind_ProgSheet> shownSheet(wind_Main *main) const
    {
        QPointer<wind_ProgSheet> sheet = new wind_ProgSheet(main);
        if (!QTest::qWaitForWindowExposed(sheet.data())
            || !QTest::qWaitFor(
                [&] {
                    return settled({main, sheet.data()});
                },
                20000))
            return nullptr;
        return sheet;
    }
    // Where a sheet and its window stand, for a failure's message.
    static QString placement(const QString &step, const QRect &sheet, const QRect &window)
    {
        return QStringLiteral("%1: sheet %2,%3 %4x%5, window %6,%7 %8x%9")
            .arg(step)
            .arg(sheet.x())
            .arg(sheet.y())
            .arg(sheet.width())
            .arg(sheet.height())
            .arg(window.x())
            .arg(window.y())
            .arg(window.width())
            .arg(window.height());
    }

    QElapsedTimer titleReleased;   // the last dragTitle's release

    // Drags the window `id` by its title bar as a hand does, until the pointer is at `to`.
    // A press on the title soon after the last release would be a double click (openbox: 500 ms).
    void dragTitle(const QString &id, QPoint to)
    {
        if (titleReleased.isValid())
            (void)QTest::qWaitFor([&] { return titleReleased.hasExpired(1000); }, 2000);
        const QRect r = x.geometry(id);
        pressAndMove(QPoint(r.center().x(), r.top() - 8), to);
        x.xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        titleReleased.start();
    }

    // Presses the left button at `from` and moves the pointer to `to` as a hand does, in steps.
    void pressAndMove(QPoint from, QPoint to) const
    {
        x.xdo({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
               QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 12; ++step) {
            QTest::qWait(80);   // a person's pace: each move is an event of its own
            const QPoint p = from + (to - from) * step / 12;
            x.xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        }
    }

    // The scale of the screen: xdotool and the window manager count in its pixels, the
    // windows in Qt's.
    static qreal scale() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }
    static QPoint onScreen(QPoint p) { return p * scale(); }
    static QRect onScreen(const QRect &r) { return QRect(r.topLeft() * scale(), r.size() * scale()); }

    // Whether the window system has the windows where the application last put them: every
    // move the drag made has reached them. Compared without the frames, which the application
    // may learn late.
    bool settled(const QList<QWidget *> &windows) const
    {
        for (QWidget *w : windows) {
            // At scale 2 a window at an odd pixel lies half a pixel from where Qt counts it.
            const QRect there = x.geometry(QString::number(w->winId()));
            const QRect here = onScreen(w->geometry());
            const int off = qMax(qMax(qAbs(there.left() - here.left()), qAbs(there.top() - here.top())),
                                 qMax(qAbs(there.right() - here.right()), qAbs(there.bottom() - here.bottom())));
            if (off > int(scale()) - 1)
                return false;
        }
        return true;
    }

    // Drags the file `path` from another program (tools/xdrag) to `at` (on the screen) over the
    // window `target`, releases once `target` has seen the drag there, and gives the action
    // the drop ended with: 0 when it was refused.
    int dropAction(const QString &path, QPoint at, QWidget *target)
    {
        // Counted where the window system delivers them: a window that refuses the drag gets
        // no more of it for its widgets.
        int seen = 0;
        EventWatch watch([&](QObject *receiver, QEvent *event) {
            if ((event->type() == QEvent::DragMove || event->type() == QEvent::DragEnter)
                && receiver == target->windowHandle())
                ++seen;
        });
        // The last drag's source goes first, so that its window is not taken for this one's.
        for (const auto &earlier : dragSources) {
            earlier->kill();
            earlier->waitForFinished(5000);
        }
        // It lives on after the drop: the target asks it for the items then.
        dragSources.push_back(std::make_unique<QProcess>());
        QProcess &source = *dragSources.back();
        source.start(QStringLiteral(QUILLOW_XDRAG), {path});
        if (!source.waitForStarted())
            return -1;
        const QString sourceWindow = x.window(QStringLiteral("xdrag"));
        if (sourceWindow.isEmpty())
            return -1;
        pressAndMove(x.geometry(sourceWindow).center(), at);
        // Answered at the point aimed at, twice: the release then meets the target's answer.
        for (const QPoint last : {at + QPoint(1, 1), at + QPoint(2, 2)}) {
            const int before = seen;
            x.xdo({QStringLiteral("mousemove"), QString::number(last.x()), QString::number(last.y())});
            if (!QTest::qWaitFor([&] { return seen > before; }, 20000))
                qWarning("the drag never reached the window aimed at");
        }
        x.xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        QByteArray said;
        qsizetype end = -1;
        (void)QTest::qWaitFor(
            [&] {
                said += source.readAllStandardError();
                end = said.lastIndexOf("drop action ");
                return end >= 0 && said.indexOf('\n', end) > end;
            },
            30000);
        return end < 0 ? -1 : said.mid(end + 12, said.indexOf('\n', end) - end - 12).toInt();
    }

    // Watches every event the application delivers.
    class EventWatch : public QObject
    {
    public:
        explicit EventWatch(std::function<void(QObject *, QEvent *)> see) : m_see(std::move(see))
        {
            qApp->installEventFilter(this);
        }
        bool eventFilter(QObject *receiver, QEvent *event) override
        {
            m_see(receiver, event);
            return false;
        }

    private:
        std::function<void(QObject *, QEvent *)> m_see;
    };

private Q_SLOTS:
    void initTestCase() { env = std::make_unique<TestEnv>(); }

    void init()
    {
        SKIP_X_TEST_OFFSCREEN();
        gUserCancel = false;
        ErrorLists::clear();
    }

    void cleanup()
    {
        for (const auto &source : dragSources) {
            source->kill();
            source->waitForFinished(5000);
        }
        dragSources.clear();
        desktop.keepLargerImage = {};
        desktop.fileOpener = {};
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows)
            w->close();
        QTest::qWait(1);
    }

    void controlsAreAtTheirPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("page");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<bool>("localized");

        QTest::newRow("sttx_ProcNumTitle") << "sttx_ProcNumTitle" << 0 << QRect(15, 14, 83, 14) << 11 << true;
        QTest::newRow("sttx_ProcNum") << "sttx_ProcNum" << 0 << QRect(104, 14, 325, 14) << 12 << false;
        QTest::newRow("prog_ItemCnt") << "prog_ItemCnt" << 0 << QRect(15, 29, 414, 16) << 0 << false;
        QTest::newRow("sttx_ProcNameTitle") << "sttx_ProcNameTitle" << 0 << QRect(15, 47, 83, 14) << 11 << true;
        QTest::newRow("sttx_ProcName") << "sttx_ProcName" << 0 << QRect(104, 47, 325, 14) << 11 << false;
        QTest::newRow("sttx_ProcTargetTitle") << "sttx_ProcTargetTitle" << 0 << QRect(15, 68, 83, 14) << 11 << true;
        QTest::newRow("sttx_ProcTarget") << "sttx_ProcTarget" << 0 << QRect(104, 68, 325, 14) << 11 << false;
        QTest::newRow("prog_Proc") << "prog_Proc" << 0 << QRect(15, 83, 414, 16) << 0 << false;
        QTest::newRow("bbtn_Cancel") << "bbtn_Cancel" << 0 << QRect(349, 103, 80, 20) << 11 << true;
        QTest::newRow("picc_InfoIcon") << "picc_InfoIcon" << 1 << QRect(21, 12, 32, 32) << 0 << false;
        QTest::newRow("sttx_Completed") << "sttx_Completed" << 1 << QRect(65, 12, 273, 32) << 11 << true;
        QTest::newRow("pbtn_OK") << "pbtn_OK" << 1 << QRect(350, 17, 80, 20) << 12 << true;
        QTest::newRow("sttx_ErrorInfoTitle") << "sttx_ErrorInfoTitle" << 1 << QRect(21, 49, 341, 14) << 11 << true;
        QTest::newRow("list_ErrorList") << "list_ErrorList" << 1 << QRect(21, 66, 409, 162) << 11 << false;
        QTest::newRow("sttx_NoError") << "sttx_NoError" << 1 << QRect(33, 55, 381, 184) << 10 << true;
    }

    void controlsAreAtTheirPlaces()
    {
        QFETCH(QString, name);
        QFETCH(int, page);
        QFETCH(QRect, geometry);
        QFETCH(int, fontSize);
        QFETCH(bool, localized);

        // A sheet opens on its progress page, at that page's height.
        wind_ProgSheet sheet;
        QCOMPARE(sheet.size(), QSize(450, 135));
        sheet.setPage(page);
        QCOMPARE(sheet.size(), QSize(450, page == 0 ? 135 : 250));
        QCOMPARE(sheet.page_Option->geometry(), sheet.rect());
        QCOMPARE(sheet.page_Option->count(), 2);

        auto *c = sheet.findChild<QWidget *>(name);
        QVERIFY2(c, qPrintable(name));
        QCOMPARE(c->parentWidget(), sheet.page_Option->widget(page));
        // The page fills the window, so page and window coordinates agree.
        QCOMPARE(c->geometry(), geometry);
        if (fontSize)
            QCOMPARE(c->font().pixelSize(), fontSize);
        if (localized) {
            const QString expected = sheetText(name);
            QVERIFY2(expected != name, "the string table lacks the key");
            const QString shown = qobject_cast<QLabel *>(c) ? qobject_cast<QLabel *>(c)->text()
                                                            : qobject_cast<QAbstractButton *>(c)->text();
            QCOMPARE(shown, expected);
        }
    }

    void newSheetShowsItselfFreeStanding()
    {
        QPointer<wind_ProgSheet> sheet = new wind_ProgSheet;
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->isWindow());
        QVERIFY(!sheet->parentWidget());
        QVERIFY(sheet->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(sheet->windowTitle(), sheetText(QStringLiteral("WindowTitle")));
        QVERIFY(sheet->windowTitle() != QLatin1String("WindowTitle"));
        QVERIFY(qAbs(sheet->windowOpacity() - 0.9) < 0.01);
        QVERIFY(sheet->windowFlags() & Qt::CustomizeWindowHint);
        QVERIFY(!(sheet->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(sheet->page(), 0);
        QCOMPARE(sheet->sttx_ProcNum->text(), QStringLiteral("-"));
        QCOMPARE(sheet->prog_ItemCnt->maximum(), 0);
        QCOMPARE(sheet->prog_Proc->maximum(), 0);
        QVERIFY(!sheet->time_AutoClose->isActive());

        const QStringList header{sheet->list_ErrorList->headerItem()->text(0),
                                 sheet->list_ErrorList->headerItem()->text(1)};
        QCOMPARE(header, sheetText(QStringLiteral("list_ErrorList.Header")).split(QLatin1Char('\t')));
        QCOMPARE(header.size(), 2);
        QVERIFY(sheet->list_ErrorList->DrawEmptyRow);
        QVERIFY(!sheet->list_ErrorList->isHeaderHidden());

        // The information icon is painted, not left blank.
        const QImage icon = sheet->picc_InfoIcon->grab().toImage();
        const QRgb corner = icon.pixel(0, 0);
        bool painted = false;
        for (int y = 0; y < icon.height() && !painted; ++y)
            for (int x = 0; x < icon.width() && !painted; ++x)
                painted = icon.pixel(x, y) != corner;
        QVERIFY(painted);
        delete sheet;
    }

    void pageChangeSetsHeightAndFillsTheList()
    {
        wind_ProgSheet sheet;
        sheet.setPage(0);
        QCOMPARE(sheet.size(), QSize(450, 135));
        QCOMPARE(sheet.page_Option->geometry(), QRect(0, 0, 450, 135));

        ErrorLists::append(QStringLiteral("Photos"), QStringLiteral("The operation was cancelled."));
        ErrorLists::append(QStringLiteral("Music.dmg"), QStringLiteral("1  image not recognized"));
        sheet.setPage(1);
        QCOMPARE(sheet.size(), QSize(450, 250));
        QCOMPARE(sheet.page(), 1);
        // The list keeps its place at full height after the sheet was short.
        QCOMPARE(sheet.list_ErrorList->geometry(), QRect(21, 66, 409, 162));

        vqStripeListBox *list = sheet.list_ErrorList;
        const QString prefix = sheetText(QStringLiteral("String.ErrorID"));
        QCOMPARE(list->ListCount(), 2);
        QCOMPARE(list->Cell(0, 0), QStringLiteral("Photos"));
        QCOMPARE(list->Cell(0, 1), prefix + QStringLiteral("The operation was cancelled."));
        QCOMPARE(list->Cell(1, 0), QStringLiteral("Music.dmg"));
        QCOMPARE(list->Cell(1, 1), prefix + QStringLiteral("1  image not recognized"));
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(list->topLevelItem(row)->data(0, Qt::UserRole + 1).toInt(), 5);
            QCOMPARE(list->topLevelItem(row)->data(1, Qt::UserRole + 1).toInt(), 10);
        }
        QVERIFY(sheet.sttx_NoError->isHidden());
        QCOMPARE(ErrorLists::count(), 0);

        // Selecting the page again, with nothing recorded since, starts from an empty list.
        sheet.setPage(1);
        QCOMPARE(list->ListCount(), 0);
        QVERIFY(sheet.sttx_NoError->isVisibleTo(&sheet));

        // A failure with an empty text shows the prefix alone; other values leave the page.
        ErrorLists::append(QStringLiteral("Odd"), QString());
        sheet.setPage(1);
        QCOMPARE(list->Cell(0, 1), prefix);
        sheet.setPage(2);
        QCOMPARE(sheet.page(), 1);
        QCOMPARE(sheet.height(), 250);
    }

    // A failure too long for a line of its cell, at the sheet's own size, as the tool words its
    // refusals: the cell shows it on up to three lines, and a text longer than that still says
    // which entry failed and why. The quoted path gives way to its file name, the advice and
    // the words before the path go, and the reason's words stay whole; two names alike both
    // show. Every shortened cell shows its whole text when the pointer rests on it.
    void longErrorKeepsNameAndReason_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("keeps");   // what must show whole in the cell
        const QString deep = QStringLiteral("/home/émile/Фото/2008 — лето/Scans of the Originals/");
        const QString alike = QStringLiteral(
            "Vacances en Bretagne, été 2008 — la plage de Saint-Malo au coucher du soleil avec toute la famille réunie");
        const QString longName = QStringLiteral("Relevé de compte ").repeated(16) + QStringLiteral("mars.pdf");
        // clang-format off
        QTest::newRow("holds ;")
            << ErrorEntryText(0, 84, QStringLiteral("the name of \"") + deep + QStringLiteral("notes;v2.txt\" holds \";\", which UDF as written here cannot hold: rename it, or choose a format without UDF"))
            << QStringList{QStringLiteral("/notes;v2.txt\""), QStringLiteral("holds \";\"")};
        QTest::newRow("beyond the basic plane")
            << ErrorEntryText(0, 84, QStringLiteral("the name of \"") + deep + QStringLiteral("Latest photo 写真 🎉.jpg\" holds a character beyond Unicode's basic plane (such as an emoji), which UDF as written here cannot hold: choose a format without UDF"))
            << QStringList{QStringLiteral("\" holds a character")};
        QTest::newRow("link kept")
            << ErrorEntryText(0, 22, QStringLiteral("the symbolic link \"") + deep + QStringLiteral("Latest photo 写真\" cannot be kept: Joliet, UDF hold no links, and no writer here stores the link in one tree of the image and what it leads to in another; choose ISO 9660 alone, or replace the link with what it leads to"))
            << QStringList{QStringLiteral("/Latest photo 写真\""), QStringLiteral("cannot be kept")};
        QTest::newRow("cut short")
            << ErrorEntryText(0, 22, QStringLiteral("image not recognized: it is cut short (it holds 1048576 of its 1359872 bytes)"))
            << QStringList{QStringLiteral("cut short")};
        QTest::newRow("names alike")
            << ErrorEntryText(0, 22, QStringLiteral("the names of \"") + deep + alike + QStringLiteral(" (1).jpg\" and \"") + deep + alike + QStringLiteral(" (2).jpg\" are alike in their first 103 characters, which Joliet as written here cannot tell apart: rename one, or choose a format without Joliet"))
            << QStringList{QStringLiteral("(1).jpg\" and \""), QStringLiteral("(2).jpg\" are alike")};
        QTest::newRow("too long")
            << ErrorEntryText(0, 36, QStringLiteral("the name of \"") + deep + longName + QStringLiteral("\" is too long for UDF (254 characters): shorten it, or choose a format without UDF"))
            << QStringList{QStringLiteral("mars.pdf\" is too long")};
        QTest::newRow("named pipe")
            << ErrorEntryText(0, 22, QStringLiteral("\"/home/émile/.mozilla/firefox/k3v9x.default-release/lock-fifo\" is a named pipe, which Joliet, UDF cannot hold: remove it from the folder, or choose ISO 9660 alone"))
            << QStringList{QStringLiteral("/lock-fifo\" is a named pipe")};
        QTest::newRow("only ASCII with HFS")
            << ErrorEntryText(0, 84, QStringLiteral("the name of \"") + deep + QStringLiteral("Café de Flore.txt\" cannot be written in HFS together with UDF (only ASCII names can): choose a format without one of them"))
            << QStringList{QStringLiteral("\"…/Café"), QStringLiteral("Flore.txt\" cannot be written in HFS")};
        QTest::newRow("too large")
            << ErrorEntryText(0, 27, QStringLiteral("the file \"") + deep + QStringLiteral("Vidéo 🎉.mov\" is too large for the chosen format: ISO 9660, Joliet hold files up to 4 GiB - 2 bytes here, UDF alone holds it"))
            << QStringList{QStringLiteral("/Vidéo 🎉.mov\" is too large")};
        QTest::newRow("permission denied, name at the end")
            << ErrorEntryText(0, 13, QStringLiteral("Permission denied: \"") + deep + QStringLiteral("private notes 🎉.txt\""))
            << QStringList{QStringLiteral("Permission denied: \""), QStringLiteral("/private notes 🎉.txt\"")};
        QTest::newRow("tree lacks")
            << ErrorEntryText(0, 5, QStringLiteral("the UDF tree of the image lacks \"") + deep + QStringLiteral("Bilan 2008.ods\": the writer did not store it as it is"))
            << QStringList{QStringLiteral("lacks \"…/"), QStringLiteral("/Bilan 2008.ods\"")};
        // At the sheet's own width: a piece's name without folders, and a text without a name
        // whose label ("Error: 27") gives way before its reason.
        QTest::newRow("piece missing")
            << ErrorEntryText(0, 22, QStringLiteral("image not recognized: its piece \"Backup.003.dmgpart\" is missing"))
            << QStringList{QStringLiteral("Backup.003.dmgpart\" is missing")};
        QTest::newRow("HFS catalog full")
            << ErrorEntryText(0, 27, QStringLiteral("the source holds too many entries for HFS: its catalog file is full; choose a format without HFS"))
            << QStringList{QStringLiteral("the source holds too many entries for HFS")};
        // The application's own text is read in the test: listing the rows (-datatags) binds no bundle.
        QTest::newRow("no password") << QString() << QStringList();
        // clang-format on
    }

    void longErrorKeepsNameAndReason()
    {
        QFETCH(QString, error);
        QFETCH(QStringList, keeps);
        if (error.isEmpty())
            error = GetErrorString(JobNoPasswordError);
        ErrorLists::append(QStringLiteral("Holiday Photos 2008"), error);
        wind_ProgSheet sheet;
        sheet.setPage(1);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        vqStripeListBox *list = sheet.list_ErrorList;
        const QString whole = list->Cell(0, 1);
        QVERIFY(whole.endsWith(error));
        const DrawnText::Cell drawn = DrawnText::drawnCells(list).value({0, 1});
        const QString shown = drawn.text;
        QVERIFY2(DrawnText::shortens(shown, whole), qPrintable(shown));
        QVERIFY2(drawn.right <= list->viewport()->width(), qPrintable(shown));
        for (const QString &words : std::as_const(keeps))
            QVERIFY2(shown.contains(words), qPrintable(shown + QStringLiteral(" lacks ") + words));
        // Nothing is cut down to a letter or two: every piece between the marks says something.
        for (const QString &piece : shown.split(QChar(0x2026), Qt::SkipEmptyParts))
            QVERIFY2(piece.trimmed().size() > 2 || piece.contains(QLatin1Char('"')), qPrintable(shown));

        QCOMPARE(DrawnText::tooltip(list, 0, 1), shown == whole ? QString() : whole);
    }

    // Every refusal the stand-in tool can give keeps its reason in the failure list, read as
    // drawn at the sheet's own size (ui/progsheet_scale2 runs this at scale 2 too).
    void everyToolRefusalKeepsItsReason_data()
    {
        QTest::addColumn<int>("index");
        const QList<ToolRefusals::Refusal> refusals = ToolRefusals::all();
        for (int i = 0; i < refusals.size(); ++i)
            QTest::newRow(qPrintable(refusals[i].where)) << i;
    }

    void everyToolRefusalKeepsItsReason()
    {
        QFETCH(int, index);
        const QList<ToolRefusals::Refusal> refusals = ToolRefusals::all();
        // The table is read from the tool's sources: a reading that finds few found none.
        QVERIFY2(refusals.size() >= 40, qPrintable(QString::number(refusals.size())));
        const ToolRefusals::Refusal refusal = refusals.at(index);
        ErrorLists::append(QStringLiteral("Holiday Photos 2008"), ErrorEntryText(0, 22, refusal.text));
        wind_ProgSheet sheet;
        sheet.setPage(1);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        vqStripeListBox *list = sheet.list_ErrorList;
        const QString lacks = RefusalCells::drawsReason(list, 0, 1, refusal);
        QVERIFY2(lacks.isEmpty(), qPrintable(lacks));
    }

    // Failed items whose names read alike up to their ends read apart in the File column, as
    // drawn at the sheet's own size (ui/progsheet_scale2 runs this at scale 2 too).
    void namesAlikeReadApart_data()
    {
        QTest::addColumn<QStringList>("names");
        for (const NamesAlike::Group &group : NamesAlike::groups())
            QTest::newRow(group.tag) << group.names;
    }

    void namesAlikeReadApart()
    {
        QFETCH(QStringList, names);
        for (const QString &name : std::as_const(names))
            ErrorLists::append(name, ErrorEntryText(0, 22, QStringLiteral("image not recognized")));
        wind_ProgSheet sheet;
        sheet.setPage(1);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The File column, a third of the sheet, has room for where long names differ in their
        // middle, not always beside the whole word before the extension.
        const QString wrong = NamesAlike::readApart(sheet.list_ErrorList, 0, 0, names, true);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void cancelSetsTheFlagOnly()
    {
        wind_ProgSheet sheet;
        sheet.setPage(0);
        sheet.bbtn_Cancel->click();
        sheet.bbtn_Cancel->click();
        QVERIFY(gUserCancel);
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.page(), 0);
        QVERIFY(sheet.bbtn_Cancel->isEnabled());
    }

    void okAndAutoCloseCloseTheSheet()
    {
        QPointer<wind_ProgSheet> byOk = new wind_ProgSheet;
        byOk->setPage(1);
        byOk->pbtn_OK->click();
        QVERIFY(byOk->isClosed());
        QTRY_VERIFY(byOk.isNull());

        QPointer<wind_ProgSheet> byTimer = new wind_ProgSheet;
        byTimer->setPage(1);
        byTimer->armAutoClose();
        QVERIFY(byTimer->time_AutoClose->isActive());
        QVERIFY(byTimer->time_AutoClose->isSingleShot());
        QCOMPARE(byTimer->time_AutoClose->interval(), 5000);
        QTest::qWait(50);   // a fixed moment, far inside the 5 s: the timer has not closed it
        QVERIFY(!byTimer.isNull());
        byTimer->time_AutoClose->start(10);
        QTRY_VERIFY(byTimer.isNull());
    }

    // Attached, the sheet holds its window's content as a sheet does, but not the window's
    // menus: a click or a key on the window does nothing and its close waits for the sheet,
    // while the menus' shortcuts work; once the sheet has gone, the window is as before.
    void showWithinAttachesToTheOwner()
    {
        QWidget owner;
        auto *layout = new QVBoxLayout(&owner);
        auto *bar = new QMenuBar(&owner);
        QAction *prefs = bar->addMenu(QStringLiteral("&Edit"))->addAction(QStringLiteral("Prefere&nces"));
        prefs->setShortcut(QKeySequence(QStringLiteral("Ctrl+;")));
        prefs->setShortcutContext(Qt::ApplicationShortcut);
        layout->setMenuBar(bar);
        auto *button = new QPushButton(QStringLiteral("Go"), &owner);
        layout->addWidget(button);
        owner.resize(600, 400);
        owner.show();
        auto view = newProgSheetView(&owner);
        QPointer<wind_ProgSheet> sheet = view->sheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->height(), 135);
        view->showWithinOwner();
        // Attached once its first show has reached the screen.
        QTRY_COMPARE_WITH_TIMEOUT(sheet->parentWidget(), &owner, TestEnv::kWaitMsec);
        QVERIFY(sheet->isWindow());
        QVERIFY(sheet->isVisible());
        QVERIFY(qAbs(sheet->windowOpacity() - 0.9) < 0.01);
        QSignalSpy clicked(button, &QPushButton::clicked);
        QSignalSpy chosen(prefs, &QAction::triggered);
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY2(clicked.isEmpty(),
                 qPrintable(QStringLiteral("the owner's button was pressed %1 times by a click and a Space while its "
                                           "sheet was attached; expected none")
                                .arg(clicked.count())));
        QVERIFY2(!windowManagerClose(&owner), "the owner closed while its sheet was attached");
        QVERIFY2(owner.isVisible(), "the owner hid while its sheet was attached");
        QTest::keyClick(sheet.data(), Qt::Key_Semicolon, Qt::ControlModifier);
        QVERIFY2(chosen.count() == 1,
                 qPrintable(
                     QStringLiteral("the menu's shortcut typed in the sheet chose its item %1 times; expected once")
                         .arg(chosen.count())));
        sheet->close();
        QTRY_VERIFY(!sheet);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY2(clicked.count() == 1,
                 qPrintable(QStringLiteral("a click on the owner's button, its sheet gone, pressed it %1 times; "
                                           "expected once")
                                .arg(clicked.count())));
        QVERIFY2(windowManagerClose(&owner), "the owner, its sheet gone, refused the window manager's close");

        // Without an owner the sheet just stays where it is.
        auto lone = newProgSheetView(nullptr);
        lone->showWithinOwner();
        QVERIFY(lone->sheet()->isVisible());
        QVERIFY(!lone->sheet()->parentWidget());
    }

    // A running batch's sheet is made at its progress page's height and lies beside its
    // window, centred on it as far as the screen lets: the window's tabs, options and drop
    // area stay free. Where the screen has room neither below nor above, the window moves
    // down as little as it must for the sheet to lie above it.
    void runningSheetLiesBesideItsWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("side");   // -1 at the screen's left edge, 1 at its right, 0 mid-screen
        QTest::addColumn<int>("spot");
        QTest::addColumn<bool>("below");
        QTest::addColumn<bool>("moves");   // the window makes room
        // clang-format off
        QTest::newRow("room below")                    << 452 << 0  << int(NearTheTop)        << true  << false;
        QTest::newRow("room above only")               << 452 << 0  << int(AtTheFoot)         << false << false;
        QTest::newRow("no room either side")           << 452 << 0  << int(TallerThanItsRoom) << false << true;
        QTest::newRow("narrow, at the screen's left")  << 200 << -1 << int(NearTheTop)        << true  << false;
        QTest::newRow("narrow, at the screen's right") << 200 << 1  << int(AtTheFoot)         << false << false;
        // clang-format on
    }

    void runningSheetLiesBesideItsWindow()
    {
        QFETCH(int, width);
        QFETCH(int, side);
        QFETCH(int, spot);
        QFETCH(bool, below);
        QFETCH(bool, moves);
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        const QRect screen = owner.screen()->availableGeometry();
        // The sheet's frame is taken to be as high as the window's is.
        const int sheetHeight = wind_ProgSheet::ProgressHeight + owner.frameGeometry().height() - owner.height();
        QRect window(0, 0, width, spot == TallerThanItsRoom ? screen.height() - 2 * sheetHeight + 40 : 300);
        window.moveCenter(screen.center());
        if (side)
            window.moveLeft(side < 0 ? screen.left() + 2 : screen.right() - 2 - width);
        if (spot == NearTheTop)
            window.moveTop(screen.top() + 50);
        else if (spot == AtTheFoot)
            window.moveBottom(screen.bottom() - 20);
        owner.setGeometry(window);
        const QRect was = owner.frameGeometry();
        // As it first shows, before its page is set.
        auto *sheet = new wind_ProgSheet(&owner);
        QCOMPARE(sheet->size(), QSize(wind_ProgSheet::Width, wind_ProgSheet::ProgressHeight));
        const QRect o = owner.frameGeometry();
        const QRect at = sheet->frameGeometry();
        const QString where = QStringLiteral("sheet %1,%2 %3x%4, window %5,%6 %7x%8 (was at %9), screen %10x%11")
                                  .arg(at.x())
                                  .arg(at.y())
                                  .arg(at.width())
                                  .arg(at.height())
                                  .arg(o.x())
                                  .arg(o.y())
                                  .arg(o.width())
                                  .arg(o.height())
                                  .arg(was.y())
                                  .arg(screen.width())
                                  .arg(screen.height());
        QVERIFY2(screen.contains(at), qPrintable(where));
        QVERIFY2(!at.intersects(o), qPrintable(where));
        QVERIFY2(below ? at.top() > o.bottom() : at.bottom() < o.top(), qPrintable(where));
        // A window that makes room moves down only as far as the sheet needs.
        QVERIFY2(moves ? o.top() == at.bottom() + 1 && at.top() == screen.top() : o == was, qPrintable(where));
        const int centred = qBound(screen.left(), o.center().x() - at.width() / 2, screen.right() + 1 - at.width());
        QVERIFY2(qAbs(at.left() - centred) <= 1, qPrintable(where));
        delete sheet;
    }

    // A drop on the running batch's sheet is a drop on its window, which takes it as its own.
    void aDropOnTheSheetIsItsWindows()
    {
        const QString photo = env->home() + QStringLiteral("/Été 写真.jpg");
        QVERIFY(TestEnv::writeFile(photo, QByteArray(4096, '\xd8')));
        QWidget owner;
        QList<FolderItem> taken;
        DropTarget::install(&owner, [&](const QList<FolderItem> &items, const QStringList &) { taken += items; });
        owner.show();
        QPointer<wind_ProgSheet> sheet = new wind_ProgSheet(&owner);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(photo)});
        const QPoint middle = sheet->rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet, &drop);
        QVERIFY(drop.isAccepted());
        QTRY_COMPARE(taken.size(), 1);
        QCOMPARE(taken[0].path(), photo);
        delete sheet;
    }

    void workerUpdatesArriveInOrder()
    {
        QWidget owner;
        owner.show();
        auto view = newProgSheetView(&owner);
        wind_ProgSheet *sheet = view->sheet();
        QList<int> seen;
        connect(sheet->prog_Proc, &QProgressBar::valueChanged, this, [&](int v) { seen << v; });
        ErrorLists::append(QStringLiteral("Photos"), QStringLiteral("25004 text"));

        onWorker([view] {
            view->setRemaining(QStringLiteral("3"));
            view->setItemBar(2, 0);
            for (int p = 1; p <= 100; ++p) {
                view->setProcBar(100, p);
                view->setStep(QStringLiteral("Creating image (%1 KB)").arg(p));
            }
            view->setItemName(QStringLiteral("Photos"));
            view->setItemBar(2, 1);
            view->setProcBar(0, 0);
            view->setRemaining(QStringLiteral("Done"));
            view->showWithinOwner();
            view->showResultPage();
        });
        QTRY_COMPARE_WITH_TIMEOUT(sheet->page(), 1, TestEnv::kWaitMsec);

        QList<int> expected;
        for (int p = 1; p <= 100; ++p)
            expected << p;
        expected << 0;
        QCOMPARE(seen, expected);
        QCOMPARE(sheet->sttx_ProcNum->text(), QStringLiteral("Done"));
        QCOMPARE(sheet->sttx_ProcName->text(), QStringLiteral("Photos"));
        QCOMPARE(sheet->sttx_ProcTarget->text(), QStringLiteral("Creating image (100 KB)"));
        QCOMPARE(sheet->prog_ItemCnt->maximum(), 2);
        QCOMPARE(sheet->prog_ItemCnt->value(), 1);
        QCOMPARE(sheet->prog_Proc->maximum(), 0);
        QCOMPARE(sheet->parentWidget(), &owner);
        QCOMPARE(sheet->list_ErrorList->ListCount(), 1);
        QVERIFY(!sheet->time_AutoClose->isActive());
    }

    // The current item's line shows a name with line breaks on one line, each break as a
    // mark; its tooltip shows the name as it is.
    void itemNameWithLineBreaksShowsOnOneLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");   // "|" for the mark
        QTest::newRow("LF") << QStringLiteral("Photos\n2008\nScans") << QStringLiteral("Photos|2008|Scans");
        QTest::newRow("CRLF") << QStringLiteral("Photos\r\n2008") << QStringLiteral("Photos|2008");
        QTest::newRow("line separator") << QStringLiteral("Фото\u20282008") << QStringLiteral("Фото|2008");
        QTest::newRow("paragraph separator") << QStringLiteral("写真\u2029Backup") << QStringLiteral("写真|Backup");
        QTest::newRow("long, shortened in its middle")
            << QStringLiteral("Holiday Photos 2008\nScanned Originals and Backups of Every Trip We Took.dmg")
            << QString();
    }

    void itemNameWithLineBreaksShowsOnOneLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        auto view = newProgSheetView(nullptr);
        wind_ProgSheet *sheet = view->sheet();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        onWorker([view, name] { view->setItemName(name); });
        QTRY_COMPARE_WITH_TIMEOUT(sheet->sttx_ProcName->text(), name, TestEnv::kWaitMsec);

        const QStringList lines = DrawnText::lines(sheet->sttx_ProcName);
        QCOMPARE(lines.size(), 1);
        const QString marked = TextFit::breaksMarked(name);
        if (shown.isEmpty()) {
            // Too long for the line: its start and its end, the breaks among them marked.
            const qsizetype cut = lines[0].indexOf(QChar(0x2026));
            QVERIFY2(cut > 0 && marked.startsWith(lines[0].left(cut)) && marked.endsWith(lines[0].mid(cut + 1)),
                     qPrintable(lines[0]));
            QVERIFY(lines[0].contains(QChar(TextFit::kBreakMark)));
        } else {
            QCOMPARE(lines[0], shown.replace(QLatin1Char('|'), QChar(TextFit::kBreakMark)));
        }
        const QPoint middle = sheet->sttx_ProcName->rect().center();
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, middle, sheet->sttx_ProcName->mapToGlobal(middle));
        QCoreApplication::sendEvent(sheet->sttx_ProcName, &help);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), name);
        QToolTip::hideText();
    }

    void updatesAfterCloseAreDropped()
    {
        QWidget owner;
        owner.show();
        auto view = newProgSheetView(&owner);
        QPointer<wind_ProgSheet> sheet = view->sheet();
        view->showResultPage();
        sheet->pbtn_OK->click();
        // Closed but not yet destroyed: the end steps must not bring it back.
        view->showWithinOwner();
        view->armAutoClose();
        QVERIFY(!sheet->isVisible());
        QVERIFY(!sheet->time_AutoClose->isActive());
        QVERIFY(!view->sheet());

        ErrorLists::append(QStringLiteral("Later"), QStringLiteral("x"));
        onWorker([view] {
            for (int i = 0; i < 50; ++i) {
                view->setRemaining(QString::number(i));
                view->setProcBar(100, i);
                view->setItemBar(10, i);
            }
            view->showWithinOwner();
            view->showResultPage();
            view->armAutoClose();
        });
        QTRY_VERIFY_WITH_TIMEOUT(sheet.isNull(), TestEnv::kWaitMsec);
        QCoreApplication::sendPostedEvents();   // whatever the worker posted has run
        // The dropped result page left the failure for the next sheet.
        QCOMPARE(ErrorLists::count(), 1);

        // A view that outlives its sheet and then dies on the worker side is harmless too.
        std::shared_ptr<ProgSheetView> last = newProgSheetView(nullptr);
        QPointer<wind_ProgSheet> other = last->sheet();
        onWorker([v = std::move(last)]() mutable {
            v->setRemaining(QStringLiteral("1"));
            v.reset();
        });
        other->close();
        QTRY_VERIFY(other.isNull());
    }

    void askAndOpenRunOnTheGuiThread()
    {
        QList<FolderItem> opened;
        QThread *openThread = nullptr;
        desktop.fileOpener = [&](const FolderItem &item) {
            opened << item;
            openThread = QThread::currentThread();
        };
        auto view = newProgSheetView(nullptr);
        QStringList asked;
        QThread *askThread = nullptr;
        desktop.keepLargerImage = [&](const QString &title, const QString &message, const QString &save,
                                      const QString &dontSave) {
            asked << title << message << save << dontSave;
            askThread = QThread::currentThread();
            return false;
        };

        bool keep = true;
        onWorker([&] {
            keep = view->askKeepLargerImage(QStringLiteral("Larger"), QStringLiteral("Keep a.dmg?"),
                                            QStringLiteral("Save"), QStringLiteral("Don't Save"));
            view->openFile(FolderItem(QStringLiteral("/tmp/a.dmg")));
        });
        QVERIFY(!keep);
        QCOMPARE(asked, (QStringList{"Larger", "Keep a.dmg?", "Save", "Don't Save"}));
        QCOMPARE(askThread, qApp->thread());
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, TestEnv::kWaitMsec);
        QCOMPARE(opened[0].path(), QStringLiteral("/tmp/a.dmg"));
        QCOMPARE(openThread, qApp->thread());
    }

    // A batch through the engine's threads ends on its sheet's result page, which lists the failure.
    void theSheetShowsTheResult()
    {
        QString missing;
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
        LoadSettingsRecords();
        auto engine = std::make_unique<JobEngine>();
        auto folder = [this](const char *name) {
            const QString dir = env->makeDir(QStringLiteral("batch/") + QLatin1String(name));
            TestEnv::writeFile(dir + QStringLiteral("/f.txt"), "data");
            return FolderItem(dir);
        };
        auto text = [](const char *key) { return GetStr(QLatin1String(key), QStringLiteral("Global")); };
        const StandInTool::Scenario scenario("@Bad=fail:1:5:Input/output error");
        QWidget owner;
        owner.resize(450, 300);
        owner.show();
        QPointer<wind_ProgSheet> sheet;
        engine->startBatch(JobEngine::NewImageTab, {folder("Good"), folder("Bad")}, [&] {
            auto view = newProgSheetView(&owner);
            sheet = view->sheet();
            return view;
        });
        QVERIFY(engine->waitForIdle(60000));
        QTRY_VERIFY_WITH_TIMEOUT(sheet && sheet->page() == 1, TestEnv::kWaitMsec);
        QCOMPARE(sheet->sttx_ProcNum->text(), text("String.Done"));
        QCOMPARE(sheet->list_ErrorList->ListCount(), 1);
        QCOMPARE(sheet->list_ErrorList->Cell(0, 0), QStringLiteral("Bad"));
        QVERIFY(sheet->list_ErrorList->Cell(0, 1).endsWith(QStringLiteral("5  Input/output error")));
        QVERIFY(sheet->sttx_NoError->isHidden());
        QVERIFY(!sheet->time_AutoClose->isActive());
        QCOMPARE(ErrorLists::count(), 0);   // the result page took them
        sheet->pbtn_OK->click();
        QTRY_VERIFY(!sheet);
    }

    // Closing the sheet while its batch runs (the window's close button, Escape) is a
    // Cancel: the sheet stays and ends on its own result page. Then it closes as before.
    void closingTheSheetWhileItsBatchRunsCancels_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("the window's close") << false;
        QTest::newRow("Escape") << true;
    }

    void closingTheSheetWhileItsBatchRunsCancels()
    {
        QFETCH(bool, escape);
        QString missing;
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
        LoadSettingsRecords();
        const QString folder = env->makeDir(QStringLiteral("running/") + QString::number(int(escape))
                                            + QStringLiteral("/Slow"));
        QVERIFY(TestEnv::writeFile(folder + QStringLiteral("/f.txt"), "data"));
        const StandInTool::Scenario scenario("create=hang");
        const QString log = env->home() + QStringLiteral("/running%1.log").arg(int(escape));
        StandInTool::logTo(log);
        const auto noLog = qScopeGuard([] { StandInTool::logTo({}); });
        auto engine = std::make_unique<JobEngine>();
        QWidget owner;
        owner.resize(450, 300);
        owner.show();
        QPointer<wind_ProgSheet> sheet;
        engine->startBatch(JobEngine::NewImageTab, {FolderItem(folder)}, [&] {
            auto view = newProgSheetView(&owner);
            sheet = view->sheet();
            return view;
        });
        QTRY_VERIFY_WITH_TIMEOUT(sheet && sheet->sttx_ProcName->text() == QLatin1String("Slow"), TestEnv::kWaitMsec);
        QTRY_VERIFY_WITH_TIMEOUT(!StandInTool::runs(log).isEmpty(), 30000);   // the tool is running
        auto closeSheet = [&] {
            if (!escape)
                return windowManagerClose(sheet);
            QTest::keyClick(sheet, Qt::Key_Escape);
            return sheet.isNull() || sheet->isClosed();
        };
        QVERIFY(!closeSheet());
        QVERIFY(engine->waitForIdle(20000));
        QTRY_VERIFY_WITH_TIMEOUT(sheet && sheet->page() == 1, TestEnv::kWaitMsec);
        QVERIFY(!sheet->isClosed());
        QCOMPARE(sheet->list_ErrorList->ListCount(), 1);
        QCOMPARE(sheet->list_ErrorList->Cell(0, 0), QStringLiteral("Slow"));
        QVERIFY(sheet->list_ErrorList->Cell(0, 1).endsWith(
            GetStr(QStringLiteral("String.UserCancelled"), QStringLiteral("Global"))));
        QCOMPARE(ErrorLists::count(), 0);
        QVERIFY(!gUserCancel);

        QVERIFY(closeSheet());
        QTRY_VERIFY(!sheet);

        // A quit closes every window, a running sheet included.
        QPointer<wind_ProgSheet> running = newProgSheetView(nullptr)->sheet();
        QApplication::closeAllWindows();
        QVERIFY(running.isNull() || running->isClosed());
    }

    // The convert job's larger-image question on the desktop's own dialog: only Don't
    // Save discards the image; Save, Escape and the window's close keep it.
    void largerImageQuestionOnTheRealDialog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Save") << "Save" << true;
        QTest::newRow("Don't Save") << "Don't Save" << false;
        QTest::newRow("Escape") << "Escape" << true;
        QTest::newRow("the window's close") << "close" << true;
    }

    void largerImageQuestionOnTheRealDialog()
    {
        QFETCH(QString, answer);
        QFETCH(bool, kept);
        QString missing;
        QVERIFY2(InitPluginEntrypoints(&missing), qPrintable(missing));
        LoadSettingsRecords();
        kxApp->ExtDirMode = 0;
        kxConv->Format = FormatRow::ReadWrite;
        kxConv->CheckSize = true;
        const QString dir = env->makeDir(QStringLiteral("larger/") + QString::number(QTest::currentDataTag()[0]));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/in")));
        QVERIFY(TestEnv::writeFile(dir + QStringLiteral("/in/f.txt"), "data"));
        const QString source = StandInTool::makeImage(dir + QStringLiteral("/in"), dir + QStringLiteral("/Disk.dmg"));
        QVERIFY(!source.isEmpty());
        const QString output = SpecialFolder::Desktop().path() + QStringLiteral("/Disk.dmg");
        QFile::remove(output);
        const StandInTool::Scenario scenario("convert=larger");

        StandardDesktopServices real;
        install<DesktopServices>(&real);
        const auto giveBack = qScopeGuard([this] { desktop.reinstall(); });
        QString asked;
        QTimer answerer;
        answerer.setInterval(20);
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            answerer.stop();
            asked = box->text();
            const QString caption = answer == QLatin1String("Save")
                                        ? GetStr(QStringLiteral("String.Save"), QStringLiteral("Global"))
                                        : GetStr(QStringLiteral("String.DontSave"), QStringLiteral("Global"));
            if (answer == QLatin1String("Escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (answer == QLatin1String("close")) {
                windowManagerClose(box);
            } else {
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == caption)
                        b->click();
            }
        });
        answerer.start();

        auto engine = std::make_unique<JobEngine>();
        QWidget owner;
        owner.resize(450, 300);
        owner.show();
        engine->startBatch(JobEngine::ConvertTab, {FolderItem(source)}, [&] { return newProgSheetView(&owner); });
        QVERIFY(engine->waitForIdle(60000));
        QCOMPARE(asked, GetStr(QStringLiteral("String.FileSizebigger.Title"), QStringLiteral("Global")));
        QVERIFY(!qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        QCOMPARE(QFileInfo::exists(output), kept);
        if (kept)
            QVERIFY(QFileInfo(output).size() > QFileInfo(source).size());
        QVERIFY(QFileInfo::exists(source));
    }

    void collectingWindowIsSingleAndGoesWithItsClose()
    {
        QVERIFY(!wind_FileProgress::current());
        QPointer<class wind_FileProgress> first = wind_FileProgress();
        QVERIFY(first->isVisible());
        QCOMPARE(first->size(), QSize(350, 40));
        QCOMPARE(first->windowTitle(), GetStr(QStringLiteral("WindowTitle"), QStringLiteral("FileProgressWindow")));
        QVERIFY(first->windowTitle() != QLatin1String("WindowTitle"));
        QCOMPARE(first->sttx_ProgressInfo->text(),
                 GetStr(QStringLiteral("sttx_ProgressInfo"), QStringLiteral("FileProgressWindow")));
        QVERIFY(first->sttx_ProgressInfo->text() != QLatin1String("sttx_ProgressInfo"));
        QCOMPARE(first->sttx_ProgressInfo->geometry(), QRect(43, 16, 272, 14));
        QCOMPARE(first->ChasingArrows1->geometry(), QRect(15, 12, 16, 16));
        QVERIFY(first->ChasingArrows1->isVisible());
        QVERIFY(!(first->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(wind_FileProgress(), first.data());

        first->close();
        QVERIFY(!wind_FileProgress::current());
        // A drop right after the close gets a new window, not the dying one.
        QPointer<class wind_FileProgress> second = wind_FileProgress();
        QVERIFY(second != first);
        QVERIFY(second->isVisible());
        QTRY_VERIFY(first.isNull());
        QCOMPARE(wind_FileProgress::current(), second.data());
        second->close();
        QTRY_VERIFY(second.isNull());
    }

    // Under a real window manager on small screens (ctest runs each screen's rows as entries of
    // ui/progsheet_x on a screen of that size): the main window dragged by its title bar to each
    // edge in turn, past it as far as the pointer goes, keeps its running sheet, Cancel
    // included, wholly on the screen, beside the window wherever the screen has room for it,
    // also once the window has been minimised and restored.
    void sheetStaysOnScreenAsItsWindowIsDragged_data()
    {
        QTest::addColumn<QStringList>("edges");
        const QStringList each{QStringLiteral("foot"), QStringLiteral("top"), QStringLiteral("left"),
                               QStringLiteral("right"), QStringLiteral("foot")};
        QTest::newRow("1024x600 each edge") << each;
        QTest::newRow("1280x720 each edge") << each;
    }

    X_TEST void sheetStaysOnScreenAsItsWindowIsDragged()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QVERIFY(onTaggedScreen());
        QFETCH(QStringList, edges);
        const std::unique_ptr<wind_Main> main = shownMainWindow();
        QVERIFY(main);
        const QPointer<wind_ProgSheet> sheet = shownSheet(main.get());
        QVERIFY(sheet);
        const QString window = QString::number(main->winId());
        const QString sheetId = QString::number(sheet->winId());
        const QRect screen(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size());
        const auto check = [&](const QString &step) {
            QTRY_VERIFY_WITH_TIMEOUT(settled({main.get(), sheet.data()}), 20000);
            const QRect o = x.frameGeometry(window);
            const QRect at = x.frameGeometry(sheetId);
            const QRect cancel(x.geometry(sheetId).topLeft() + sheet->bbtn_Cancel->geometry().topLeft(),
                               sheet->bbtn_Cancel->size());
            const QString where = placement(step, at, o)
                                  + QStringLiteral(", screen %1x%2").arg(screen.width()).arg(screen.height());
            QVERIFY2(screen.contains(at) && screen.contains(cancel), qPrintable(where));
            const bool room = o.top() - screen.top() >= at.height() || screen.bottom() - o.bottom() >= at.height();
            QVERIFY2(!room || !at.intersects(o), qPrintable(where));
        };
        check(QStringLiteral("at first"));
        for (const QString &edge : edges) {
            const QPoint middle = screen.center();
            const QPoint to = edge == QLatin1String("foot")   ? QPoint(middle.x(), screen.bottom())
                              : edge == QLatin1String("top")  ? QPoint(middle.x(), screen.top())
                              : edge == QLatin1String("left") ? QPoint(screen.left(), middle.y())
                                                              : QPoint(screen.right(), middle.y());
            dragTitle(window, to);
            check(QStringLiteral("dragged to the ") + edge);
        }
        x.xdo({QStringLiteral("windowminimize"), window});
        QTRY_VERIFY_WITH_TIMEOUT(main->isMinimized(), 20000);
        x.xdo({QStringLiteral("windowactivate"), window});
        QTRY_VERIFY_WITH_TIMEOUT(!main->isMinimized() && sheet->isVisible(), 20000);
        check(QStringLiteral("minimised and restored"));
        delete sheet.data();
    }

    // On a small screen, where the window has made room for its running sheet: the person
    // moves the window up by its title bar, or to near the screen's top with Alt and a drag
    // (openbox). With no room beside it then, the sheet lies over the window's lower part at
    // the screen's foot, never over its title bar, menus or tabs, and the window stays where
    // the person put it, so a further drag by its title bar moves it; once that drag gives
    // room above it, the sheet goes beside again. Dragged to reach past the screen's foot,
    // the window's result sheet lies over it, wholly on the screen.
    void sheetKeepsClearOfItsWindowsHead_data()
    {
        QTest::addColumn<bool>("altDrag");
        QTest::addColumn<int>("to");   // the frame's top after the drag, or how far up it goes (< 0)
        QTest::newRow("1024x600 title bar 27 px up") << false << -27;
        QTest::newRow("1024x600 Alt-drag to 100") << true << 100;
    }

    X_TEST void sheetKeepsClearOfItsWindowsHead()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QVERIFY(onTaggedScreen());
        QFETCH(bool, altDrag);
        QFETCH(int, to);
        const std::unique_ptr<wind_Main> main = shownMainWindow();
        QVERIFY(main);
        const QPointer<wind_ProgSheet> sheet = shownSheet(main.get());
        QVERIFY(sheet);
        const QString window = QString::number(main->winId());
        const QString sheetId = QString::number(sheet->winId());
        const QRect screen(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size());
        const QRect madeRoom = x.frameGeometry(window);
        QVERIFY2(madeRoom.top() >= x.frameGeometry(sheetId).bottom(), "the window made room for the sheet");
        QTabBar *tabs = main->tab_SelectConverter->tabBar();
        const int headHeight = tabs->mapTo(main.get(), QPoint(0, tabs->height())).y();
        const auto where = [&](const QString &step) {
            const QRect o = x.frameGeometry(window);
            const QRect at = x.frameGeometry(sheetId);
            return placement(step, at, o) + QStringLiteral(", head to %1").arg(x.geometry(window).top() + headHeight);
        };
        const auto clearOfHead = [&] {
            const QRect o = x.frameGeometry(window);
            const QRect head(o.topLeft(), QPoint(o.right(), x.geometry(window).top() + headHeight - 1));
            const QRect at = x.frameGeometry(sheetId);
            return screen.contains(at) && !at.intersects(head);
        };

        // Where dragTitle takes the title bar, and where the pointer goes for the frame's top to
        // go to `top`.
        const QPoint grip(x.geometry(window).center().x(), x.geometry(window).top() - 8);
        const auto pointerFor = [&](int top) { return QPoint(grip.x(), top + grip.y() - madeRoom.top()); };
        const int top = to < 0 ? madeRoom.top() + to : to;
        const QPoint drop = pointerFor(top);
        if (altDrag) {
            const QPoint inside = grip + QPoint(0, 48);
            x.xdo({QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("mousemove"),
                   QString::number(inside.x()), QString::number(inside.y()), QStringLiteral("mousedown"),
                   QStringLiteral("1")});
            for (int step = 1; step <= 12; ++step) {
                QTest::qWait(80);   // a person's pace: each move is an event of its own
                const QPoint p = inside + (drop - grip) * step / 12;
                x.xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
            }
            x.xdo({QStringLiteral("mouseup"), QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("alt")});
            titleReleased.start();
        } else {
            dragTitle(window, drop);
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled({main.get(), sheet.data()}), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(clearOfHead(), qPrintable(where(QStringLiteral("moved up"))), 5000);
        QVERIFY2(x.frameGeometry(window).top() == top, qPrintable(where(QStringLiteral("moved up"))));

        // Its title bar is its own: the next drag moves it, down to where the sheet has room above.
        const int roomAbove = x.frameGeometry(sheetId).height() + 10;
        dragTitle(window, pointerFor(roomAbove));
        QTRY_VERIFY_WITH_TIMEOUT(settled({main.get(), sheet.data()}), 20000);
        QVERIFY2(x.frameGeometry(window).top() == roomAbove, qPrintable(where(QStringLiteral("moved down"))));
        QTRY_VERIFY2_WITH_TIMEOUT(x.frameGeometry(sheetId).bottom() < x.frameGeometry(window).top()
                                      && screen.contains(x.frameGeometry(sheetId)),
                                  qPrintable(where(QStringLiteral("moved down"))), 5000);

        // Reaching past the screen's foot, the window gets its result sheet over it.
        dragTitle(window, pointerFor(screen.bottom() - 150));
        QTRY_VERIFY_WITH_TIMEOUT(settled({main.get(), sheet.data()}), 20000);
        QVERIFY2(x.frameGeometry(window).bottom() > screen.bottom(), qPrintable(where(QStringLiteral("at the foot"))));
        sheet->showWithin(main.get());
        sheet->setPage(1);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->parentWidget(), main.get(), TestEnv::kWaitMsec);
        QTRY_VERIFY_WITH_TIMEOUT(settled({main.get(), sheet.data()}), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(x.frameGeometry(sheetId).height() > wind_ProgSheet::ResultHeight
                                      && screen.contains(x.frameGeometry(sheetId))
                                      && x.frameGeometry(sheetId).intersects(x.frameGeometry(window)),
                                  qPrintable(where(QStringLiteral("result"))), 5000);
    }

    // A failed batch's result sheet hangs below its window's menu bar, on every tab of the main
    // window (Convert with a compressed format and Segment are the shortest) and from the
    // Resize window, wholly on the screen: where the window first shows, with its frame's foot
    // on the screen's, or pulled past the screen's foot by its title bar. Real clicks on the
    // window's Help open that menu, and a real drag by its title bar moves the window; the sheet
    // is still below its menus afterwards, also when the drag pulled the window past the
    // screen's foot. A row at scale 2 runs its row of the small screen in a program of its own,
    // at that scale on a screen of twice the size.
    void resultSheetHangsBelowTheMenuBar_data()
    {
        QTest::addColumn<QString>("window");   // "main" or "resize"
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("foot");         // 0 where it first shows, 1 at the screen's foot, 2 pulled past it
        QTest::addColumn<QString>("scaled");   // the row run at scale 2
        // clang-format off
        QTest::newRow("1024x600 New Image")                         << "main"   << 0 << 0 << "";
        QTest::newRow("1024x600 New Image, pulled past the foot")   << "main"   << 0 << 2 << "";
        QTest::newRow("1024x600 Convert, compressed")               << "main"   << 1 << 0 << "";
        QTest::newRow("1024x600 Convert, compressed, at the foot")  << "main"   << 1 << 1 << "";
        QTest::newRow("1024x600 Segment")                           << "main"   << 2 << 0 << "";
        QTest::newRow("1024x600 Segment, pulled past the foot")     << "main"   << 2 << 2 << "";
        QTest::newRow("1024x600 Resize")                            << "resize" << 0 << 0 << "";
        QTest::newRow("1024x600 Resize, at the foot")               << "resize" << 0 << 1 << "";
        QTest::newRow("2048x1200 Segment, scale 2")                 << "" << 0 << 0 << "1024x600 Segment";
        QTest::newRow("2048x1200 New Image, pulled past, scale 2")  << "" << 0 << 0 << "1024x600 New Image, pulled past the foot";
        QTest::newRow("2048x1200 Resize, at the foot, scale 2")     << "" << 0 << 0 << "1024x600 Resize, at the foot";
        // clang-format on
    }

    X_TEST void resultSheetHangsBelowTheMenuBar()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(QString, window);
        QFETCH(int, tab);
        QFETCH(int, foot);
        QFETCH(QString, scaled);
        QVERIFY(onTaggedScreen());
        if (!scaled.isEmpty()) {
            QProcess row;
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
            row.setProcessEnvironment(e);
            row.setProcessChannelMode(QProcess::ForwardedChannels);
            row.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("resultSheetHangsBelowTheMenuBar:") + scaled});
            QVERIFY2(row.waitForFinished(240000), "the row at scale 2 did not end");
            QVERIFY2(row.exitStatus() == QProcess::NormalExit && row.exitCode() == 0,
                     "the row failed at scale 2 (its output is above)");
            return;
        }
        if (!kxApp)
            LoadSettingsRecords();
        const int convertWas = kxConv->Format;
        const auto restore = qScopeGuard([convertWas] { kxConv->Format = convertWas; });
        kxConv->Format = FormatRow::Zlib;
        kxMake->Format = FormatRow::ReadWrite;
        const std::unique_ptr<wind_Main> main = shownMainWindow();
        QVERIFY(main);
        main->selectTab(tab);
        QWidget *owner = main.get();
        if (window == QLatin1String("resize")) {
            ShowResizeImageWindow();
            owner = ResizeImageWindow();
            QVERIFY(QTest::qWaitForWindowExposed(owner));
        }
        QTRY_VERIFY_WITH_TIMEOUT(settled({owner}), 20000);
        const QString ownerId = QString::number(owner->winId());
        const QRect screen(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size() * scale());
        QMenuBar *bar = owner->findChild<QMenuBar *>();
        QVERIFY2(bar && bar->isVisible(), "the window shows no menus");
        // The pointer that holds the title bar goes down by as much as the window's frame.
        const auto pullDown = [&](int frameBottom) {
            const QRect o = x.frameGeometry(ownerId);
            dragTitle(ownerId, QPoint(o.center().x(), x.geometry(ownerId).top() - 8 + frameBottom - o.bottom()));
            QTRY_VERIFY_WITH_TIMEOUT(x.frameGeometry(ownerId).bottom() != o.bottom(), 20000);
            // The window manager has let it go: a move asked before that would be undone.
            (void)x.settledGeometry(ownerId);
        };
        if (foot == 1)
            pullDown(screen.bottom());
        else if (foot == 2)
            pullDown(screen.bottom() + x.frameGeometry(ownerId).height() / 2);
        QTRY_VERIFY_WITH_TIMEOUT(settled({owner}), 20000);

        // As a batch that failed ends: its sheet attached to its window, on its result page.
        ErrorLists::append(QStringLiteral("Reise Été.dmg"), QStringLiteral("the image is damaged"));
        const std::shared_ptr<ProgSheetView> view = newProgSheetView(owner);
        const QPointer<wind_ProgSheet> sheet = view->sheet();
        view->showWithinOwner();
        view->showResultPage();
        QTRY_COMPARE(sheet->parentWidget(), owner);
        QTRY_COMPARE(sheet->page(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(sheet.data()));
        const QString sheetId = QString::number(sheet->winId());
        const auto where = [&](const QString &step) {
            const int head = x.geometry(ownerId).top() + onScreen(bar->mapTo(owner, QPoint(0, bar->height()))).y();
            return placement(step, x.frameGeometry(sheetId), x.frameGeometry(ownerId))
                   + QStringLiteral(", menu bar's foot at %1, screen %2x%3, window at %4,%5 as the application has it")
                         .arg(head)
                         .arg(screen.width())
                         .arg(screen.height())
                         .arg(onScreen(owner->frameGeometry().topLeft()).x())
                         .arg(onScreen(owner->frameGeometry().topLeft()).y());
        };
        // Below the window's title bar and menus, wholly on the screen.
        const auto hangsBelow = [&] {
            if (!settled({owner, sheet.data()}))
                return false;
            const QRect o = x.frameGeometry(ownerId);
            const int foot = x.geometry(ownerId).top() + onScreen(bar->mapTo(owner, QPoint(0, bar->height()))).y();
            const QRect at = x.frameGeometry(sheetId);
            return screen.contains(at) && at.top() >= foot - (int(scale()) - 1) && at.intersects(o);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(hangsBelow(), qPrintable(where(QStringLiteral("shown"))), 20000);

        // A real click on Help opens it.
        QMenu *help = nullptr;
        for (QAction *title : bar->actions()) {
            if (title->menu() && title->menu()->actions().contains(MenuBarInstance()->item(QStringLiteral("MenuQuit"))))
                help = title->menu();
        }
        QVERIFY(help);
        x.click(onScreen(bar->mapToGlobal(bar->actionGeometry(help->menuAction()).center())));
        QTRY_VERIFY2_WITH_TIMEOUT(QApplication::activePopupWidget() == help,
                                  qPrintable(where(QStringLiteral("Help clicked, its menu not open"))), 20000);
        x.keys({QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 20000);

        // A real drag by its title bar moves the window: up and aside, or, at the foot, further
        // down past the screen's foot, where the window comes back up for its sheet once let go.
        const QRect before = x.frameGeometry(ownerId);
        const QPoint grip(x.geometry(ownerId).center().x(), x.geometry(ownerId).top() - 8);
        const QPoint by = foot ? QPoint(-60, screen.bottom() - 4 - grip.y()) : QPoint(60, 40);
        dragTitle(ownerId, grip + by);
        // The window manager may hold a moved edge a few pixels short of another window's.
        const auto movedBy = [&](QPoint moved) { return (moved - by).manhattanLength() <= 16; };
        QTRY_VERIFY2_WITH_TIMEOUT(movedBy(foot ? QPoint(x.frameGeometry(ownerId).left() - before.left(), by.y())
                                               : x.frameGeometry(ownerId).topLeft() - before.topLeft()),
                                  qPrintable(where(QStringLiteral("dragged by its title bar"))), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(hangsBelow(), qPrintable(where(QStringLiteral("dragged"))), 20000);
        QVERIFY(sheet && sheet->isVisible());
        sheet->pbtn_OK->click();
        QTRY_VERIFY(!sheet);
    }

    // While a result sheet waits for its OK, its window takes no drop, wherever the pointer
    // lands (tools/xdrag): on the strip of the window that the sheet leaves free and on the
    // sheet itself, refused alike and nothing taken. Once OK has closed the sheet, the window
    // takes the same drop.
    X_TEST void heldWindowAndItsSheetRefuseDrops()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        const QString photo = env->home() + QStringLiteral("/Été 写真.jpg");
        QVERIFY(TestEnv::writeFile(photo, QByteArray(4096, '\xd8')));
        QWidget owner;
        QList<FolderItem> taken;
        DropTarget::install(&owner, [&](const QList<FolderItem> &items, const QStringList &) { taken += items; });
        // Clear of the drag's source at the screen's top-left.
        owner.setGeometry(400, 150, 600, 560);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        ErrorLists::append(QStringLiteral("Reise Été.dmg"), QStringLiteral("the image is damaged"));
        const std::shared_ptr<ProgSheetView> view = newProgSheetView(&owner);
        const QPointer<wind_ProgSheet> sheet = view->sheet();
        view->showWithinOwner();
        view->showResultPage();
        QTRY_COMPARE(sheet->parentWidget(), &owner);
        QTRY_COMPARE(sheet->page(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(sheet.data()));
        QTRY_VERIFY_WITH_TIMEOUT(settled({&owner, sheet.data()}), 20000);
        const QString ownerId = QString::number(owner.winId());
        const QString sheetId = QString::number(sheet->winId());
        const QRect o = x.geometry(ownerId);
        const QPoint strip(o.center().x(), o.bottom() - 20);
        const QString where = placement(QStringLiteral("strip at %1,%2").arg(strip.x()).arg(strip.y()),
                                        x.frameGeometry(sheetId), x.frameGeometry(ownerId));
        QVERIFY2(!x.frameGeometry(sheetId).contains(strip), qPrintable(where));
        const int onWindow = dropAction(photo, strip, &owner);
        QVERIFY2(onWindow == 0, qPrintable(QStringLiteral("drop action %1 on the window: ").arg(onWindow) + where));
        const int onSheet = dropAction(photo, x.geometry(sheetId).center(), sheet.data());
        QVERIFY2(onSheet == 0, qPrintable(QStringLiteral("drop action %1 on the sheet: ").arg(onSheet) + where));
        QTest::qWait(1);
        QVERIFY2(taken.isEmpty(), "a refused drop was handed over");
        sheet->pbtn_OK->click();
        QTRY_VERIFY(!sheet);
        QVERIFY2(dropAction(photo, strip, &owner) > 0, "the window no longer held refused the drop");
        QTRY_COMPARE(taken.size(), 1);
        QCOMPARE(taken[0].path(), photo);
    }

    // On a screen too small for the window and its sheet one above the other beside it, the
    // window moves down to make room; once the sheet has gone it goes back where it was, unless
    // the person has moved it meanwhile.
    void windowThatMadeRoomGoesBack_data()
    {
        QTest::addColumn<bool>("personMoves");
        QTest::newRow("1024x600 left where it went") << false;
        QTest::newRow("1024x600 moved by the person") << true;
    }

    X_TEST void windowThatMadeRoomGoesBack()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QVERIFY(onTaggedScreen());
        QFETCH(bool, personMoves);
        const std::unique_ptr<wind_Main> main = shownMainWindow();
        QVERIFY(main);
        const QString window = QString::number(main->winId());
        const QPoint was = x.frameGeometry(window).topLeft();
        const QPointer<wind_ProgSheet> sheet = shownSheet(main.get());
        QVERIFY(sheet);
        const QPoint madeRoom = x.frameGeometry(window).topLeft();
        QVERIFY2(madeRoom.y() > was.y(), "the screen has room for the sheet: the window stays");
        QPoint expected = was;
        if (personMoves) {
            dragTitle(window, x.geometry(window).center() + QPoint(-40, -20));
            QTRY_VERIFY_WITH_TIMEOUT(settled({main.get(), sheet.data()}), 20000);
            expected = x.frameGeometry(window).topLeft();
            QVERIFY(expected != madeRoom);
        }
        // As a batch ends: attached to its window, then OK.
        sheet->showWithin(main.get());
        QTRY_COMPARE_WITH_TIMEOUT(sheet->parentWidget(), main.get(), TestEnv::kWaitMsec);
        sheet->setPage(1);
        sheet->pbtn_OK->click();
        QTRY_VERIFY(!sheet);
        QTRY_VERIFY_WITH_TIMEOUT(settled({main.get()}), 20000);
        QCOMPARE(x.frameGeometry(window).topLeft(), expected);
    }

    // Under a real window manager (ctest runs it as ui/progsheet_x): a batch that ends at
    // once attaches its sheet right after creating it, and the sheet must still reach the
    // screen, over its window and wholly on the screen; hidden again before the manager had
    // taken it, it often stayed unmapped, or came up in the screen's corner. Each comes right
    // after OK on the one before, as a queued batch's does; on a small screen, the main
    // window makes room for each running sheet and goes back at each OK.
    void sheetOfAnInstantBatchShows_data()
    {
        QTest::addColumn<int>("sheets");
        QTest::newRow("a window") << 150;
        QTest::newRow("1024x600 the main window") << 40;
    }

    X_TEST void sheetOfAnInstantBatchShows()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(int, sheets);
        QWidget plain;
        std::unique_ptr<wind_Main> main;
        QWidget *ownerWindow = &plain;
        if (QByteArray(QTest::currentDataTag()).startsWith("1024x600")) {
            QVERIFY(onTaggedScreen());
            main = shownMainWindow();
            QVERIFY(main);
            ownerWindow = main.get();
        }
        QWidget &owner = *ownerWindow;
        if (!main) {
            plain.resize(600, 400);
            plain.show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        const QRect screen(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size());
        const QString ownerId = QString::number(owner.winId());
        QList<QPointer<wind_ProgSheet>> closed;
        // The manager loses one such sheet now and then: enough of them show it.
        for (int i = 0; i < sheets; ++i) {
            auto view = newProgSheetView(&owner);
            QPointer<wind_ProgSheet> sheet = view->sheet();
            view->showWithinOwner();
            view->showResultPage();
            QTRY_COMPARE_WITH_TIMEOUT(sheet->parentWidget(), &owner, TestEnv::kWaitMsec);
            QVERIFY2(QTest::qWaitForWindowExposed(sheet.data(), 10000), qPrintable(QStringLiteral("sheet %1").arg(i)));
            const QString id = QString::number(sheet->winId());
            const auto over = [&] {
                const QRect at = x.frameGeometry(id);
                return screen.contains(at) && at.intersects(x.frameGeometry(ownerId)) && at.height() > sheet->height();
            };
            QTRY_VERIFY2_WITH_TIMEOUT(over(),
                                      qPrintable(QStringLiteral("sheet %1 at %2,%3")
                                                     .arg(i)
                                                     .arg(x.frameGeometry(id).x())
                                                     .arg(x.frameGeometry(id).y())),
                                      10000);
            sheet->pbtn_OK->click();
            closed << sheet;
        }
        for (const QPointer<wind_ProgSheet> &sheet : std::as_const(closed))
            QTRY_VERIFY(sheet.isNull());
    }
};

QTEST_MAIN(TestProgSheet)
#include "tst_progsheet.moc"
