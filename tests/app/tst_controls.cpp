/*
 * Tests the localized controls and the striped list box. initTestCase writes an English strings
 * table named W into a temporary bundle and makes it the main bundle, so controls given a key and
 * a table take their captions from it once openLocalizedControls runs on their window. The list
 * tests show a vqStripeListBox, grab its viewport and read single pixels near its right edge, past
 * any text. This lets them check stripe colours, row heights, the highlight and tooltips.
 */
#include "Bundle.h"
#include "GlobalModule.h"
#include "LocalizedControls.h"
#include "TestEnv.h"
#include "vqStripeListBox.h"

#include <QDir>
#include <QImage>
#include <QToolTip>
#include <QtTest>

// The localized controls and the striped list.
class TestControls : public QObject
{
    Q_OBJECT
private:
    // Held for the whole test case, so the bundle folder it made stays while every test reads its
    // table.
    std::unique_ptr<TestEnv> env;

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        const QString root = env->makeDir(QStringLiteral("bundle"));
        QDir().mkpath(root + QStringLiteral("/Resources/English.lproj"));
        // Only these five keys exist, so radi_Missing_00 and pbtn_X later find nothing and show
        // their key as the caption.
        TestEnv::writeFile(root + QStringLiteral("/Resources/English.lproj/W.strings"),
                           "\"chck_A\" = \"Check A\";\n\"sttx_B\" = \"Label B\";\n\"tip\" = \"A tip\";\n"
                           "\"gbox_C\" = \"Group C\";\n\"bbtn_D\" = \"Bevel D\";");
        Bundle::main().setRoot(root);
        kxBndl = &Bundle::main();
    }

    void captionsComeFromTheTableWhenTheWindowOpens()
    {
        QWidget window;
        auto *check = new uxCheckBox(&window);
        check->setKeys(QStringLiteral("chck_A"), QStringLiteral("W"));
        check->setText(QStringLiteral("placeholder"));
        auto *label = new uxStaticText(&window);
        label->setKeys(QStringLiteral("sttx_B"), QStringLiteral("W"));
        label->HelpTagKey = QStringLiteral("tip");
        auto *missing = new uxRadioButton(&window);
        missing->setKeys(QStringLiteral("radi_Missing_00"), QStringLiteral("W"));
        auto *bevel = new uxBevelButton(&window);
        bevel->setKeys(QStringLiteral("bbtn_D"), QStringLiteral("W"));
        auto *group = new uxGroupBox(&window);
        group->setKeys(QStringLiteral("gbox_C"), QStringLiteral("W"));
        auto *plainGroup = new uxGroupBox(&window);   // empty key and table: keeps its layout caption
        plainGroup->setTitle(QStringLiteral("layout"));
        auto *push = new uxPushButton(&window);
        push->setKeys(QStringLiteral("pbtn_X"), QStringLiteral("NoSuchTable"));

        // The window's own Open handler runs first; its caption is replaced afterwards.
        QStringList order;
        connect(check, &uxCheckBox::Open, this, [&] {
            order << check->text();
            check->setText(QStringLiteral("set by window"));
        });

        openLocalizedControls(&window);
        // One call, which saw the placeholder: the Open handler ran once, before the table's
        // caption came.
        QCOMPARE(order, QStringList{QStringLiteral("placeholder")});
        QCOMPARE(check->text(), QStringLiteral("Check A"));
        QCOMPARE(label->text(), QStringLiteral("Label B"));
        QCOMPARE(label->toolTip(), QStringLiteral("A tip"));
        // A tooltip comes only from HelpTagKey; the check box has none, so its tooltip stays
        // empty.
        QVERIFY(check->toolTip().isEmpty());
        QCOMPARE(missing->text(), QStringLiteral("radi_Missing_00"));
        QCOMPARE(bevel->text(), QStringLiteral("Bevel D"));
        QCOMPARE(group->title(), QStringLiteral("Group C"));
        QCOMPARE(plainGroup->title(), QStringLiteral("layout"));
        // An unknown table falls back to the key just as an unknown key does.
        QCOMPARE(push->text(), QStringLiteral("pbtn_X"));
    }

    void stripesAlternate()
    {
        vqStripeListBox list;
        list.setColumns(2, {100, 100});
        list.resize(220, 200);
        list.setRowHeight(18);
        for (int i = 0; i < 3; ++i)
            list.AddRow({QStringLiteral("row %1").arg(i), QString()});
        QCOMPARE(list.LastIndex(), 2);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        auto colourAt = [&](int row) {
            const QImage img = list.viewport()->grab().toImage();
            // The pixel sits 3 from the right edge, at the middle of the row: row 1 gives y = 1 *
            // 18 + 9 = 27, the centre of the second 18-pixel row.
            return QColor(img.pixel(img.width() - 3, row * 18 + 9));
        };
        QCOMPARE(colourAt(0), QColor(Qt::white));
        // Odd rows take (240, 240, 255) and even rows white.
        QCOMPARE(colourAt(1), QColor(240, 240, 255));
        QCOMPARE(colourAt(2), QColor(Qt::white));
        QCOMPARE(list.stripeHeight(), 18);

        // Below the last row: unpainted stripes only with DrawEmptyRow.
        QCOMPARE(colourAt(3), list.palette().base().color());
        list.DrawEmptyRow = true;
        list.viewport()->update();
        // With DrawEmptyRow, row 3 (y = 63) takes the odd stripe and row 4 white, keeping the
        // alternation past the last row.
        QCOMPARE(colourAt(3), QColor(240, 240, 255));
        QCOMPARE(colourAt(4), QColor(Qt::white));

        // A new row height rebuilds the stripes at the next paint.
        list.setRowHeight(24);
        // grab paints the viewport, and only that paint brings the new height into stripeHeight.
        list.viewport()->grab();
        QCOMPARE(list.stripeHeight(), 24);

        list.DeleteAllRows();
        // LastIndex is the last row's index, so an empty list gives -1.
        QCOMPARE(list.LastIndex(), -1);
    }

    // A failure too long for a line of its cell takes the lines it needs and its row grows
    // with them; rows of one line keep their height, the stripes alternate by row, and a
    // wider column gives the row its single line back.
    void failureRowsGrowWithTheirLines()
    {
        vqStripeListBox list;
        list.setColumns(2, {120});
        list.setRowHeight(18);
        list.setKeepsReason(1);
        list.DrawEmptyRow = true;
        // Without a horizontal scroll bar the list's width bounds the cells, so the resizes below
        // change how many lines the failure needs.
        list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list.resize(400, 240);
        list.AddRow({QStringLiteral("Holiday Photos 2008"), QStringLiteral("Error: The operation was cancelled.")});
        list.AddRow({QStringLiteral("Fotos d'été"),
                     QStringLiteral("Error: 84  the name of \"/home/émile/Scans/notes\tv2.txt\" holds a tab, a line "
                                    "break or another control character, which Joliet cannot hold: rename it, or "
                                    "choose a format without Joliet")});
        list.AddRow({QStringLiteral("Old Backup.dmg"), QStringLiteral("Error: 35  image not recognized")});
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        const auto height = [&](int row) { return list.visualRect(list.model()->index(row, 1)).height(); };
        const auto colourAt = [&](int row, int dy) {
            const QRect r = list.visualRect(list.model()->index(row, 1));
            const QImage img = list.viewport()->grab().toImage();
            // A negative dy counts up from the row's bottom, a positive one down from its top: (1,
            // -2) and (1, 2) test both ends of the tall row.
            return QColor(img.pixel(img.width() - 3, dy < 0 ? r.bottom() + dy : r.top() + dy));
        };
        const int line = qCeil(QFontMetricsF(list.font()).height());
        QCOMPARE(height(0), 18);
        // The long failure adds at least one font line to the 18 pixels of a single-line row.
        QVERIFY2(height(1) >= 18 + line, qPrintable(QString::number(height(1))));
        QCOMPARE(height(2), 18);
        QCOMPARE(colourAt(1, 2), QColor(240, 240, 255));
        QCOMPARE(colourAt(1, -2), QColor(240, 240, 255));
        QCOMPARE(colourAt(2, 2), QColor(Qt::white));
        // Below the last row, row 3's stripe.
        QCOMPARE(colourAt(2, 18 + 9), QColor(240, 240, 255));

        list.resize(1600, 240);
        // Row heights follow a resize only once events are processed, so these checks retry for up
        // to kWaitMsec.
        QTRY_COMPARE_WITH_TIMEOUT(height(1), 18, TestEnv::kWaitMsec);
        list.resize(400, 240);
        QTRY_VERIFY_WITH_TIMEOUT(height(1) >= 18 + line, TestEnv::kWaitMsec);
    }

    void windowHandlerDecidesTheHighlight()
    {
        vqStripeListBox list;
        list.setColumns(1);
        list.AddRow({QStringLiteral("a")});
        list.resize(120, 60);
        int calls = 0;
        // calls counts the handler's uses, proving the list asks it while painting; true is
        // returned for row 0 only.
        list.CellBackgroundPaint = [&](QPainter &, int row, int) {
            ++calls;
            return row == 0;
        };
        list.setCurrentItem(list.topLevelItem(0));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QImage img = list.viewport()->grab().toImage();
        QVERIFY(calls > 0);
        // Highlight suppressed: row 0 stays white.
        QCOMPARE(QColor(img.pixel(img.width() - 3, 9)), QColor(Qt::white));
    }

    // A current row that is not selected (the list had the focus when rows came in)
    // carries no frame; a selected one is highlighted as usual.
    void noCurrentCellFrameWithoutASelection()
    {
        vqStripeListBox list;
        list.setColumns(1);
        list.resize(160, 80);
        list.AddRow({QStringLiteral("a")});
        list.AddRow({QStringLiteral("b")});
        list.show();
        list.activateWindow();
        list.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&list));
        QTRY_VERIFY_WITH_TIMEOUT(list.hasFocus(), TestEnv::kWaitMsec);
        // A reference picture with no current row; then row 0 becomes current without selection
        // (NoUpdate), and the picture must match pixel for pixel.
        list.selectionModel()->clearCurrentIndex();
        const QImage plain = list.viewport()->grab().toImage();
        list.selectionModel()->setCurrentIndex(list.model()->index(0, 0), QItemSelectionModel::NoUpdate);
        QVERIFY(list.selectedItems().isEmpty());
        QCOMPARE(list.viewport()->grab().toImage(), plain);
        // setCurrentItem also selects the row, so the highlight now changes the picture.
        list.setCurrentItem(list.topLevelItem(0));
        QVERIFY(list.viewport()->grab().toImage() != plain);
    }

    // A cell too narrow for its text shows the text elided and whole in its tooltip.
    void elidedCellsShowTheirTextAsTooltip()
    {
        vqStripeListBox list;
        list.setColumns(2, {60, 200});
        list.resize(280, 80);
        const QString longText = QStringLiteral("The checksum of \u201cOld Backup.dmg\u201d does not match");
        list.AddRow({longText, QStringLiteral("short")});
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const auto tipAt = [&](int column) {
            const QRect cell = list.visualRect(list.model()->index(0, column));
            // A ToolTip help event at the cell's centre, as the pointer resting there sends;
            // QToolTip then tells whether a tip came and its text.
            QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
            QCoreApplication::sendEvent(list.viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // "short" fits its 200-pixel column, so no tip; the long text is elided at 60 pixels and
        // its tip holds it whole.
        QCOMPARE(tipAt(1), QString());
        QCOMPARE(tipAt(0), longText);
    }
};

// QTEST_MAIN creates the application object and runs each private slot in the order declared,
// initTestCase first.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
