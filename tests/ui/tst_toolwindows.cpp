#include "AlertDialogs.h"
#include "DMGModule.h"
#include "DrawnText.h"
#include "FakeDesktop.h"
#include "GlobalModule.h"
#include "ImageSteps.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "Menu.h"
#include "NamesAlike.h"
#include "ProgSheetView.h"
#include "RecordingAlerts.h"
#include "RefusalCells.h"
#include "Skips.h"
#include "TextFit.h"
#include "ToolTestKit.h"
#include "ToolWindows.h"
#include "WaitTurns.h"
#include "XInput.h"
#include "XTests.h"
#include "vqStripeListBox.h"
#include "wind_About.h"
#include "wind_ChecksumInfo.h"
#include "wind_FileProgress.h"
#include "wind_ImageFormat.h"
#include "wind_ImageInfo.h"
#include "wind_Main.h"
#include "wind_Prefs.h"
#include "wind_ProgSheet.h"
#include "wind_Resize.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QUrl>
#include <QtTest>

#include <zlib.h>

// The image-information, checksum and image-format windows against the stand-in tool,
// and the Tool menu that opens the tool windows.
class TestToolWindows : public QObject
{
    Q_OBJECT
private:
    ToolTestKit kit;
    FakeDesktop desktop;
    QString dir;       // the drop fixtures
    QString diskDmg;   // a compressed image of the tool
    QString hostile;   // an image whose name holds what a shell would read

    QString at(const char *name) const { return dir + QLatin1Char('/') + QLatin1String(name); }
    static QString text(const char *key, const char *table) { return GetStr(QLatin1String(key), QLatin1String(table)); }
    static QStringList column(vqStripeListBox *list, int c)
    {
        QStringList out;
        for (int i = 0; i < list->ListCount(); ++i)
            out << list->Cell(i, c);
        return out;
    }
    static void pressKey(vqStripeListBox *list, Qt::Key key) { QTest::keyClick(list, key); }
    // A verdict's sentence around the quoted name: the words before it ("The checksum of “")
    // and those after it, the verdict ("” does not match: the image may be damaged.").
    struct Verdict
    {
        QString opening;
        QString closing;
    };
    static Verdict verdict(const char *key)
    {
        const QString whole = text(key, "ChecksumInfoWindow");
        const qsizetype at = whole.indexOf(QStringLiteral("%0"));
        return {whole.left(at), whole.mid(at + 2)};
    }

    // What a verdict cell draws for `name`, given the room its column has: "" when it is
    // right, else what is wrong. The name between the quotes shows (as wide as the opening
    // words, or whole) whenever the opening words show; the verdict shows whole wherever
    // it fits, and always beside any of the name.
    static QString verdictFault(const QString &shown, const Verdict &v, const QString &name, const QFontMetrics &fm,
                                int column)
    {
        const QString marked = TextFit::breaksMarked(name);
        if (!DrawnText::shortens(shown, v.opening + marked + v.closing))
            return QStringLiteral("not the sentence shortened");
        const qsizetype open = shown.indexOf(v.opening.right(1));
        const qsizetype close = shown.lastIndexOf(v.closing.left(1));
        const QString nameShown = open >= 0 && close > open ? shown.mid(open + 1, close - open - 1) : QString();
        const bool someName = !nameShown.isEmpty() && nameShown != QString(QChar(0x2026));
        // Shortened in its middle, the name may fall short of its room by a character each side.
        const int slack = 2 * fm.horizontalAdvance(QLatin1Char('W'));
        if (shown.startsWith(v.opening) && nameShown != marked
            && fm.horizontalAdvance(nameShown) + slack < fm.horizontalAdvance(v.opening.chopped(1)))
            return QStringLiteral("the name is narrower than the words before it");
        if (someName && !shown.endsWith(v.closing))
            return QStringLiteral("the name shows without the whole verdict");
        const QString words = v.closing.mid(v.closing.indexOf(QLatin1Char(' ')));
        if (!shown.endsWith(words) && fm.horizontalAdvance(QChar(0x2026) + words) < column - 12)
            return QStringLiteral("the verdict is cut where it fits");
        return {};
    }

    // The part of the name a verdict cell draws, in characters: 0 for none or "…" alone.
    static int nameCharsShown(const QString &shown, const Verdict &v)
    {
        const qsizetype open = shown.indexOf(v.opening.right(1));
        const qsizetype close = shown.lastIndexOf(v.closing.left(1));
        if (open < 0 || close <= open)
            return 0;
        return int(shown.mid(open + 1, close - open - 1).remove(QChar(0x2026)).size());
    }

