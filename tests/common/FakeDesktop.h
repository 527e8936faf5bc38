#pragma once
// The desktop for tests: each dialog answers through its slot (unset: cancelled), the
// size-check question through its slot (unset: the image is kept), and a file to open
// goes to its slot (unset: nothing happens). Installed while it lives.

#include "DesktopServices.h"
#include "InstalledFake.h"

#include <functional>

class FakeDesktop : public InstalledFake<DesktopServices>
{
public:
    std::function<QString(QWidget *parent, const QString &prompt)> folderChooser;
    std::function<FolderItem(QWidget *parent, const QString &prompt)> fileChooser;
    std::function<QString(QWidget *parent, const QString &suggestedName)> saveDialog;
    std::function<bool(const QString &title, const QString &message, const QString &saveCaption,
                       const QString &dontSaveCaption)>
        keepLargerImage;
    std::function<void(const FolderItem &item)> fileOpener;

    QString chooseFolder(QWidget *parent, const QString &prompt, const QString &) override
    {
        return folderChooser ? folderChooser(parent, prompt) : QString();
    }
    FolderItem chooseFile(QWidget *parent, const QString &prompt, const QString &) override
    {
        return fileChooser ? fileChooser(parent, prompt) : FolderItem();
    }
    QString chooseSavePath(QWidget *parent, const QString &suggestedName) override
    {
        return saveDialog ? saveDialog(parent, suggestedName) : QString();
    }
    bool askKeepLargerImage(QWidget *, QWidget *, const QString &title, const QString &message,
                            const QString &saveCaption, const QString &dontSaveCaption) override
    {
        return keepLargerImage ? keepLargerImage(title, message, saveCaption, dontSaveCaption) : true;
    }
    void openFile(const FolderItem &item) override
    {
        if (fileOpener)
            fileOpener(item);
    }
};
