#include "WindowHelpers.h"

#include "GlobalModule.h"

#include <QEvent>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>

namespace {
const int kResizeMilliseconds = 200;
const char *const kHangsBelowMenuBar = "quillowHangsBelowMenuBar";

QWidget *requireWindow(QWidget *w)
{
    if (!w)
        throw NilObjectException();
    return w;
}

// Moves a window by as much as its owner's window moves, and keeps one that lies below the
// owner's middle as far from the owner's foot when the owner changes height, so that it never
// comes over what the owner shows. Where that would take it off the screen or over the owner,
// it goes beside the owner (on the side it lay on, else the other); with no room there, over
// the owner's lower part at the screen's foot, where the owner's title bar, menus and tabs
// are not: it always stays in sight, and the owner stays where the person put it. A child of
// the window it moves, so it goes with it; the owner's going ends its watch.
class OwnerMoves : public QObject
{
public:
    OwnerMoves(QWidget *window, QWidget *owner) : QObject(window), m_window(window), m_owner(owner), m_at(owner->pos())
    {
        owner->installEventFilter(this);
        // The owner's height settles once its resizing (an animation) has: the foot is followed
        // then, from where the owner stands at last.
        m_settle.setSingleShot(true);
        m_settle.setInterval(50);
        connect(&m_settle, &QTimer::timeout, this, [this] { followFoot(); });
        // An attached window that needs its owner to make room asks for it once the owner has
        // come to rest: moved while the person still drags it, the owner would fight the drag.
        m_makeRoom.setSingleShot(true);
        m_makeRoom.setInterval(300);
        connect(&m_makeRoom, &QTimer::timeout, this, [this] {
            if (hangs() && m_window->isVisible())
                hang(true);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_owner)
            return false;
        if (hangs() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            m_at = m_owner->pos();
            if (m_window->isVisible())
                hang(false);
            return false;
        }
        if (event->type() == QEvent::Move) {
            const QPoint by = m_owner->pos() - m_at;
            m_at = m_owner->pos();
            if (m_window->isVisible() && !by.isNull()) {
                const QRect was = m_owner->frameGeometry().translated(-by);
                const QRect at = frame();
                keepInSight(at.translated(by), at.center().y() > was.center().y());
            }
        } else if (event->type() == QEvent::Resize && m_window->isVisible()) {
            const auto *resize = static_cast<QResizeEvent *>(event);
            // Measured as the owner starts changing height, from where it stood then.
            if (!m_settle.isActive()) {
                const QRect was = m_owner->frameGeometry().adjusted(0, 0, 0,
                                                                    resize->oldSize().height()
                                                                        - resize->size().height());
                m_gap.reset();
                if (frame().top() > was.center().y())
                    m_gap = frame().top() - was.bottom() - 1;
            }
            m_settle.start();
        }
        return false;
    }

private:
    void followFoot()
    {
        if (!m_gap || !m_window->isVisible())
            return;
        QRect to = frame();
        to.moveTop(m_owner->frameGeometry().bottom() + 1 + *m_gap);
        keepInSight(to, true);
    }

    // The window's frame margins: its owner's until the window system has said what they are
    // (a frame placed without them would put the window's content lower by its title bar).
    QMargins margins() const
    {
        const QMargins own = FrameMargins(m_window);
        return own.isNull() ? FrameMargins(m_owner) : own;
    }
    QRect frame() const { return m_window->geometry().marginsAdded(margins()); }

    // Attached to its owner (a sheet at a job's end), it goes with it.
    bool attached() const { return m_window->parentWidget() && m_window->parentWidget()->window() == m_owner; }
    // Attached as a sheet is: below its owner's menu bar (KeepBelowMenuBar).
    bool hangs() const { return attached() && m_window->property(kHangsBelowMenuBar).toBool(); }

    // Hangs the attached window below its owner's menu bar. An owner that must make room for it
    // goes up only when `makeRoom`, else once it has come to rest; the window waits meanwhile
    // where it will hang.
    void hang(bool makeRoom)
    {
        // A window of fixed size at that size: the window system may not have taken it yet.
        const QSize size = m_window->minimumSize() == m_window->maximumSize() ? m_window->minimumSize()
                                                                              : m_window->size();
        const SheetPlace place = PlaceBelowMenuBar(m_owner, size, margins());
        if (place.ownerAt != m_owner->pos()) {
            if (makeRoom)
                m_owner->move(place.ownerAt);
            else
                m_makeRoom.start();
        }
        m_window->setGeometry(place.content);
    }

    // Moves the window's frame to `to`, where following its owner takes it, when it lies there
    // on the screen and clear of the owner; else beside the owner (below it first when
    // `below`), or, with no room there, over the owner's lower part at the screen's foot.
    void keepInSight(QRect to, bool below)
    {
        const QScreen *screen = m_owner->screen() ? m_owner->screen() : m_window->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        const QRect owner = m_owner->frameGeometry();
        // Attached to its owner, it lies over the owner and goes with it as far as the screen lets.
        if (screen && attached()) {
            to.moveTo(qBound(area.left(), to.left(), qMax(area.left(), area.right() + 1 - to.width())),
                      qBound(area.top(), to.top(), qMax(area.top(), area.bottom() + 1 - to.height())));
        } else if (screen && (!area.contains(to) || to.intersects(owner))) {
            const int left = qBound(area.left(), to.left(), qMax(area.left(), area.right() + 1 - to.width()));
            QList<QRect> sides{QRect(QPoint(left, owner.bottom() + 1), to.size()),
                               QRect(QPoint(left, owner.top() - to.height()), to.size())};
            if (!below)
                std::swap(sides[0], sides[1]);
            if (area.contains(sides[0]))
                to = sides[0];
            else if (area.contains(sides[1]))
                to = sides[1];
            else
                to.moveTo(left, qMax(area.top(), area.bottom() + 1 - to.height()));
        }
        // Placed by its content, which the window system puts where it is asked whatever frame
        // it adds.
        m_window->setGeometry(QRect(to.marginsRemoved(margins()).topLeft(), m_window->size()));
    }

    QWidget *m_window;
    QWidget *m_owner;
    QPoint m_at;
    std::optional<int> m_gap;   // below the owner's foot, as the owner's height last began to change
    QTimer m_settle;
    QTimer m_makeRoom;
};
}   // namespace

void ResizeWindow(QWidget *window, int width, int height)
{
    QPointer<QWidget> w = requireWindow(window);
    const QRect from = w->geometry();
    const QRect to(from.topLeft(), QSize(width, height));
    const bool fixed = w->minimumSize() == w->maximumSize();
    const auto place = [w, fixed](const QRect &r) {
        if (fixed)
            w->setFixedSize(r.size());
        w->setGeometry(r);
    };
    if (w->isVisible() && from != to) {
        QVariantAnimation anim;
        anim.setDuration(kResizeMilliseconds);
        anim.setStartValue(from);
        anim.setEndValue(to);
        anim.setEasingCurve(QEasingCurve::InOutQuad);
        QObject::connect(&anim, &QVariantAnimation::valueChanged, w.data(),
                         [place](const QVariant &value) { place(value.toRect()); });
        QEventLoop loop;
        QObject::connect(&anim, &QVariantAnimation::finished, &loop, &QEventLoop::quit);
        QObject::connect(w.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
        anim.start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!w)
            return;
    }
    place(to);
    w->update();
}

void ShowInFront(QWidget *window)
{
    QWidget *w = requireWindow(window);
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
}

void KeepOverOwner(QWidget *window, QWidget *owner)
{
    QWidget *w = requireWindow(window)->window();
    if (!owner)
        return;
    owner = owner->window();
    if (owner == w)
        return;
    (void)w->winId();
    (void)owner->winId();
    w->windowHandle()->setTransientParent(owner->windowHandle());
    new OwnerMoves(w, owner);
}

void KeepBelowMenuBar(QWidget *window) { requireWindow(window)->window()->setProperty(kHangsBelowMenuBar, true); }

QMargins FrameMargins(const QWidget *window)
{
    const QRect o = window->frameGeometry();
    const QRect inside = window->geometry();
    return QMargins(inside.left() - o.left(), inside.top() - o.top(), o.right() - inside.right(),
                    o.bottom() - inside.bottom());
}

std::optional<QRect> PlaceBesideOwner(const QWidget *owner, QSize size)
{
    // Placed by us: left to the window manager it would come up anywhere, and bare X puts it in
    // the screen's corner. The place is given without the frame, as the window system takes it
    // exactly then: a place with the frame, asked before the frame is known, is taken as the
    // place of the content, which puts the title bar over the owner's foot.
    const QRect o = owner->window()->frameGeometry();
    const QMargins frame = FrameMargins(owner->window());
    const QSize whole = size.grownBy(frame);
    const QRect screen = owner->screen() ? owner->screen()->availableGeometry() : o;
    // Kept on the screen before the screen is asked whether it has room: centred on a window at
    // the screen's side, it would stand over the side and be put over the window instead.
    const int left = qBound(screen.left(), o.center().x() - whole.width() / 2,
                            qMax(screen.left(), screen.right() + 1 - whole.width()));
    for (const QRect &spot :
         {QRect(QPoint(left, o.bottom() + 1), whole), QRect(QPoint(left, o.top() - whole.height()), whole)}) {
        if (screen.contains(spot))
            return spot.marginsRemoved(frame);
    }
    return std::nullopt;
}

SheetPlace PlaceBelowMenuBar(const QWidget *owner, QSize size, QMargins frame)
{
    const QWidget *window = owner->window();
    const QRect o = window->frameGeometry();
    // From the frame's top to the foot of the window's menu bar.
    int head = window->geometry().top() - o.top();
    const auto bars = window->findChildren<QMenuBar *>();
    for (const QMenuBar *bar : bars) {
        if (bar->window() == window && bar->isVisible())
            head = qMax(head, window->geometry().top() - o.top() + bar->mapTo(window, QPoint(0, bar->height())).y());
    }
    const QRect whole(QPoint(), size.grownBy(frame));
    const QRect screen = window->screen() ? window->screen()->availableGeometry() : o;
    int top = o.top();
    if (top + head + whole.height() > screen.bottom() + 1)
        top = qMax(screen.top(), screen.bottom() + 1 - whole.height() - head);
    else if (top + head < screen.top())
        top = screen.top() - head;
    const int left = qBound(screen.left(), o.center().x() - whole.width() / 2,
                            qMax(screen.left(), screen.right() + 1 - whole.width()));
    return {QRect(QPoint(left, top + head), whole.size()).marginsRemoved(frame), QPoint(o.left(), top)};
}

void WindowAlpha(QWidget *window, double alpha) { requireWindow(window)->setWindowOpacity(qBound(0.0, alpha, 1.0)); }

QPixmap GetIconFromFile(const FolderItem &item)
{
    if (item.isNull())
        throw NilObjectException();
    if (!item.exists())
        return {};
    static QFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(item.path()));
    if (icon.isNull())
        return {};
    QImage result(24, 16, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Drawn from a 32 x 32 rendering, as list icons look sharper scaled down.
    p.drawPixmap(QRect(8, 0, 16, 16), icon.pixmap(32, 32));
    p.end();
    return QPixmap::fromImage(result);
}

QPixmap GetPictureWithMask(const QPixmap &picture)
{
    const int w = picture.width();
    if (w <= 0)
        return {};
    const QImage source = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage square(w, w, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    {
        QPainter p(&square);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Only the first square is the picture; the square below it is its mask.
        p.drawImage(QRect(0, 0, w, w), source, QRect(0, 0, w, qMin(w, source.height())));
    }
    for (int y = 0; y < w && w + y < source.height(); ++y) {
        const QRgb *mask = reinterpret_cast<const QRgb *>(source.constScanLine(w + y));
        QRgb *line = reinterpret_cast<QRgb *>(square.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int opacity = 255 - qGray(mask[x]);
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) * opacity / 255);
        }
    }
    return QPixmap::fromImage(square);
}
