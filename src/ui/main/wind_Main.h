#pragma once
// The main window: three tabs (0 new image from a folder, 1 convert, 2 segment) with
// their options, the shared encryption group, and the drop target that starts a batch.
//
// Geometry is in window coordinates: the origin is the top-left corner of the content
// area below the menu bar, also for controls inside a tab page or a group box.

#include "FolderItem.h"
#include "HandlerGuard.h"
#include "JobEngine.h"
#include "PreferencesAppliedHook.h"
#include "SettingsRecords.h"
#include "wind_FileProgress.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

class Canvas;
class DisclosureTriangle;
class QComboBox;
class QLabel;
class QLineEdit;
class QThread;
class QTimer;
class TabPanel;
class uxBevelButton;
class uxCheckBox;
class uxGroupBox;
class uxRadioButton;
class uxStaticText;
class wind_ProgSheet;

// How the main window starts a batch. With none installed, JobEngine::instance() runs it;
// tests install a recording fake (install<BatchStarter>).
class BatchStarter
{
public:
    virtual ~BatchStarter() = default;
    virtual void startBatch(int tab, const QList<FolderItem> &items, JobEngine::ViewFactory makeView,
                            const SettingsSnapshot &settings)
        = 0;
};

// Installs itself as the preferences window's PreferencesAppliedHook while it exists.
class wind_Main : public QWidget, public PreferencesAppliedHook
{
    Q_OBJECT
public:
    static constexpr int Width = 450;
    static constexpr int MinHeight = 270;
    static constexpr int MaxHeight = 600;

    wind_Main();
    ~wind_Main() override;

    // Records -> controls (runs the format and encryption handlers, which lay the window out).
    void ReadPrefs();
    // Controls -> records, then the preferences file is written.
    void SavePrefs();

    // The preferences window stores its changes: what this window shows is stored first, and
    // once they are applied it reloads, lays out and redraws.
    QWidget *shownWindow() override;
    void PreferencesApplying() override;
    void PreferencesApplied() override;

    // Selects a tab as a user's click would; the window is laid out for it also when that
    // tab already shows. A value outside 0..2 shows tab 0.
    void selectTab(int tab);
    int currentTab() const;

    // The drop event: takes the items that suit the tab shown and starts a batch with them,
    // with the options shown now. The items are collected on a thread of their own while
    // the collecting window shows (a large folder takes a while, and other windows' work
    // goes on meanwhile); the batch starts once they are in and the sheet of the batch
    // before it has closed. A drop that comes meanwhile follows as a drop of its own.
    void Event_DropObject(const QList<FolderItem> &dropped);

    // The content area's height: the window's height in the layout's terms.
    int contentHeight() const;
    // A control's place in window coordinates.
    QRect windowGeometry(const QWidget *control) const;
    QWidget *contentArea() const { return m_content; }

    // Menu handlers (each returns false: the command is not reported as consumed).
    bool _MenuShowPrefs_Action();
    bool _MenuAbout_Action();
    bool _ToolShowInfo_Action();
    bool _ToolShowChecksum_Action();
    bool _ToolShowFormat_Action();
    bool _ToolResizeImage_Action();
    bool _ToolNewImagefromfolder_Action();
    bool _ToolConvert_Action();
    bool _ToolSegment_Action();

    // The progress sheet of the batch started last (null once it has closed).
    QPointer<wind_ProgSheet> ProgWind;

    // The controls, by their layout names. Arrays are indexed by tab (by split mode for
    // radi_SegMode_segm).
    Canvas *picc_TitleLogo = nullptr;
    uxBevelButton *bbtn_ShowPrefs = nullptr;
    QLabel *sttx_AppVers = nullptr;
    TabPanel *tab_SelectConverter = nullptr;
    std::array<QWidget *, 3> page = {};
    uxStaticText *sttx_Information_Make = nullptr;
    uxStaticText *sttx_Information_Conv = nullptr;
    uxStaticText *sttx_Information_segm = nullptr;
    std::array<Canvas *, 3> picc_Icon = {};
    uxGroupBox *gbox_PrefsGroup_Conv = nullptr;
    uxStaticText *sttx_Format_Conv = nullptr;
    uxStaticText *sttx_CompLevel_Conv = nullptr;
    QComboBox *popm_Format_Conv = nullptr;
    QComboBox *popm_CompLevel_Conv = nullptr;
    uxGroupBox *gbox_PrefsGroup_Make = nullptr;
    uxStaticText *sttx_FileSystem_Make = nullptr;
    uxStaticText *sttx_CompLevel_Make = nullptr;
    uxStaticText *sttx_Format_Make = nullptr;
    QComboBox *popm_Format_Make = nullptr;
    QComboBox *popm_CompLevel_Make = nullptr;
    QComboBox *popm_FileSystem_Make = nullptr;
    uxGroupBox *gbox_PrefsGroup_segm = nullptr;
    QLineEdit *edit_SegmentSize_Segm = nullptr;
    QLineEdit *edit_SegmentCnt_Segm = nullptr;
    uxStaticText *sttx_SegMode_segm = nullptr;
    std::array<uxRadioButton *, 2> radi_SegMode_segm = {};
    QComboBox *popm_SegmentSizeMode_Segm = nullptr;
    std::array<uxStaticText *, 3> sttx_Encrypt = {};
    std::array<DisclosureTriangle *, 3> disc_Encrypt = {};
    QLineEdit *edit_dummy = nullptr;
    uxCheckBox *chck_SetImageSize_Conv = nullptr;
    QLineEdit *edit_SetImageSize_Conv = nullptr;
    QComboBox *popm_ImageSizeMode_Conv = nullptr;
    QComboBox *popm_ImageSizeMode_Make = nullptr;
    QLineEdit *edit_SetImageSize_Make = nullptr;
    uxCheckBox *chck_SetImageSize_Make = nullptr;
    QTimer *time_CheckUpdater = nullptr;
    QWidget *gbox_PrefsGroup_Encrypt = nullptr;
    uxStaticText *sttx_CryptoMethod = nullptr;
    uxStaticText *sttx_Pass = nullptr;
    uxCheckBox *chck_Encrypt = nullptr;
    QLineEdit *edit_Pass = nullptr;
    QComboBox *popm_CryptoMethod = nullptr;
    // Redraws the triangles once, 200 ms after it is started (the preferences window
    // starts it when it closes).
    QTimer *time_refesh = nullptr;
    QTimer *time_refesh_edit_Pass = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void openControls();
    void AddMenuHandlers();
    void Event_Open();
    void SetLocalizedText();
    void SetWindSize(int tab);
    void ResizeContent(int height);

