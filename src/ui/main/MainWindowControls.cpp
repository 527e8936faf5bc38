/*
 * Sets up and paints the main window's custom controls. Canvas draws its backdrop at its own
 * origin and then hands the same painter to its onPaint handler. DisclosureTriangle fills a closed
 * triangle path whose direction follows the checked state. TabPanel installs a proxy style that
 * centres the tabs, and it asks that style where the page contents lie.
 */
#include "MainWindowControls.h"

#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionTabWidgetFrame>

Canvas::Canvas(QWidget *parent) : QWidget(parent) {}

void Canvas::setBackdrop(const QPixmap &picture)
{
    m_backdrop = picture;
    update();
}

void Canvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A null backdrop draws nothing, so a canvas with only a paint handler still works.
    if (!m_backdrop.isNull())
        p.drawPixmap(0, 0, m_backdrop);
    if (onPaint)
        onPaint(p);
}

DisclosureTriangle::DisclosureTriangle(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
}

void DisclosureTriangle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset keeps the antialiased edges of the triangle inside the widget.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    if (isOpen()) {
        path.moveTo(r.left(), r.top() + r.height() * 0.2);
        path.lineTo(r.right(), r.top() + r.height() * 0.2);
        path.lineTo(r.center().x(), r.bottom() - r.height() * 0.1);
    } else {
        path.moveTo(r.left() + r.width() * 0.2, r.top());
        path.lineTo(r.right() - r.width() * 0.1, r.center().y());
        path.lineTo(r.left() + r.width() * 0.2, r.bottom());
    }
    path.closeSubpath();
    // The triangle takes the palette's text colour, disabled when the button is disabled, and a
    // lighter shade while pressed.
    QColor c = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    if (isDown())
        c = c.lighter(160);
    p.fillPath(path, c);
}

namespace {
// Tabs centred over the panel, as the layout expects (the panel reaches past the window's
// edges, so left-aligned tabs would be cut off).
class CentredTabsStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_TabBar_Alignment)
            return Qt::AlignHCenter;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
}   // namespace

TabPanel::TabPanel(QWidget *parent) : QTabWidget(parent)
{
    auto *s = new CentredTabsStyle;
    // setStyle does not take ownership of the style, so parenting it to the panel deletes it with
    // the panel.
    s->setParent(this);
    setStyle(s);
}

QRect TabPanel::pageRect() const
{
    QStyleOptionTabWidgetFrame opt;
    // The option is filled from the panel's current state, so the rect follows the current size
    // and tabs and not a finished layout.
    initStyleOption(&opt);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &opt, this);
}
