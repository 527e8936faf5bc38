#include "wind_FileProgress.h"

#include "Alerts.h"
#include "DropTarget.h"
#include "GlobalModule.h"
#include "Localization.h"
#include "LocalizedControls.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

const QString kTable = QStringLiteral("FileProgressWindow");

QPointer<class wind_FileProgress> &instance()
{
    static QPointer<class wind_FileProgress> open;
    return open;
}

// An indeterminate spinning wheel: twelve spokes whose shade turns round while it shows.
class ProgressWheel : public QWidget
{
public:
    explicit ProgressWheel(QWidget *parent) : QWidget(parent)
    {
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % kSpokes;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter g(this);
        g.setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(width(), height());
        g.translate(width() / 2.0, height() / 2.0);
        QPen pen(palette().color(QPalette::WindowText));
        pen.setWidthF(side / 8.0);
        pen.setCapStyle(Qt::RoundCap);
        for (int i = 0; i < kSpokes; ++i) {
            QColor c = pen.color();
            // The leading spoke is darkest; the ones behind it fade.
            const int age = (m_step - i + kSpokes) % kSpokes;
            c.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
            QPen p(pen);
            p.setColor(c);
            g.setPen(p);
            g.save();
            g.rotate(360.0 * i / kSpokes);
            g.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.42));
            g.restore();
        }
    }

private:
    static constexpr int kSpokes = 12;
    QTimer m_timer;
    int m_step = 0;
};

}   // namespace

wind_FileProgress::wind_FileProgress(QWidget *over)
    // Of dialog kind: only such a window is given to the window manager as its window's own.
    : QWidget(over ? over->window() : nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("wind_FileProgress"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(Width, Height);

    ChasingArrows1 = new ProgressWheel(this);
    ChasingArrows1->setObjectName(QStringLiteral("ChasingArrows1"));
    ChasingArrows1->setGeometry(15, 12, 16, 16);

    sttx_ProgressInfo = new uxStaticText(this);
    sttx_ProgressInfo->setObjectName(QStringLiteral("sttx_ProgressInfo"));
    sttx_ProgressInfo->setKeys(QStringLiteral("sttx_ProgressInfo"), kTable);
    sttx_ProgressInfo->setGeometry(43, 16, 272, 14);
    sttx_ProgressInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sttx_ProgressInfo->setFont(layoutFont(11));

    instance() = this;
    Event_Open();
    if (QWidget *owner = parentWidget()) {
        // A drop that meets it is meant for its window.
        DropTarget::forward(this, owner);
        KeepOverOwner(this, owner);
        setGeometry(placeNear(owner, size()));
    }
    show();
}

QRect wind_FileProgress::placeNear(const QWidget *owner, QSize size)
{
    // It stays over its window, so over the window it would hide what the person reads and
    // chooses there (the options, a list's waiting rows): beside it where the screen has room.
    if (const std::optional<QRect> beside = PlaceBesideOwner(owner, size))
        return *beside;
    // No room beside it: over the lower part of its window, its middle left free for further
    // drops, and on the screen. Its own frame is not known before it shows: its window's is
    // taken for it.
    const QRect o = owner->frameGeometry();
    const QMargins frame = FrameMargins(owner);
    const QSize whole = size.grownBy(frame);
    const QRect screen = owner->screen() ? owner->screen()->availableGeometry() : o;
    QRect spot(QPoint(o.center().x() - whole.width() / 2, o.bottom() - o.height() / 5 - size.height() / 2), whole);
    spot.moveLeft(qBound(screen.left(), spot.left(), qMax(screen.left(), screen.right() + 1 - whole.width())));
    spot.moveTop(qBound(screen.top(), spot.top(), qMax(screen.top(), screen.bottom() + 1 - whole.height())));
    return spot.marginsRemoved(frame);
}

wind_FileProgress::~wind_FileProgress() = default;

class wind_FileProgress *wind_FileProgress::current()
{
    // Closed while a drag was over it, it only hides until that drag's drop has come
    // (DropTarget): closed all the same.
    class wind_FileProgress *w = instance().data();
    return w && !w->isHidden() ? w : nullptr;
}

wind_FileProgress::Use::Use(QWidget *over) : m_window(::wind_FileProgress(over)) { ++m_window->m_uses; }

wind_FileProgress::Use::~Use()
{
    // Closed meanwhile (by the quit), it is not closed again, nor a newer one.
    if (m_window && --m_window->m_uses == 0)
        m_window->close();
}

void wind_FileProgress::Event_Open()
{
    openLocalizedControls(this);
    SetLocalizedText();
}

void wind_FileProgress::SetLocalizedText()
{
    try {
        setWindowTitle(GetStr(QStringLiteral("WindowTitle"), kTable));
    } catch (const RuntimeError &) {
        ExceptionError();
    }
}

void wind_FileProgress::closeEvent(QCloseEvent *event)
{
    // It shows for the whole collection: the window manager's close, which some offer
    // despite the missing close button, is refused. The handlers' own closes and the
    // quit's go through.
    if (event->spontaneous() && m_uses > 0) {
        event->ignore();
        return;
    }
    // Gone for the accessor at once, even before the deferred delete runs.
    if (instance() == this)
        instance() = nullptr;
    QWidget::closeEvent(event);
}

class wind_FileProgress *wind_FileProgress(QWidget *over)
{
    if (class wind_FileProgress *w = wind_FileProgress::current())
        return w;
    return new class wind_FileProgress(over);
}
