#include "ProgSheetView.h"

#include "Threads.h"
#include "wind_ProgSheet.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

ProgSheetView::KeepLargerImageHook &keepLargerImageHook()
{
    static ProgSheetView::KeepLargerImageHook hook;
    return hook;
}

} // namespace

ProgSheetView::ProgSheetView(wind_ProgSheet *sheet, QWidget *owner, OpenFileHandler openFile)
    : m_sheet(sheet), m_owner(owner), m_openFile(std::move(openFile))
{
    if (!m_openFile)
        m_openFile = [](const FolderItem &item) { QDesktopServices::openUrl(QUrl::fromLocalFile(item.path())); };
}

wind_ProgSheet *ProgSheetView::sheet() const
{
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
        if (const KeepLargerImageHook &hook = keepLargerImageHook())
            return hook(title, message, saveCaption, dontSaveCaption);

        QWidget *parent = owner ? owner->window() : nullptr;
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Information);
        box.setText(title);
        box.setInformativeText(message);
        QPushButton *save = box.addButton(saveCaption, QMessageBox::AcceptRole);
        QPushButton *dontSave = box.addButton(dontSaveCaption, QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.setEscapeButton(dontSave);
        box.setWindowModality(Qt::ApplicationModal);
        // The user is drawn to the application while the question waits.
        QApplication::beep();
        if (QWidget *w = parent ? parent : sheet.data())
            QApplication::alert(w, 0);
        box.exec();
        return box.clickedButton() != dontSave;
    });
}

void ProgSheetView::openFile(const FolderItem &item)
{
    OpenFileHandler open = m_openFile;
    runOnGui([open, item] { open(item); });
}

void ProgSheetView::setKeepLargerImageHook(KeepLargerImageHook hook)
{
    keepLargerImageHook() = std::move(hook);
}

std::shared_ptr<ProgSheetView> newProgSheetView(QWidget *owner, ProgSheetView::OpenFileHandler openFile)
{
    auto *sheet = new wind_ProgSheet;
    sheet->setPage(0);
    return std::make_shared<ProgSheetView>(sheet, owner, std::move(openFile));
}
