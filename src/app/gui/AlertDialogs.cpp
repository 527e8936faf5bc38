#include "AlertDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

int MessageBoxPresenter::present(const AlertRequest &r)
{
    QWidget *parent = qobject_cast<QWidget *>(r.parent);
    QMessageBox box(parent);
    box.setIcon(r.icon == 2 ? QMessageBox::Critical : r.icon == 1 ? QMessageBox::Warning : QMessageBox::Information);
    box.setText(r.message);
    box.setInformativeText(r.explanation);
    QPushButton *ok = box.addButton(r.okCaption, QMessageBox::AcceptRole);
    QPushButton *cancel = nullptr;
    if (r.kind == 2)
        cancel = box.addButton(r.cancelCaption, QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // With a parent the alert is a sheet of that window, else modal to the application.
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    if (box.clickedButton() == ok)
        return 1;
    if (cancel && box.clickedButton() == cancel)
        return 2;
    return 0;
}

void MessageBoxPresenter::beep() { QApplication::beep(); }