    // A tool window holding the image, and its handler that asks the tool about it: the
    // drop of the format and checksum windows, the selection of the information window.
    struct QueryingWindow
    {
        QPointer<ToolWindowBase> window;
        std::function<void()> query;
    };
    QueryingWindow queryingWindow(const QString &which) const
    {
        const QList<FolderItem> drop{FolderItem(diskDmg)};
        if (which == QLatin1String("format")) {
            wind_ImageFormat *w = ImageFormatWindow();
            return {w, [w, drop] { w->Event_DropObject(drop); }};
        }
        if (which == QLatin1String("checksum")) {
            wind_ChecksumInfo *w = ChecksumInfoWindow();
            return {w, [w, drop] { w->Event_DropObject(drop); }};
        }
        wind_ImageInfo *w = ImageInfoWindow();
        w->Event_DropObject(drop);
        return {w, [w] { w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0)); }};
    }

    static void addQueryingWindows()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("image format, drop") << QStringLiteral("format");
        QTest::newRow("checksum, drop") << QStringLiteral("checksum");
        QTest::newRow("image information, selection") << QStringLiteral("info");
    }

    // Calls `fn` once, from the event loop that waits for the tool, when the tool has logged
    // its `n`th run of this test: the moment to act during a query, however slow the machine.
    std::unique_ptr<QTimer> onToolRun(int n, std::function<void()> fn) const
    {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(10);
        QTimer *t = timer.get();
        t->callOnTimeout([this, t, n, fn = std::move(fn)] {
            if (kit.runs().size() < n)
                return;
            t->stop();
            fn();
        });
        t->start();
        return timer;
    }

    // Chooses an item of the application's menus as a person does once started: the keys
    // given typed in turn (xdotool's names, between spaces), or without them a click on the title of the item's menu
    // in the menu bar `bar`, then on the item once that menu has opened.
    class RealChoice
    {
    public:
        RealChoice(QMenuBar *bar, const QString &item, const QString &keys = {})
            : m_bar(bar), m_item(MenuBarInstance()->item(item)), m_keys(keys)
        {
            const auto titles = bar->actions();
            for (QAction *title : titles) {
                if (title->menu() && title->menu()->actions().contains(m_item))
                    m_menu = title->menu();
            }
            m_clickItem.setInterval(50);
            m_clickItem.callOnTimeout([this] {
                if (!m_menu->isVisible())
                    return;
                m_clickItem.stop();
                click(m_menu, m_menu->actionGeometry(m_item).center());
            });
        }
        void start()
        {
            if (!m_keys.isEmpty()) {
                m_x.keys(m_keys.split(QLatin1Char(' ')));
                return;
            }
            click(m_bar, m_bar->actionGeometry(m_menu->menuAction()).center());
            m_clickItem.start();
        }

    private:
        void click(QWidget *on, QPoint at) const { m_x.click(on->mapToGlobal(at)); }

        const XInput m_x;
        QMenuBar *m_bar;
        QAction *m_item;
        QString m_keys;
        QMenu *m_menu = nullptr;
        QTimer m_clickItem;   // once the menu is open
    };

    // Quit, by Ctrl+Q or, with `menu`, by clicks on Help and Quit in `bar`.
    static std::unique_ptr<RealChoice> realQuit(QMenuBar *bar, bool menu)
    {
        return std::make_unique<RealChoice>(bar, QStringLiteral("MenuQuit"),
                                            menu ? QString() : QStringLiteral("ctrl+q"));
    }

    // Runs the application's own loop, as the running application does, until it quits;
    // false when it has not after a minute.
    static bool runUntilQuit()
    {
        QTimer watchdog;
        watchdog.callOnTimeout([] { QCoreApplication::exit(99); });
        watchdog.start(60000);
        // The quit of the last window closed would come after the loop has ended, and
        // every event loop of the later tests would end at once.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        const auto restore = qScopeGuard([] { QGuiApplication::setQuitOnLastWindowClosed(true); });
        return QApplication::exec() == 0;
    }

    QList<QStringList> runsOf(const QString &verb) const
    {
        QList<QStringList> out;
        for (const QStringList &r : kit.runs())
            if (r.value(0) == verb)
                out << r;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString missing;
        QVERIFY2(kit.initCase(&missing), qPrintable(missing));
        dir = kit.env->makeDir(QStringLiteral("drops"));
        diskDmg = kit.makeImage(at("Disk.dmg"), QStringLiteral("UDZO"));
        QVERIFY(!diskDmg.isEmpty());
        QVERIFY(QFile::copy(diskDmg, at("Disk.DMG")));
        QVERIFY(QFile::copy(diskDmg, at(".hidden.dmg")));
        QVERIFY(QFile::copy(diskDmg, at("._Disk.dmg")));
        QVERIFY(QFile::copy(diskDmg, at("my.disk.dmg")));
        hostile = at("We \"$HOME\" `id` \\ it's.dmg");
        QVERIFY(QFile::copy(diskDmg, hostile));
        QVERIFY(QDir().mkpath(at("folder.dmg")));
        QVERIFY(QDir().mkpath(at("Backup.sparsebundle")));
        QVERIFY(!ToolTestKit::makeRawImage(at("Install.iso")).isEmpty());
        for (const char *plain : {"a.d", "x.spa", "notes.txt", "noext"})
            QVERIFY(!ToolTestKit::makeFile(at(plain)).isEmpty());
    }

    void init()
    {
        SKIP_X_TEST_OFFSCREEN();
        kit.init();
    }

    void cleanup()
    {
        desktop.saveDialog = {};
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows)
            if (!qobject_cast<wind_Main *>(w))
                w->close();
        QTest::qWait(1);
        gUserCancel = false;
    }

    // ---------------------------------------------------------------------------------
    // Image-format window

    void formatWindowListsExactSuffixesWithTheirFormats()
    {
        wind_ImageFormat *w = ImageFormatWindow();
        w->show();
        QVERIFY(w->sttx_Info->isVisible());
        QCOMPARE(w->windowTitle(), text("WindowTitle", "ImageFormatWindow"));
        QCOMPARE(w->list_ImageList->headerItem()->text(1),
                 text("list_ImageList.Header", "ImageFormatWindow").section(QLatin1Char('\t'), 1, 1));

        w->Event_DropObject({FolderItem(diskDmg), FolderItem(at("Disk.DMG")), FolderItem(at("folder.dmg")),
                             FolderItem(at(".hidden.dmg")), FolderItem(at("Install.iso")), FolderItem(),
                             FolderItem(at("gone.dmg")), FolderItem(at("noext")), FolderItem(hostile)});
        QCOMPARE(column(w->list_ImageList, 0), (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("Install.iso"),
                                                            QFileInfo(hostile).fileName()}));
        QCOMPARE(column(w->list_ImageList, 1),
                 (QStringList{text("String.ImageFormat.UDZO", "Global"), text("String.ImageFormat.UDTO", "Global"),
                              text("String.ImageFormat.UDZO", "Global")}));
        QCOMPARE(column(w->list_ImageList, 2), (QStringList{diskDmg, at("Install.iso"), hostile}));
        QVERIFY(!w->list_ImageList->topLevelItem(0)->icon(0).isNull());
        QVERIFY(!w->sttx_Info->isVisible());
        QVERIFY(!wind_FileProgress::current());

        // One query per row, the path always one argument.
        const QList<QStringList> runs = kit.runs();
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[2], (QStringList{QStringLiteral("imageinfo"), QStringLiteral("-format"), hostile}));
        QCOMPARE(ImageSteps::formatQuery(QStringLiteral("/a b.dmg")).display(),
                 QStringLiteral("hdiutil imageinfo -format \"/a b.dmg\""));
    }

    void formatWindowFailedQueryAndRemoval()
    {
        StandInTool::setScenario("imageinfo@Disk.dmg=fail:1:5:Input/output error");
        wind_ImageFormat *w = ImageFormatWindow();
        w->show();
        // A leading part of a listed suffix passes; a failed query shows the tool's message.
        w->Event_DropObject({FolderItem(at("x.spa")), FolderItem(diskDmg), FolderItem(diskDmg)});
        QCOMPARE(column(w->list_ImageList, 1),
                 (QStringList{QStringLiteral("image not recognized"), QStringLiteral("Input/output error"),
                              QStringLiteral("Input/output error")}));

        // Backspace with nothing selected removes nothing.
        w->list_ImageList->setFocus();
        w->list_ImageList->clearSelection();
        pressKey(w->list_ImageList, Qt::Key_Backspace);
        QCOMPARE(w->list_ImageList->ListCount(), 3);
        w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
        pressKey(w->list_ImageList, Qt::Key_Delete);
        QCOMPARE(column(w->list_ImageList, 0), (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("Disk.dmg")}));
        QVERIFY(!w->sttx_Info->isVisible());

        // The window's size changes; the list keeps its design place and size.
        const QRect before = w->list_ImageList->geometry();
        QCOMPARE(before, QRect(-1, -1, 502, 387));
        w->resize(w->width() + 120, w->height() + 90);
        QApplication::processEvents();
        QCOMPARE(w->list_ImageList->geometry(), before);

        QAction *clear = w->tbar_ImageFormat->actions().value(0);
        QVERIFY(clear);
        QCOMPARE(clear->objectName(), QStringLiteral("ClearAll"));
        QCOMPARE(clear->text(), text("Toolbar.ClearAll", "ImageFormatWindow"));
        clear->trigger();
        QCOMPARE(w->list_ImageList->ListCount(), 0);
        QVERIFY(w->sttx_Info->isVisible());
    }

    // The answer goes to its row where it stands once the query has answered, also when a
    // row above it went meanwhile.
    void formatAnswerFollowsItsRow()
    {
        StandInTool::setScenario("imageinfo=delay:500");
        const QString other = at("Other.dmg");
        QVERIFY(QFile::exists(other) || QFile::copy(diskDmg, other));
        wind_ImageFormat *w = ImageFormatWindow();
        w->show();
        const auto remover = onToolRun(2, [w] { w->list_ImageList->RemoveRow(0); });
        w->Event_DropObject({FolderItem(diskDmg), FolderItem(other)});
        QCOMPARE(column(w->list_ImageList, 0), QStringList{QStringLiteral("Other.dmg")});
        QCOMPARE(column(w->list_ImageList, 1), QStringList{text("String.ImageFormat.UDZO", "Global")});
        QCOMPARE(w->list_ImageList->Cell(0, 2), other);
    }

    void realDropReachesTheFormatWindow()
    {
        wind_ImageFormat *w = ImageFormatWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(diskDmg), QUrl(QStringLiteral("https://example.com/a.dmg"))});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &drop);
        QTRY_COMPARE(column(w->list_ImageList, 0), QStringList{QStringLiteral("Disk.dmg")});
    }

    // ---------------------------------------------------------------------------------
    // Image-information window

    void infoWindowTakesExactSuffixesAndQueriesOnSelection()
    {
        wind_ImageInfo *w = ImageInfoWindow();
        w->show();
        QVERIFY(w->sttx_Info->isVisible());
        QCOMPARE(w->windowTitle(), text("WindowTitle", "ImageInfoWindow"));

        w->Event_DropObject({FolderItem(diskDmg), FolderItem(at("Disk.DMG")), FolderItem(at("Backup.sparsebundle")),
                             FolderItem(at("a.d")), FolderItem(at("notes.txt")), FolderItem(diskDmg)});
        QCOMPARE(column(w->list_ImageList, 0),
                 (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("a.d"), QStringLiteral("Disk.dmg")}));
        QCOMPARE(column(w->list_ImageList, 1), (QStringList{diskDmg, at("a.d"), diskDmg}));
        QVERIFY(!w->sttx_Info->isVisible());
        // A drop runs no query and selects nothing.
        QVERIFY(kit.runs().isEmpty());
        QVERIFY(w->list_ImageList->selectedItems().isEmpty());

        w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
        QByteArray expected = StandInTool::shellOutput({QStringLiteral("imageinfo"), diskDmg});
        QVERIFY(expected.contains("Format: UDZO"));
        QCOMPARE(w->edit_ImageInfo->toPlainText().toUtf8(), expected.replace('\r', '\n'));
        QCOMPARE(kit.runs(), (QList<QStringList>{{QStringLiteral("imageinfo"), diskDmg}}));
        QCOMPARE(ImageSteps::infoQuery(QStringLiteral("/x y.dmg"), true).display(),
                 QStringLiteral("hdiutil imageinfo -plist \"/x y.dmg\""));

        // A row whose image is gone shows the tool's failure.
        const QString gone = kit.freshDir() + QStringLiteral("/Gone.dmg");
        QVERIFY(QFile::copy(diskDmg, gone));
        w->Event_DropObject({FolderItem(gone)});
        QVERIFY(QFile::remove(gone));
        w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(3));
        QCOMPARE(w->edit_ImageInfo->toPlainText(), QStringLiteral("No such file or directory"));
    }

    void infoWindowClearAndRemoval()
    {
        wind_ImageInfo *w = ImageInfoWindow();
        w->show();
        w->Event_DropObject({FolderItem(diskDmg), FolderItem(at("a.d"))});
        QAction *clear = w->toolItem(QStringLiteral("ClearAll"));
        QVERIFY(clear);
        // Nothing selected: even Clear All does nothing.
        clear->trigger();
        QCOMPARE(w->list_ImageList->ListCount(), 2);
        w->list_ImageList->setFocus();
        pressKey(w->list_ImageList, Qt::Key_Backspace);
        QCOMPARE(w->list_ImageList->ListCount(), 2);

        // Removing rows leaves the text area as it was; the last one brings the hint back.
        w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
        const QString shown = w->edit_ImageInfo->toPlainText();
        QVERIFY(!shown.isEmpty());
        pressKey(w->list_ImageList, Qt::Key_Backspace);
        QCOMPARE(column(w->list_ImageList, 0), QStringList{QStringLiteral("a.d")});
        QVERIFY(w->list_ImageList->selectedItems().isEmpty());
        QVERIFY(!w->sttx_Info->isVisible());
        w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
        pressKey(w->list_ImageList, Qt::Key_Delete);
        QCOMPARE(w->list_ImageList->ListCount(), 0);
        QVERIFY(w->sttx_Info->isVisible());

        w->Event_DropObject({FolderItem(diskDmg)});
        w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
        clear->trigger();
        QCOMPARE(w->list_ImageList->ListCount(), 0);
        QCOMPARE(w->edit_ImageInfo->toPlainText(), QString());
        QVERIFY(w->sttx_Info->isVisible());
    }

    void savedInformation_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<bool>("plist");
        // clang-format off
        QTest::newRow("text") << diskDmg << "Disk.dmg" << "Disk.txt" << false;
        QTest::newRow("plist of a dotted name") << at("my.disk.dmg") << "my.disk.dmg" << "my.disk.plist" << true;
        QTest::newRow("text of a dot-first name") << at("._Disk.dmg") << "._Disk.dmg" << "._Disk.dmg.txt" << false;
        QTest::newRow("hostile name") << hostile << QFileInfo(hostile).fileName()
                                      << QFileInfo(hostile).fileName().chopped(4) + QStringLiteral(".plist") << true;
        // clang-format on
    }

    // The file holds the query's output byte for byte as the tool printed it: a line for
    // each of the tool's lines, and a property list that another reader takes.
    void savedInformation()
    {
        QFETCH(QString, source);
        QFETCH(QString, suggested);
        QFETCH(bool, plist);
        const QString target = kit.freshDir() + QStringLiteral("/saved");
        // A file the user agreed to replace is replaced.
        QVERIFY(TestEnv::writeFile(target, QByteArray(100000, 'z')));
        QStringList asked;
        desktop.saveDialog = [&](QWidget *, const QString &name) {
            asked << name;
            return target;
        };
        wind_ImageInfo *w = ImageInfoWindow();
        w->Event_DropObject({FolderItem(source)});
        w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
        QFile::remove(kit.logPath);
        w->tbar_ImageInfo_Action(w->toolItem(plist ? QStringLiteral("Saveplist") : QStringLiteral("SaveText")));

        QCOMPARE(asked, QStringList{suggested});
        const QStringList args = plist ? QStringList{QStringLiteral("imageinfo"), QStringLiteral("-plist"), source}
                                       : QStringList{QStringLiteral("imageinfo"), source};
        QCOMPARE(kit.runs(), QList<QStringList>{args});
        QByteArray expected;
        QCOMPARE(StandInTool::run(args, &expected), 0);
        QVERIFY(expected.contains(plist ? "<plist" : "Format: UDZO"));
        const QByteArray saved = TestEnv::readFile(target);
        QCOMPARE(saved, expected);
        QCOMPARE(saved.count('\n'), StandInTool::shellOutput(args).count('\r'));
        QVERIFY(!saved.contains('\r'));
        if (!plist)
            return;
        SKIP_WITHOUT_PROGRAM(QStringLiteral("/usr/bin/python3"));
        const QString python = TestEnv::python();
        QProcess reader;
        reader.start(python, {QStringLiteral("-c"),
                              QStringLiteral("import plistlib, sys\n"
                                             "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                             "print(d['Format'])"),
                              target});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(reader.readAllStandardOutput().trimmed(), QByteArray("UDZO"));
    }

    void saveAfterFailedQueryCancelAndWriteFailure()
    {
        RecordingAlerts alerts;
        const QString gone = kit.freshDir() + QStringLiteral("/Gone.dmg");
        QVERIFY(QFile::copy(diskDmg, gone));
        wind_ImageInfo *w = ImageInfoWindow();
        w->Event_DropObject({FolderItem(gone)});
        w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
        QVERIFY(QFile::remove(gone));

        // Cancelled: nothing is written.
        const QString target = kit.freshDir() + QStringLiteral("/Gone.txt");
        int offered = 0;
        desktop.saveDialog = [&](QWidget *, const QString &) {
            ++offered;
            return QString();
        };
        w->tbar_ImageInfo_Action(w->toolItem(QStringLiteral("SaveText")));
        QCOMPARE(offered, 1);
        QVERIFY(!QFileInfo::exists(target));

        // After a failed query the dialog is still offered and the file is empty.
        desktop.saveDialog = [&](QWidget *, const QString &) { return target; };
        w->tbar_ImageInfo_Action(w->toolItem(QStringLiteral("SaveText")));
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(QFileInfo(target).size(), 0);

        // A file that cannot be written is reported; the window goes on.
        const QString missing = kit.freshDir() + QStringLiteral("/missing/x.txt");
        desktop.saveDialog = [&](QWidget *, const QString &) { return missing; };
        w->tbar_ImageInfo_Action(w->toolItem(QStringLiteral("SaveText")));
        const QList<AlertRequest> shown = alerts.taken();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].message, text("String.CannotSave", "ImageInfoWindow"));
        QVERIFY(shown[0].explanation.contains(QStringLiteral("x.txt")));
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(ImageInfoWindowExists());
    }

    // ---------------------------------------------------------------------------------
    // Checksum window

    void checksumWindowDropFillsItsCells()
    {
        StandInTool::setScenario("imageinfo@x.spa=fail:1:5:Image not recognized");
        wind_ChecksumInfo *w = ChecksumInfoWindow();
        w->show();
        QVERIFY(w->sttx_Info->isVisible());
        QCOMPARE(w->list_ImageList->headerItem()->text(2),
                 text("list_ImageList.Header", "ChecksumInfoWindow").section(QLatin1Char('\t'), 2, 2));
        w->Event_DropObject({FolderItem(diskDmg), FolderItem(at("Disk.DMG")), FolderItem(at("Backup.sparsebundle")),
                             FolderItem(at(".hidden.dmg")), FolderItem(at("Install.iso")), FolderItem(at("x.spa")),
                             FolderItem(hostile)});
        QByteArray sum;
        StandInTool::run({QStringLiteral("imageinfo"), QStringLiteral("-checksum"), diskDmg}, &sum);
        const QString crc = QString::fromUtf8(sum.trimmed().right(8));
        QCOMPARE(column(w->list_ImageList, 0), (QStringList{QStringLiteral("Disk.dmg"), QStringLiteral("Install.iso"),
                                                            QStringLiteral("x.spa"), QFileInfo(hostile).fileName()}));
        QCOMPARE(column(w->list_ImageList, 1), (QStringList{crc, QStringLiteral("-"), QStringLiteral("-"), crc}));
        QCOMPARE(column(w->list_ImageList, 2), (QStringList{QString(), QStringLiteral("Checksum Type: none"),
                                                            QStringLiteral("image not recognized"), QString()}));
        QCOMPARE(column(w->list_ImageList, 3), (QStringList{diskDmg, at("Install.iso"), at("x.spa"), hostile}));
        QCOMPARE(kit.runs().last(), (QStringList{QStringLiteral("imageinfo"), QStringLiteral("-checksum"), hostile}));
        QVERIFY(!w->sttx_Info->isVisible());
        QVERIFY(!wind_FileProgress::current());
    }

    // A file that holds no image, named as one (a renamed zip), or an ISO or a disk cut short
    // after its first structures, shows the tool's failure in every window that asks about
    // it: never a format, information or a checksum to verify.
    void fileThatHoldsNoImageShowsTheFailure_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        QTest::newRow("renamed zip") << QByteArray("PK\x03\x04", 4) + QByteArray(3000, 'z')
                                     << QStringLiteral("image not recognized");
        // Its primary volume descriptor records 1000 sectors of 2048 bytes; the file holds 18.
        QByteArray iso(18 * 2048, '\0');
        const QByteArray primary = QByteArray("\x01"
                                              "CD001\x01",
                                              7);
        iso.replace(16 * 2048, primary.size(), primary);
        iso.replace(16 * 2048 + 80, 8, QByteArray("\xE8\x03\0\0\0\0\x03\xE8", 8));
        iso.replace(16 * 2048 + 128, 4, QByteArray("\0\x08\x08\0", 4));
        iso.replace(17 * 2048, 7,
                    QByteArray("\xFF"
                               "CD001\x01",
                               7));
        QTest::newRow("ISO cut short")
            << iso << QStringLiteral("image not recognized: it is cut short (it holds 36864 of its 2048000 bytes)");
        // A GPT disk of 1 MiB (its backup header at sector 2047), downloaded to 64 KiB.
        QByteArray gpt(64 * 1024, '\0');
        gpt.replace(446, 16, QByteArray("\0\0\0\0\xEE\0\0\0\1\0\0\0\xFF\x07\0\0", 16));
        gpt.replace(510, 2, QByteArray("\x55\xAA", 2));
        gpt.replace(512, 16, QByteArray("EFI PART\0\0\1\0\x5C\0\0\0", 16));
        gpt.replace(512 + 24, 16, QByteArray("\1\0\0\0\0\0\0\0\xFF\x07\0\0\0\0\0\0", 16));
        // A header counts only with the CRC32 it records of its 92 bytes.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(gpt.constData() + 512), 92);
        for (int i = 0; i < 4; ++i)
            gpt[512 + 16 + i] = char(crc >> (8 * i));
        QTest::newRow("GPT disk cut short")
            << gpt << QStringLiteral("image not recognized: it is cut short (it holds 65536 of its 1048576 bytes)");
    }

    void fileThatHoldsNoImageShowsTheFailure()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        const QString zip = ToolTestKit::makeFile(kit.freshDir() + QStringLiteral("/Fotos für Oma.dmg"), bytes);
        const QString notRecognized = failure;

        wind_ImageFormat *format = ImageFormatWindow();
        format->show();
        format->Event_DropObject({FolderItem(zip), FolderItem(diskDmg)});
        QCOMPARE(column(format->list_ImageList, 1),
                 (QStringList{notRecognized, text("String.ImageFormat.UDZO", "Global")}));

        wind_ImageInfo *info = ImageInfoWindow();
        info->show();
        info->Event_DropObject({FolderItem(zip)});
        info->list_ImageList->setCurrentItem(info->list_ImageList->topLevelItem(0));
        QCOMPARE(info->edit_ImageInfo->toPlainText(), notRecognized);

        wind_ChecksumInfo *sums = ChecksumInfoWindow();
        sums->show();
        sums->Event_DropObject({FolderItem(zip)});
        QCOMPARE(column(sums->list_ImageList, 1), QStringList{QStringLiteral("-")});
        QCOMPARE(column(sums->list_ImageList, 2), QStringList{notRecognized});
        // Verify has nothing to verify there and says so; its row keeps the failure.
        RecordingAlerts alerts;
        sums->tbar_ChecksumInfo_Action(sums->toolItem(QStringLiteral("VerifyChecksum")));
        QVERIFY(!sums->ProgWind);
        QVERIFY(!sums->isVerifying());
        const QList<AlertRequest> shown = alerts.taken();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].message, text("String.NothingToVerify", "ChecksumInfoWindow"));
        QVERIFY(runsOf(QStringLiteral("verify")).isEmpty());
        QCOMPARE(column(sums->list_ImageList, 2), QStringList{notRecognized});
    }

    // The tool's refusal in a window's cell keeps its reason, as on the progress sheet: every
    // refusal the stand-in tool can give, in the format column of the Image Format window and
    // the message column of the checksum window, read as drawn at the window's own size
    // (ui/toolwindows_scale2 runs this at scale 2 too).
    void failureCellsKeepTheReason_data()
    {
        QTest::addColumn<bool>("checksums");
        QTest::addColumn<int>("index");
        const QList<ToolRefusals::Refusal> refusals = ToolRefusals::all();
        for (int i = 0; i < refusals.size(); ++i) {
            QTest::addRow("format %s", qPrintable(refusals[i].where)) << false << i;
            QTest::addRow("checksum %s", qPrintable(refusals[i].where)) << true << i;
        }
    }

    void failureCellsKeepTheReason()
    {
        QFETCH(bool, checksums);
        QFETCH(int, index);
        const QList<ToolRefusals::Refusal> refusals = ToolRefusals::all();
        QVERIFY2(refusals.size() >= 40, qPrintable(QString::number(refusals.size())));
        const ToolRefusals::Refusal refusal = refusals.at(index);
        ToolWindowBase *w = checksums ? static_cast<ToolWindowBase *>(ChecksumInfoWindow()) : ImageFormatWindow();
        vqStripeListBox *list = checksums ? ChecksumInfoWindow()->list_ImageList : ImageFormatWindow()->list_ImageList;
        const int column = checksums ? 2 : 1;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const int row = list->AddRow({QStringLiteral("Backup of the photo library.dmg")});
        list->SetCell(row, column, refusal.text);
        const QString lacks = RefusalCells::drawsReason(list, row, column, refusal);
        QVERIFY2(lacks.isEmpty(), qPrintable(lacks));
    }

    // Names alike up to their ends read apart in each window's name column, as drawn at the
    // window's own size (ui/toolwindows_scale2 runs this at scale 2 too).
    void namesAlikeReadApart_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("narrow");
        const char *const windows[] = {"checksum", "information", "format"};
        for (int w = 0; w < 3; ++w) {
            for (const NamesAlike::Group &group : NamesAlike::groups())
                QTest::addRow("%s, %s", windows[w], group.tag) << w << group.names << group.wideWords;
        }
    }

    void namesAlikeReadApart()
    {
        QFETCH(int, window);
        QFETCH(QStringList, names);
        QFETCH(bool, narrow);
        ToolWindowBase *w = window == 0   ? static_cast<ToolWindowBase *>(ChecksumInfoWindow())
                            : window == 1 ? static_cast<ToolWindowBase *>(ImageInfoWindow())
                                          : static_cast<ToolWindowBase *>(ImageFormatWindow());
        vqStripeListBox *list = w->findChild<vqStripeListBox *>(QStringLiteral("list_ImageList"));
        QVERIFY(list);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Among other names, which take no part.
        list->AddRow({QStringLiteral("Install macOS Sonoma.dmg")});
        for (const QString &name : std::as_const(names))
            list->AddRow({name});
        list->AddRow({QStringLiteral("Zeugnisse.dmg")});
        const QString wrong = NamesAlike::readApart(list, 0, 1, names, narrow);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // In a narrow Checksum window the names keep what tells them apart (a few characters
    // where they differ, and their extension) before their start and the rest of their end
    // (ui/toolwindows_scale2 runs this at scale 2 too).
    void namesAlikeReadApartNarrow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("names");
        for (const int width : {420, 480, 580, 620}) {
            for (const NamesAlike::Group &group : NamesAlike::groups())
                QTest::addRow("%d px, %s", width, group.tag) << width << group.names;
        }
    }

    void namesAlikeReadApartNarrow()
    {
        QFETCH(int, width);
        QFETCH(QStringList, names);
        wind_ChecksumInfo *w = ChecksumInfoWindow();
        vqStripeListBox *list = w->list_ImageList;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->resize(width, w->height());
        QTRY_COMPARE(w->width(), qMax(width, w->minimumWidth()));
        list->AddRow({QStringLiteral("Install macOS Sonoma.dmg")});
        for (const QString &name : std::as_const(names))
            list->AddRow({name});
        list->AddRow({QStringLiteral("Zeugnisse.dmg")});
        const QString wrong = NamesAlike::readApart(list, 0, 1, names, true);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 px wide: %2").arg(w->width()).arg(wrong)));
    }

    void verifyWritesEachVerdictIntoItsRow()
    {
        // The tool's verdict line holds the path: a folder named with both verdicts, and
        // names holding the line breaks that end the tool's lines.
        const QString d = kit.freshDir() + QStringLiteral("/VALID or INVALID");
        QVERIFY(QDir().mkpath(d));
        const QString valid = kit.makeImage(d + QStringLiteral("/Valid.dmg"));
        const QString damaged = kit.makeImage(kit.freshDir() + QStringLiteral("/VALID\nDamaged.dmg"));
        const QString stripped = kit.makeImage(d + QStringLiteral("/Stripped\r\n.dmg"));
        const QString fails = kit.makeImage(d + QStringLiteral("/Fails.dmg"));
        const QString raw = ToolTestKit::makeRawImage(d + QStringLiteral("/Raw.iso"));
        QVERIFY(StandInTool::damage(damaged, 1000));

        wind_ChecksumInfo *w = ChecksumInfoWindow();
        w->show();
        w->Event_DropObject(
            {FolderItem(valid), FolderItem(damaged), FolderItem(raw), FolderItem(stripped), FolderItem(fails)});
        QCOMPARE(w->list_ImageList->ListCount(), 5);
        // After the drop the image loses its checksum: the tool's message becomes the result.
        QVERIFY(!ToolTestKit::makeRawImage(stripped).isEmpty());
        StandInTool::setScenario("verify@Fails.dmg=fail:1:5:Input/output error");
        QFile::remove(kit.logPath);

        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QPointer<wind_ProgSheet> sheet = w->ProgWind;
        QVERIFY(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->page(), 1, ToolTestKit::kToolMsec);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVerifying(), TestEnv::kWaitMsec);

        auto named = [](const char *key, const char *name) {
            return text(key, "ChecksumInfoWindow").replace(QStringLiteral("%0"), QLatin1String(name));
        };
        QCOMPARE(column(w->list_ImageList, 2),
                 (QStringList{named("String.ValidChecksum", "Valid.dmg"),
                              named("String.InvalidChecksum", "VALID\nDamaged.dmg"),
                              QStringLiteral("Checksum Type: none"),
                              QStringLiteral("\"%1\" carries no checksum").arg(stripped), QStringLiteral("1")}));
        // What the cells draw, in a window wide enough for each whole: a line break (CRLF
        // too) as one mark, the verdict beside the name that holds it.
        w->resize(1400, w->height());
        QTRY_COMPARE_WITH_TIMEOUT(w->list_ImageList->width(), 1402, TestEnv::kWaitMsec);
        const auto drawn = DrawnText::cells(w->list_ImageList);
        const QString mark(TextFit::kBreakMark);
        QCOMPARE(drawn.value({1, 0}), QStringLiteral("VALID") + mark + QStringLiteral("Damaged.dmg"));
        QCOMPARE(drawn.value({3, 0}), QStringLiteral("Stripped") + mark + QStringLiteral(".dmg"));
        QCOMPARE(drawn.value({1, 2}),
                 named("String.InvalidChecksum", "VALID\nDamaged.dmg").replace(QLatin1Char('\n'), mark));
        QCOMPARE(drawn.value({3, 2}), column(w->list_ImageList, 2)[3].replace(QStringLiteral("\r\n"), mark));
        const QList<QStringList> verifies = runsOf(QStringLiteral("verify"));
        QCOMPARE(verifies.size(), 4);
        QCOMPARE(verifies[0], (QStringList{QStringLiteral("verify"), valid, QStringLiteral("-puppetstrings")}));

        // The sheet: every row counted, the result page attached to the window, closing itself.
        QCOMPARE(sheet->sttx_ProcNum->text(), QStringLiteral("0"));
        QCOMPARE(sheet->sttx_ProcTarget->text(), text("String.VerifyingImage", "ChecksumInfoWindow"));
        QCOMPARE(sheet->prog_ItemCnt->maximum(), 4);
        QCOMPARE(sheet->prog_ItemCnt->value(), 4);
        QCOMPARE(sheet->parentWidget(), static_cast<QWidget *>(w));
        QVERIFY(sheet->time_AutoClose->isActive());
        QVERIFY(sheet->sttx_NoError->isVisible());
        QVERIFY(!gUserCancel);
    }

    // At every width the window allows, each verdict's words show whole where they fit: the
    // name gives way first, yet keeps as much room as the words before it, then those
    // words go; widening never takes the name away; a line break in a name shows as a mark.
    void verdictStaysWholeAtEveryWidth()
    {
        const QString d = kit.freshDir();
        const QStringList names{QStringLiteral("Customer Deliveries and Release Candidates - Final Masters.dmg"),
                                QStringLiteral("Holiday_Photos_2008_Scanned_Originals_Backup.dmg"),
                                QStringLiteral("VALID\nDamaged.dmg"), QStringLiteral("Old.dmg"),
                                QStringLiteral("Фотографии с дачи — лето 2008, сканы оригиналов.dmg")};
        QList<FolderItem> drop;
        for (int i = 0; i < names.size(); ++i) {
            const QString image = kit.makeImage(d + QLatin1Char('/') + names[i]);
            if (i > 0)
                QVERIFY(StandInTool::damage(image, 1000));
            drop << FolderItem(image);
        }
        wind_ChecksumInfo *w = ChecksumInfoWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->Event_DropObject(drop);
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QTRY_COMPARE_WITH_TIMEOUT(w->ProgWind->page(), 1, ToolTestKit::kToolMsec);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVerifying(), TestEnv::kWaitMsec);
        QApplication::processEvents();
        vqStripeListBox *list = w->list_ImageList;
        const Verdict valid = verdict("String.ValidChecksum");
        const Verdict invalid = verdict("String.InvalidChecksum");
        const QFontMetrics fm(list->font());

        // The room of the verdict column, as far as the list shows it.
        const auto room = [list] {
            const int left = list->columnViewportPosition(2);
            return qMin(left + list->columnWidth(2), list->viewport()->width()) - left;
        };
        QList<int> nameShown(names.size(), 0);
        for (int width = w->minimumWidth(); width <= 1000; width += 3) {
            w->resize(width, w->height());
            QTRY_COMPARE_WITH_TIMEOUT(w->width(), width, TestEnv::kWaitMsec);
            QApplication::processEvents();
            const auto drawn = DrawnText::cells(list);
            for (int row = 0; row < list->ListCount(); ++row) {
                const QString shown = drawn.value({row, 2});
                const QString where = QStringLiteral("width %1, row %2: \"%3\"").arg(width).arg(row).arg(shown);
                const Verdict &v = row == 0 ? valid : invalid;
                const QString fault = verdictFault(shown, v, names[row], fm, room());
                QVERIFY2(fault.isEmpty(), qPrintable(where + QStringLiteral(": ") + fault));
                const int chars = nameCharsShown(shown, v);
                QVERIFY2(chars > 0 || nameShown[row] == 0, qPrintable(where + QStringLiteral(": the name went")));
                nameShown[row] = chars;
                // The tooltip's reading of the cell is what it draws.
                QVERIFY2(shown == list->shownCellText(row, 2), qPrintable(where));
            }
        }
        // Wide enough, a short name shows whole, one with a line feed with its mark.
        QCOMPARE(DrawnText::cell(list, 3, 2), invalid.opening + names[3] + invalid.closing);
        const QString marked = QStringLiteral("VALID") + QChar(TextFit::kBreakMark) + QStringLiteral("Damaged.dmg");
        QCOMPARE(DrawnText::cell(list, 2, 2), invalid.opening + marked + invalid.closing);
    }

    // Every list that shows names draws a line break in one as a mark; the tooltip shows
    // the name as it is.
    void lineBreaksInNamesShowAsMarks()
    {
        const QString name = QStringLiteral("Two\nLines.dmg");
        const QString image = kit.makeImage(kit.freshDir() + QLatin1Char('/') + name);
        const QString marked = QStringLiteral("Two") + QChar(TextFit::kBreakMark) + QStringLiteral("Lines.dmg");
        wind_ImageFormat *format = ImageFormatWindow();
        wind_ImageInfo *info = ImageInfoWindow();
        ErrorLists::append(name, QStringLiteral("1  image not recognized"));
        wind_ProgSheet sheet;
        sheet.setPage(1);
        format->Event_DropObject({FolderItem(image)});
        info->Event_DropObject({FolderItem(image)});
        for (QWidget *w : std::initializer_list<QWidget *>{format, info, &sheet}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            auto *list = w->findChild<vqStripeListBox *>();
            QCOMPARE(list->Cell(0, 0), name);
            QCOMPARE(DrawnText::cell(list, 0, 0), marked);
            QCOMPARE(DrawnText::tooltip(list, 0, 0), name);
        }
    }

    // A verdict goes to the row of its image even when rows are removed and added meanwhile.
    void verdictFollowsItsRow()
    {
        const QString d = kit.freshDir();
        const QString a = kit.makeImage(d + QStringLiteral("/A.dmg"));
        const QString b = kit.makeImage(d + QStringLiteral("/B.dmg"));
        const QString c = kit.makeImage(d + QStringLiteral("/C.dmg"));
        wind_ChecksumInfo *w = ChecksumInfoWindow();
        w->show();
        w->Event_DropObject({FolderItem(a), FolderItem(b)});
        StandInTool::setScenario("verify=slow:100");
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QPointer<wind_ProgSheet> sheet = w->ProgWind;
        QTRY_COMPARE_WITH_TIMEOUT(sheet->sttx_ProcName->text(), QStringLiteral("A.dmg"), ToolTestKit::kToolMsec);

        // While A is verified: A's row goes, C comes.
        w->list_ImageList->setFocus();
        w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
        pressKey(w->list_ImageList, Qt::Key_Backspace);
        w->Event_DropObject({FolderItem(c)});
        QCOMPARE(column(w->list_ImageList, 0), (QStringList{QStringLiteral("B.dmg"), QStringLiteral("C.dmg")}));

        QTRY_COMPARE_WITH_TIMEOUT(sheet->page(), 1, ToolTestKit::kToolMsec);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVerifying(), TestEnv::kWaitMsec);
        QApplication::processEvents();
        QCOMPARE(column(w->list_ImageList, 2), (QStringList{text("String.ValidChecksum", "ChecksumInfoWindow")
                                                                .replace(QStringLiteral("%0"), QStringLiteral("B.dmg")),
                                                            QString()}));
        // C came after the start: not visited.
        QCOMPARE(runsOf(QStringLiteral("verify")).size(), 2);
    }

    void cancelStopsTheVerifyAndTheNextRunsNormally()
    {
        const QString d = kit.freshDir();
        const QString a = kit.makeImage(d + QStringLiteral("/A.dmg"));
        const QString b = kit.makeImage(d + QStringLiteral("/B.dmg"));
        wind_ChecksumInfo *w = ChecksumInfoWindow();
        w->show();
        w->Event_DropObject({FolderItem(a), FolderItem(b)});
        StandInTool::setScenario("verify=hang");
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QPointer<wind_ProgSheet> sheet = w->ProgWind;
        QTRY_COMPARE_WITH_TIMEOUT(sheet->sttx_ProcName->text(), QStringLiteral("A.dmg"), ToolTestKit::kToolMsec);
        // Cancel once the tool runs (its run is logged), not before it has started.
        QTRY_COMPARE_WITH_TIMEOUT(runsOf(QStringLiteral("verify")).size(), 1, ToolTestKit::kToolMsec);
        // A second press while the verify runs starts nothing.
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QCOMPARE(w->ProgWind, sheet);
        sheet->bbtn_Cancel->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet->page(), 1, ToolTestKit::kToolMsec);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVerifying(), TestEnv::kWaitMsec);
        QApplication::processEvents();
        QCOMPARE(column(w->list_ImageList, 2),
                 (QStringList{text("String.UserCancelled", "ChecksumInfoWindow"), QString()}));
        QCOMPARE(runsOf(QStringLiteral("verify")).size(), 1);
        QVERIFY(sheet->time_AutoClose->isActive());
        QVERIFY(!gUserCancel);

        StandInTool::setScenario({});
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QVERIFY(w->ProgWind != sheet);
        QTRY_COMPARE_WITH_TIMEOUT(w->ProgWind->page(), 1, ToolTestKit::kToolMsec);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVerifying(), TestEnv::kWaitMsec);
        QApplication::processEvents();
        QCOMPARE(column(w->list_ImageList, 2),
                 (QStringList{text("String.ValidChecksum", "ChecksumInfoWindow")
                                  .replace(QStringLiteral("%0"), QStringLiteral("A.dmg")),
                              text("String.ValidChecksum", "ChecksumInfoWindow")
                                  .replace(QStringLiteral("%0"), QStringLiteral("B.dmg"))}));
    }

    // A dropped image waits for its query's turn in a row of its own: Verify meanwhile
    // verifies nothing and says which rows wait, a row removed meanwhile is never asked
    // about, and the others get their answers once the turn comes, then their verdicts.
    void rowsWaitingForTheirTurn()
    {
        RecordingAlerts alerts;
        const QString d = kit.freshDir();
        const QString a = kit.makeImage(d + QStringLiteral("/A.dmg"));
        const QString b = kit.makeImage(d + QStringLiteral("/B.dmg"));
        wind_ChecksumInfo *w = ChecksumInfoWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QString waiting = text("String.Waiting", "ChecksumInfoWindow");
        {
            const WaitTurns::Hold another;   // another window's wait is under way
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &enter);
            QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &drop);
            QTRY_COMPARE(column(w->list_ImageList, 1), (QStringList{waiting, waiting}));
            QVERIFY(!w->sttx_Info->isVisible());
            w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
            // No sheet reports a verify that never ran; the alert names the rows that wait.
            QVERIFY(!w->ProgWind);
            QVERIFY(!w->isVerifying());
            const QList<AlertRequest> shown = alerts.taken();
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].message, text("String.ChecksumsWaiting", "ChecksumInfoWindow"));
            QCOMPARE(shown[0].explanation, text("String.ChecksumsWaiting.Explanation", "ChecksumInfoWindow"));
            QCOMPARE(shown[0].names, (QStringList{QStringLiteral("A.dmg"), QStringLiteral("B.dmg")}));
            w->list_ImageList->setFocus();
            w->list_ImageList->setCurrentItem(w->list_ImageList->topLevelItem(0));
            pressKey(w->list_ImageList, Qt::Key_Backspace);
            QVERIFY(kit.runs().isEmpty());
        }
        QByteArray sum;
        StandInTool::run({QStringLiteral("imageinfo"), QStringLiteral("-checksum"), b}, &sum);
        QTRY_COMPARE_WITH_TIMEOUT(column(w->list_ImageList, 1), QStringList{QString::fromUtf8(sum.trimmed().right(8))},
                                  ToolTestKit::kToolMsec);
        QCOMPARE(kit.runs(), (QList<QStringList>{{QStringLiteral("imageinfo"), QStringLiteral("-checksum"), b}}));

        // With its checksum in, the row is verified.
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QPointer<wind_ProgSheet> sheet = w->ProgWind;
        QVERIFY(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->page(), 1, ToolTestKit::kToolMsec);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVerifying(), TestEnv::kWaitMsec);
        QApplication::processEvents();
        QCOMPARE(column(w->list_ImageList, 2),
                 QStringList{text("String.ValidChecksum", "ChecksumInfoWindow")
                                 .replace(QStringLiteral("%0"), QStringLiteral("B.dmg"))});
        QCOMPARE(runsOf(QStringLiteral("verify")).size(), 1);
        QVERIFY(alerts.taken().isEmpty());
    }

