/*
 * Qt Test cases for the resize window: its fixed layout and texts, tab order, size field, which
 * dropped or chosen items it takes as an image, where its file dialog opens, how it draws names
 * with line breaks, the command it builds, and its runs through progress sheets. The kit records
 * every tool run and supplies images, while the fake desktop answers file dialogs through
 * fileChooser. readyWindow prepares a window and runAndWait presses Resize and waits for the
 * sheet's result page. Cleanup closes every top-level window, empties fileChooser and clears
 * gUserCancel, so no window, dialog reply or cancel carries into the next test.
 */
#include "DesktopServices.h"
#include "DrawnText.h"
#include "FakeDesktop.h"
#include "FileDialogWatch.h"
#include "ImageSteps.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "RecordingView.h"
#include "TabRound.h"
#include "TextFit.h"
#include "ToolTestKit.h"
#include "ToolWindows.h"
#include "vqStripeListBox.h"
#include "wind_ProgSheet.h"
#include "wind_Resize.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

// The resize window: its controls, the image it takes, its command, and its runs with
// their progress sheets against the stand-in tool.
class TestResizeWindow : public QObject
{
    Q_OBJECT
private:
    // Shared by all test functions: initCase runs once for the case and init runs before each
    // test.
    ToolTestKit kit;
    // While fileChooser is set, the window's file dialog returns its answer instead of opening;
    // cleanup empties it, and reinstall puts this desktop back after a test swaps in the standard
    // services.
    FakeDesktop desktop;

    // Looks a key up in the ResizeWindow section; windowOpensWithItsTexts treats a result equal to
    // the key itself as a string that was not found.
    static QString str(const char *key) { return GetStr(QLatin1String(key), QStringLiteral("ResizeWindow")); }
    static QString errorText(const QString &code)
    {
        // The sheet's error prefix followed by the code, the form its error list cells take: for
        // example "1" for a failing tool, "-1003" for a cancelled run.
        return GetStr(QStringLiteral("String.ErrorID"), QStringLiteral("ProgressSheetWindow")) + code;
    }

    // Keeps only recorded runs whose first argument is "resize", so a run of any other subcommand
    // never enters the comparisons.
    QList<QStringList> resizeRuns() const
    {
        QList<QStringList> out;
        for (const QStringList &r : kit.runs())
            if (r.value(0) == QLatin1String("resize"))
                out << r;
        return out;
    }

