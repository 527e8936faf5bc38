#include "AlertDialogs.h"

#include "TextFit.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The box of a request, its buttons added; the answer to give once `clicked` closed it.
struct Box
{
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;

    Box(QMessageBox &box, const AlertRequest &r) : Box(box, r, r.explanation)
    {
        if (!r.names.isEmpty())
            listNames(box, r);
    }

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

    // The request's names below the explanation, one a line, each shortened to the width the
    // alert's text has, in a box that scrolls once they would take the alert past the screen's
    // foot: the alert sizes itself by its message and buttons on its screen (at its scale), so
    // it is laid out off screen without the names and measured.
    static void listNames(QMessageBox &box, const AlertRequest &r)
    {
        QWidget *parent = qobject_cast<QWidget *>(r.parent);
        QMessageBox probe(parent);
        probe.setAttribute(Qt::WA_DontShowOnScreen);
        const Box unused(probe, r, r.explanation);
        probe.setWindowModality(Qt::NonModal);
        probe.show();
        const QLabel *text = probe.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!text)
            text = probe.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        const int width = text->contentsRect().width();
        const QFont font = text->font();
        const int rest = probe.height();
        probe.hide();

        QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        // The alert's frame is not known before it shows: its window's is taken for it.
        const QMargins frame = parent ? FrameMargins(parent->window()) : QMargins();
        const int room = screen ? screen->availableGeometry().height() - frame.top() - frame.bottom() : rest;

        auto *names = new QLabel;
        names->setObjectName(QStringLiteral("names"));
        names->setTextFormat(Qt::PlainText);
        names->setFont(font);
        names->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        names->setText(TextFit::nameLines(r.names, font, width));
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("namesBox"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setWidget(names);
        const int all = names->sizeHint().height();
        const int line = QFontMetrics(font).lineSpacing();
        // A few lines show whatever the screen; the rest of the alert, the space above the names
        // and the box's frame take the rest of its height.
        const int shown = qMin(all, qMax(3 * line, room - rest - 2 * line));
        if (shown < all) {
            // Scrolling, the names lie in a box that shows where they go on, and give the box's
            // frame and scroll bar their room.
            scroll->setFrameShape(QFrame::StyledPanel);
            const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
            names->setText(TextFit::nameLines(r.names, font, width - bar - 2 * scroll->frameWidth()));
        }
        scroll->setFixedHeight(shown + 2 * scroll->frameWidth());

        QLabel *explanation = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        auto *grid = qobject_cast<QGridLayout *>(box.layout());
        if (!explanation || !grid)
            return;
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        delete grid->replaceWidget(explanation, holder);
        column->addWidget(explanation);
        column->addSpacing(line);
        column->addWidget(scroll);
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

void FillAlertBox(QMessageBox &box, const AlertRequest &request) { const Box filled(box, request); }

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