    void bbtn_ShowPrefs_Action();
    void sttx_AppVers_Open();
    void tab_SelectConverter_Change();
    void picc_Icon_Paint(QPainter &painter);
    void popm_Format_Conv_Change();
    void popm_Format_Make_Change();
    void disc_Encrypt_Action();
    void time_CheckUpdater_Action();
    void chck_Encrypt_Action();
    void time_refesh_Action();
    void time_refesh_edit_Pass_Action();
    // The image-size controls join their tab's option group when they open.
    void joinGroup(QWidget *control, QWidget *group, bool visible);

    // Window-coordinate placement.
    QPoint originOf(const QWidget *parent) const;
    void place(QWidget *control, int left, int top, int width, int height);
    void setTop(QWidget *control, int top);

    // What SavePrefs stores, as the controls show it (a popup without a row as -1, which
    // keeps the record's value). A drop keeps the options shown when it arrived, applied to
    // the records of that moment; its batch works with them and stores nothing.
    struct Options
    {
        int makeFormat = -1, makeLevel = -1, makeFileSystem = -1, makeUnit = -1;
        bool makeSetSize = false;
        int makeSize = 0;
        int convFormat = -1, convLevel = -1, convUnit = -1;
        bool convSetSize = false;
        int convSize = 0;
        QString segmentSize, segmentCount;
        int segmentUnit = -1, segmentMode = 0;
        bool encrypt = false;
        QString pass;
        int cryptoMethod = -1;
    };
    Options shownOptions() const;
    // The options put into a set of records.
    template <typename Records>
    static void applyOptions(const Options &options, Records &&records);
    // Into the shared records; `save` writes the preferences file too.
    void storeOptions(const Options &options, bool save = true);
    // The settings a drop arriving now is made with.
    SettingsSnapshot dropSettings() const;

    // A drop as it arrived: the tab and the settings then, and its items (once collected,
    // those its batch takes).
    struct Drop
    {
        int tab = 0;
        SettingsSnapshot settings;
        QList<FolderItem> items;
        // Encrypted with the stored password, which had not arrived when it was dropped.
        bool awaitsPassword = false;
    };
    void takeDrop(Drop drop);
    void collectNext();
    void collected(Drop drop);
    // Its options stored, the drop waits for its batch's turn.
    void dropStored(Drop drop);
    // The next drop is collected, and the next batch starts when it may.
    void collectedOrStored();
    // Starts the next collected drop's batch once no batch of this window runs or shows
    // its sheet, and no drop waits to be collected: one progress sheet at a time.
    void startNextBatch();
    bool batchUnderWay() const;
    void startBatch(const Drop &drop);
    void stopCollecting();

    QWidget *m_content = nullptr;
    bool m_closing = false;
    // The collecting of a drop, its stop request, the drops that wait for it, and the
    // collected drops that wait for their batch.
    std::unique_ptr<QThread> m_collector;
    std::atomic<bool> m_stopCollecting{false};
    std::unique_ptr<wind_FileProgress::Use> m_collectingShown;
    QList<Drop> m_waitingDrops;
    QList<Drop> m_waitingBatches;
    bool m_storingDrop = false;   // a collected drop's options are being stored
    // A close or the quit during a drop's alert waits for the drop handler to return.
    HandlerGuard *m_guard = new HandlerGuard(this);
    QList<std::function<void()>> m_openSteps;   // the controls' Open events, in creation order
};

// The single main window; created and constructed on first use.
wind_Main *MainWindow();
// True once the main window exists (the accessor creates it).
bool MainWindowExists();
