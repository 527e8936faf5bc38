#include "wind_ChecksumInfo.h"

#include "Alerts.h"
#include "BatchView.h"
#include "GlobalModule.h"
#include "ImageSteps.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "OutputScan.h"
#include "PluginBinding.h"
#include "ProgSheetView.h"
#include "TextFit.h"
#include "Threads.h"
#include "ToolWindowKit.h"
#include "vqStripeListBox.h"
#include "wind_ProgSheet.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>

using namespace ToolWindowKit;

namespace {

const QString kTable = QStringLiteral("ChecksumInfoWindow");

// The row's key lives in column 0's data.
constexpr int kKeyRole = Qt::UserRole + 7;

QString str(const char *key) { return GetStr(QLatin1String(key), kTable); }

// What the checksum query gives for an image that carries one: eight hexadecimal digits.
bool hasChecksum(const QString &cell) { return cell.toUtf8().size() == 8; }

}   // namespace

wind_ChecksumInfo::wind_ChecksumInfo()
    : ToolWindowBase(QSize(Width, Height), QStringLiteral("tbar_ChecksumInfo"), kTable), m_self(this)
{
    Layout();
    CreateControls();
    openLocalizedControls(this);
    list_ImageList_Open();
    tbar_ChecksumInfo_Open();
    Event_Open();
    fitWindow(QSize(400, 300), QSize(32000, 32000));

    // A verify still running when the application quits is stopped, and its tool with it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVerifying()) {
            gUserCancel = true;
            thrd_VerifyDMG->wait();
        }
    });
}

wind_ChecksumInfo::~wind_ChecksumInfo()
{
    if (isVerifying()) {
        gUserCancel = true;
        thrd_VerifyDMG->wait();
    }
}

