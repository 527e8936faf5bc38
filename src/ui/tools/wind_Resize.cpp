/*
 * Builds a fixed-size window that resizes one disk image on a worker thread. An image is chosen by
 * dropping it or through a file dialog, and the size is typed as digits with a KB, MB or GB unit.
 * Pressing Resize stores a Request snapshot, creates a progress sheet view and starts thrd_Resize.
 * The thread runs ImageSteps::ResizeDMG, lists any failure in ErrorLists and then, back on the GUI
 * thread, shows the sheet's result page, arming auto-close only when nothing failed. The shared
 * gUserCancel flag stops a run and is cleared when a run ends. The destructor and application quit
 * raise the flag and wait for the thread, and closeEvent defers deletion until the thread has
 * finished.
 */
#include "wind_Resize.h"

#include "Alerts.h"
#include "BatchView.h"
#include "DMGModule.h"
#include "DesktopServices.h"
#include "GlobalModule.h"
#include "ImageSteps.h"
#include "Installed.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "PluginBinding.h"
#include "ProgSheetView.h"
#include "Threads.h"
#include "ToolWindowKit.h"
#include "WindowHelpers.h"
#include "wind_ProgSheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

using namespace ToolWindowKit;

namespace {

const QString kTable = QStringLiteral("ResizeWindow");

// Looks up a key in this window's string table.
QString str(const char *key) { return GetStr(QLatin1String(key), kTable); }

// Creates a control, then names it, places it and sets its font, in that order.
template <typename T>
T *makeControl(QWidget *parent, const char *name, const QRect &geometry, int fontPixels, bool bold = false)
{
    auto *c = new T(parent);
    c->setObjectName(QLatin1String(name));
    c->setGeometry(geometry);
    c->setFont(layoutFont(fontPixels, bold));
    return c;
}

// Also gives the control its string key and table; openLocalizedControls reads these later to set
// the caption.
template <typename T>
T *makeLocalized(QWidget *parent, const char *name, const char *key, const QRect &geometry, int fontPixels,
                 bool bold = false)
{
    T *c = makeControl<T>(parent, name, geometry, fontPixels, bold);
    c->setKeys(QLatin1String(key), kTable);
    return c;
}

}   // namespace

// m_self is a guarded pointer to this window; the thread copies it so that its GUI callbacks can
// tell whether the window still exists.
wind_Resize::wind_Resize() : ToolWindowBase(QSize(Width, Height), QString(), kTable), m_self(this)
{
    Layout();
    CreateControls();
    // The controls' Open events, in creation order; the localized ones take their captions.
    edit_Dummy_Open();
    openLocalizedControls(this);
    sttx_FilePath_Open();
    Event_Open();
    // Minimum and maximum are both Width by Height, so the window cannot be resized.
    fitWindow(QSize(Width, Height), QSize(Width, Height));

    // A resize still running when the application quits is stopped, and its tool with it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isResizing()) {
            // The wait blocks the quit until the thread has returned.
            gUserCancel = true;
            thrd_Resize->wait();
        }
    });
}

wind_Resize::~wind_Resize()
{
    // Waiting here keeps the thread from running thrd_Resize_Run, which uses this window's
    // members, after the window is gone.
    if (isResizing()) {
        gUserCancel = true;
        thrd_Resize->wait();
    }
}

void wind_Resize::Layout()
{
    setObjectName(QStringLiteral("wind_Resize"));
    // There is no maximize hint, so the window offers no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint);
}

