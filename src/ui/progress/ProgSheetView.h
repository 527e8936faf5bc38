#pragma once
// A job's progress view on one progress sheet. The jobs call it from their worker threads;
// every call is posted to the GUI thread in the order it was made. The sheet is held
// weakly: once OK or the auto-close timer has closed it, later updates are dropped.

#include "BatchView.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class wind_ProgSheet;

class ProgSheetView : public BatchView
{
public:
    using OpenFileHandler = std::function<void(const FolderItem &item)>;
    using KeepLargerImageHook = std::function<bool(const QString &title, const QString &message,
                                                   const QString &saveCaption, const QString &dontSaveCaption)>;

    // On the GUI thread. `owner` is the window the sheet is shown within at the end (may be
    // null); `openFile` opens a file with its default application (default: the desktop's
    // URL handler).
    ProgSheetView(wind_ProgSheet *sheet, QWidget *owner, OpenFileHandler openFile = {});

    // The sheet while it is open, else null. GUI thread only.
    wind_ProgSheet *sheet() const;

    void setRemaining(const QString &text) override;
    void setItemName(const QString &text) override;
    void setStep(const QString &text) override;
    void setProcBar(int maximum, int value) override;
    void setItemBar(int maximum, int value) override;
    void showWithinOwner() override;
    void showResultPage() override;
    void armAutoClose() override;
    bool askKeepLargerImage(const QString &title, const QString &message, const QString &saveCaption,
                            const QString &dontSaveCaption) override;
    void openFile(const FolderItem &item) override;

    // Answers askKeepLargerImage instead of the dialog while set (tests). Runs on the GUI thread.
    static void setKeepLargerImageHook(KeepLargerImageHook hook);

private:
    // Runs fn with the sheet on the GUI thread, unless the sheet has been closed by then.
    void post(std::function<void(wind_ProgSheet &sheet)> fn) const;

    QPointer<wind_ProgSheet> m_sheet;
    QPointer<QWidget> m_owner;
    OpenFileHandler m_openFile;
};

// Makes a new progress sheet (visible, on its progress page) and its view. GUI thread.
std::shared_ptr<ProgSheetView> newProgSheetView(QWidget *owner, ProgSheetView::OpenFileHandler openFile = {});
