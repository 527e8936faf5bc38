#pragma once
// The preferences window: six pages that edit the four settings records. It has no OK
// or Cancel button: the records are copied into the controls when it opens and back
// when it closes, whichever way it is closed.
//
// Controls carry their names as object names; a member of a control array is named
// with its index in parentheses ("radi_ExtDirMode(3)").

#include "FolderItem.h"
#include "LocalizedControls.h"
#include "SettingsRecords.h"

#include <QLineEdit>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QTabWidget;

class wind_Prefs : public QWidget
{
    Q_OBJECT
public:
    wind_Prefs();
    ~wind_Prefs() override;

    // Copies what was changed here into the records (run by the closing sequence): a field
    // whose control shows what the window read keeps what the records hold now, which the
    // main window may have set since.
    void SavePrefs();
    // `records` with what was changed here put over them, as SavePrefs would store it now:
    // what a drop made while the window is open works with.
    SettingsSnapshot shownOver(SettingsSnapshot records) const;

    // Where a control stands in the coordinates of the layout, which start below the menus
    // (its parent's position taken out).
    QRect windowRect(const QWidget *control) const;

    // The window's own copy of the destination, as edited.
    FolderItem extDir() const { return ExtDir; }
    int extDirMode() const { return ExtDirMode; }

    // Controls, in creation order.
    QLineEdit *edit_dummy = nullptr;
    QTabWidget *tab_Prefs = nullptr;
    uxStaticText *sttx_CompLevel_Make = nullptr;
    uxStaticText *sttx_Format_Make = nullptr;
    uxStaticText *sttx_FileSystem_Make = nullptr;
    uxStaticText *sttx_CompAtterConvert_Make = nullptr;
    uxStaticText *sttx_CompLevel_Conv = nullptr;
    uxStaticText *sttx_Format_Conv = nullptr;
    uxStaticText *sttx_CompAtterConvert_Conv = nullptr;
    uxGroupBox *gbox_PrefsGroup_Dest = nullptr;
    uxCheckBox *chck_SetDate_Conv = nullptr;
    uxRadioButton *radi_ExtDirMode[4] = {};
    uxGroupBox *gbox_Option[1] = {};
    QLineEdit *edit_SegmentCnt_Segm = nullptr;
    uxStaticText *sttx_SegmentDmg_Segm = nullptr;
    QLineEdit *edit_SegmentSize_Segm = nullptr;
    uxRadioButton *radi_Segmode_segm[2] = {};
    uxCheckBox *chck_Encrypt = nullptr;
    QLineEdit *edit_Pass = nullptr;
    uxStaticText *sttx_Pass = nullptr;
    uxStaticText *sttx_CryptoMethod = nullptr;
    uxStaticText *sttx_Partitions_Make = nullptr;
    uxStaticText *sttx_ShowStartup = nullptr;
    uxCheckBox *chck_UseVersCheck = nullptr;
    uxStaticText *sttx_UseVersCheck = nullptr;
    uxCheckBox *chck_DelItem = nullptr;
    uxCheckBox *chck_MoveTrash = nullptr;
    QLabel *sttx_ExtDir = nullptr;
    uxBevelButton *bbtn_SelectDir = nullptr;
    uxCheckBox *chck_MountImage = nullptr;
    uxPopupMenu *popm_Format_Make = nullptr;
    uxPopupMenu *popm_CompLevel_Make = nullptr;
    uxPopupMenu *popm_Format_Conv = nullptr;
    uxPopupMenu *popm_CompLevel_Conv = nullptr;
    uxPopupMenu *popm_FileSystem_Make = nullptr;
    uxPopupMenu *popm_Partitions_Make = nullptr;
    uxPopupMenu *popm_CompAtterConvert_Make = nullptr;
    uxPopupMenu *popm_CompAtterConvert_Conv = nullptr;
    uxPopupMenu *popm_SegmentSizeMode_Segm = nullptr;
    uxPopupMenu *popm_CryptoMethod = nullptr;
    uxPopupMenu *popm_ShowStartup = nullptr;
    uxGroupBox *gbox_PrefsGroup_Segm = nullptr;
    uxCheckBox *chck_MakeFolder_Segm = nullptr;
    uxGroupBox *gbox_PrefsGroup_Conv[2] = {};
    uxCheckBox *chck_CheckSize_Conv = nullptr;
    uxCheckBox *chck_InternetEnabled_Conv = nullptr;
    uxCheckBox *chck_KeepMacSpecific_Conv = nullptr;
    uxGroupBox *gbox_PrefsGroup_Make[2] = {};
    uxCheckBox *chck_InternetEnabled_Make = nullptr;
    uxCheckBox *chck_KeepMacSpecific_Make = nullptr;
    uxCheckBox *chck_SetImageSize_Conv = nullptr;
    QLineEdit *edit_SetImageSize_Conv = nullptr;
    uxPopupMenu *popm_ImageSizeMode_Conv = nullptr;
    uxPopupMenu *popm_ImageSizeMode_Make = nullptr;
    QLineEdit *edit_SetImageSize_Make = nullptr;
    uxCheckBox *chck_SetImageSize_Make = nullptr;

