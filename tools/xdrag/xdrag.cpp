// xdrag: a drag source for trying drops as a person makes them, under a real X server.
// It shows a 200x200 window at (20,20); a mouse press in it starts a drag of the files given
// as arguments (text/uri-list), which another program's window can take.
//
//   Xvfb :61 & export DISPLAY=:61; build/tools/xdrag/xdrag /path/a /path/b &
//   xdotool mousemove 100 100 mousedown 1; (move in small steps, 0.3 s apart, onto the
//   target window; move a few pixels inside it); xdotool mouseup 1
//
// The source stays alive for 8 s after the drop: the target asks it for the data only
// after the drop, and a source that quits at once hands over an empty list.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

struct Source : QWidget {
    QList<QUrl> urls;
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls(urls);
        drag->setMimeData(data);
        // Tells a test when the target has taken the drag, so the release waits for that.
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction a) {
            std::fprintf(stderr, "accepted %d\n", int(a));
        });
        const Qt::DropAction a = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::fprintf(stderr, "drop action %d\n", int(a));
        QTimer::singleShot(8000, qApp, &QApplication::quit);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Source s;
    for (int i = 1; i < argc; ++i)
        s.urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    s.setWindowTitle(QStringLiteral("xdrag"));
    s.resize(200, 200);
    s.move(20, 20);
    s.show();
    return app.exec();
}