private:
    // Drops `names` on the checksum window and asks for a verify while their rows still wait:
    // the alert that names them, shown (null on failure). The rows' queries run once it goes.
    QMessageBox *openWaitingAlert(const QStringList &names)
    {
        const QString d = kit.freshDir();
        QList<QUrl> urls;
        for (const QString &name : names)
            urls << QUrl::fromLocalFile(kit.makeImage(d + QLatin1Char('/') + name));
        wind_ChecksumInfo *w = ChecksumInfoWindow();
        w->show();
        if (!QTest::qWaitForWindowExposed(w))
            return nullptr;
        const QString waiting = text("String.Waiting", "ChecksumInfoWindow");
        {
            const WaitTurns::Hold another;   // the rows wait for their queries' turn
            QMimeData data;
            data.setUrls(urls);
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &enter);
            QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &drop);
            if (!QTest::qWaitFor([&] { return column(w->list_ImageList, 1) == QStringList(names.size(), waiting); }))
                return nullptr;
            w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        }
        QMessageBox *box = w->findChild<QMessageBox *>();
        return box && QTest::qWaitFor([box] { return box->isVisible(); }) ? box : nullptr;
    }

    // Closes the alert and waits for the rows' queries it held up.
    void closeWaitingAlert(QMessageBox *box)
    {
        QPointer<QMessageBox> guard(box);
        box->reject();
        QTRY_VERIFY(!guard);
        const QString waiting = text("String.Waiting", "ChecksumInfoWindow");
        QTRY_VERIFY_WITH_TIMEOUT(!column(ChecksumInfoWindow()->list_ImageList, 1).contains(waiting),
                                 ToolTestKit::kToolMsec);
    }

