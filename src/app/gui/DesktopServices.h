#pragma once
// What the windows ask of the desktop: its file dialogs, the question of the convert
// job's size check, and opening a file with its default application. The GUI installs
// the standard one at start-up (installGuiServices); tests install recording fakes, so no
// test waits on a modal dialog or opens a file. With none installed, a dialog counts as
// cancelled, the question keeps the image, and nothing is opened.

#include "FolderItem.h"

#include <QString>

class QWidget;

class DesktopServices
{
public:
    virtual ~DesktopServices() = default;

    // A folder chosen in a window-modal folder dialog with that prompt, opened at `startIn`
    // (the home folder when it is ""); "" when cancelled.
    virtual QString chooseFolder(QWidget *parent, const QString &prompt, const QString &startIn) = 0;
    // A file chosen in an open dialog with that prompt, opened at `startIn` (the home folder
    // when it is ""); nil when cancelled.
    virtual FolderItem chooseFile(QWidget *parent, const QString &prompt, const QString &startIn) = 0;
    // The path chosen in a window-modal save dialog that starts in Documents with the
    // suggested name; "" when cancelled.
    virtual QString chooseSavePath(QWidget *parent, const QString &suggestedName) = 0;
    // Whether to keep the larger image: true unless the user chose `dontSaveCaption`.
    // Drawn over `window` (may be null); the attention request goes to `window`, else `sheet`.
    virtual bool askKeepLargerImage(QWidget *window, QWidget *sheet, const QString &title, const QString &message,
                                    const QString &saveCaption, const QString &dontSaveCaption)
        = 0;
    // Opens the file with its default application (mounts an image).
    virtual void openFile(const FolderItem &item) = 0;
};

// The desktop's own dialogs and URL handler.
class StandardDesktopServices : public DesktopServices
{
public:
    QString chooseFolder(QWidget *parent, const QString &prompt, const QString &startIn) override;
    FolderItem chooseFile(QWidget *parent, const QString &prompt, const QString &startIn) override;
    QString chooseSavePath(QWidget *parent, const QString &suggestedName) override;
    bool askKeepLargerImage(QWidget *window, QWidget *sheet, const QString &title, const QString &message,
                            const QString &saveCaption, const QString &dontSaveCaption) override;
    void openFile(const FolderItem &item) override;
};
