#pragma once
// The progress sheet of a batch, a resize or a verify. Every job makes a sheet of its own;
// the sheet shows itself at once, beside the job's window, over it and moving with it but
// blocking nothing, takes drops for it, and is attached to that window at the end, below its
// menu bar, holding its content (drops on the window or the sheet refused) but not its title
// bar and menus. Closing it (OK or the auto-close timer) destroys it. While the job runs (the
// progress page), the window's close button and Escape act as Cancel.
//
// Widgets live on the GUI thread only: jobs on worker threads reach a sheet through
// ProgSheetView, never through these members.

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QTimer;
class uxBevelButton;
class uxPushButton;
class uxStaticText;
class vqStripeListBox;

class wind_ProgSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Width = 450;
    static constexpr int ProgressHeight = 135;
    static constexpr int ResultHeight = 250;
    static constexpr int AutoClosePeriod = 5000;

    // `owner`: the window whose job it shows, which it stays over (may be null).
    explicit wind_ProgSheet(QWidget *owner = nullptr);

    // page_Option.Value := value. Like a user's change, it runs the page handler also when
    // the page already shows: 0 progress page (135 high), 1 result page (250 high, failure
    // list filled, global error lists emptied); any other value does nothing.
    void setPage(int value);
    int page() const;

    // Sets a bar's maximum and value; a maximum of 0 shows a bar without percentage.
    static void setBar(QProgressBar *bar, int maximum, int value);

    // Arms time_AutoClose: it closes the sheet once, 5000 ms from now.
    void armAutoClose();

    // Attaches the sheet to `owner` (a dialog that hangs below its menu bar, wholly on the
    // screen, also as the result page makes it taller: PlaceBelowMenuBar; it holds the owner's
    // content and drops, not its title bar and menus: HoldWindowForSheet) and shows it; without
    // an owner it only shows and raises the sheet.
    void showWithin(QWidget *owner);

    // True once the sheet has been closed; it is then only waiting to be destroyed.
    bool isClosed() const { return m_closed; }

    // The controls, by their layout names.
    QStackedWidget *page_Option = nullptr;
    // progress page
    uxStaticText *sttx_ProcNumTitle = nullptr;
    QLabel *sttx_ProcNum = nullptr;
    QProgressBar *prog_ItemCnt = nullptr;
    uxStaticText *sttx_ProcNameTitle = nullptr;
    QLabel *sttx_ProcName = nullptr;
    uxStaticText *sttx_ProcTargetTitle = nullptr;
    QLabel *sttx_ProcTarget = nullptr;
    QProgressBar *prog_Proc = nullptr;
    uxBevelButton *bbtn_Cancel = nullptr;
    // result page
    QWidget *picc_InfoIcon = nullptr;
    uxStaticText *sttx_Completed = nullptr;
    uxPushButton *pbtn_OK = nullptr;
    uxStaticText *sttx_ErrorInfoTitle = nullptr;
    vqStripeListBox *list_ErrorList = nullptr;
    uxStaticText *sttx_NoError = nullptr;

    QTimer *time_AutoClose = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBeside(QWidget *owner);
    void placeOver(QWidget *owner);
    // Moves the sheet's window to make room for the sheet; it goes back as the sheet closes.
    void moveOwner(QWidget *owner, QPoint to);
    void buildProgressPage(QWidget *page);
    void buildResultPage(QWidget *page);
    void Event_Open();
    void SetLocalizedMenu();
    void ShowErrorList();
    void page_Option_Change();
    void bbtn_Cancel_Action();
    void pbtn_OK_Action();
    void time_AutoClose_Action();
    void list_ErrorList_Open();

    bool m_closed = false;
    // Where the sheet's window stood before it moved down to make room for the sheet, and
    // where it moved to.
    QPointer<QWidget> m_owner;
    QPoint m_ownerWas;
    std::optional<QPoint> m_ownerMovedTo;
    bool m_waitedForScreen = false;   // showWithin has waited once for the first show to reach the screen
};
