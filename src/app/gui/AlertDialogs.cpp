#include "AlertDialogs.h"

#include "TextFit.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The box of a request, its buttons added; the answer to give once `clicked` closed it.
struct Box
{
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;

    Box(QMessageBox &box, const AlertRequest &r) : Box(box, r, withNames(r)) {}

    Box(QMessageBox &box, const AlertRequest &r, const QString &explanation)
    {
        QWidget *parent = qobject_cast<QWidget *>(r.parent);
        box.setIcon(r.icon == 2   ? QMessageBox::Critical
                    : r.icon == 1 ? QMessageBox::Warning
                                  : QMessageBox::Information);
        box.setText(r.message);
        box.setInformativeText(explanation);
        ok = box.addButton(r.okCaption, QMessageBox::AcceptRole);
        if (r.kind == 2)
            cancel = box.addButton(r.cancelCaption, QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        // With a parent the alert is a sheet of that window, else modal to the application.
        box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    }

    // The explanation with the request's names below it, each shortened to the width the
    // alert's text has: the box sizes itself by its message and buttons on its screen (at
    // its scale), so it is laid out off screen without the names and measured.
    static QString withNames(const AlertRequest &r)
    {
        if (r.names.isEmpty())
            return r.explanation;
        QMessageBox probe(qobject_cast<QWidget *>(r.parent));
        probe.setAttribute(Qt::WA_DontShowOnScreen);
        const Box unused(probe, r, r.explanation);
        probe.setWindowModality(Qt::NonModal);
        probe.show();
        const QLabel *text = probe.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!text)
            text = probe.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        const QString names = TextFit::nameLines(r.names, text->font(), text->contentsRect().width());
        probe.hide();
        return r.explanation.isEmpty() ? names : r.explanation + QStringLiteral("\n\n") + names;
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
