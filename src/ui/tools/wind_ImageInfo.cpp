/*
 * Builds the image-information window: a list of dropped images on the left, a read-only text area
 * on the right, and a grey strip along the bottom. Dropping only adds rows, each with the file's
 * path in a hidden second column. A change of selection queues, through WaitTurns, an information
 * query for the selected path and shows its output. ClearAll empties both the list and the text.
 * Saveplist and SaveText queue a query in the chosen form, ask for a save path and write the
 * output whole or not at all. Each queued step checks isClosing before it touches the window, and
 * ShowImageInfo and saveInformation check it again after their query.
 */
#include "wind_ImageInfo.h"

#include "Alerts.h"
#include "DesktopServices.h"
#include "Helpers.h"
#include "ImageSteps.h"
#include "Installed.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "PluginBinding.h"
#include "ToolWindowKit.h"
#include "WaitTurns.h"
#include "vqStripeListBox.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>

using namespace ToolWindowKit;

namespace {

const QString kTable = QStringLiteral("ImageInfoWindow");

}   // namespace

wind_ImageInfo::wind_ImageInfo() : ToolWindowBase(QSize(Width, Height), QStringLiteral("tbar_ImageInfo"), kTable)
{
    Layout();
    CreateControls();
    openLocalizedControls(this);
    tbar_ImageInfo_Open();
    Event_Open();
    // The window can shrink to 400 by 400 and has no practical upper bound.
    fitWindow(QSize(400, 400), QSize(32000, 32000));
}