    // The capacity the tool reports for an image.
    static QString capacity(const QString &image)
    {
        QByteArray out;
        // The image's size is read back by running imageinfo on StandInTool and parsing its
        // output.
        StandInTool::run({QStringLiteral("imageinfo"), image}, &out);
        // mid(10) skips the ten characters of "Capacity: ", so "Capacity: 2097152" gives
        // "2097152"; without such a line the result is empty.
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith("Capacity: "))
                return QString::fromUtf8(line.mid(10));
        return {};
    }

    // A shown window with `image` chosen and `size` typed.
    wind_Resize *readyWindow(const QString &image, const QString &size)
    {
        wind_Resize *w = ResizeImageWindow();
        w->show();
        // The window applies the same acceptance rules here as for a dropped item, so an
        // unsuitable path leaves nothing chosen.
        w->GetFile(FolderItem(image));
        w->edit_Size->setText(size);
        return w;
    }

    // Presses Resize and waits for the run's sheet to reach its result page.
    QPointer<wind_ProgSheet> runAndWait(wind_Resize *w)
    {
        w->pbtn_Resize->click();
        // Read right after the click, since the sheet only exists once a run has started; a
        // QPointer reads as null if the sheet is deleted while waiting.
        QPointer<wind_ProgSheet> sheet = w->ProgWind;
        // No sheet means the press started nothing, for example with Resize disabled.
        if (!sheet)
            return sheet;
        // Null when the run does not reach its result page in time.
        if (!QTest::qWaitFor([&] { return sheet && sheet->page() == 1 && !w->isResizing(); }, 30000))
            return nullptr;
        // Lets events posted as the run ends reach the sheet before the caller inspects it.
        QApplication::processEvents();
        return sheet;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString missing;
        // initCase reports through `missing` what the case lacks, and the whole case stops with
        // that message.
        QVERIFY2(kit.initCase(&missing), qPrintable(missing));
        // Set here so windowOpensWithItsTexts can compare the popup's font family with it.
        gPopupMenuFont = GetStr(QStringLiteral("PopupMenuFont"), QStringLiteral("Global"));
        gPopupMenuSize = 11;
    }

    void init() { kit.init(); }

    void cleanup()
    {
        desktop.fileChooser = {};
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows)
            w->close();
        // Gives the close events one turn of the event loop before the next test begins.
        QTest::qWait(1);
        // A cancel may leave the flag set; cancelStopsTheToolAndIsListed expects it cleared after
        // its own cancel.
        gUserCancel = false;
    }

    void windowOpensWithItsTexts()
    {
        wind_Resize *w = ResizeImageWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->contentArea()->size(), QSize(450, 234));
        // Equal minimum and maximum sizes mean the window cannot be resized by the user.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(w->windowTitle(), str("WindowTitle"));
        QVERIFY(qAbs(w->windowOpacity() - 0.95) < 0.01);
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->pbtn_Resize->text(), str("pbtn_Resize"));
        QCOMPARE(w->sttx_Information[0]->text(), str("sttx_Information_00"));
        QCOMPARE(w->sttx_Information[1]->text(), str("sttx_Information_01"));
        QCOMPARE(w->gbox_FilePath->title(), str("gbox_FilePath"));
        QCOMPARE(w->sttx_FilePath->text(), str("String.NotSelected"));
        QCOMPARE(w->popm_SizeMode->count(), 3);
        QCOMPARE(w->popm_SizeMode->itemText(0), str("popm_SizeMode.KB"));
        QCOMPARE(w->popm_SizeMode->itemText(2), str("popm_SizeMode.GB"));
        // Index 1 is the middle of the three units, so MB is the unit chosen at first.
        QCOMPARE(w->popm_SizeMode->currentIndex(), 1);
        QCOMPARE(w->popm_SizeMode->font().family(), gPopupMenuFont);
        QCOMPARE(w->edit_Size->text(), QString());
        // With the size field empty, Resize starts disabled.
        QVERIFY(!w->pbtn_Resize->isEnabled());
        // Focus starts on the hidden dummy field, so no visible control looks focused when the
        // window opens.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->edit_Dummy));
        QCOMPARE(w->edit_Size->geometry(), QRect(103, 156, 102, 22));
        // Inside the group box, at the layout's window coordinates.
        QCOMPARE(w->bbtn_SelectFile->mapTo(w->contentArea(), QPoint(0, 0)), QPoint(340, 97));
        // Every key must resolve to text of its own; a key that comes back unchanged fails with
        // its own name as the message.
        for (const char *key :
             {"WindowTitle", "sttx_Information_00", "sttx_Information_01", "gbox_FilePath", "bbtn_SelectFile",
              "sttx_Size", "pbtn_Close", "pbtn_Resize", "popm_SizeMode.KB", "popm_SizeMode.MB", "popm_SizeMode.GB",
              "String.SelectDiskImage", "String.NotSelected", "String.ResizingDiskImage", "String.Done"})
            QVERIFY2(str(key) != QLatin1String(key), key);
    }

    // Tab keeps to the window, in the window's own focus order.
    void tabStaysOnTheWindow()
    {
        wind_Resize *w = ResizeImageWindow();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // A size makes Resize enabled; a disabled button takes no focus, so without it pbtn_Resize
        // would drop out of the order checked below.
        w->edit_Size->setText(QStringLiteral("5"));
        w->edit_Dummy->setFocus();
        QStringList names;
        tabRound(w, false, &names);
        QCOMPARE(names, (QStringList{"edit_Size", "popm_SizeMode", "pbtn_Close", "pbtn_Resize", "bbtn_SelectFile"}));
    }

    void resizeIsEnabledByAPositiveSize_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("enabled");
        // clang-format off
        QTest::newRow("empty") << "" << "" << false;
        QTest::newRow("zero") << "0" << "0" << false;
        QTest::newRow("zeros") << "000" << "000" << false;
        QTest::newRow("leading zeros") << "007" << "007" << true;
        QTest::newRow("letters refused") << "12ab" << "12" << true;
        QTest::newRow("ten digits at most") << "123456789012" << "1234567890" << true;
        // clang-format on
    }

    void resizeIsEnabledByAPositiveSize()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, enabled);
        wind_Resize *w = ResizeImageWindow();
        w->show();
        w->edit_Size->setFocus();
        // Typed key by key, so the field's input rules act on each character, as they would not
        // for setText; "12ab" keeps "12".
        QTest::keyClicks(w->edit_Size, typed);
        QCOMPARE(w->edit_Size->text(), shown);
        QCOMPARE(w->pbtn_Resize->isEnabled(), enabled);
    }

    void chosenImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("accepted");
        // An item is taken when its name ends in a suffix matched without case, "x.d" included, or
        // when it is a sparse bundle folder; other files and a missing path are refused.
        QTest::newRow("dmg") << "Disk.dmg" << false << true;
        QTest::newRow("capitals") << "Disk.DMG" << false << true;
        QTest::newRow("part of a suffix") << "x.d" << false << true;
        QTest::newRow("sparse bundle") << "Backup.sparsebundle" << true << true;
        QTest::newRow("text") << "notes.txt" << false << false;
        QTest::newRow("no suffix") << "noext" << false << false;
        QTest::newRow("missing") << "" << false << false;
    }

    void chosenImage()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(bool, accepted);
        const QString d = kit.freshDir();
        // An empty name stands for a path, gone.dmg, that is never created.
        QString path = d + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("gone.dmg") : name);
        if (folder)
            QVERIFY(QDir().mkpath(path));
        else if (!name.isEmpty())
            QVERIFY(!ToolTestKit::makeFile(path).isEmpty());
        wind_Resize *w = ResizeImageWindow();
        const QString other = ToolTestKit::makeFile(d + QStringLiteral("/first.dmg"));
        // An image is chosen first so that a refused item can be seen to clear the choice rather
        // than leave the earlier one.
        w->GetFile(FolderItem(other));
        QCOMPARE(w->item(), FolderItem(other));
        w->GetFile(FolderItem(path));
        QCOMPARE(w->item(), accepted ? FolderItem(path) : FolderItem());
        QCOMPARE(w->sttx_FilePath->text(), accepted ? QFileInfo(path).fileName() : str("String.NotSelected"));
    }

    void lastDroppedItemDecidesAndCancelledDialogChoosesNothing()
    {
        const QString d = kit.freshDir();
        const QString image = ToolTestKit::makeFile(d + QStringLiteral("/Disk.dmg"));
        const QString text = ToolTestKit::makeFile(d + QStringLiteral("/notes.txt"));
        wind_Resize *w = ResizeImageWindow();
        // Only the last dropped item counts: a refused file after an image leaves nothing chosen,
        // and the reverse order chooses the image.
        w->Event_DropObject({FolderItem(image), FolderItem(text)});
        QVERIFY(w->item().isNull());
        QCOMPARE(w->sttx_FilePath->text(), str("String.NotSelected"));
        w->Event_DropObject({FolderItem(text), FolderItem(image)});
        QCOMPARE(w->item(), FolderItem(image));

        QString prompt;
        // A dialog that returns no item clears the earlier choice; the prompt it receives is also
        // checked.
        desktop.fileChooser = [&](QWidget *, const QString &p) {
            prompt = p;
            return FolderItem();
        };
        w->bbtn_SelectFile->click();
        QCOMPARE(prompt, str("String.SelectDiskImage"));
        QVERIFY(w->item().isNull());
        QCOMPARE(w->sttx_FilePath->text(), str("String.NotSelected"));
        desktop.fileChooser = [&](QWidget *, const QString &) { return FolderItem(image); };
        w->bbtn_SelectFile->click();
        QCOMPARE(w->item(), FolderItem(image));
    }

    // Choose… opens where the last image chosen lies, else at home, never in the working
    // folder of the process.
    void chooserOpensWhereTheLastImageLies_data()
    {
        QTest::addColumn<QString>("folder");   // the last image's folder, "" for none
        QTest::addColumn<QString>("after");    // what came after it
        QTest::addColumn<bool>("atFolder");
        QTest::newRow("none") << QString() << QString() << false;
        // Folder names with a line break, Cyrillic, CJK and an emoji check that the dialog finds
        // folders whose names are not plain ASCII.
        QTest::newRow("dropped image") << QStringLiteral("Фото\nлето 2008 🎉") << QString() << true;
        QTest::newRow("chosen image") << QStringLiteral("Émile/写真") << QStringLiteral("chosen") << true;
        QTest::newRow("a refused file after it") << QStringLiteral("Backups") << QStringLiteral("refused") << true;
        QTest::newRow("folder gone since") << QStringLiteral("Gone") << QStringLiteral("gone") << false;
    }

    void chooserOpensWhereTheLastImageLies()
    {
        QFETCH(QString, folder);
        QFETCH(QString, after);
        QFETCH(bool, atFolder);
        const QString home = kit.env->home();
        // If the working folder were home, the test could not tell the two fallbacks apart.
        QVERIFY(QFileInfo(QDir::currentPath()).canonicalFilePath() != QFileInfo(home).canonicalFilePath());
        wind_Resize *w = ResizeImageWindow();
        w->show();
        const QString d = folder.isEmpty() ? QString() : kit.env->makeDir(QStringLiteral("chooser/") + folder);
        if (!d.isEmpty()) {
            const QString image = ToolTestKit::makeFile(d + QStringLiteral("/Disk.dmg"));
            if (after == QLatin1String("chosen")) {
                desktop.fileChooser = [&](QWidget *, const QString &) { return FolderItem(image); };
                w->bbtn_SelectFile->click();
                // Emptied so that the dialog opened below is the real one.
                desktop.fileChooser = {};
            } else {
                w->Event_DropObject({FolderItem(image)});
            }
            QCOMPARE(w->item(), FolderItem(image));
        }
        // The refused file lies in another folder, yet the row expects the dialog at the image's
        // folder: a refused item does not move it.
        if (after == QLatin1String("refused"))
            w->Event_DropObject({FolderItem(ToolTestKit::makeFile(kit.freshDir() + QStringLiteral("/notes.txt")))});
        if (after == QLatin1String("gone"))
            QVERIFY(QDir(d).removeRecursively());

        StandardDesktopServices standard;
        // The standard services open a real dialog, and folderOfOpenedDialog reports which folder
        // it showed; the scope guard restores the fake desktop even when a QCOMPARE returns early.
        install<DesktopServices>(&standard);
        const auto restore = qScopeGuard([this] { desktop.reinstall(); });
        const QString openedAt = folderOfOpenedDialog([w] { w->bbtn_SelectFile->click(); });
        QCOMPARE(QFileInfo(openedAt).canonicalFilePath(), QFileInfo(atFolder ? d : home).canonicalFilePath());
    }

    // A name with line breaks shows as one name, each break a mark, also shortened; its
    // tooltip shows it as it is.
    void nameWithLineBreaksShowsAsOneName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shortened");
        // LF, CRLF, U+2028 and U+2029 each count as a line break, and the last row is long enough
        // that the label has to shorten it.
        QTest::newRow("LF") << QStringLiteral("Summer\nHoliday.dmg") << false;
        QTest::newRow("CRLF") << QStringLiteral("Фото\r\nлето.dmg") << false;
        QTest::newRow("line separator") << QStringLiteral("写真\u2028Backup.dmg") << false;
        QTest::newRow("paragraph separator") << QStringLiteral("Émile\u2029🎉 Party.dmg") << false;
        QTest::newRow("long, shortened") << QStringLiteral(
            "Summer Holidays in the Mountains 2008\nScanned Originals and Backups of Every Trip We Took Together "
            "with All of the Family and Friends in Those Years, Sorted by Place, Date and the Camera They Were "
            "Taken With, Kept Safe Here.dmg")
                                         << true;
    }

    void nameWithLineBreaksShowsAsOneName()
    {
        QFETCH(QString, name);
        QFETCH(bool, shortened);
        wind_Resize *w = ResizeImageWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QString image = ToolTestKit::makeFile(kit.freshDir() + QLatin1Char('/') + name);
        QVERIFY(!image.isEmpty());
        w->Event_DropObject({FolderItem(image)});
        QCOMPARE(w->item(), FolderItem(image));

        // Wrapped at its spaces, the lines read as the name with its breaks marked.
        const QStringList lines = DrawnText::lines(w->sttx_FilePath);
        // Spaces are dropped from both sides because wrapping at spaces can move or lose them,
        // while every other character must still appear in order.
        const QString drawn = lines.join(QString()).remove(QLatin1Char(' '));
        const QString marked = TextFit::breaksMarked(name).remove(QLatin1Char(' '));
        QVERIFY2(DrawnText::shortens(drawn, marked) && drawn.contains(QChar(TextFit::kBreakMark)),
                 qPrintable(lines.join(QLatin1Char('|'))));
        // U+2026 is the ellipsis, so its presence tells whether the drawn name was shortened.
        QCOMPARE(drawn.contains(QChar(0x2026)), shortened);

        const QPoint middle = w->sttx_FilePath->rect().center();
        QToolTip::hideText();
        // A tooltip help event at the label's centre, the same event Qt sends when the pointer
        // rests there.
        QHelpEvent help(QEvent::ToolTip, middle, w->sttx_FilePath->mapToGlobal(middle));
        QCoreApplication::sendEvent(w->sttx_FilePath, &help);
        QVERIFY(QToolTip::isVisible());
        // The tooltip carries the raw name, real line breaks included, not the marked form.
        QCOMPARE(QToolTip::text(), name);
        QToolTip::hideText();
    }

    void command_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QStringList>("arguments");
        // Quotes, a dollar sign, backticks and a backslash: the display wraps the path in double
        // quotes, while the argument list keeps it as one unchanged element.
        const QString p = QStringLiteral("/Vol/We \"$HOME\" `id` \\.dmg");
        // clang-format off
        QTest::newRow("MB") << "500" << 1 << "hdiutil resize -size 500m \"" + p + "\""
                            << QStringList{"resize", "-size", "500m", p};
        QTest::newRow("leading zeros, KB") << "007" << 0 << "hdiutil resize -size 007k \"" + p + "\""
                                           << QStringList{"resize", "-size", "007k", p};
        QTest::newRow("GB") << "4" << 2 << "hdiutil resize -size 4g \"" + p + "\"" << QStringList{"resize", "-size", "4g", p};
        // No row: nothing follows the number, not even a blank.
        QTest::newRow("no unit") << "5" << -1 << "hdiutil resize -size 5\"" + p + "\"" << QStringList{"resize", "-size", "5" + p};
        // clang-format on
    }

    void command()
    {
        QFETCH(QString, size);
        QFETCH(int, unit);
        QFETCH(QString, display);
        QFETCH(QStringList, arguments);
        // The same path as p, so the expected texts above match.
        const Command cmd = ImageSteps::resizeCommand(QStringLiteral("/Vol/We \"$HOME\" `id` \\.dmg"), size, unit);
        QCOMPARE(cmd.display(), display);
        QCOMPARE(cmd.arguments(), arguments);
    }

    void stepCodesWithoutARun()
    {
        RecordingView view;
        // -1000 comes for no item and for a path that does not exist, -1001 for an empty size;
        // none of these reaches the view or runs the tool.
        QCOMPARE(wind_Resize::ResizeDMG(FolderItem(), QStringLiteral("5"), 1, &view), -1000);
        QCOMPARE(wind_Resize::ResizeDMG(FolderItem(kit.freshDir() + QStringLiteral("/gone.dmg")), QStringLiteral("5"),
                                        1, &view),
                 -1000);
        const QString image = ToolTestKit::makeFile(kit.freshDir() + QStringLiteral("/Disk.dmg"));
        QCOMPARE(wind_Resize::ResizeDMG(FolderItem(image), QString(), 1, &view), -1001);
        QVERIFY(view.names().isEmpty());
        QVERIFY(kit.runs().isEmpty());
    }

    void successfulRunResizesAndClosesItsSheet()
    {
        const QString image = kit.makeImage(kit.freshDir() + QStringLiteral("/Disk Image.dmg"));
        // makeImage starts at 2097152, so the later value of 5 * 1024 * 1024 = 5242880 shows that
        // the run changed the image.
        QCOMPARE(capacity(image), QStringLiteral("2097152"));
        wind_Resize *w = readyWindow(image, QStringLiteral("5"));
        QPointer<wind_ProgSheet> sheet = runAndWait(w);
        QVERIFY(sheet);
        QCOMPARE(resizeRuns(), (QList<QStringList>{
                                   {QStringLiteral("resize"), QStringLiteral("-size"), QStringLiteral("5m"), image}}));
        QCOMPARE(capacity(image), QString::number(5 * 1024 * 1024));
        QCOMPARE(w->ErrNum(), 0);
        QCOMPARE(sheet->list_ErrorList->ListCount(), 0);
        QVERIFY(sheet->sttx_NoError->isVisible());
        QCOMPARE(sheet->sttx_ProcNum->text(), str("String.Done"));
        QCOMPARE(sheet->sttx_ProcName->text(), QString());
        QCOMPARE(sheet->sttx_ProcTarget->text(), QString());
        // After a success the bar is left with a maximum of 0.
        QCOMPARE(sheet->prog_Proc->maximum(), 0);
        QCOMPARE(sheet->parentWidget(), static_cast<QWidget *>(w));
        // Only a run without errors starts the timer that closes its sheet.
        QVERIFY(sheet->time_AutoClose->isActive());
        // The image stays chosen and the size stays typed.
        QCOMPARE(w->item(), FolderItem(image));
        QCOMPARE(w->edit_Size->text(), QStringLiteral("5"));
    }

    void failedRunIsListedAndStays()
    {
        const QString image = kit.makeImage(kit.freshDir() + QStringLiteral("/Disk.dmg"));
        // The scenario makes StandInTool's resize fail; the sheet lists the image with code 1.
        StandInTool::setScenario("resize=fail:1:5:Input/output error");
        wind_Resize *w = readyWindow(image, QStringLiteral("8"));
        QPointer<wind_ProgSheet> sheet = runAndWait(w);
        QVERIFY(sheet);
        QCOMPARE(w->ErrNum(), 1);
        QCOMPARE(sheet->list_ErrorList->ListCount(), 1);
        QCOMPARE(sheet->list_ErrorList->Cell(0, 0), QStringLiteral("Disk.dmg"));
        QCOMPARE(sheet->list_ErrorList->Cell(0, 1), errorText(QStringLiteral("1")));
        // The step text stays after a failure; the sheet waits for OK.
        QCOMPARE(sheet->sttx_ProcTarget->text(), str("String.ResizingDiskImage"));
        QVERIFY(!sheet->time_AutoClose->isActive());
        QCOMPARE(ErrorLists::count(), 0);

        // The next run in the same window succeeds and closes its own sheet.
        StandInTool::setScenario({});
        QPointer<wind_ProgSheet> next = runAndWait(w);
        // Each run gets its own sheet, and the earlier one stays open until its OK is pressed.
        QVERIFY(next && next != sheet);
        QVERIFY(next->time_AutoClose->isActive());
        QVERIFY(sheet && sheet->isVisible());
    }

    void cancelStopsTheToolAndIsListed()
    {
        const QString image = kit.makeImage(kit.freshDir() + QStringLiteral("/Disk.dmg"));
        // With resize hanging, the tool keeps running until it is cancelled, which holds the
        // window in its running state for the checks below.
        StandInTool::setScenario("resize=hang");
        wind_Resize *w = readyWindow(image, QStringLiteral("9"));
        w->pbtn_Resize->click();
        QPointer<wind_ProgSheet> sheet = w->ProgWind;
        QVERIFY(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->sttx_ProcTarget->text(), str("String.ResizingDiskImage"), 30000);
        QCOMPARE(sheet->sttx_ProcNum->text(), QStringLiteral("1"));
        QCOMPARE(sheet->sttx_ProcName->text(), QStringLiteral("Disk.dmg"));
        QCOMPARE(sheet->prog_Proc->maximum(), 0);
        QVERIFY(w->isResizing());

        // While it runs: a second press and the menu command start nothing.
        w->pbtn_Resize->click();
        // While a run lasts, neither a second press nor the menu command opens another window or
        // sheet.
        QCOMPARE(w->ProgWind, sheet);
        ShowResizeImageWindow();
        QCOMPARE(ResizeImageWindow(), w);
        QCOMPARE(w->ProgWind, sheet);

        // The cancel is sent only after the tool has been started, so it stops a live process and
        // not just a pending step.
        QTRY_COMPARE_WITH_TIMEOUT(resizeRuns().size(), 1, 30000);   // the step shows before the tool runs
        sheet->bbtn_Cancel->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet->page(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isResizing(), TestEnv::kWaitMsec);
        QApplication::processEvents();
        QCOMPARE(sheet->list_ErrorList->Cell(0, 0), QStringLiteral("Disk.dmg"));
        // A cancelled run is listed with -1003, gets no auto-close, and leaves gUserCancel cleared
        // with exactly one run recorded.
        QCOMPARE(sheet->list_ErrorList->Cell(0, 1), errorText(QStringLiteral("-1003")));
        QVERIFY(!sheet->time_AutoClose->isActive());
        QVERIFY(!gUserCancel);
        QCOMPARE(resizeRuns().size(), 1);

        // A following run is not cancelled.
        StandInTool::setScenario({});
        QPointer<wind_ProgSheet> next = runAndWait(w);
        QVERIFY(next);
        QCOMPARE(next->list_ErrorList->ListCount(), 0);
        // 9 * 1024 * 1024 = 9437184: the earlier cancel did not carry over into this run.
        QCOMPARE(capacity(image), QString::number(9 * 1024 * 1024));
    }

    void closingTheWindowDuringARun()
    {
        const QString image = kit.makeImage(kit.freshDir() + QStringLiteral("/Disk.dmg"));
        StandInTool::setScenario("resize=hang");
        // A QPointer so the deletion of the window can be observed below.
        QPointer<wind_Resize> w = readyWindow(image, QStringLiteral("3"));
        w->pbtn_Resize->click();
        QPointer<wind_ProgSheet> sheet = w->ProgWind;
        QTRY_COMPARE_WITH_TIMEOUT(sheet->sttx_ProcTarget->text(), str("String.ResizingDiskImage"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(resizeRuns().size(), 1, 30000);
        w->close();
        // The menu now makes a new window; the old one goes once its run has ended.
        QVERIFY(!ResizeImageWindowExists());
        QTest::qWait(50);   // a fixed while of events, deferred deletes included: it stays all the same
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        sheet->bbtn_Cancel->click();
        // Cancelling ends the run, and the window is then deleted within 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!w, 20000);
        // The sheet ends free-standing on its result page.
        QTRY_COMPARE_WITH_TIMEOUT(sheet->page(), 1, TestEnv::kWaitMsec);
        // The sheet has lost its window as parent, and it outlives that window.
        QVERIFY(!sheet->parentWidget());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->list_ErrorList->Cell(0, 1), errorText(QStringLiteral("-1003")));
    }
};

QTEST_MAIN(TestResizeWindow)
#include "tst_resizewindow.moc"
