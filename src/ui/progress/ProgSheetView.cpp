/*
 * Wraps each progress update from a job in a closure that `post` hands to `runOnGui`; the closure
 * holds only a weak pointer and does nothing if the sheet is deleted or closed by the time it
 * runs. The question about keeping the larger image instead goes through `askOnGui`, and its
 * answer becomes the call's return value. `newProgSheetView` creates the sheet on page 0 and wraps
 * it in a shared view.
 */
#include "ProgSheetView.h"

#include "DesktopServices.h"
#include "Installed.h"
#include "Threads.h"
#include "wind_ProgSheet.h"

#include <QLabel>

ProgSheetView::ProgSheetView(wind_ProgSheet *sheet, QWidget *owner) : m_sheet(sheet), m_owner(owner) {}

wind_ProgSheet *ProgSheetView::sheet() const
{
    // Null both when the sheet object is gone and when it still exists but its closing sequence
    // has run.
    wind_ProgSheet *s = m_sheet.data();
    return (s && !s->isClosed()) ? s : nullptr;
}

void ProgSheetView::post(std::function<void(wind_ProgSheet &)> fn) const
{
    // The copy keeps its own weak reference; the view may be gone when fn runs.
    QPointer<wind_ProgSheet> target = m_sheet;
    runOnGui([target, fn = std::move(fn)] {
        if (target && !target->isClosed())
            fn(*target);
    });
}

void ProgSheetView::setRemaining(const QString &text)
{
    // The text is captured by value, so the caller's string may change or go away before the GUI
    // thread uses it.
    post([text](wind_ProgSheet &s) { s.sttx_ProcNum->setText(text); });
}

void ProgSheetView::setItemName(const QString &text)
{
    post([text](wind_ProgSheet &s) { s.sttx_ProcName->setText(text); });
}

void ProgSheetView::setStep(const QString &text)
{
    post([text](wind_ProgSheet &s) { s.sttx_ProcTarget->setText(text); });
}

void ProgSheetView::setProcBar(int maximum, int value)
{
    post([maximum, value](wind_ProgSheet &s) { wind_ProgSheet::setBar(s.prog_Proc, maximum, value); });
}

void ProgSheetView::setItemBar(int maximum, int value)
{
    post([maximum, value](wind_ProgSheet &s) { wind_ProgSheet::setBar(s.prog_ItemCnt, maximum, value); });
}

void ProgSheetView::showWithinOwner()
{
    QPointer<QWidget> owner = m_owner;
    // The owner is held weakly too: if it is gone when this runs, the sheet is shown within null.
    post([owner](wind_ProgSheet &s) { s.showWithin(owner.data()); });
}

void ProgSheetView::showResultPage()
{
    post([](wind_ProgSheet &s) { s.setPage(1); });
}

void ProgSheetView::armAutoClose()
{
    post([](wind_ProgSheet &s) { s.armAutoClose(); });
}

bool ProgSheetView::askKeepLargerImage(const QString &title, const QString &message, const QString &saveCaption,
                                       const QString &dontSaveCaption)
{
    QPointer<QWidget> owner = m_owner;
    QPointer<wind_ProgSheet> sheet = m_sheet;
    return askOnGui([=]() -> bool {
        DesktopServices *desktop = installed<DesktopServices>();
        // Unanswered, the larger image is kept: only an explicit answer discards work.
        if (!desktop)
            return true;
        // Either weak pointer may be null by now; a null owner passes a null parent window.
        return desktop->askKeepLargerImage(owner ? owner->window() : nullptr, sheet.data(), title, message, saveCaption,
                                           dontSaveCaption);
    });
}

void ProgSheetView::openFile(const FolderItem &item)
{
    // Unlike the updates, this does not depend on the sheet: the file is opened even after the
    // sheet has closed.
    runOnGui([item] {
        if (DesktopServices *desktop = installed<DesktopServices>())
            desktop->openFile(item);
    });
}

std::shared_ptr<ProgSheetView> newProgSheetView(QWidget *owner)
{
    auto *sheet = new wind_ProgSheet(owner);
    sheet->setPage(0);
    return std::make_shared<ProgSheetView>(sheet, owner);
}
