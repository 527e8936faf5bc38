#pragma once
// Ends the process as soon as the first top-level window of the given class has painted,
// after telling the driver on standard output. Both programs of the benchmark use it, so
// they stop at the same point.

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const char *className) : m_className(className) {}

protected:
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && obj->isWidgetType() && static_cast<QWidget *>(obj)->isWindow()
            && obj->inherits(m_className)) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            ::_exit(0);   // the time to tear down is not start-up
        }
        return false;
    }

private:
    const char *m_className;
};