    // Handlers, public so the window's callers and tests can drive them as a click would.
    void tab_Prefs_Change();
    void radi_ExtDirMode_Action(int index);
    void chck_Encrypt_Action();
    void chck_DelItem_Action();
    void chck_MoveTrash_Action();
    void bbtn_SelectDir_Action();
    void popm_Format_Make_Change();
    void popm_Format_Conv_Change();

    // True once the closing sequence has run (the window is then on its way out).
    bool isClosed() const { return m_closed; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Layout();
    void CreateControls();
    void Event_Open();
    void Event_Close();
    void SetLocalizedMenu();
    void ReadPrefs();
    void SelectExtDir();
    void SetWindSize(int page);

    // Option lists.
    void popm_Format_Make_Open();
    void popm_CompLevel_Make_Open();
    void popm_Format_Conv_Open();
    void popm_CompLevel_Conv_Open();
    void popm_FileSystem_Make_Open();
    void popm_Partitions_Make_Open();
    void popm_CompAtterConvert_Make_Open();
    void popm_CompAtterConvert_Conv_Open();
    void popm_SegmentSizeMode_Segm_Open();
    void popm_CryptoMethod_Open();
    void popm_ShowStartup_Open();
    void chck_SetImageSize_Conv_Open();
    void edit_SetImageSize_Conv_Open();
    void popm_ImageSizeMode_Conv_Open();
    void popm_ImageSizeMode_Make_Open();
    void edit_SetImageSize_Make_Open();
    void chck_SetImageSize_Make_Open();

    // Geometry in window coordinates.
    void place(QWidget *w, int left, int top, int width, int height);
    void setTop(QWidget *w, int top);
    void setHeight(QWidget *w, int height);
    void applyPlacement(QWidget *w);
    void applyPlacementTree(QWidget *root);
    void park(QWidget *w);
    bool forwardToSetDate(QWidget *group, QEvent *event);

    // The records as the controls show them, each field the window does not show as read.
    SettingsSnapshot shownSettings() const;
    // Puts into `records` each field whose control no longer shows what the window read.
    template <typename Records>
    void applyChanges(Records &&records, const SettingsSnapshot &shown) const;

    void selectExtDirButton(int index);
    QString pathText(const FolderItem &folder) const;

    FolderItem ExtDir;
    int ExtDirMode = 0;
    SettingsSnapshot m_read;   // the records as the window read them
    QButtonGroup *m_extDirGroup = nullptr;
    QButtonGroup *m_segModeGroup = nullptr;
    QWidget *m_pages[6] = {};
    bool m_closed = false;
    bool m_placing = false;
    QWidget *m_body = nullptr;   // below the menus: the layout's places are its coordinates
    int m_menuHeight = 0;
    bool m_setDatePressed = false;
};

// How the preferences window reads a folder's POSIX path. With none installed, the path
// plug-in answers (GetXPath); tests install one that fails.
class FolderPathSource
{
public:
    virtual ~FolderPathSource() = default;
    virtual QString GetXPath(const FolderItem &folder) = 0;
};

// The one preferences window: the open one, or a new one whose opening sequence has
// run (the records read into its controls). It is not shown yet.
wind_Prefs *PrefsWindow();
// True while a preferences window is open.
bool PrefsWindowExists();

// Shows the preferences window (creating it when none is open), brings it forward and
// turns it to `page` (0 new image, 1 convert, 2 segment, 3 encryption, 4 destination,
// 5 start-up), laid out for that page. The main window passes its current tab.
void ShowPreferencesWindow(int page);
