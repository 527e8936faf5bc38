#include "ScreenshotWindows.h"
#include "TestEnv.h"
#include "TextFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolTip>
#include <QtTest>

// Every window and page of the screenshots: each label, button, check box and popup row
// fits its control, or the control draws it elided with "…" and shows it whole as its
// tooltip.
class TestTextFit : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> env;

    // What the control's tooltip shows over its text, "" when it shows none.
    static QString tipOver(QWidget *control, const QRect &room)
    {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, room.center(), control->mapToGlobal(room.center()));
        QCoreApplication::sendEvent(control, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // The control shows `whole` (its text now); a fault is added when it overflows.
    static void checkText(QWidget *control, const QString &whole, const QString &where, QStringList *faults)
    {
        const TextFit::Room room = TextFit::textRoom(control);
        if (whole.isEmpty() || room.rect.isEmpty())
            return;
        const QFontMetrics metrics = control->fontMetrics();
        if (TextFit::fits(whole, metrics, room.rect.size(), room.flags))
            return;
        const auto *fit = dynamic_cast<const FitsText *>(control);
        const QString shown = fit ? fit->shownText() : whole;
        if (shown == whole || !shown.contains(QChar(0x2026))
            || !TextFit::fits(shown, metrics, room.rect.size(), room.flags)) {
            *faults << QStringLiteral("%1: \"%2\" is wider than its control").arg(where, whole);
            return;
        }
        if (tipOver(control, room.rect) != whole)
            *faults << QStringLiteral("%1: elided \"%2\" has no tooltip with its whole text").arg(where, whole);
    }

    static void checkControl(QWidget *control, const QString &where, QStringList *faults)
    {
        if (auto *popup = qobject_cast<QComboBox *>(control)) {
            // Every row as it shows when chosen; the window's handlers are kept out of it.
            const QSignalBlocker quiet(popup);
            const int current = popup->currentIndex();
            for (int row = 0; row < popup->count(); ++row) {
                popup->setCurrentIndex(row);
                checkText(popup, popup->itemText(row), where + QStringLiteral(" row %1").arg(row), faults);
            }
            popup->setCurrentIndex(current);
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            checkText(label, label->text(), where, faults);
        } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            checkText(button, button->text(), where, faults);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnv>();
        Screenshots::prepare();
    }

    void cleanupTestCase() { Screenshots::release(); }

    void everyTextFitsOrIsElided_data()
    {
        QTest::addColumn<QString>("window");
        for (const auto &entry : Screenshots::windows())
            QTest::newRow(qPrintable(entry.first)) << entry.first;
    }

    void everyTextFitsOrIsElided()
    {
        QFETCH(QString, window);
        QWidget *w = Screenshots::windows().at(window)();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QStringList faults;
        const auto controls = w->findChildren<QWidget *>();
        for (QWidget *c : controls) {
            if (c->isVisible())
                checkControl(c, c->objectName(), &faults);
        }
        QToolTip::hideText();
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
