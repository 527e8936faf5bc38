// The reference: the least a Qt Widgets program does to show a window.
#include "FirstPaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstPaint done("QWidget");
    app.installEventFilter(&done);
    QWidget w;
    w.resize(640, 480);
    w.show();
    return app.exec();
}