void wind_ImageInfo::Layout()
{
    setObjectName(QStringLiteral("wind_ImageInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
    // The content area gets a white Window colour; auto-fill makes that colour actually paint.
    QPalette pal = contentArea()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    contentArea()->setPalette(pal);
    contentArea()->setAutoFillBackground(true);
}

void wind_ImageInfo::CreateControls()
{
    QWidget *c = contentArea();
    // Each place call gives a rectangle in the Width by Height layout and the edges that the
    // control keeps to as the window resizes.
    auto *anchors = new Anchors(c, QSize(Width, Height));

    tbar_ImageInfo = m_toolbar;
    connect(tbar_ImageInfo, &QToolBar::actionTriggered, this, &wind_ImageInfo::tbar_ImageInfo_Action);

    card_Background = new QFrame(c);
    card_Background->setObjectName(QStringLiteral("card_Background"));
    card_Background->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    card_Background->setAutoFillBackground(true);
    QPalette cardPal = card_Background->palette();
    cardPal.setColor(QPalette::Window, QColor(0xE8, 0xE8, 0xE8));
    card_Background->setPalette(cardPal);
    // The strip keeps to the left, right and bottom edges, so it stretches across the window and
    // stays at the bottom.
    anchors->place(card_Background, QRect(0, 504, 750, 16), Anchors::Left | Anchors::Right | Anchors::Bottom);

    edit_ImageInfo = new QPlainTextEdit(c);
    edit_ImageInfo->setObjectName(QStringLiteral("edit_ImageInfo"));
    edit_ImageInfo->setFrameShape(QFrame::NoFrame);
    edit_ImageInfo->setReadOnly(true);
    edit_ImageInfo->setFont(fixedFont(11));
    edit_ImageInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit_ImageInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_ImageInfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Anchored on every side, the text area takes up any growth in both directions.
    anchors->place(edit_ImageInfo, QRect(190, 1, 561, 502), Anchors::All);

    list_ImageList = new vqStripeListBox(c);
    list_ImageList->setObjectName(QStringLiteral("list_ImageList"));
    list_ImageList->setFont(layoutFont(11, true));
    list_ImageList->setRowHeight(22);
    list_ImageList->setHeaderHidden(true);
    list_ImageList->setColumnCount(2);
    // A single percentage gives all the width to the name column; column 1 holds the path.
    setColumnPercentages(list_ImageList, {100});
    list_ImageList->setKeepsNamesApart(0);
    list_ImageList->setSelectionMode(QAbstractItemView::SingleSelection);
    list_ImageList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_ImageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    anchors->place(list_ImageList, QRect(-1, -1, 180, 506), Anchors::Left | Anchors::Top | Anchors::Bottom);
    // Each change of selection starts a new query for the selected row.
    connect(list_ImageList, &QTreeWidget::itemSelectionChanged, this, &wind_ImageInfo::list_ImageList_Change);
    // The first callback removes the given row; the second calls list_ImageList_KeyDown.
    onListKeys(
        list_ImageList,
        [this](int row) {
            // The text area keeps what it shows, and no other row becomes selected.
            const QSignalBlocker block(list_ImageList);
            list_ImageList->RemoveRow(row);
            list_ImageList->clearSelection();
            list_ImageList->selectionModel()->clearCurrentIndex();
        },
        [this] { list_ImageList_KeyDown(); });

    sttx_Info = makeHint(c, kTable, QRect(-20, 205, 790, 59));
    setImageList(list_ImageList, sttx_Info);

    // Tab goes from the list to the text area.
    setTabOrder(list_ImageList, edit_ImageInfo);
}

void wind_ImageInfo::Event_Open() { SetLocalizedText(); }

void wind_ImageInfo::SetLocalizedText()
{
    try {
        setWindowTitle(GetStr(QStringLiteral("WindowTitle"), kTable));
    } catch (...) {
        ExceptionError();
    }
}

void wind_ImageInfo::tbar_ImageInfo_Open()
{
    addToolButton(tbar_ImageInfo, QStringLiteral("ClearAll"), GetStr(QStringLiteral("Toolbar.ClearAll"), kTable));
    addToolSpace(tbar_ImageInfo);
    addToolButton(tbar_ImageInfo, QStringLiteral("Saveplist"), GetStr(QStringLiteral("Toolbar.SavePlist"), kTable));
    addToolButton(tbar_ImageInfo, QStringLiteral("SaveText"), GetStr(QStringLiteral("Toolbar.SaveText"), kTable));
}

void wind_ImageInfo::Event_DropObject(const QList<FolderItem> &dropped)
{
    // The Busy guard lasts until the method returns, the early return included.
    const Busy busy(this);
    for (const FolderItem &file : dropped) {
        // A window closed meanwhile takes nothing more.
        if (isClosing())
            return;
        // Folders, sparse bundles among them, are never taken; letter case counts.
        if (!file.isNull() && file.exists() && !file.isDirectory()
            && DropIntake::isImageFile(file, Qt::CaseSensitive)) {
            // The row has two columns; column 1 holds the path that later queries and saves read
            // back.
            const int row = addImageRow(list_ImageList, file, 2);
            list_ImageList->SetCell(row, 1, GetXPath(file));
        }
        // Lets other work run between files; this is why the isClosing check at the top of the
        // loop can see a close that happened meanwhile.
        yieldToOthers();
    }
    // Runs after a full loop even when nothing was added, but not after the early return.
    updateHint();
}

void wind_ImageInfo::list_ImageList_Change()
{
    const QList<QTreeWidgetItem *> selected = list_ImageList->selectedItems();
    // With no selection nothing is queried and the text area keeps its old text.
    if (selected.isEmpty())
        return;
    // The query waits: in its turn, as every wait does.
    WaitTurns::run(this, [this, path = selected.first()->text(1)] {
        if (!isClosing())
            ShowImageInfo(path);
    });
}

void wind_ImageInfo::ShowImageInfo(const QString &path)
{
    QString failure;
    // The false passed to infoQuery asks for the plain-text form, not the property list.
    const QByteArray out = runQuery(ImageSteps::infoQuery(path, false), false, &failure);
    // If the window closed during the query, the text area is left alone.
    if (isClosing())
        return;
    // The tool's lines end in carriage returns; the text area shows them as lines. A file
    // the tool does not take shows why, in its words.
    QString text = failure.isEmpty() ? QString::fromUtf8(out) : failure;
    // For example, "Name\rSize\r" becomes "Name\nSize\n".
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    edit_ImageInfo->setPlainText(text);
}

void wind_ImageInfo::tbar_ImageInfo_Action(QAction *item)
{
    const QList<QTreeWidgetItem *> selected = list_ImageList->selectedItems();
    // Without a selected row every action is ignored, ClearAll included.
    if (!item || selected.isEmpty())
        return;
    // Column 0 holds the displayed name, which becomes the basis of the suggested file name;
    // column 1 holds the path.
    const QString name = selected.first()->text(0);
    const QString path = selected.first()->text(1);
    const QString which = item->objectName();
    if (which == QLatin1String("ClearAll")) {
        list_ImageList->DeleteAllRows();
        edit_ImageInfo->clear();
        sttx_Info->setVisible(true);
    } else if (which == QLatin1String("Saveplist") || which == QLatin1String("SaveText")) {
        // One flag picks both the query's form and the suggested suffix.
        const bool plist = which == QLatin1String("Saveplist");
        WaitTurns::run(this, [this, path, name, plist] {
            if (!isClosing())
                saveInformation(path, name, plist);
        });
    }
}

void wind_ImageInfo::saveInformation(const QString &path, const QString &name, bool plist)
{
    // The suggested name is the row's name passed through UnsuffixName, followed by ".plist" or
    // ".txt".
    const QString suggested = UnsuffixName(name) + (plist ? QStringLiteral(".plist") : QStringLiteral(".txt"));
    // Offered also after a failed query: the file is then empty. The file gets the tool's
    // own line ends, so that other programs read it.
    const QByteArray out = runQuery(ImageSteps::infoQuery(path, plist), true);
    if (isClosing())
        return;
    // Taken before the save dialog: if the window is deleted while the dialog is open, the alert
    // gets a null parent instead of a dangling one.
    QPointer<wind_ImageInfo> self(this);
    DesktopServices *desktop = installed<DesktopServices>();
    // Without DesktopServices, or when no path comes back, the target is empty and nothing is
    // written.
    const QString target = desktop ? desktop->chooseSavePath(this, suggested) : QString();
    if (target.isEmpty())
        return;
    // Written whole or not at all: a file the user agreed to replace is kept when the write fails.
    QSaveFile file(target);
    // A short write counts as a failure, and commit is only tried after a full write.
    bool written = file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
    written = written && file.commit();
    if (!written) {
        // The error text is read before cancelWriting runs.
        const QString error = file.errorString();
        file.cancelWriting();
        // %1 becomes only the target's file name and %2 the device's error text.
        StdAlert(1, 2, GetStr(QStringLiteral("String.CannotSave"), kTable),
                 GetStr(QStringLiteral("String.CannotSaveDetail"), kTable)
                     .replace(QStringLiteral("%1"), QFileInfo(target).fileName())
                     .replace(QStringLiteral("%2"), error),
                 self.data());
    }
}

wind_ImageInfo *ImageInfoWindow() { return SingleToolWindow<wind_ImageInfo>::get(); }
bool ImageInfoWindowExists() { return SingleToolWindow<wind_ImageInfo>::exists(); }
