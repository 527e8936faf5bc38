#pragma once
// Walks a window's keyboard focus chain with the Tab key, as a user would.

#include <QApplication>
#include <QStringList>
#include <QWidget>
#include <QtTest>

// Presses Tab from the current focus until the focus comes round again and gives the
// object names of the stops. Every stop must show inside `window`; with `topDown` the
// stops must also run from top to bottom, left to right within a row.
inline void tabRound(QWidget *window, bool topDown, QStringList *names)
{
    QList<QWidget *> stops;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *f = QApplication::focusWidget();
        QVERIFY(f);
        if (!stops.isEmpty() && f == stops.first())
            break;
        stops << f;
    }
    auto place = [window](const QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    for (int i = 0; i < stops.size(); ++i) {
        const QWidget *f = stops.at(i);
        *names << f->objectName();
        QVERIFY2(f->isVisible() && window->rect().contains(place(f)),
                 qPrintable(f->objectName() + QStringLiteral(" is off the window")));
        if (!topDown || i == 0)
            continue;
        const QRect before = place(stops.at(i - 1)), here = place(f);
        QVERIFY2(before.top() + 5 < here.top() || (qAbs(before.top() - here.top()) <= 5 && before.left() < here.left()),
                 qPrintable(stops.at(i - 1)->objectName() + QStringLiteral(" comes before ") + f->objectName()));
    }
}
