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
//
// The list carries each path's own bytes, percent-encoded, so a name that is not UTF-8
// reaches the target as a file manager sends it. "--encoded PATH" takes PATH percent-encoded
// already (for bytes that a program's arguments cannot carry through every caller).
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

struct Source : QWidget
{
    QByteArray uriList;
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"), uriList);
        drag->setMimeData(data);
        // Tells a test when the target has taken the drag, so the release waits for that.
        QObject::connect(drag, &QDrag::actionChanged,
                         [](Qt::DropAction a) { std::fprintf(stderr, "accepted %d\n", int(a)); });
        const Qt::DropAction a = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::fprintf(stderr, "drop action %d\n", int(a));
        QTimer::singleShot(8000, qApp, &QApplication::quit);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Source s;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--encoded" && i + 1 < argc)
            s.uriList += "file://" + QByteArray(argv[++i]) + "\r\n";
        else
            s.uriList += "file://" + arg.toPercentEncoding("/") + "\r\n";
    }
    s.setWindowTitle(QStringLiteral("xdrag"));
    s.resize(200, 200);
    s.move(20, 20);
    s.show();
    return app.exec();
}
