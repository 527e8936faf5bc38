#include "AlertDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The box of a request, its buttons added; the answer to give once `clicked` closed it.
struct Box
{
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;

    Box(QMessageBox &box, const AlertRequest &r)
    {
        QWidget *parent = qobject_cast<QWidget *>(r.parent);
        box.setIcon(r.icon == 2   ? QMessageBox::Critical
                    : r.icon == 1 ? QMessageBox::Warning
                                  : QMessageBox::Information);
        box.setText(r.message);
        box.setInformativeText(r.explanation);
        ok = box.addButton(r.okCaption, QMessageBox::AcceptRole);
        if (r.kind == 2)
            cancel = box.addButton(r.cancelCaption, QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        // With a parent the alert is a sheet of that window, else modal to the application.
        box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    }

    int answer(const QAbstractButton *clicked) const
    {
        if (clicked == ok)
            return 1;
        if (cancel && clicked == cancel)
            return 2;
        return 0;
    }
};

}   // namespace

int MessageBoxPresenter::present(const AlertRequest &r)
{
    QMessageBox box(qobject_cast<QWidget *>(r.parent));
    const Box buttons(box, r);
    box.exec();
    return buttons.answer(box.clickedButton());
}

void MessageBoxPresenter::open(const AlertRequest &r, std::function<void(int)> answered)
{
    auto *box = new QMessageBox(qobject_cast<QWidget *>(r.parent));
    box->setAttribute(Qt::WA_DeleteOnClose);
    const Box buttons(*box, r);
    QObject::connect(box, &QDialog::finished, box, [box, buttons, answered = std::move(answered)] {
        if (answered)
            answered(buttons.answer(box->clickedButton()));
    });
    box->open();
}

void MessageBoxPresenter::beep() { QApplication::beep(); }
