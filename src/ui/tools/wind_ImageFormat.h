#pragma once
// The image-format window: lists dropped disk images with the name of each one's format,
// as the tool's format query reports it.

#include "ToolWindowBase.h"

class QAction;
class StdToolbar;
class uxStaticText;
class vqStripeListBox;

class wind_ImageFormat : public ToolWindowBase
{
    Q_OBJECT
public:
    static constexpr int Width = 500;
    static constexpr int Height = 400;

    wind_ImageFormat();

    // Each dropped image file becomes a row: name and icon, format name, path (hidden).
    void Event_DropObject(const QList<FolderItem> &dropped) override;

    vqStripeListBox *list_ImageList = nullptr;
    uxStaticText *sttx_Info = nullptr;
    StdToolbar *tbar_ImageFormat = nullptr;

private:
    void Layout();
    void CreateControls();
    void Event_Open();
    void SetLocalizedText();
    void tbar_ImageFormat_Open();
    void tbar_ImageFormat_Action(QAction *item);
};

// The open image-format window, or a new one (built, not yet shown).
wind_ImageFormat *ImageFormatWindow();
bool ImageFormatWindowExists();