void wind_Resize::CreateControls()
{
    QWidget *c = contentArea();

    // Above the visible area: it holds the focus so that no visible field does.
    edit_Dummy = makeControl<QLineEdit>(c, "edit_Dummy", QRect(103, -48, 44, 22), 12);
    // Tab never leads off the window to it.
    edit_Dummy->setFocusPolicy(Qt::ClickFocus);

    popm_SizeMode = new uxPopupMenu(c);
    popm_SizeMode->setObjectName(QStringLiteral("popm_SizeMode"));
    popm_SizeMode->setGeometry(217, 156, 67, 20);
    // popm_SizeMode_Open fills the menu when its Open signal fires.
    connect(popm_SizeMode, &uxPopupMenu::Open, this, &wind_Resize::popm_SizeMode_Open);

    edit_Size = makeControl<QLineEdit>(c, "edit_Size", QRect(103, 156, 102, 22), 13);
    // Digits only, at most ten.
    edit_Size->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), edit_Size));
    // Every edit rechecks whether Resize may be pressed.
    connect(edit_Size, &QLineEdit::textChanged, this, &wind_Resize::edit_Size_TextChange);

    pbtn_Resize = makeLocalized<uxPushButton>(c, "pbtn_Resize", "pbtn_Resize", QRect(329, 194, 100, 20), 12);
    pbtn_Resize->setDefault(true);
    // Stays disabled until edit_Size holds a positive number.
    pbtn_Resize->setEnabled(false);
    connect(pbtn_Resize, &QPushButton::clicked, this, &wind_Resize::pbtn_Resize_Action);

    sttx_Size = makeLocalized<uxStaticText>(c, "sttx_Size", "sttx_Size", QRect(20, 156, 75, 20), 13);
    sttx_Size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    thrd_Resize = new ThreadClass(this);
    thrd_Resize->setObjectName(QStringLiteral("thrd_Resize"));
    // The handler runs on the thread and does the whole job in thrd_Resize_Run.
    thrd_Resize->setHandler([this] { thrd_Resize_Run(); });

    sttx_Information[0] = makeLocalized<uxStaticText>(c, "sttx_Information", "sttx_Information_00",
                                                      QRect(20, 21, 409, 16), 13, true);
    // The two labels share one object name; the index property tells them apart.
    sttx_Information[0]->setProperty("index", 0);
    sttx_Information[0]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    pbtn_Close = makeLocalized<uxPushButton>(c, "pbtn_Close", "pbtn_Close", QRect(217, 194, 100, 20), 12);
    // Not auto-default, so Return does not land on Close while Resize is the default button.
    pbtn_Close->setAutoDefault(false);
    connect(pbtn_Close, &QPushButton::clicked, this, &wind_Resize::pbtn_Close_Action);

    sttx_Information[1] = makeLocalized<uxStaticText>(c, "sttx_Information", "sttx_Information_01",
                                                      QRect(20, 40, 409, 16), 11);
    sttx_Information[1]->setProperty("index", 1);
    sttx_Information[1]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    gbox_FilePath = makeLocalized<uxGroupBox>(c, "gbox_FilePath", "gbox_FilePath", QRect(20, 58, 410, 87), 12, true);

    // Inside the group box: its coordinates are the layout's less the box's place.
    bbtn_SelectFile = makeLocalized<uxBevelButton>(gbox_FilePath, "bbtn_SelectFile", "bbtn_SelectFile",
                                                   QRect(340 - 20, 97 - 58, 80, 22), 13);
    bbtn_SelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(bbtn_SelectFile, &QToolButton::clicked, this, &wind_Resize::bbtn_SelectFile_Action);

    // Likewise (29, 81) less (20, 58) gives (9, 23).
    auto *filePath = makeControl<FitLabel>(gbox_FilePath, "sttx_FilePath", QRect(29 - 20, 81 - 58, 305, 54), 11);
    // A name too long for the box keeps its start and its suffix; its line breaks show as
    // marks, so it reads as one name.
    filePath->setElideMode(Qt::ElideMiddle);
    filePath->setMarksBreaks(true);
    sttx_FilePath = filePath;
    sttx_FilePath->setWordWrap(true);
    sttx_FilePath->setTextFormat(Qt::PlainText);
    sttx_FilePath->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The Tab chain runs from the hidden field through size, unit, Close and Resize to Select
    // File.
    setTabOrder(edit_Dummy, edit_Size);
    setTabOrder(edit_Size, popm_SizeMode);
    setTabOrder(popm_SizeMode, pbtn_Close);
    setTabOrder(pbtn_Close, pbtn_Resize);
    setTabOrder(pbtn_Resize, bbtn_SelectFile);
}

