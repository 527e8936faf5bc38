// xdrag: a drag source for trying drops as a person makes them, under a real X server.
// It shows a 200x200 window at (20,20); a mouse press in it starts a drag of the files given
// as arguments (text/uri-list), which another program's window can take.
//
//   Xvfb :61 & export DISPLAY=:61; build/tools/xdrag/xdrag /path/a /path/b &
//   xdotool mousemove 100 100 mousedown 1; (move in small steps, 0.3 s apart, onto the
//   target window; move a few pixels inside it); xdotool mouseup 1
//
// The target asks the source for the data only after the drop, and the source's drop ends
// (QDrag::exec returns) as soon as it has sent the drop, not when the target has read it. So
// the source stays until the target says it has finished the drop ("finished 1" when it took
// it, "finished 0" when it refused it), and then quits at once, as a file manager whose
// window closes after a drop does: a target that asked for the data later gets nothing.
//
// The list carries each path's own bytes, percent-encoded, so a name that is not UTF-8
// reaches the target as a file manager sends it. "--encoded PATH" takes PATH percent-encoded
// already (for bytes that a program's arguments cannot carry through every caller).
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// Watches for the target's answers: each XdndStatus, with the window that gave it ("status
// WINDOW 1" when it takes the drag there, "status WINDOW 0" when not), and its XdndFinished.
// A test releases only once the window it aims at has taken the drag: Qt's own signal
// (actionChanged) says only that the action changed, so a window crossed on the way that took
// the drag with the same action would stand for the target.
struct TargetWatch : QAbstractNativeEventFilter
{
    xcb_atom_t status = XCB_NONE;
    xcb_atom_t finished = XCB_NONE;

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *m = static_cast<const xcb_client_message_event_t *>(message);
        if (m->type != XCB_NONE && m->type == status) {
            std::fprintf(stderr, "status %u %u\n", unsigned(m->data.data32[0]), unsigned(m->data.data32[1] & 1));
            std::fflush(stderr);
            return false;
        }
        if (m->type == XCB_NONE || m->type != finished)
            return false;
        std::fprintf(stderr, "finished %u\n", unsigned(m->data.data32[1] & 1));
        std::fflush(stderr);
        std::_Exit(0);
    }
};

struct Source : QWidget
{
    QByteArray uriList;
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/uri-list"), uriList);
        drag->setMimeData(data);
        // The action the drag would have now (the status lines say which window took it).
        QObject::connect(drag, &QDrag::actionChanged,
                         [](Qt::DropAction a) { std::fprintf(stderr, "accepted %d\n", int(a)); });
        const Qt::DropAction a = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        std::fprintf(stderr, "drop action %d\n", int(a));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TargetWatch watch;
    if (auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t *c = x11->connection();
        const auto atom = [c](const char *name) {
            xcb_atom_t a = XCB_NONE;
            const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
            if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
                a = reply->atom;
                std::free(reply);
            }
            return a;
        };
        watch.status = atom("XdndStatus");
        watch.finished = atom("XdndFinished");
    }
    app.installNativeEventFilter(&watch);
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