void wind_ChecksumInfo::Layout()
{
    setObjectName(QStringLiteral("wind_ChecksumInfo"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint);
}

void wind_ChecksumInfo::CreateControls()
{
    QWidget *c = contentArea();
    auto *anchors = new Anchors(c, QSize(Width, Height));

    list_ImageList = new vqStripeListBox(c);
    list_ImageList->setObjectName(QStringLiteral("list_ImageList"));
    list_ImageList->setFont(layoutFont(12));
    list_ImageList->setRowHeight(20);
    list_ImageList->setHeaderHidden(false);
    list_ImageList->setColumnCount(4);
    anchors->place(list_ImageList, QRect(-1, -1, 802, 437), Anchors::All);
    setColumnPercentages(list_ImageList, {25, 15, 61});
    // A verdict shows whole at every width: the name gives way first, yet never to less
    // than the words before it take, and then those words go. A tool's message without the
    // name keeps the entry it names and its reason in sight.
    list_ImageList->setColumnElideMode(2, Qt::ElideMiddle);
    list_ImageList->setElidedPartColumn(2, 0);
    list_ImageList->setKeepsReason(2);
    list_ImageList->setKeepsNamesApart(0);
    list_ImageList->setSelectionMode(QAbstractItemView::SingleSelection);
    list_ImageList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_ImageList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ImageList->DrawEmptyRow = true;
    onListKeys(
        list_ImageList, [this](int row) { removeRow(row); }, [this] { list_ImageList_KeyDown(); });

    tbar_ChecksumInfo = m_toolbar;
    connect(tbar_ChecksumInfo, &QToolBar::actionTriggered, this, &wind_ChecksumInfo::tbar_ChecksumInfo_Action);

    thrd_VerifyDMG = new ThreadClass(this);
    thrd_VerifyDMG->setObjectName(QStringLiteral("thrd_VerifyDMG"));
    thrd_VerifyDMG->setHandler([this] { thrd_VerifyDMG_Run(); });

    sttx_Info = makeHint(c, kTable, QRect(-20, 200, 842, 59));
    setImageList(list_ImageList, sttx_Info);
    askAboutDroppedImages({1, [this](const FolderItem &file) { return addRow(file); },
                           [this](const QString &path) -> RowFill {
                               // A file the tool does not take has no checksum to verify, and
                               // its row says why.
                               QString failure;
                               const QByteArray answer = runQuery(ImageSteps::checksumQuery(path), false, &failure);
                               const QPair<QString, QString> cells = failure.isEmpty()
                                                                         ? checksumQueryCells(queryAnswer(answer))
                                                                         : qMakePair(QStringLiteral("-"), failure);
                               return [this, cells, path](int row) {
                                   list_ImageList->SetCell(row, 1, cells.first);
                                   if (!cells.second.isNull())
                                       list_ImageList->SetCell(row, 2, cells.second);
                                   list_ImageList->SetCell(row, 3, path);
                               };
                           }});
}

void wind_ChecksumInfo::Event_Open() { SetLocalizedText(); }

void wind_ChecksumInfo::SetLocalizedText()
{
    try {
        setWindowTitle(str("WindowTitle"));
    } catch (...) {
        ExceptionError();
    }
}

void wind_ChecksumInfo::tbar_ChecksumInfo_Open()
{
    addToolButton(tbar_ChecksumInfo, QStringLiteral("ClearAll"), str("Toolbar.ClearAll"));
    addToolSpace(tbar_ChecksumInfo);
    addToolButton(tbar_ChecksumInfo, QStringLiteral("VerifyChecksum"), str("Toolbar.VerifyChecksum"));
}

void wind_ChecksumInfo::tbar_ChecksumInfo_Action(QAction *item)
{
    if (!item)
        return;
    const QString which = item->objectName();
    if (which == QLatin1String("ClearAll")) {
        removeAllRows();
        sttx_Info->setVisible(true);
        return;
    }
    if (which != QLatin1String("VerifyChecksum"))
        return;
    // One verify at a time: a second press while one runs is ignored.
    if (isVerifying())
        return;
    // The rows the verify visits are fixed now; rows dropped later are not visited.
    QList<VerifyRow> rows;
    QStringList waiting;
    bool anyChecksum = false;
    for (int i = 0; i < list_ImageList->ListCount(); ++i) {
        if (isWaiting(i))
            waiting << list_ImageList->Cell(i, 0);
        const QString checksum = list_ImageList->Cell(i, 1);
        anyChecksum = anyChecksum || hasChecksum(checksum);
        rows.append(
            {list_ImageList->topLevelItem(i)->data(0, kKeyRole).toULongLong(), checksum, list_ImageList->Cell(i, 3)});
    }
    if (rows.isEmpty())
        return;
    // An image is verified against its checksum: with some still to come, or none at all,
    // the verify would report work it never did. The alert takes no turn, so it shows also
    // while another window's wait holds the queries.
    if (!waiting.isEmpty()) {
        StdAlertOpen(1, 1, str("String.ChecksumsWaiting"), str("String.ChecksumsWaiting.Explanation"), this, nullptr,
                     waiting);
        return;
    }
    if (!anyChecksum) {
        StdAlertOpen(1, 1, str("String.NothingToVerify"), str("String.NothingToVerify.Explanation"), this, nullptr);
        return;
    }
    std::shared_ptr<ProgSheetView> view = newProgSheetView(this);
    m_view = view;
    m_sheet = view->sheet();
    ProgWind = m_sheet;
    m_verifyRows = rows;
    thrd_VerifyDMG->start();
}

bool wind_ChecksumInfo::isVerifying() const { return thrd_VerifyDMG && thrd_VerifyDMG->isRunning(); }

// ---- Rows ----

int wind_ChecksumInfo::addRow(const FolderItem &file)
{
    const int row = addImageRow(list_ImageList, file, 4);
    const quint64 key = m_nextKey++;
    list_ImageList->topLevelItem(row)->setData(0, kKeyRole, key);
    QMutexLocker l(&m_rowsLock);
    m_liveRows.insert(key);
    return row;
}

void wind_ChecksumInfo::removeRow(int row)
{
    if (QTreeWidgetItem *item = list_ImageList->topLevelItem(row)) {
        QMutexLocker l(&m_rowsLock);
        m_liveRows.remove(item->data(0, kKeyRole).toULongLong());
    }
    list_ImageList->RemoveRow(row);
}

void wind_ChecksumInfo::removeAllRows()
{
    {
        QMutexLocker l(&m_rowsLock);
        m_liveRows.clear();
    }
    list_ImageList->DeleteAllRows();
}

int wind_ChecksumInfo::rowOfKey(quint64 key) const
{
    for (int i = 0; i < list_ImageList->ListCount(); ++i)
        if (list_ImageList->topLevelItem(i)->data(0, kKeyRole).toULongLong() == key)
            return i;
    return -1;
}

bool wind_ChecksumInfo::rowAlive(quint64 key) const
{
    QMutexLocker l(&m_rowsLock);
    return m_liveRows.contains(key);
}

void wind_ChecksumInfo::writeResult(quint64 key, const QString &result)
{
    // A row removed since its verify started takes no verdict.
    const int row = rowOfKey(key);
    if (row >= 0)
        list_ImageList->SetCell(row, 2, result);
}

// ---- Drop ----

void wind_ChecksumInfo::Event_DropObject(const QList<FolderItem> &dropped)
{
    if (listDroppedImages(dropped) && !isClosing())
        updateHint();
}

// ---- Verify ----

int wind_ChecksumInfo::VerifyDMG(const QString &path, QByteArray &output, BatchView *view)
{
    return ImageSteps::VerifyDMG(path, output, view);
}

void wind_ChecksumInfo::thrd_VerifyDMG_Run()
{
    const std::shared_ptr<BatchView> view = m_view;
    const QList<VerifyRow> rows = m_verifyRows;
    const QPointer<wind_ChecksumInfo> self = m_self;
    const QPointer<wind_ProgSheet> sheet = m_sheet;
    try {
        const int last = int(rows.size()) - 1;
        view->setItemBar(last, 0);
        view->setRemaining(QString::number(rows.size()));
        view->setStep(str("String.VerifyingImage"));
        int visited = 0;
        for (int i = 0; i <= last; ++i) {
            if (gUserCancel) {
                gUserCancel = false;
                break;
            }
            const VerifyRow &row = rows[i];
            // A row removed meanwhile is not verified; it still counts as visited.
            if (rowAlive(row.key) && hasChecksum(row.checksum)) {
                const QByteArray pathBytes = row.path.toUtf8();
                const QString name = QString::fromUtf8(pathBytes.mid(pathBytes.lastIndexOf('/') + 1));
                view->setItemName(name);
                QByteArray output;
                const int result = VerifyDMG(row.path, output, view.get());
                const QString text = ImageSteps::verifyResultText(result, output, row.path);
                const quint64 key = row.key;
                runOnGui([self, key, text] {
                    if (self)
                        self->writeResult(key, text);
                });
            }
            view->setRemaining(QString::number(last - i));
            view->setItemBar(last, ++visited);
        }
        view->armAutoClose();
        runOnGui([self, sheet] {
            if (!sheet || sheet->isClosed())
                return;
            // A window closed during the verify leaves its sheet free-standing.
            const bool attach = self && !self->m_closed && self->isVisible();
            sheet->showWithin(attach ? self.data() : nullptr);
        });
        view->showResultPage();
    } catch (...) {
        // Nothing more is written; the sheet, which would show only Cancel, goes away.
        runOnGui([sheet] {
            if (sheet)
                sheet->close();
        });
    }
    gUserCancel = false;
}

void wind_ChecksumInfo::closeEvent(QCloseEvent *event)
{
    m_closed = true;
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The verify thread belongs to the window: the window goes once the verify has ended.
    connect(thrd_VerifyDMG, &QThread::finished, this, &QObject::deleteLater);
    if (!isVerifying())
        deleteLater();
}

wind_ChecksumInfo *ChecksumInfoWindow() { return SingleToolWindow<wind_ChecksumInfo>::get(); }
bool ChecksumInfoWindowExists() { return SingleToolWindow<wind_ChecksumInfo>::exists(); }
