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
    // On the GUI thread. `owner` is the window the sheet is shown within at the end (may be
    // null). The question and the opening of a file go to the installed DesktopServices.
    ProgSheetView(wind_ProgSheet *sheet, QWidget *owner);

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

private:
    // Runs fn with the sheet on the GUI thread, unless the sheet has been closed by then.
    void post(std::function<void(wind_ProgSheet &sheet)> fn) const;

    QPointer<wind_ProgSheet> m_sheet;
    QPointer<QWidget> m_owner;
};

// Makes a new progress sheet (visible, on its progress page) and its view. GUI thread.
std::shared_ptr<ProgSheetView> newProgSheetView(QWidget *owner);
