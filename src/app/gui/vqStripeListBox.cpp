#include "vqStripeListBox.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// Gives every row the list's fixed height and honours per-cell alignment offsets.
class RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(vqStripeListBox *list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(m_list->rowHeight());
        return s;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = cellOption(option, index);
        if (m_list->highlightSuppressed(index.row()))
            o.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        // The current cell is framed only as part of a selection.
        if (!(o.state & QStyle::State_Selected))
            o.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, o, index);
    }

    // A cell whose text the list shows elided shows it whole as its tooltip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() == QEvent::ToolTip && index.isValid() && index.data(Qt::ToolTipRole).isNull()) {
            QStyleOptionViewItem o = cellOption(option, index);
            initStyleOption(&o, index);
            const QStyle *style = view->style();
            // As the style lays the text out: its rectangle less the focus frame's margins.
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
            const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &o, view).width() - 2 * margin;
            if (!o.text.isEmpty() && o.fontMetrics.horizontalAdvance(o.text) > room) {
                QToolTip::showText(event->globalPos(), o.text, view->viewport(), view->visualRect(index));
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    // The cell's rectangle moved by its alignment offset.
    static QStyleOptionViewItem cellOption(const QStyleOptionViewItem &option, const QModelIndex &index)
    {
        QStyleOptionViewItem o(option);
        const int offset = index.data(Qt::UserRole + 1).toInt();
        if (offset > 0)
            o.rect.adjust(offset, 0, 0, 0);
        return o;
    }

    vqStripeListBox *m_list;
};

} // namespace

vqStripeListBox::vqStripeListBox(QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAlternatingRowColors(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new RowDelegate(this));
    header()->setStretchLastSection(true);
    // The stripes are the background: the viewport must not paint its own over them.
    viewport()->setAutoFillBackground(false);
}

void vqStripeListBox::setColumns(int count, const QList<int> &widths)
{
    setColumnCount(count);
    for (int i = 0; i < widths.size() && i < count; ++i)
        setColumnWidth(i, widths[i]);
}

int vqStripeListBox::AddRow(const QStringList &cells)
{
    auto *item = new QTreeWidgetItem(cells);
    addTopLevelItem(item);
    return topLevelItemCount() - 1;
}

void vqStripeListBox::DeleteAllRows() { clear(); }

void vqStripeListBox::RemoveRow(int row)
{
    delete takeTopLevelItem(row);
}

QString vqStripeListBox::Cell(int row, int column) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void vqStripeListBox::SetCell(int row, int column, const QString &text)
{
    if (QTreeWidgetItem *item = topLevelItem(row))
        item->setText(column, text);
}

void vqStripeListBox::SetRowPicture(int row, const QPixmap &picture)
{
    if (QTreeWidgetItem *item = topLevelItem(row))
        item->setIcon(0, QIcon(picture));
}

void vqStripeListBox::SetCellAlignmentOffset(int row, int column, int offset)
{
    if (QTreeWidgetItem *item = topLevelItem(row))
        item->setData(column, Qt::UserRole + 1, offset);
}

void vqStripeListBox::setRowHeight(int height)
{
    m_rowHeight = height;
    doItemsLayout();
}

QColor vqStripeListBox::stripeColor(int row)
{
    return (row % 2 == 1) ? QColor(240, 240, 255) : QColor(Qt::white);
}

bool vqStripeListBox::paintStripe(QPainter &g, const QRect &rect, int r, int column) const
{
    const int h = rect.height();
    if (h <= 0)
        return false;
    if (m_apic.isNull() || m_apic.height() != h) {
        m_apic = QPixmap(2000, h);
        m_apic.fill(QColor(240, 240, 255));
    }
    if (m_bpic.isNull() || m_bpic.height() != h) {
        m_bpic = QPixmap(2000, h);
        m_bpic.fill(Qt::white);
    }
    g.drawPixmap(rect, (r % 2 == 1) ? m_apic : m_bpic);
    if (CellBackgroundPaint) {
        g.save();
        const bool handled = CellBackgroundPaint(g, r, column);
        g.restore();
        return handled;
    }
    return false;
}

void vqStripeListBox::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int r = index.row();
    const bool suppress = paintStripe(*painter, option.rect, r, 0);
    if (suppress)
        m_suppressed.insert(r);
    else
        m_suppressed.remove(r);
    QStyleOptionViewItem o(option);
    if (suppress)
        o.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    QTreeWidget::drawRow(painter, o, index);
}

void vqStripeListBox::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    if (DrawEmptyRow) {
        // Stripes below the last row continue by row index.
        int y = 0;
        int r = 0;
        const int n = topLevelItemCount();
        if (n > 0) {
            const QRect last = visualRect(model()->index(n - 1, 0));
            y = last.bottom() + 1;
            r = n;
        }
        while (y < area.height()) {
            paintStripe(p, QRect(0, y, area.width(), m_rowHeight), r, 0);
            y += m_rowHeight;
            ++r;
        }
    } else {
        p.fillRect(area, palette().base());
    }
    p.end();
    QTreeWidget::paintEvent(event);
}
