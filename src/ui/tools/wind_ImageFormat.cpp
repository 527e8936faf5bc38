/*
 * Builds the image-format window and fills its rows as images are dropped. The constructor lays
 * out the window, creates the controls, gives the localized controls their captions, opens the
 * list and toolbar, sets the title, then fits the window. CreateControls hands
 * askAboutDroppedImages two callbacks: one adds a three-column row for each file, and the other
 * runs the tool's format query for a path. The query callback returns a function that later writes
 * the format name and the path into a given row. listDroppedImages in Event_DropObject drives that
 * intake, and ClearAll on the toolbar empties the list and brings the hint back.
 */
#include "wind_ImageFormat.h"

#include "Alerts.h"
#include "DMGModule.h"
#include "ImageSteps.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "OutputScan.h"
#include "PluginBinding.h"
#include "ToolWindowKit.h"
#include "vqStripeListBox.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>

using namespace ToolWindowKit;

namespace {
const QString kTable = QStringLiteral("ImageFormatWindow");
}   // namespace

wind_ImageFormat::wind_ImageFormat() : ToolWindowBase(QSize(Width, Height), QStringLiteral("tbar_ImageFormat"), kTable)
{
    Layout();
    CreateControls();
    openLocalizedControls(this);
    list_ImageList_Open();
    tbar_ImageFormat_Open();
    Event_Open();
    // The minimum is 64 by 64 and the maximum is 32000 by 32000, which in practice sets no upper
    // bound.
    fitWindow(QSize(64, 64), QSize(32000, 32000));
}

void wind_ImageFormat::Layout()
{
    setObjectName(QStringLiteral("wind_ImageFormat"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
}

void wind_ImageFormat::CreateControls()
{
    QWidget *c = contentArea();
    // Neither control follows the window's edges.
    list_ImageList = new vqStripeListBox(c);
    list_ImageList->setObjectName(QStringLiteral("list_ImageList"));
    list_ImageList->setGeometry(-1, -1, 502, 387);
    list_ImageList->setFont(layoutFont(12));
    list_ImageList->setRowHeight(20);
    list_ImageList->setHeaderHidden(false);
    list_ImageList->setColumnCount(3);
    // The two percentages size the name and format columns; column 2 holds the path and is not
    // given a share.
    setColumnPercentages(list_ImageList, {50, 50});
    // A failed query shows the tool's words there: the entry and the reason stay in sight.
    list_ImageList->setKeepsReason(1);
    list_ImageList->setKeepsNamesApart(0);
    list_ImageList->setSelectionMode(QAbstractItemView::SingleSelection);
    list_ImageList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_ImageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ImageList->DrawEmptyRow = true;
    list_ImageList->setFocusPolicy(Qt::StrongFocus);
    // The first callback removes the row it is given; the second hands the key to
    // list_ImageList_KeyDown.
    onListKeys(
        list_ImageList, [this](int row) { list_ImageList->RemoveRow(row); }, [this] { list_ImageList_KeyDown(); });

    // sttx_Info is the hint over the list, which ClearAll shows again; setImageList ties the list
    // and the hint together.
    sttx_Info = makeHint(c, kTable, QRect(-20, 163, 540, 59));
    setImageList(list_ImageList, sttx_Info);
    askAboutDroppedImages({1, [this](const FolderItem &file) { return addImageRow(list_ImageList, file, 3); },
                           [this](const QString &path) -> RowFill {
                               // A file the tool does not take shows why, in its words.
                               QString failure;
                               // A non-empty failure marks the query as failed, whatever bytes
                               // came back.
                               const QByteArray answer = runQuery(ImageSteps::formatQuery(path), false, &failure);
                               // On success, only the part that queryAnswer picks from the output
                               // goes through GetDMGFormatName.
                               const QString format = !failure.isEmpty() ? failure
                                                                         : DMGModule::GetDMGFormatName(
                                                                             QString::fromUtf8(queryAnswer(answer)));
                               // format and path are captured by value, so the returned function
                               // can run later for whatever row it is given.
                               return [this, format, path](int row) {
                                   list_ImageList->SetCell(row, 1, format);
                                   list_ImageList->SetCell(row, 2, path);
                               };
                           }});

    // The toolbar is the base's m_toolbar; an action reaches tbar_ImageFormat_Action, which tells
    // actions apart by object name.
    tbar_ImageFormat = m_toolbar;
    connect(tbar_ImageFormat, &QToolBar::actionTriggered, this, &wind_ImageFormat::tbar_ImageFormat_Action);
}

void wind_ImageFormat::Event_Open() { SetLocalizedText(); }

void wind_ImageFormat::SetLocalizedText()
{
    // If GetStr throws, ExceptionError reports it and the title stays as it was.
    try {
        setWindowTitle(GetStr(QStringLiteral("WindowTitle"), kTable));
    } catch (...) {
        ExceptionError();
    }
}

void wind_ImageFormat::tbar_ImageFormat_Open()
{
    // "ClearAll" is the object name that tbar_ImageFormat_Action compares against.
    addToolButton(tbar_ImageFormat, QStringLiteral("ClearAll"), GetStr(QStringLiteral("Toolbar.ClearAll"), kTable));
}

void wind_ImageFormat::tbar_ImageFormat_Action(QAction *item)
{
    // A null action and any other name do nothing.
    if (item && item->objectName() == QLatin1String("ClearAll")) {
        list_ImageList->DeleteAllRows();
        sttx_Info->setVisible(true);
    }
}

void wind_ImageFormat::Event_DropObject(const QList<FolderItem> &dropped)
{
    // The hint is updated only when something was listed and the window is not closing.
    if (listDroppedImages(dropped) && !isClosing())
        updateHint();
}

// Returns the one open window, or builds a new one.
wind_ImageFormat *ImageFormatWindow() { return SingleToolWindow<wind_ImageFormat>::get(); }
bool ImageFormatWindowExists() { return SingleToolWindow<wind_ImageFormat>::exists(); }
