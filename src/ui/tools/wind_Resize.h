#pragma once
// The resize window: one disk image, chosen with the open dialog or dropped, gets a new
// size through the tool's resize command, run on the window's own thread with a
// progress sheet.

#include "ToolWindowBase.h"

#include <QPointer>
#include <array>
#include <atomic>
#include <memory>

class BatchView;
class QLabel;
class QLineEdit;
class ThreadClass;
class uxBevelButton;
class uxGroupBox;
class uxPopupMenu;
class uxPushButton;
class uxStaticText;
class wind_ProgSheet;

class wind_Resize : public ToolWindowBase
{
    Q_OBJECT
public:
    static constexpr int Width = 450;
    static constexpr int Height = 234;

    wind_Resize();
    ~wind_Resize() override;

    // Each dropped item is offered in turn; the last one decides what is chosen.
    void Event_DropObject(const QList<FolderItem> &dropped) override;
    // Offers a file as the image to resize: an existing item whose suffix is in the image
    // suffix list (letter case ignored) is chosen, anything else leaves nothing chosen.
    void GetFile(const FolderItem &file);
    FolderItem item() const { return m_item; }

    // One resize of `file` to `size` in the unit of `unitRow`; `view` gets the command
    // bar and the step text. Returns 0, the tool's exit status, -1000 (no file), -1001
    // (no size), -1003 (cancelled; the tool was stopped) or -9999. Any thread.
    static int ResizeDMG(const FolderItem &file, const QString &size, int unitRow, BatchView *view);

    // Whether a resize runs, and the failures of the current or last one (0 or 1).
    bool isResizing() const;
    int ErrNum() const { return m_errNum; }

    // The progress sheet of the running or last resize (null once it has closed).
    QPointer<wind_ProgSheet> ProgWind;

    QLineEdit *edit_Dummy = nullptr;
    uxPopupMenu *popm_SizeMode = nullptr;
    QLineEdit *edit_Size = nullptr;
    uxPushButton *pbtn_Resize = nullptr;
    uxStaticText *sttx_Size = nullptr;
    ThreadClass *thrd_Resize = nullptr;
    std::array<uxStaticText *, 2> sttx_Information = {};
    uxPushButton *pbtn_Close = nullptr;
    uxGroupBox *gbox_FilePath = nullptr;
    uxBevelButton *bbtn_SelectFile = nullptr;
    QLabel *sttx_FilePath = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // What a resize works on, taken from the window when Resize is pressed.
    struct Request
    {
        FolderItem file;
        QString size;
        int unitRow = -1;
    };

    void Layout();
    void CreateControls();
    void Event_Open();
    void SetLocalizedText();
    void edit_Dummy_Open();
    void popm_SizeMode_Open();
    void sttx_FilePath_Open();
    void edit_Size_TextChange();
    void pbtn_Resize_Action();
    void pbtn_Close_Action();
    void bbtn_SelectFile_Action();
    void thrd_Resize_Run();
    void InitFileList(BatchView *view);

    FolderItem m_item;
    // Where the last image chosen or dropped lies, kept when a later choice is refused.
    FolderItem m_lastFolder;
    Request m_request;
    std::shared_ptr<BatchView> m_view;
    QPointer<wind_ProgSheet> m_sheet;
    QPointer<wind_Resize> m_self;
    std::atomic<int> m_errNum{0};
    bool m_closed = false;
};

// The open resize window, or a new one (built, not yet shown).
wind_Resize *ResizeImageWindow();
bool ResizeImageWindowExists();
