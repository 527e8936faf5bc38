#include "DrawnText.h"
#include "Localization.h"
#include "NamesAlike.h"
#include "ScreenshotWindows.h"
#include "TestEnv.h"
#include "TextFit.h"
#include "ToolWindowBase.h"
#include "vqStripeListBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QtTest>

#include <optional>

// Every window and page of the screenshots: each label, button, check box and popup row
// fits its control, or the control draws it elided with "…" and shows it whole as its
// tooltip.
class TestTextFit : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;

    // What the control's tooltip shows over its text, "" when it shows none.
    static QString tipOver(QWidget *control, const QRect &room)
    {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, room.center(), control->mapToGlobal(room.center()));
        QCoreApplication::sendEvent(control, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // The control shows `whole` (its text now, its line breaks as marks where it marks
    // them); a fault is added when it overflows.
    static void checkText(QWidget *control, const QString &whole, const QString &where, QStringList *faults)
    {
        const TextFit::Room room = TextFit::textRoom(control);
        if (whole.isEmpty() || room.rect.isEmpty())
            return;
        const auto *fit = dynamic_cast<const FitsText *>(control);
        const QString line = fit && fit->marksBreaks() ? TextFit::breaksMarked(whole) : whole;
        const QFontMetrics metrics = control->fontMetrics();
        if (TextFit::fits(line, metrics, room.rect.size(), room.flags))
            return;
        const QString shown = fit ? fit->shownText() : whole;
        if (shown == line || !DrawnText::shortens(shown, line)
            || !TextFit::fits(shown, metrics, room.rect.size(), room.flags)) {
            *faults << QStringLiteral("%1: \"%2\" is wider than its control").arg(where, whole);
            return;
        }
        if (tipOver(control, room.rect) != whole)
            *faults << QStringLiteral("%1: elided \"%2\" has no tooltip with its whole text").arg(where, whole);
    }

    // Where a list shortens a text: the pixels its room keeps spare beside what it draws,
    // and whether it leaves out words around a name rather than characters.
    struct Shortening
    {
        qreal spare = 0;
        bool byWords = false;
    };

    // A list's cell or heading: whole (its line breaks as marks), or that text shortened
    // with "…" and whole as its tooltip. A shortened cell uses its room: what it keeps
    // spare is narrower than the widest character (or run of words) it left out.
    static void checkListText(QWidget *area, const QString &whole, const QString &shown, const QRect &room,
                              const std::optional<Shortening> &shortening, const QString &where, QStringList *faults)
    {
        const QString marked = TextFit::breaksMarked(whole);
        if (shown == marked)
            return;
        const std::optional<QStringList> left = DrawnText::leftOut(shown, marked);
        if (!left) {
            *faults << QStringLiteral("%1: \"%2\" is not \"%3\" shortened").arg(where, shown, marked);
            return;
        }
        if (tipOver(area, room) != whole)
            *faults << QStringLiteral("%1: elided \"%2\" has no tooltip with its whole text").arg(where, whole);
        if (!shortening)
            return;
        int widest = 0;
        for (const QString &piece : *left) {
            QStringList parts;
            if (shortening->byWords) {
                parts << piece;   // the words around a name go together
            } else {
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
                for (qsizetype at = 0, next; (next = graphemes.toNextBoundary()) > 0; at = next)
                    parts << piece.mid(at, next - at);
            }
            for (const QString &part : std::as_const(parts))
                widest = qMax(widest, area->fontMetrics().horizontalAdvance(part));
        }
        // A pixel for rounding.
        if (shortening->spare > widest + 1)
            *faults << QStringLiteral("%1: \"%2\" leaves %3 px of its room unused, more than any of \"%4\" it left out")
                           .arg(where, shown)
                           .arg(shortening->spare)
                           .arg(left->join(QStringLiteral("\", \"")));
    }

    static void checkList(vqStripeListBox *list, const QString &where, QStringList *faults)
    {
        QHeaderView *heading = list->header();
        const auto drawn = DrawnText::drawnCells(list);
        // The text keeps the focus frame's margin and a pixel from the cell's visible end.
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        for (int c = 0; c < list->columnCount(); ++c) {
            if (list->isColumnHidden(c))
                continue;
            if (!list->isHeaderHidden()) {
                const QString whole = list->headerItem()->text(c);
                const QRect room(heading->sectionViewportPosition(c), 0, heading->sectionSize(c), heading->height());
                const QString shown = list->shownHeading(c);
                // What the heading draws must fit its place: measured against the style's label area.
                if (heading->fontMetrics().horizontalAdvance(shown) > room.width())
                    *faults << QStringLiteral("%1 heading %2: \"%3\" is wider than its column")
                                   .arg(where)
                                   .arg(c)
                                   .arg(shown);
                checkListText(heading->viewport(), whole, shown, room, std::nullopt,
                              QStringLiteral("%1 heading %2").arg(where).arg(c), faults);
            }
            for (int r = 0; r < list->ListCount(); ++r) {
                const QRect room = list->visualRect(list->model()->index(r, c));
                const QString cell = QStringLiteral("%1 row %2 column %3").arg(where).arg(r).arg(c);
                const DrawnText::Cell drawnCell = drawn.value({r, c});
                const QString shown = drawnCell.text;
                const QString read = list->shownCellText(r, c);   // what its tooltip goes by
                if (shown != read)
                    *faults << QStringLiteral("%1: draws \"%2\", not \"%3\"").arg(cell, shown, read);
                const int end = qMin(room.right() + 1, list->viewport()->width());
                const Shortening shortening{end - margin - drawnCell.right, list->elidedPartColumn(c) >= 0};
                checkListText(list->viewport(), list->Cell(r, c), shown, room, shortening, cell, faults);
            }
        }
    }

    static void checkControl(QWidget *control, const QString &where, QStringList *faults)
    {
        if (auto *list = qobject_cast<vqStripeListBox *>(control)) {
            checkList(list, where, faults);
        } else if (auto *popup = qobject_cast<QComboBox *>(control)) {
            // Every row as it shows when chosen; the window's handlers are kept out of it.
            const QSignalBlocker quiet(popup);
            const int current = popup->currentIndex();
            for (int row = 0; row < popup->count(); ++row) {
                popup->setCurrentIndex(row);
                checkText(popup, popup->itemText(row), where + QStringLiteral(" row %1").arg(row), faults);
            }
            popup->setCurrentIndex(current);
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            checkText(label, label->text(), where, faults);
        } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            checkText(button, button->text(), where, faults);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        Screenshots::prepare();
    }

    void cleanupTestCase() { Screenshots::release(); }

    void everyTextFitsOrIsElided_data()
    {
        QTest::addColumn<QString>("window");
        for (const auto &entry : Screenshots::windows())
            QTest::newRow(qPrintable(entry.first)) << entry.first;
    }

    void everyTextFitsOrIsElided()
    {
        QFETCH(QString, window);
        QWidget *w = Screenshots::windows().at(window)();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QStringList faults;
        const auto controls = w->findChildren<QWidget *>();
        for (QWidget *c : controls) {
            if (c->isVisible())
                checkControl(c, c->objectName(), &faults);
        }
        QToolTip::hideText();
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Every list of every window lays its columns within the width it draws its rows in,
    // also once its rows need the vertical scroll bar: wider, a click on its last column
    // slides the list sideways, with no scroll bar to bring it back.
    void everyListFitsItsWidth_data() { everyTextFitsOrIsElided_data(); }

    void everyListFitsItsWidth()
    {
        QFETCH(QString, window);
        QWidget *w = Screenshots::windows().at(window)();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QStringList faults;
        const auto lists = w->findChildren<vqStripeListBox *>();
        for (vqStripeListBox *list : lists) {
            if (!list->isVisible())
                continue;
            const auto fits = [list] {
                return list->header()->length() <= list->viewport()->width()
                       && list->horizontalScrollBar()->maximum() == 0;
            };
            for (const bool scrolling : {false, true}) {
                if (scrolling) {
                    while (list->ListCount() * list->rowHeight() < 2 * list->viewport()->height())
                        list->AddRow({QStringLiteral("Row")});
                    QVERIFY(QTest::qWaitFor([list] { return list->verticalScrollBar()->isVisible(); }, 20000));
                }
                if (!QTest::qWaitFor(fits, 5000))
                    faults << QStringLiteral("%1%2: columns %3 px in %4 px")
                                  .arg(list->objectName(),
                                       scrolling ? QStringLiteral(" with its scroll bar") : QString())
                                  .arg(list->header()->length())
                                  .arg(list->viewport()->width());
            }
        }
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The table holds every tool window (each SingleToolWindow lists its kind), so the test
    // above checks its texts.
    void everyToolWindowIsWalked()
    {
        QSet<QString> walked;
        for (const auto &entry : Screenshots::windows()) {
            QWidget *w = entry.second();
            walked << QString::fromLatin1(w->metaObject()->className());
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(!ToolWindowBase::kinds().isEmpty());
        for (const ToolWindowBase::Kind &kind : ToolWindowBase::kinds())
            QVERIFY2(walked.contains(kind.className),
                     qPrintable(kind.className
                                + QStringLiteral(" is not in the screenshot table (tools/screenshots/"
                                                 "ScreenshotWindows.cpp, windows()): its texts are never checked")));
    }

    void lineBreaksShowAsOneMarkEach_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");   // "|" for the mark
        QTest::newRow("none") << "Disk.dmg"
                              << "Disk.dmg";
        QTest::newRow("LF") << "a\nb"
                            << "a|b";
        QTest::newRow("CR") << "a\rb"
                            << "a|b";
        QTest::newRow("CRLF") << "a\r\nb"
                              << "a|b";
        QTest::newRow("LF CR") << "a\n\rb"
                               << "a||b";
        QTest::newRow("CR CRLF, at the ends") << "\r\r\nab\n"
                                              << "||ab|";
        QTest::newRow("VT, FF") << "a\vb\fc"
                                << "a|b|c";
        QTest::newRow("NEL, LS, PS") << QStringLiteral("a\u0085b\u2028c\u2029d") << "a|b|c|d";
        QTest::newRow("tab stays") << "a\tb"
                                   << "a\tb";
    }

    void lineBreaksShowAsOneMarkEach()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(TextFit::breaksMarked(text), shown.replace(QLatin1Char('|'), QChar(TextFit::kBreakMark)));
    }

    // A verdict naming a long image name shortens the name and shows the verdict whole
    // beside it.
    // A list finds where each name parts from every other name of its column that begins as
    // it does, not only from the two beside it in order.
    void namesDifferFromEachOtherName_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("places");   // the name from each place on
        const QString session = QStringLiteral("Album 2 – Tracking – %1 – Room Mics (safety copy)%2.dmg");
        const QString bass = session.arg(QStringLiteral("Bass Day 1"), QString());
        const QString drums = session.arg(QStringLiteral("Drums Day 1"), QString());
        const QString copy = session.arg(QStringLiteral("Drums Day 1"), QStringLiteral(" 1"));
        QTest::newRow("beyond its neighbours") << QStringList{"A x 1.dmg", "A x 2.dmg", "A y 1.dmg", "B.dmg"}
                                               << "A x 1.dmg" << QStringList{"x 1.dmg", "1.dmg"};
        QTest::newRow("in its middle and at its end")
            << QStringList{bass, drums, copy, QStringLiteral("Zeugnisse.dmg")} << drums
            << QStringList{drums.mid(drums.indexOf(QLatin1String("Drums"))), QStringLiteral(".dmg")};
        QTest::newRow("a copy") << QStringList{bass, drums, copy} << copy
                                << QStringList{copy.mid(copy.indexOf(QLatin1String("Drums"))),
                                               QStringLiteral(" 1.dmg")};
        QTest::newRow("the same name twice")
            << QStringList{"Disk.dmg", "Disk.dmg", "Disk 2.dmg"} << "Disk.dmg" << QStringList{".dmg"};
        QTest::newRow("nothing alike") << QStringList{"Alpha.dmg", "Beta.dmg"} << "Beta.dmg" << QStringList();
    }

    void namesDifferFromEachOtherName()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, name);
        QFETCH(QStringList, places);
        vqStripeListBox list;
        list.setColumns(1);
        list.setKeepsNamesApart(0);
        for (const QString &n : std::as_const(names))
            list.AddRow({n});
        QStringList found;
        for (qsizetype at : list.nameDiffersAt(0, name))
            found << name.mid(at);
        QVERIFY2(found == places, qPrintable(QStringLiteral("\"%1\" differs from the others at \"%2\", not at \"%3\"")
                                                 .arg(name, found.join(QStringLiteral("\", \"")),
                                                      places.join(QStringLiteral("\", \"")))));
    }

    // A name shortened keeps its end and the word at each place where it differs from another
    // name; in a narrow room the word before the extension gives way first, unless the name
    // differs there, then those words down to the characters where it differs (in a script
    // without spaces, a word is most of the name); a room too narrow for its end keeps the
    // extension.
    void nameKeepsWhereItDiffers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("differs");   // the name from each place on
        QTest::addColumn<QString>("room");          // a text as wide as the room
        QTest::addColumn<QStringList>("keeps");     // each shows whole
        QTest::addColumn<QString>("ends");
        const QString session = QStringLiteral("Album 2 – Tracking – %1 – Room Mics (safety copy)%2.dmg");
        const QString drums = session.arg(QStringLiteral("Drums Day 1"), QString());
        const QString copy = session.arg(QStringLiteral("Drums Day 1"), QStringLiteral(" 1"));
        const QString bass = session.arg(QStringLiteral("Bass Day 1"), QString());
        const QString close = QStringLiteral("Album 2 – Tracking – Bass Day 1 – Close Mics (safety copy).dmg");
        const QString kana = QStringLiteral("アルバム２・トラッキング・ドラム第一日・ルームマイク（安全コピー）.dmg");
        // clang-format off
        QTest::newRow("a copy, in its middle and at its end") << copy << QStringList{"Drums", " 1.dmg"}
            << "Album 2 – …Drums…1.dmg" << QStringList{"Drums"} << "1.dmg";
        QTest::newRow("a copy, narrow") << copy << QStringList{"Drums", " 1.dmg"}
            << "…Drums…1.dmg" << QStringList{"Drums"} << "1.dmg";
        QTest::newRow("its original, narrow") << drums << QStringList{"Drums", ".dmg"}
            << "…Drums…py).dmg" << QStringList{"Drums"} << ").dmg";
        QTest::newRow("two places close together") << bass << QStringList{"Bass", "1 – Room"}
            << "…Bass Day 1…copy).dmg" << QStringList{"Bass Day 1"} << "copy).dmg";
        QTest::newRow("alone in its list") << bass << QStringList()
            << "Album 2…(safety copy).dmg" << QStringList() << "(safety copy).dmg";
        QTest::newRow("the characters where it differs") << close << QStringList{"Bass", "Close"}
            << "A…copy).dmg" << QStringList{"B", "C"} << ".dmg";
        QTest::newRow("no spaces, room for the word") << kana << QStringList{"ドラム"}
            << "…ドラム第一日…）.dmg" << QStringList{"ドラム第一日"} << "）.dmg";
        QTest::newRow("no spaces, narrow") << kana << QStringList{"ドラム"}
            << "…安全コピー）.dmg" << QStringList{"ド"} << ".dmg";
        QTest::newRow("no room for its end") << bass << QStringList{"Bass"} << "…).dmg" << QStringList() << ".dmg";
        // clang-format on
    }

    void nameKeepsWhereItDiffers()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, differs);
        QFETCH(QString, room);
        QFETCH(QStringList, keeps);
        QFETCH(QString, ends);
        const QFontMetrics metrics(layoutFont(12));
        QList<qsizetype> places;
        for (const QString &d : std::as_const(differs))
            places << name.indexOf(d);
        const int width = metrics.horizontalAdvance(room);
        const QString shown = TextFit::elidedName(name, metrics, width, places);
        const QString what = QStringLiteral("\"%1\" in %2 pixels").arg(shown).arg(width);
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(what + QStringLiteral(" is too wide")));
        QVERIFY2(DrawnText::shortens(shown, name) && shown.endsWith(ends),
                 qPrintable(what + QStringLiteral(" is not the name shortened with its end \"%1\"").arg(ends)));
        const auto kept = NamesAlike::kept(shown, name);
        for (const QString &word : std::as_const(keeps)) {
            const qsizetype at = name.indexOf(word);
            QVERIFY2(std::any_of(kept.cbegin(), kept.cend(),
                                 [&](const auto &s) { return s.first <= at && at + word.size() <= s.second; }),
                     qPrintable(what + QStringLiteral(" lacks \"%1\"").arg(word)));
        }
    }

    void checksumVerdictShowsBesideLongName()
    {
        QWidget *w = Screenshots::windows().at(QStringLiteral("tool-checksum-long-name"))();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto *list = w->findChild<vqStripeListBox *>(QStringLiteral("list_ImageList"));
        QVERIFY(list);
        const char *keys[] = {"String.ValidChecksum", "String.InvalidChecksum"};
        for (int row = 0; row < 2; ++row) {
            const QString verdict = GetStr(QLatin1String(keys[row]), QStringLiteral("ChecksumInfoWindow"));
            const int at = verdict.indexOf(QStringLiteral("%0"));
            QVERIFY(at > 0);
            const QString shown = DrawnText::cell(list, row, 2);
            const QString name = list->Cell(row, 0);
            QVERIFY2(shown != list->Cell(row, 2), qPrintable(shown));
            QVERIFY2(DrawnText::shortens(shown, list->Cell(row, 2)), qPrintable(shown));
            // The name's start and end show between its quotes, the verdict whole after them.
            const QString closing = verdict.mid(at + 2);
            QVERIFY2(shown.endsWith(closing), qPrintable(shown));
            const QString shownName = shown.chopped(closing.size()).section(verdict.at(at - 1), -1);
            const qsizetype cut = shownName.indexOf(QChar(0x2026));
            QVERIFY2(cut > 0 && cut + 1 < shownName.size() && name.startsWith(shownName.left(cut))
                         && name.endsWith(shownName.mid(cut + 1)),
                     qPrintable(shown));
        }
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