private Q_SLOTS:
    // The alert that names the rows still waiting lists each name on a line of its own, as
    // the alert draws it: a line break in a name marked as the list marks it, a long name
    // shortened with "…" to the width the alert's text has, never split over two lines.
    void waitingAlertListsEachNameOnALine()
    {
        MessageBoxPresenter presenter;
        AlertPresenter *previous = install<AlertPresenter>(&presenter);
        const auto restore = qScopeGuard([previous] { install<AlertPresenter>(previous); });
        const QString broken = QStringLiteral("Relevé\nmars 写真.dmg");
        const QString longName = QStringLiteral("Scans of the Originals, summer ").repeated(4)
                                 + QStringLiteral("Фото.dmg");
        const QString unbroken = QStringLiteral("Sauvegarde_du_Mac_de_Émile_avant_le_déménagement_2024.dmg");
        const QString shortName = QStringLiteral("写真.dmg");
        const QStringList names{broken, longName, unbroken, shortName};
        QMessageBox *box = openWaitingAlert(names);
        QVERIFY(box);
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        auto *listed = box->findChild<QLabel *>(QStringLiteral("names"));
        QVERIFY(label && listed);
        const QStringList explained = DrawnText::lines(label);
        QVERIFY2(!explained.isEmpty()
                     && text("String.ChecksumsWaiting.Explanation", "ChecksumInfoWindow")
                            .endsWith(explained.last().trimmed()),
                 qPrintable(explained.join(QLatin1Char('|'))));
        const QStringList lines = DrawnText::lines(listed);
        QCOMPARE(lines.size(), names.size());
        QCOMPARE(lines[0], QString(broken).replace(QLatin1Char('\n'), QChar(TextFit::kBreakMark)));
        for (int i : {1, 2}) {
            QVERIFY2(lines[i].contains(QChar(0x2026)) && lines[i].startsWith(names[i].left(5))
                         && lines[i].endsWith(names[i].right(5)),
                     qPrintable(lines.join(QLatin1Char('|'))));
        }
        QCOMPARE(lines[3], shortName);
        // A few names show whole, with no scroll bar.
        auto *scroll = box->findChild<QScrollArea *>(QStringLiteral("namesBox"));
        QVERIFY(scroll);
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        closeWaitingAlert(box);
    }

    // Many names scroll within a box that leaves the alert, its OK included, on the screen;
    // each name still reaches a line of its own.
    void waitingAlertWithManyNamesFitsTheScreen()
    {
        MessageBoxPresenter presenter;
        AlertPresenter *previous = install<AlertPresenter>(&presenter);
        const auto restore = qScopeGuard([previous] { install<AlertPresenter>(previous); });
        // More than the screen has lines for (40 on a screen 600 or 720 high).
        const int lines = QGuiApplication::primaryScreen()->availableGeometry().height()
                          / QFontMetrics(QApplication::font()).lineSpacing();
        QStringList names;
        for (int i = 0; i < qMax(40, lines + 10); ++i)
            names << QStringLiteral("IMG_%1.dmg").arg(2041 + i);
        QMessageBox *box = openWaitingAlert(names);
        QVERIFY(box);
        const QRect screen = box->screen()->availableGeometry();
        const QString where = QStringLiteral("alert %1,%2 %3x%4 on %5x%6")
                                  .arg(box->frameGeometry().x())
                                  .arg(box->frameGeometry().y())
                                  .arg(box->frameGeometry().width())
                                  .arg(box->frameGeometry().height())
                                  .arg(screen.width())
                                  .arg(screen.height());
        QVERIFY2(box->frameGeometry().height() <= screen.height(), qPrintable(where));
        QPushButton *ok = qobject_cast<QPushButton *>(box->defaultButton());
        QVERIFY(ok);
        QVERIFY2(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())), qPrintable(where));
        auto *scroll = box->findChild<QScrollArea *>(QStringLiteral("namesBox"));
        QVERIFY(scroll);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        auto *listed = box->findChild<QLabel *>(QStringLiteral("names"));
        QVERIFY(listed);
        QCOMPARE(DrawnText::lines(listed), names);
        closeWaitingAlert(box);
    }

    // No row: nothing happens. Rows none of which carries a checksum: nothing is verified,
    // and an alert says so rather than a sheet reporting success. One row: one verify.
    void verifyOfNoRowOrOneRow()
    {
        RecordingAlerts alerts;
        wind_ChecksumInfo *w = ChecksumInfoWindow();
        w->show();
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QVERIFY(!w->ProgWind);
        QVERIFY(!w->isVerifying());
        QCOMPARE(alerts.count(), 0);

        const QString raw = ToolTestKit::makeFile(kit.freshDir() + QStringLiteral("/Без суммы.iso"));
        w->Event_DropObject({FolderItem(raw), FolderItem(raw)});
        QCOMPARE(column(w->list_ImageList, 1), (QStringList{QStringLiteral("-"), QStringLiteral("-")}));
        QFile::remove(kit.logPath);
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QVERIFY(!w->ProgWind);
        QVERIFY(!w->isVerifying());
        const QList<AlertRequest> shown = alerts.taken();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].message, text("String.NothingToVerify", "ChecksumInfoWindow"));
        QVERIFY(runsOf(QStringLiteral("verify")).isEmpty());
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("ClearAll")));

        w->Event_DropObject({FolderItem(diskDmg)});
        w->tbar_ChecksumInfo_Action(w->toolItem(QStringLiteral("VerifyChecksum")));
        QPointer<wind_ProgSheet> sheet = w->ProgWind;
        QVERIFY(sheet);
        QCOMPARE(sheet->page(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->page(), 1, ToolTestKit::kToolMsec);
        // One row: the item bar has no percentage.
        QCOMPARE(sheet->prog_ItemCnt->maximum(), 0);
        QCOMPARE(sheet->sttx_ProcNum->text(), QStringLiteral("0"));
        QCOMPARE(sheet->sttx_ProcName->text(), QStringLiteral("Disk.dmg"));
    }

    // ---------------------------------------------------------------------------------
    // Closes and Quit while a query waits

    // The window closes while the tool answers: its handler stops there, the window goes
    // once the handler has returned, and the tool's run ends with the window.
    void closeDuringQuery_data() { addQueryingWindows(); }

    void closeDuringQuery()
    {
        QFETCH(QString, window);
        StandInTool::setScenario("imageinfo=delay:180000");
        const QueryingWindow q = queryingWindow(window);
        q.window->show();
        QElapsedTimer t;
        const auto closer = onToolRun(1, [&] {
            t.start();
            q.window->close();
        });
        q.query();
        QVERIFY(t.isValid());
        // The tool would answer after three minutes: the run ended with the window.
        QVERIFY2(t.elapsed() < 60000, "the tool's run did not end with the window");
        QVERIFY(q.window);   // kept while its handler ran
        QVERIFY(!q.window->isVisible());
        QTRY_VERIFY(!q.window);
        QVERIFY(!wind_FileProgress::current());
        QCOMPARE(kit.runs().size(), 1);
    }

    // A window closes while its handler waits under another window's wait (a drop on the
    // format window came in during the information window's query): it stays until its
    // own handler has returned.
    void closeUnderAnotherWindowsWait()
    {
        StandInTool::setScenario("imageinfo=delay:1000");
        const QueryingWindow info = queryingWindow(QStringLiteral("info"));
        const QueryingWindow format = queryingWindow(QStringLiteral("format"));
        info.window->show();
        format.window->show();
        // The format window's query starts during the information window's, which closes
        // during the format window's.
        const auto second = onToolRun(1, [&] { format.query(); });
        const auto closer = onToolRun(2, [&] { info.window->close(); });
        info.query();
        QVERIFY(info.window);   // kept while its handler ran
        QVERIFY(!info.window->isVisible());
        QTRY_VERIFY(!info.window);
        QCOMPARE(format.window->findChild<vqStripeListBox *>()->Cell(0, 1), text("String.ImageFormat.UDZO", "Global"));
    }

    // A tool that never answers: the wait shows that work goes on, and Quit still works.
    // The tool's run is closed, the handler ends as after a failed query, and the
    // application's quit goes on.
    void quitDuringHungQuery_data() { addQueryingWindows(); }

    void quitDuringHungQuery()
    {
        QFETCH(QString, window);
        StandInTool::setScenario("imageinfo=hang");
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->show();
        const QueryingWindow q = queryingWindow(window);
        q.window->show();
        bool ended = false;
        bool busy = false;
        QString shown;
        QTimer::singleShot(0, [&] {
            q.query();
            ended = true;
            // Still there until the handler has returned: it shows nothing of the hung tool.
            if (auto *info = qobject_cast<wind_ImageInfo *>(q.window.data()))
                shown = info->edit_ImageInfo->toPlainText();
        });
        bool othersWait = false;
        const auto whileHung = onToolRun(1, [&] {
            const QCursor *cursor = QGuiApplication::overrideCursor();
            busy = cursor && cursor->shape() == Qt::BusyCursor
                   && (window == QLatin1String("info") || wind_FileProgress::current());
            // Other input waits: "Clear All" leaves the row the handler works on.
            auto *list = q.window->findChild<vqStripeListBox *>(QStringLiteral("list_ImageList"));
            auto *toolbar = q.window->findChild<QToolBar *>();
            QAction *clearAll = toolbar->findChild<QAction *>(QStringLiteral("ClearAll"));
            QTest::mouseClick(toolbar->widgetForAction(clearAll), Qt::LeftButton);
            othersWait = list->ListCount() == 1;
            MenuBarInstance()->item(QStringLiteral("MenuQuit"))->trigger();
        });
        QVERIFY2(runUntilQuit(), "Quit did not end the application's loop");
        QVERIFY(ended);
        QCOMPARE(shown, QString());
        QVERIFY(busy);
        QVERIFY(othersWait);
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!main->isVisible());
        QTRY_VERIFY(!q.window);
        QVERIFY(!wind_FileProgress::current());
    }

    // The same with real input through a real window system (ctest runs it under Xvfb as
    // ui/toolwindows_x): Ctrl+Q, or clicks on the menu bar's Quit item, while the tool hangs.
    void realQuitDuringHungQuery_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::newRow("shortcut") << false;
        QTest::newRow("menu item") << true;
    }

    X_TEST void realQuitDuringHungQuery()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(bool, menu);
        StandInTool::setScenario("imageinfo=hang");
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->move(0, 0);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        const QueryingWindow q = queryingWindow(QStringLiteral("info"));
        q.window->move(main->frameGeometry().right() + 20, 0);
        q.window->show();
        q.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(q.window));

        bool ended = false;
        QTimer::singleShot(0, [&] {
            q.query();
            ended = true;
        });
        const auto realQuitting = realQuit(MenuBarInstance(), menu);
        const auto quit = onToolRun(1, [&] { realQuitting->start(); });
        QVERIFY2(runUntilQuit(), "Quit did not reach the application during the wait");
        QVERIFY(ended);
        QTRY_VERIFY(!q.window);
    }

    // A real click on a verdict cell, or the keys that move along a row and down the list,
    // leave the checksum list where it is, at its first width, its narrowest and a wide one:
    // its heading and its rows are drawn where they were, none cut at the left edge
    // (ui/toolwindows_x).
    void verdictClickKeepsTheListInPlace_data()
    {
        QTest::addColumn<int>("width");   // 0 for the window's first width
        QTest::addColumn<bool>("keys");
        for (const int width : {0, 400, 1100}) {
            QTest::addRow("click, width %d", width) << width << false;
            QTest::addRow("keys, width %d", width) << width << true;
        }
    }

    X_TEST void verdictClickKeepsTheListInPlace()
    {
        QFETCH(int, width);
        QFETCH(bool, keys);
        if (!XInput::available())
            QSKIP("needs xdotool");
        wind_ChecksumInfo *w = ChecksumInfoWindow();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->Event_DropObject({FolderItem(diskDmg), FolderItem(hostile)});
        vqStripeListBox *list = w->list_ImageList;
        QCOMPARE(list->ListCount(), 2);
        if (width) {
            w->resize(width, w->height());
            QTRY_COMPARE_WITH_TIMEOUT(w->width(), width, 20000);
        }
        const bool fits = QTest::qWaitFor([list] { return list->header()->length() <= list->viewport()->width(); },
                                          20000);
        QVERIFY2(fits, qPrintable(QStringLiteral("columns of %1 px in %2 px at this width: a click or a key slides "
                                                 "the list sideways")
                                      .arg(list->header()->length())
                                      .arg(list->viewport()->width())));
        const auto drawn = [list] {
            QStringList out;
            for (QWidget *area : {static_cast<QWidget *>(list->header()->viewport()), list->viewport()})
                for (const DrawnText::Recorder::Run &run : DrawnText::runs(area))
                    out << QStringLiteral("%1 at %2").arg(run.text).arg(run.at.x());
            return out;
        };
        const QStringList before = drawn();
        QVERIFY(before.value(0).startsWith(list->headerItem()->text(0) + QStringLiteral(" at ")));
        QVERIFY(std::any_of(before.cbegin(), before.cend(),
                            [](const QString &run) { return run.startsWith(QLatin1String("Disk.dmg at ")); }));

        const QModelIndex verdict = list->model()->index(1, 2);
        if (keys) {
            list->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(list->hasFocus(), 20000);
            // End comes last: once it has moved to the last row, the keys before it are in.
            XInput().keys({QStringLiteral("Home"), QStringLiteral("Right"), QStringLiteral("Right"),
                           QStringLiteral("Right"), QStringLiteral("End")});
            QTRY_COMPARE_WITH_TIMEOUT(list->currentIndex().row(), 1, 20000);
        } else {
            XInput().click(list->viewport()->mapToGlobal(list->visualRect(verdict).center()));
            QTRY_COMPARE_WITH_TIMEOUT(list->currentIndex(), verdict, 20000);
        }
        // A press scrolls to its cell once no double click can follow, on a timer of the
        // list's own: the place is read once that has run.
        const auto scrollPending = [list] {
            const int delay = QApplication::doubleClickInterval() + 100;
            const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(list);
            return std::any_of(timers.cbegin(), timers.cend(), [delay](const auto &t) { return t.interval == delay; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(!scrollPending(), 20000);
        QCOMPARE(drawn(), before);
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
    }

    // The toolbars' commands are reached with Tab and pressed with Space, real keys through
    // the window system (ui/toolwindows_x): Tab goes round the buttons, left to right, and the
    // controls below them.
    void toolbarCommandsByKeys_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("round");   // the stops after the list, up to it again
        QTest::addColumn<QString>("command");
        const QStringList checksum{"ClearAll", "VerifyChecksum", "list_ImageList"};
        const QStringList info{"ClearAll", "Saveplist", "SaveText", "edit_ImageInfo", "list_ImageList"};
        const QStringList format{"ClearAll", "list_ImageList"};
        // clang-format off
        QTest::newRow("checksum, Clear All") << "checksum" << checksum << "ClearAll";
        QTest::newRow("checksum, Verify Checksums") << "checksum" << checksum << "VerifyChecksum";
        QTest::newRow("information, Clear All") << "info" << info << "ClearAll";
        QTest::newRow("information, Save as Property List") << "info" << info << "Saveplist";
        QTest::newRow("information, Save as Text") << "info" << info << "SaveText";
        QTest::newRow("format, Clear All") << "format" << format << "ClearAll";
        // clang-format on
    }

    X_TEST void toolbarCommandsByKeys()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(QString, window);
        QFETCH(QStringList, round);
        QFETCH(QString, command);
        const QueryingWindow q = queryingWindow(window);
        auto *list = q.window->findChild<vqStripeListBox *>(QStringLiteral("list_ImageList"));
        q.window->show();
        q.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(q.window));
        q.query();
        QCOMPARE(list->ListCount(), 1);
        list->setCurrentItem(list->topLevelItem(0));
        list->setFocus();
        // The query's progress window took the keyboard while it showed, and the window
        // manager gives it back later: a Tab pressed before that is lost. Asked after the
        // progress window's show and close, the window manager answers once it has handled them.
        const XInput x;
        x.xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(q.window->winId())});
        QTRY_VERIFY2_WITH_TIMEOUT(q.window->isActiveWindow() && QApplication::focusWidget() == list,
                                  qPrintable(
                                      QStringLiteral("the keyboard is at %1, not at the list of the active window")
                                          .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                           : QStringLiteral("no control"))),
                                  20000);
        QStringList asked;
        desktop.saveDialog = [&](QWidget *, const QString &name) {
            asked << name;
            return QString();
        };

        const auto tab = [&x] {
            QWidget *before = QApplication::focusWidget();
            x.keys({QStringLiteral("Tab")});
            return QTest::qWaitFor([before] { return QApplication::focusWidget() != before; }, 20000)
                       ? QApplication::focusWidget()->objectName()
                       : QStringLiteral("(Tab left the focus where it was)");
        };
        QStringList stops;
        while (stops.size() < round.size() + 2 && stops.value(stops.size() - 1) != QLatin1String("list_ImageList")
               && !stops.value(stops.size() - 1).startsWith(QLatin1Char('(')))
            stops << tab();
        QCOMPARE(stops.join(QStringLiteral(", ")), round.join(QStringLiteral(", ")));
        while (QApplication::focusWidget()->objectName() != command)
            QVERIFY(!tab().startsWith(QLatin1Char('(')));
        x.keys({QStringLiteral("space")});
        if (command == QLatin1String("ClearAll"))
            QTRY_COMPARE_WITH_TIMEOUT(list->ListCount(), 0, 20000);
        else if (command == QLatin1String("VerifyChecksum"))
            QTRY_COMPARE_WITH_TIMEOUT(runsOf(QStringLiteral("verify")).size(), 1, ToolTestKit::kToolMsec);
        else
            QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, ToolTestKit::kToolMsec);
    }

    // ---------------------------------------------------------------------------------
    // Tool menu

    void toolMenuShowsEachWindowOnce()
    {
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        Menu *bar = MenuBarInstance();
        struct Item
        {
            const char *name;
            std::function<QWidget *()> open;
        };
        const QList<Item> items{
            {"ToolResizeImage", [] { return ResizeImageWindowExists() ? ResizeImageWindow() : nullptr; }},
            {"ToolShowInfo", [] { return ImageInfoWindowExists() ? ImageInfoWindow() : nullptr; }},
            {"ToolShowChecksum", [] { return ChecksumInfoWindowExists() ? ChecksumInfoWindow() : nullptr; }},
            {"ToolShowFormat", [] { return ImageFormatWindowExists() ? ImageFormatWindow() : nullptr; }},
        };
        for (const Item &item : items) {
            QVERIFY(!item.open());
            bar->item(QLatin1String(item.name))->trigger();
            QPointer<QWidget> first = item.open();
            QVERIFY2(first && first->isVisible(), item.name);
            bar->item(QLatin1String(item.name))->trigger();
            QCOMPARE(item.open(), first.data());
            first->close();
            QTRY_VERIFY(!first);   // a closed window is gone
            QVERIFY(!item.open());
        }
        // Contents survive a second command.
        ShowImageFormatWindow();
        ImageFormatWindow()->Event_DropObject({FolderItem(diskDmg)});
        QVERIFY(!main->_ToolShowFormat_Action());
        QCOMPARE(ImageFormatWindow()->list_ImageList->ListCount(), 1);
    }

    // The windows besides the main window, by the class that makes each.
    static QWidget *otherWindow(const QString &className)
    {
        if (className == QLatin1String("wind_Prefs"))
            return PrefsWindow();
        if (className == QLatin1String("wind_About"))
            return AboutWindow();
        for (const ToolWindowBase::Kind &kind : ToolWindowBase::kinds()) {
            if (kind.className == className)
                return kind.window();
        }
        return nullptr;
    }

    // Each tool window, the preferences and the About window shows the application's menus at
    // its top, the main window's own: the same items with the same shortcuts and enabled
    // states, so that a window over the main window still opens every other window and quits.
    void everyWindowCarriesTheApplicationsMenus_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *name :
             {"wind_Resize", "wind_ImageInfo", "wind_ChecksumInfo", "wind_ImageFormat", "wind_Prefs", "wind_About"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void everyWindowCarriesTheApplicationsMenus()
    {
        QFETCH(QString, window);
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->show();
        QPointer<QWidget> w = otherWindow(window);
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        Menu *menu = MenuBarInstance();
        QMenuBar *bar = w->findChild<QMenuBar *>();
        QVERIFY2(bar && bar->isVisible(), "the window shows no menus");
        QCOMPARE(bar->geometry(), QRect(0, 0, w->width(), bar->height()));
        QCOMPARE(bar->actions(), menu->actions());
        // Opened from its menus, each other window comes up; the window itself stays.
        const QList<QPair<const char *, const char *>> opens = {{"MenuShowPrefs", "wind_Prefs"},
                                                                {"MenuAbout", "wind_About"},
                                                                {"ToolResizeImage", "wind_Resize"},
                                                                {"ToolShowInfo", "wind_ImageInfo"},
                                                                {"ToolShowChecksum", "wind_ChecksumInfo"},
                                                                {"ToolShowFormat", "wind_ImageFormat"}};
        for (const auto &[item, opened] : opens) {
            QAction *action = nullptr;
            for (QAction *title : bar->actions()) {
                for (QAction *a : title->menu()->actions()) {
                    if (a->objectName() == QLatin1String(item))
                        action = a;
                }
            }
            QVERIFY2(action, item);
            menu->updateEnabling();
            QVERIFY2(action->isEnabled(), item);
            action->trigger();
            QWidget *shown = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && QLatin1String(top->metaObject()->className()) == QLatin1String(opened))
                    shown = top;
            }
            QVERIFY2(shown, item);
            if (shown != w)
                shown->close();
            QTest::qWait(1);
        }
        QVERIFY(w && w->isVisible());
        // Quit is there, and on.
        QMenu *help = nullptr;
        for (QAction *title : bar->actions()) {
            if (title->menu()->actions().contains(menu->item(QStringLiteral("MenuQuit"))))
                help = title->menu();
        }
        QVERIFY(help);
        QVERIFY(menu->item(QStringLiteral("MenuQuit"))->isEnabled());
        QCOMPARE(menu->item(QStringLiteral("MenuQuit"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        w->close();
    }

    // A real click on a tool window's own menus, or Ctrl+Q typed in it, quits, with the tool
    // window lying over the main window's menus (ui/toolwindows_x).
    void realQuitFromAToolWindowsMenus_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::newRow("click") << true;
        QTest::newRow("shortcut") << false;
    }

    X_TEST void realQuitFromAToolWindowsMenus()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(bool, menu);
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        MenuBarInstance()->item(QStringLiteral("ToolShowChecksum"))->trigger();
        QPointer<QWidget> w = otherWindow(QStringLiteral("wind_ChecksumInfo"));
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Over the main window's own menus.
        QMenuBar *mainBar = MenuBarInstance();
        QVERIFY(w->frameGeometry().contains(QRect(mainBar->mapToGlobal(QPoint(0, 0)), mainBar->size())));
        QMenuBar *bar = w->findChild<QMenuBar *>();
        QVERIFY(bar);
        const auto quit = realQuit(bar, menu);
        QTimer::singleShot(0, [&] { quit->start(); });
        QVERIFY2(runUntilQuit(), "Quit did not reach the application from the tool window");
        QTRY_VERIFY_WITH_TIMEOUT(!w, TestEnv::kWaitMsec);
    }

    // The menus' captions from the Menu table, as the application sets them at its start.
    static void localizeMenus()
    {
        for (const MenuKey &k : menuCaptionKeys())
            MenuBarInstance()
                ->item(QLatin1String(k.name))
                ->setText(GetStr(QLatin1String(k.key), QStringLiteral("Menu")));
    }

    // The window of that class, shown beside the main window `main`.
    static QWidget *shownWindow(const QString &className, wind_Main *main)
    {
        QWidget *w = className == QLatin1String("wind_Main") ? main : otherWindow(className);
        if (w)
            w->show();
        return w;
    }

    // Whether a window of that class shows.
    static bool windowShows(const QString &className)
    {
        const auto windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [&](QWidget *w) {
            return w->isVisible() && QLatin1String(w->metaObject()->className()) == className;
        });
    }

    // What shows instead, for a failure: the windows that show, the active one and an open menu.
    static QString windowsShownBut(const QString &className)
    {
        QStringList shown;
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            if (w->isVisible() && !qobject_cast<QMenu *>(w))
                shown << QString::fromLatin1(w->metaObject()->className());
        }
        const auto name = [](QWidget *w) {
            return w ? QStringLiteral("%1 \"%2\"")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                     : QStringLiteral("none");
        };
        return QStringLiteral("no %1 shows; shown: %2; active: %3; open menu: %4")
            .arg(className, shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral(", ")),
                 name(QApplication::activeWindow()), name(QApplication::activePopupWidget()));
    }

    static QMenuBar *barOf(QWidget *window)
    {
        return qobject_cast<wind_Main *>(window) ? MenuBarInstance() : window->findChild<QMenuBar *>();
    }

    // The menus open from the keyboard as in the desktop's other applications: every title
    // and item has a marked letter of its own (Alt with a title's letter opens its menu, an
    // item's letter chooses it in its open menu), and no control of a window that shows the
    // menus takes a title's letter for itself.
    void menuLettersClashWithNothing_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *name : {"wind_Main", "wind_Resize", "wind_ImageInfo", "wind_ChecksumInfo", "wind_ImageFormat",
                                 "wind_Prefs", "wind_About"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void menuLettersClashWithNothing()
    {
        QFETCH(QString, window);
        localizeMenus();
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        QWidget *w = shownWindow(window, main.get());
        QVERIFY(w);
        QMenuBar *bar = barOf(w);
        QVERIFY(bar);
        const auto letter = [](const QString &text) { return QKeySequence::mnemonic(text).toString(); };
        QStringList faults;
        QHash<QString, QString> titles;   // Alt and a letter: the title it opens
        const auto bars = bar->actions();
        for (QAction *title : bars) {
            const QString key = letter(title->text());
            if (key.isEmpty())
                faults << title->text() + QStringLiteral(": a title without a letter");
            else if (titles.contains(key))
                faults << title->text() + QStringLiteral(": ") + key + QStringLiteral(" opens ") + titles[key];
            titles.insert(key, title->text());
            QHash<QString, QString> items;
            const auto actions = title->menu()->actions();
            for (QAction *item : actions) {
                if (item->isSeparator())
                    continue;
                const QString itemKey = letter(item->text());
                if (itemKey.isEmpty())
                    faults << item->text() + QStringLiteral(": an item without a letter");
                else if (items.contains(itemKey))
                    faults << item->text() + QStringLiteral(": its letter chooses ") + items[itemKey];
                items.insert(itemKey, item->text());
            }
        }
        const auto controls = w->findChildren<QWidget *>();
        for (QWidget *c : controls) {
            if (c == bar || bar->isAncestorOf(c) || c->window() != w)
                continue;
            QStringList texts;
            if (auto *button = qobject_cast<QAbstractButton *>(c))
                texts << button->text();
            else if (auto *group = qobject_cast<QGroupBox *>(c))
                texts << group->title();
            else if (auto *label = qobject_cast<QLabel *>(c); label && label->buddy())
                texts << label->text();
            else if (auto *tabs = qobject_cast<QTabBar *>(c))
                for (int i = 0; i < tabs->count(); ++i)
                    texts << tabs->tabText(i);
            for (const QString &text : std::as_const(texts)) {
                const QString key = letter(text);
                if (!key.isEmpty() && titles.contains(key))
                    faults << c->objectName() + QStringLiteral(" (\"") + text + QStringLiteral("\") takes ") + key
                                  + QStringLiteral(" of the menu ") + titles[key];
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Real keys (ui/toolwindows_x) open the menus in each window that shows them: Alt with a
    // title's letter, or F10 for the first menu, then an item's letter chooses it.
    void realMenusFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("keys");   // xdotool's names, typed in turn
        QTest::addColumn<QString>("menu");       // the menu they open
        QTest::addColumn<QString>("item");       // the letter typed then
        QTest::addColumn<QString>("opens");
        // clang-format off
        QTest::newRow("main, Alt+T K")      << "wind_Main"         << QStringList{"alt+t"} << "ToolMenu" << "k" << "wind_ChecksumInfo";
        QTest::newRow("main, Alt+H A")      << "wind_Main"         << QStringList{"alt+h"} << "Help"     << "a" << "wind_About";
        QTest::newRow("main, F10 N")        << "wind_Main"         << QStringList{"F10"}   << "EditMenu" << "n" << "wind_Prefs";
        QTest::newRow("main, Alt Right Down K") << "wind_Main"     << QStringList{"alt", "Right", "Down"} << "ToolMenu" << "k" << "wind_ChecksumInfo";
        QTest::newRow("checksum, Alt+H A")  << "wind_ChecksumInfo" << QStringList{"alt+h"} << "Help"     << "a" << "wind_About";
        QTest::newRow("checksum, Alt Down N") << "wind_ChecksumInfo" << QStringList{"alt", "Down"} << "EditMenu" << "n" << "wind_Prefs";
        QTest::newRow("format, Alt+T I")    << "wind_ImageFormat"  << QStringList{"alt+t"} << "ToolMenu" << "i" << "wind_ImageInfo";
        QTest::newRow("resize, F10 N")      << "wind_Resize"       << QStringList{"F10"}   << "EditMenu" << "n" << "wind_Prefs";
        QTest::newRow("preferences, Alt+T F") << "wind_Prefs"      << QStringList{"alt+t"} << "ToolMenu" << "f" << "wind_ImageFormat";
        QTest::newRow("About, Alt+E N")     << "wind_About"        << QStringList{"alt+e"} << "EditMenu" << "n" << "wind_Prefs";
        // clang-format on
    }

    X_TEST void realMenusFromTheKeyboard()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(QString, window);
        QFETCH(QStringList, keys);
        QFETCH(QString, menu);
        QFETCH(QString, item);
        QFETCH(QString, opens);
        localizeMenus();
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        QPointer<QWidget> w = shownWindow(window, main.get());
        QVERIFY(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        const XInput x;
        x.keys(keys);
        QMenu *expected = MenuBarInstance()->menuNamed(menu);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), expected, 20000);
        x.keys({item});
        QTRY_VERIFY2_WITH_TIMEOUT(windowShows(opens), qPrintable(windowsShownBut(opens)), 20000);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // The Edit menu opened from the keyboard (ui/toolwindows_x) acts on the field that had the
    // focus in its window: "23" of "1234" selected, an item's letter copies, cuts or selects.
    void realEditItemsFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keys");        // xdotool's names, typed in turn: they open the Edit menu
        QTest::addColumn<QString>("item");        // the letter typed then
        QTest::addColumn<QString>("text");        // the field's text after it
        QTest::addColumn<QString>("selected");    // and what it has selected
        QTest::addColumn<QString>("clipboard");   // "-": left as it was
        // clang-format off
        QTest::newRow("main, Alt+E Copy")        << "wind_Main"   << "edit_SegmentSize_Segm" << "alt+e" << "c" << "1234" << "23"   << "23";
        QTest::newRow("main, F10 Cut")           << "wind_Main"   << "edit_SegmentSize_Segm" << "F10"   << "t" << "14"   << ""     << "23";
        QTest::newRow("main, Alt+E Select All")  << "wind_Main"   << "edit_SegmentSize_Segm" << "alt+e" << "a" << "1234" << "1234" << "-";
        QTest::newRow("resize, Alt+E Cut")       << "wind_Resize" << "edit_Size"             << "alt+e" << "t" << "14"   << ""     << "23";
        QTest::newRow("resize, F10 Copy")        << "wind_Resize" << "edit_Size"             << "F10"   << "c" << "1234" << "23"   << "23";
        QTest::newRow("resize, F10 Select All")  << "wind_Resize" << "edit_Size"             << "F10"   << "a" << "1234" << "1234" << "-";
        QTest::newRow("resize, Alt Down Copy")   << "wind_Resize" << "edit_Size"             << "alt Down" << "c" << "1234" << "23" << "23";
        QTest::newRow("preferences, Alt+E Copy") << "wind_Prefs"  << "edit_SegmentSize_Segm" << "alt+e" << "c" << "1234" << "23"   << "23";
        // clang-format on
    }

    X_TEST void realEditItemsFromTheKeyboard()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(QString, window);
        QFETCH(QString, field);
        QFETCH(QString, keys);
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(QString, clipboard);
        localizeMenus();
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->selectTab(2);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        if (window == QLatin1String("wind_Prefs"))
            ShowPreferencesWindow(2);
        QPointer<QWidget> w = shownWindow(window, main.get());
        QVERIFY(w);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *edit = w->findChild<QLineEdit *>(field);
        QVERIFY2(edit && edit->isVisible() && edit->isEnabled(),
                 qPrintable(field + QStringLiteral(" is not in reach")));
        edit->setText(QStringLiteral("1234"));
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        edit->setSelection(1, 2);
        QApplication::clipboard()->setText(QStringLiteral("before"));

        const XInput x;
        x.keys(keys.split(QLatin1Char(' ')));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(),
                                  MenuBarInstance()->menuNamed(QStringLiteral("EditMenu")), 20000);
        QAction *chosen = nullptr;
        for (QAction *a : MenuBarInstance()->menuNamed(QStringLiteral("EditMenu"))->actions()) {
            if (QKeySequence::mnemonic(a->text()) == QKeySequence(QStringLiteral("Alt+") + item.toUpper()))
                chosen = a;
        }
        QVERIFY(chosen);
        QVERIFY2(chosen->isEnabled(), qPrintable(chosen->objectName() + QStringLiteral(" is greyed")));
        x.keys({item});
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 20000);
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        QTRY_COMPARE(edit->text(), text);
        QCOMPARE(edit->selectedText(), selected);
        QTRY_COMPARE(QApplication::clipboard()->text(),
                     clipboard == QLatin1String("-") ? QStringLiteral("before") : clipboard);
    }

    // With a failed batch's result sheet waiting for OK over the main window, the
    // application's menus work as from every other window (ui/toolwindows_x): their shortcuts
    // typed in the sheet, and real clicks on the main window's own menus; Quit quits,
    // Preferences and the other windows open.
    void realMenusOverAResultSheet_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("keys");    // empty: clicks on the item's menu and the item
        QTest::addColumn<QString>("opens");   // the window that opens; empty: the application quits
        QTest::addColumn<bool>("inWindow");   // typed once the main window is brought to the front by its title,
                                              // which hands the keyboard to its sheet
        // clang-format off
        QTest::newRow("Ctrl+Q")                  << "MenuQuit"         << "ctrl+q"         << ""                  << false;
        QTest::newRow("Help, Quit clicked")      << "MenuQuit"         << ""               << ""                  << false;
        QTest::newRow("Ctrl+Semicolon")          << "MenuShowPrefs"    << "ctrl+semicolon" << "wind_Prefs"        << false;
        QTest::newRow("Help, About clicked")     << "MenuAbout"        << ""               << "wind_About"        << false;
        QTest::newRow("Tools, Checksum clicked") << "ToolShowChecksum" << ""               << "wind_ChecksumInfo" << false;
        QTest::newRow("Alt+H A in the window")   << "MenuAbout"        << "alt+h a"        << "wind_About"        << true;
        QTest::newRow("F10 N in the window")     << "MenuShowPrefs"    << "F10 n"          << "wind_Prefs"        << true;
        // clang-format on
    }

    X_TEST void realMenusOverAResultSheet()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(QString, item);
        QFETCH(QString, keys);
        QFETCH(QString, opens);
        QFETCH(bool, inWindow);
        localizeMenus();
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        const QPointer<wind_ProgSheet> sheet = failureSheetOver(main.get());
        QVERIFY2(sheet, "the result sheet did not come up");
        QMenuBar *bar = MenuBarInstance();
        QVERIFY2(!sheet->frameGeometry().intersects(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())),
                 "the sheet lies over the window's menus");
        if (inWindow) {
            const XInput x;
            x.clickTitle(QString::number(main->winId()));
            QTRY_VERIFY2_WITH_TIMEOUT(hasKeyboard(x, sheet), "the sheet did not take the keyboard", 20000);
        }
        RealChoice choice(bar, item, keys);
        if (opens.isEmpty()) {
            QTimer::singleShot(0, [&] { choice.start(); });
            QVERIFY2(runUntilQuit(), "Quit did not reach the application while the sheet waited");
            QTRY_VERIFY_WITH_TIMEOUT(!sheet, TestEnv::kWaitMsec);
            return;
        }
        choice.start();
        QTRY_VERIFY2_WITH_TIMEOUT(windowShows(opens), qPrintable(windowsShownBut(opens)), 20000);
        // The sheet still waits for its answer.
        QVERIFY2(sheet && sheet->isVisible(), "the result sheet closed when the window opened over it");
        sheet->pbtn_OK->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, TestEnv::kWaitMsec);
    }

    // The sheet of a failed run, attached to `window` on its result page, as a run that failed
    // ends; null when it did not come up.
    static QPointer<wind_ProgSheet> failureSheetOver(QWidget *window)
    {
        ErrorLists::append(QStringLiteral("Disk.dmg"), QStringLiteral("the image is damaged"));
        const std::shared_ptr<ProgSheetView> view = newProgSheetView(window);
        QPointer<wind_ProgSheet> sheet = view->sheet();
        view->showWithinOwner();
        view->showResultPage();
        if (!QTest::qWaitFor([&] { return sheet && sheet->parentWidget() == window; }, TestEnv::kWaitMsec)
            || !QTest::qWaitForWindowActive(sheet))
            return nullptr;
        return sheet;
    }

    // Whether the sheet has the keyboard, for the application and for the window manager
    // alike: keys typed now reach it.
    static bool hasKeyboard(const XInput &x, QWidget *sheet)
    {
        return sheet && sheet->isActiveWindow()
               && x.xdo({QStringLiteral("getactivewindow")}) == QString::number(sheet->winId());
    }

    // Under its sheet a window's content takes nothing from the menus (ui/toolwindows_x): with
    // "23" of "1234" selected in the main window's "Resize the image to" as its sheet comes up,
    // a click on the window's title, then on an Edit item or on a Tool item that switches the
    // tab, leaves the field and the tab as they were, and the sheet waiting.
    void realMenusLeaveAHeldWindowAlone_data()
    {
        QTest::addColumn<QString>("item");
        for (const char *item : {"EditSelectAll", "EditCut", "EditClear", "EditPaste", "ToolConvert", "ToolSegment"})
            QTest::newRow(item) << QString::fromLatin1(item);
    }

    X_TEST void realMenusLeaveAHeldWindowAlone()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(QString, item);
        localizeMenus();
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->selectTab(0);
        main->show();
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        QLineEdit *edit = main->edit_SetImageSize_Make;
        QVERIFY2(edit->isVisible() && edit->isEnabled(), "the image size is not in reach");
        edit->setText(QStringLiteral("1234"));
        edit->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        edit->setSelection(1, 2);
        QApplication::clipboard()->setText(QStringLiteral("99"));
        const QPointer<wind_ProgSheet> sheet = failureSheetOver(main.get());
        QVERIFY2(sheet, "the result sheet did not come up");
        const XInput x;
        x.clickTitle(QString::number(main->winId()));
        Menu *bar = MenuBarInstance();
        QAction *action = bar->item(item);
        QMenu *menu = bar->menuNamed(item.startsWith(QLatin1String("Edit")) ? QStringLiteral("EditMenu")
                                                                            : QStringLiteral("ToolMenu"));
        RealChoice choice(bar, item);
        choice.start();
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 20000);
        // Chosen, the item closes its menu; off, it leaves the menu open.
        QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible() || !action->isEnabled(), 20000);
        QCOMPARE(edit->text(), QStringLiteral("1234"));
        QVERIFY2(edit->selectedText() != edit->text(), "Select All reached the field");
        QCOMPARE(main->currentTab(), 0);
        if (menu->isVisible())
            x.keys({QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 20000);
        QVERIFY2(sheet && sheet->isVisible(), "the sheet went without its answer");
    }

    // A window held by its sheet hands the keyboard to the sheet whenever it comes to the
    // front (ui/toolwindows_x): brought there by the Tool menu or a click on its title, Return
    // and Escape answer the sheet.
    void realKeysAnswerTheSheetOfAHeldWindow_data()
    {
        QTest::addColumn<QString>("window");   // held by its sheet
        QTest::addColumn<QString>("bring");    // what brings it to the front from the main window
        QTest::addColumn<QString>("key");      // typed then: it closes the sheet
        // clang-format off
        QTest::newRow("resize, Tools Resize Image, Return")   << "wind_Resize"       << "ToolResizeImage"  << "Return";
        QTest::newRow("resize, Tools Resize Image, Escape")   << "wind_Resize"       << "ToolResizeImage"  << "Escape";
        QTest::newRow("checksum, Tools Image Checksum, Return") << "wind_ChecksumInfo" << "ToolShowChecksum" << "Return";
        QTest::newRow("main, its title, Return")              << "wind_Main"         << "title"            << "Return";
        QTest::newRow("main, its title, Escape")              << "wind_Main"         << "title"            << "Escape";
        // clang-format on
    }

    X_TEST void realKeysAnswerTheSheetOfAHeldWindow()
    {
        if (!XInput::available())
            QSKIP("needs xdotool");
        QFETCH(QString, window);
        QFETCH(QString, bring);
        QFETCH(QString, key);
        localizeMenus();
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        QWidget *held = shownWindow(window, main.get());
        // The keyboard is elsewhere first: in the main window, or in a tool window.
        QWidget *away = held == main.get() ? otherWindow(QStringLiteral("wind_ImageFormat")) : main.get();
        // Side by side, so that each one's title is there to click.
        QWidget *tool = held == main.get() ? away : held;
        tool->show();
        tool->move(main->frameGeometry().right() + 40, main->y());
        QVERIFY(QTest::qWaitForWindowExposed(held));
        const QPointer<wind_ProgSheet> sheet = failureSheetOver(held);
        QVERIFY2(sheet, "the result sheet did not come up");
        const XInput x;
        away->show();
        QVERIFY(QTest::qWaitForWindowExposed(away));
        x.settledGeometry(QString::number(away->winId()));
        x.clickTitle(QString::number(away->winId()));
        QVERIFY2(QTest::qWaitForWindowActive(away), "the other window did not come to the front");
        std::optional<RealChoice> choice;
        if (bring == QLatin1String("title"))
            x.clickTitle(QString::number(held->winId()));
        else
            choice.emplace(barOf(away), bring).start();
        QTRY_VERIFY2_WITH_TIMEOUT(hasKeyboard(x, sheet), "the sheet did not take the keyboard", 20000);
        x.keys({key});
        QTRY_VERIFY2_WITH_TIMEOUT(!sheet, qPrintable(key + QStringLiteral(" did not answer the sheet")), 20000);
    }

    // Every tool window (each SingleToolWindow lists its kind) opens from an item of the
    // Tool menu that has its text, and has texts of its own: what a new window needs
    // besides its class.
    void everyToolWindowOpensFromTheToolMenu()
    {
        auto main = std::make_unique<wind_Main>();
        main->setAttribute(Qt::WA_DeleteOnClose, false);
        QMenu *tool = MenuBarInstance()->menuNamed(QStringLiteral("ToolMenu"));
        QVERIFY(tool);
        const QList<ToolWindowBase::Kind> &kinds = ToolWindowBase::kinds();
        QVERIFY(kinds.size() >= 4);
        QStringList faults;
        QSet<QString> opened;
        const auto items = tool->actions();
        for (QAction *item : items) {
            if (item->isSeparator() || item->menu())
                continue;
            const auto &captions = menuCaptionKeys();
            const auto caption = std::find_if(captions.begin(), captions.end(), [&](const MenuKey &k) {
                return item->objectName() == QLatin1String(k.name);
            });
            if (caption == captions.end())
                faults << item->objectName() + QStringLiteral(": no caption key in menuCaptionKeys() (Menu.cpp)");
            else if (GetStr(QLatin1String(caption->key), QStringLiteral("Menu")) == QLatin1String(caption->key))
                faults << item->objectName()
                              + QStringLiteral(": no text for \"%1\" in Menu.strings").arg(QLatin1String(caption->key));
            item->trigger();
            const auto windows = QApplication::topLevelWidgets();
            for (QWidget *w : windows) {
                auto *window = qobject_cast<ToolWindowBase *>(w);
                if (!window || !window->isVisible())
                    continue;
                const QString name = QString::fromLatin1(window->metaObject()->className());
                const bool listed = std::any_of(kinds.begin(), kinds.end(),
                                                [&](const ToolWindowBase::Kind &k) { return k.className == name; });
                if (!listed)
                    faults << name + QStringLiteral(": its accessors do not use SingleToolWindow");
                opened << name;
                window->close();
            }
            QTest::qWait(1);
        }
        for (const ToolWindowBase::Kind &kind : kinds) {
            if (!opened.contains(kind.className))
                faults << kind.className
                              + QStringLiteral(
                                  ": no Tool menu item opens it (an item in Menu.cpp, bound in wind_Main to "
                                  "a handler that calls its Show...Window())");
            ToolWindowBase *window = kind.window();
            const QString strings = QStringLiteral("resources/English.lproj/%1.strings").arg(window->table());
            if (window->windowTitle() == QLatin1String("WindowTitle"))
                faults << kind.className + QStringLiteral(": no texts in ") + strings;
            const QString waiting = QStringLiteral("String.Waiting");
            if (window->asksAboutDrops() && GetStr(waiting, window->table()) == waiting)
                faults << kind.className + QStringLiteral(": no \"String.Waiting\" in ") + strings;
            window->close();
            QTest::qWait(1);
            if (kind.exists())
                faults << kind.className + QStringLiteral(": still open after its close");
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestToolWindows)
#include "tst_toolwindows.moc"