void wind_Resize::edit_Dummy_Open() { edit_Dummy->setFocus(); }

void wind_Resize::popm_SizeMode_Open()
{
    // Signals are blocked while the menu is filled, so setting the starting row sends no change.
    const QSignalBlocker block(popm_SizeMode);
    popm_SizeMode->addItem(str("popm_SizeMode.KB"));
    popm_SizeMode->addItem(str("popm_SizeMode.MB"));
    popm_SizeMode->addItem(str("popm_SizeMode.GB"));
    // Rows 0, 1 and 2 are KB, MB and GB; the row index is what reaches ResizeDMG as unitRow. The
    // menu starts at MB.
    popm_SizeMode->setCurrentIndex(1);
}

void wind_Resize::sttx_FilePath_Open() { sttx_FilePath->setText(str("String.NotSelected")); }

void wind_Resize::Event_Open()
{
    SetLocalizedText();
    WindowAlpha(this, 0.95);
}

void wind_Resize::SetLocalizedText()
{
    try {
        setWindowTitle(str("WindowTitle"));
    } catch (...) {
        ExceptionError();
    }
}

void wind_Resize::edit_Size_TextChange()
{
    const QString text = edit_Size->text();
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // For example, "" and "0" leave Resize disabled, while "0012" gives 12 and enables it. Ten
    // digits always fit in a qulonglong.
    pbtn_Resize->setEnabled(!text.isEmpty() && ok && value > 0);
}

void wind_Resize::GetFile(const FolderItem &file)
{
    // Letter case is ignored here, unlike in the image-information window. A file that fails the
    // test clears the choice but keeps m_lastFolder.
    if (!file.isNull() && file.exists() && DropIntake::isImageFile(file, Qt::CaseInsensitive)) {
        m_item = file;
        m_lastFolder = file.parent();
        sttx_FilePath->setText(file.name());
    } else {
        m_item = FolderItem();
        sttx_FilePath->setText(str("String.NotSelected"));
    }
}

void wind_Resize::Event_DropObject(const QList<FolderItem> &dropped)
{
    // Each dropped file replaces the one before, so the last file decides; if it is not an image,
    // the choice is cleared.
    for (const FolderItem &file : dropped) {
        GetFile(file);
        yieldToOthers();
    }
}

void wind_Resize::bbtn_SelectFile_Action()
{
    DesktopServices *desktop = installed<DesktopServices>();
    // The dialog opens where the last image came from, else at home.
    const FolderItem folder = m_lastFolder.resolvedFolder();
    // A null folder leaves the start path empty.
    const QString startIn = folder.isNull() ? QString() : folder.path();
    // Without DesktopServices a null item reaches GetFile, which clears the choice.
    GetFile(desktop ? desktop->chooseFile(this, str("String.SelectDiskImage"), startIn) : FolderItem());
}

void wind_Resize::pbtn_Close_Action() { close(); }

void wind_Resize::keyPressEvent(QKeyEvent *event)
{
    // Return presses the default button, as in a dialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && pbtn_Resize->isEnabled()) {
        pbtn_Resize->click();
        return;
    }
    ToolWindowBase::keyPressEvent(event);
}

// Checks for null because isResizing is also called from the destructor and the quit handler.
bool wind_Resize::isResizing() const { return thrd_Resize && thrd_Resize->isRunning(); }

