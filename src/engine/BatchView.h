#pragma once
// What a running job shows, and what it may ask of the user. The jobs run on worker
// threads and never touch a widget: the GUI side implements this interface by posting
// to the GUI thread (in order); tests implement it with a recording fake.

#include "FolderItem.h"

#include <QString>

class BatchView
{
public:
    virtual ~BatchView() = default;

    // The three texts of the progress sheet: remaining count, current item, current step.
    virtual void setRemaining(const QString &text) = 0;   // snum
    virtual void setItemName(const QString &text) = 0;    // sname
    virtual void setStep(const QString &text) = 0;        // starget

    // The command bar (prog_Proc) and the item bar (prog_ItemCnt); a maximum of 0 shows
    // a bar without percentage.
    virtual void setProcBar(int maximum, int value) = 0;
    virtual void setItemBar(int maximum, int value) = 0;

    // End of a job: show the sheet within its owner window, turn it to its result page
    // (which lists and empties the error lists), and arm its 5000 ms auto-close.
    virtual void showWithinOwner() = 0;
    virtual void showResultPage() = 0;
    virtual void armAutoClose() = 0;

    // The convert job's size check: raises an attention request and asks on the GUI
    // thread whether to keep the larger image; true keeps it. The job waits.
    virtual bool askKeepLargerImage(const QString &title, const QString &message, const QString &saveCaption,
                                    const QString &dontSaveCaption)
        = 0;

    // Opens a file with its default application (mounts an image).
    virtual void openFile(const FolderItem &item) = 0;
};
