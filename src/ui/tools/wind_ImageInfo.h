#pragma once
// The image-information window: a list of dropped disk images and, for the selected one,
// the tool's information about it; the toolbar saves that information as text or as a
// property list.

#include "ToolWindowBase.h"

class QAction;
class QFrame;
class QPlainTextEdit;
class StdToolbar;
class uxStaticText;
class vqStripeListBox;

class wind_ImageInfo : public ToolWindowBase
{
    Q_OBJECT
public:
    static constexpr int Width = 750;
    static constexpr int Height = 520;

    wind_ImageInfo();

    // Each dropped image file becomes a row (name and icon, path hidden); nothing is queried.
    void Event_DropObject(const QList<FolderItem> &dropped) override;

    // Runs the information query for the path and shows its output (nothing when it failed).
    void ShowImageInfo(const QString &path);

    StdToolbar *tbar_ImageInfo = nullptr;
    QFrame *card_Background = nullptr;
    QPlainTextEdit *edit_ImageInfo = nullptr;
    vqStripeListBox *list_ImageList = nullptr;
    uxStaticText *sttx_Info = nullptr;

    // The toolbar's action, by the tool item's name ("ClearAll", "Saveplist", "SaveText").
    void tbar_ImageInfo_Action(QAction *item);

private:
    void Layout();
    void CreateControls();
    void Event_Open();
    void SetLocalizedText();
    void tbar_ImageInfo_Open();
    void list_ImageList_Change();
    void saveInformation(const QString &path, const QString &name, bool plist);
};

// The open image-information window, or a new one (built, not yet shown).
wind_ImageInfo *ImageInfoWindow();
bool ImageInfoWindowExists();