void wind_Resize::pbtn_Resize_Action()
{
    // One resize at a time: a press while one runs is ignored.
    if (isResizing())
        return;
    // Nothing starts if the size is empty or the chosen file has gone since it was picked.
    if (edit_Size->text().isEmpty() || m_item.isNull() || !m_item.exists())
        return;
    // The snapshot keeps edits made during the run from reaching the thread.
    m_request = Request{m_item, edit_Size->text(), popm_SizeMode->currentIndex()};
    // The run's sheet, visible from now on, on its progress page.
    std::shared_ptr<ProgSheetView> view = newProgSheetView(this);
    // The view and sheet go into members for the thread to copy when it starts; ProgWind exposes
    // the same sheet.
    m_view = view;
    m_sheet = view->sheet();
    ProgWind = m_sheet;
    // m_errNum is reset here and again on the thread.
    m_errNum = 0;
    thrd_Resize->start();
}

int wind_Resize::ResizeDMG(const FolderItem &file, const QString &size, int unitRow, BatchView *view)
{
    // The size as typed; the sheet's bar runs without percentage while the tool works.
    return ImageSteps::ResizeDMG(file, size, unitRow, view, str("String.ResizingDiskImage"),
                                 ImageSteps::ResizeBar::WithoutPercentage);
}

void wind_Resize::thrd_Resize_Run()
{
    // Local copies: the shared_ptr keeps the view alive while the run uses it, and the guarded
    // pointers become null if their widgets are deleted.
    const std::shared_ptr<BatchView> view = m_view;
    const Request request = m_request;
    const QPointer<wind_Resize> self = m_self;
    const QPointer<wind_ProgSheet> sheet = m_sheet;
    try {
        m_errNum = 0;
        // One item remains to do.
        view->setRemaining(QStringLiteral("1"));
        view->setItemBar(0, 0);
        if (gUserCancel) {
            // Another job is being cancelled: this run ends before it starts, and its
            // sheet, which would only offer Cancel, goes away.
            gUserCancel = false;
            runOnGui([sheet] {
                if (sheet)
                    sheet->close();
            });
            return;
        }
        const FolderItem file = request.file;
        if (!file.isNull() && file.exists()) {
            view->setItemName(file.name());
            if (DropIntake::isImageFile(file, Qt::CaseInsensitive)) {
                const int result = ResizeDMG(file, request.size, request.unitRow, view.get());
                // A non-zero status is counted and listed with the file's name and the number as
                // text. A file that is not an image is skipped without counting an error.
                if (result != 0) {
                    ++m_errNum;
                    ErrorLists::append(file.name(), QString::number(result));
                }
            }
        }
        view->setRemaining(QStringLiteral("0"));
        runOnGui([self, sheet] {
            // If the user has already closed the sheet, there is nothing to show.
            if (!sheet || sheet->isClosed())
                return;
            // A window closed during the resize leaves its sheet free-standing.
            const bool attach = self && !self->m_closed && self->isVisible();
            sheet->showWithin(attach ? self.data() : nullptr);
        });
        // Called on the worker thread, like every view call in this method: the sheet moves to its
        // result page marked done.
        InitFileList(view.get());
        if (m_errNum == 0)
            view->armAutoClose();
    } catch (...) {
        // On any exception the sheet is closed and no error is counted.
        runOnGui([sheet] {
            if (sheet)
                sheet->close();
        });
    }
    // Reached after success or an exception; the early cancel return clears the flag itself.
    gUserCancel = false;
}

void wind_Resize::InitFileList(BatchView *view)
{
    view->setRemaining(str("String.Done"));
    view->setItemName(QString());
    view->showResultPage();
}

void wind_Resize::closeEvent(QCloseEvent *event)
{
    // Set first, so a sheet shown after this moment stays free-standing.
    m_closed = true;
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The resize thread belongs to the window: the window goes once the resize has ended.
    connect(thrd_Resize, &QThread::finished, this, &QObject::deleteLater);
    if (!isResizing())
        deleteLater();
}

// Returns the one open resize window, or builds a new one.
wind_Resize *ResizeImageWindow() { return SingleToolWindow<wind_Resize>::get(); }
bool ResizeImageWindowExists() { return SingleToolWindow<wind_Resize>::exists(); }
