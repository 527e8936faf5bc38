#include "vqStripeListBox.h"

#include "TextFit.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeaderV2>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// Gives every row the list's fixed height, honours per-cell alignment offsets and elides a
// text too long for its cell as its column says.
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

    // A cell shows one line: a line break in it (a name may hold one) shows as a mark.
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        if (value.typeId() == QMetaType::QString)
            return TextFit::breaksMarked(value.toString());
        return QStyledItemDelegate::displayText(value, locale);
    }

    // The text the cell draws in that place.
    QString shownText(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        QStyleOptionViewItem o = cellOption(option, index);
        initStyleOption(&o, index);
        return o.text;
    }

    // A cell whose text the list shows elided shows it whole as its tooltip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() == QEvent::ToolTip && index.isValid() && index.data(Qt::ToolTipRole).isNull()) {
            const QString whole = index.data(Qt::DisplayRole).toString();
            if (shownText(option, index) != whole) {
                QToolTip::showText(event->globalPos(), whole, view->viewport(), view->visualRect(index));
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->text.isEmpty() || option->rect.width() <= 0)
            return;
        // As the style lays the text out: its rectangle less the focus frame's margins, and no
        // further than the list shows (the last column may reach past its edge). Elided here
        // rather than by the style, so the column's own mode applies.
        const QWidget *view = option->widget;
        const QStyle *style = view ? view->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, option, view);
        if (const auto *list = qobject_cast<const QAbstractItemView *>(view))
            text.setRight(qMin(text.right(), list->viewport()->width() - 1));
        const int room = text.width() - 2 * margin;
        const QFontMetrics &fm = option->fontMetrics;
        // The style cuts the end off a text its layout measures wider than the room, to the
        // fraction of a pixel: measured so here too, a shortened text is drawn as it is.
        const QFontMetricsF exact(option->font);
        if (exact.horizontalAdvance(option->text) <= room)
            return;
        const int partColumn = m_list->elidedPartColumn(index.column());
        const QString part = partColumn >= 0
                                 ? TextFit::breaksMarked(index.siblingAtColumn(partColumn).data().toString())
                                 : QString();
        QString shown;
        for (int width = room; width >= 0; --width) {
            shown = partColumn >= 0 ? TextFit::elidedAround(option->text, part, fm, width) : QString();
            if (shown.isEmpty() && m_list->keepsReason(index.column()))
                shown = TextFit::elidedKeepingReason(option->text, fm, width);
            if (shown.isEmpty())
                shown = fm.elidedText(option->text, m_list->columnElideMode(index.column()), width);
            if (exact.horizontalAdvance(shown) <= room)
                break;
        }
        option->text = shown;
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

// A heading too long for its column is drawn elided with "…" and shows whole as its tooltip.
class HeadingView : public QHeaderView
{
public:
    explicit HeadingView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        // As a tree view sets up its own heading.
        setSectionsMovable(true);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    QString shownText(int section) const
    {
        QStyleOptionHeaderV2 o;
        initStyleOption(&o);
        initStyleOptionForIndex(&o, section);
        return o.text;
    }

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int section) const override
    {
        QHeaderView::initStyleOptionForIndex(option, section);
        if (option->text.isEmpty())
            return;
        QStyleOptionHeader placed(*option);
        placed.rect = QRect(sectionViewportPosition(section), 0, sectionSize(section), viewport()->height());
        placed.rect.setRight(qMin(placed.rect.right(), viewport()->width() - 1));
        const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &placed, this).width();
        if (option->fontMetrics.horizontalAdvance(option->text) > room)
            option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, room);
    }

    bool viewportEvent(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            const auto *help = static_cast<QHelpEvent *>(event);
            const int section = logicalIndexAt(help->pos());
            const QString whole = model() ? model()->headerData(section, orientation()).toString() : QString();
            if (section >= 0 && shownText(section) != whole) {
                QToolTip::showText(help->globalPos(), whole, viewport());
                return true;
            }
        }
        return QHeaderView::viewportEvent(event);
    }
};

}   // namespace

vqStripeListBox::vqStripeListBox(QWidget *parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAlternatingRowColors(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new RowDelegate(this));
    setHeader(new HeadingView(this));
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

void vqStripeListBox::RemoveRow(int row) { delete takeTopLevelItem(row); }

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

void vqStripeListBox::setColumnElideMode(int column, Qt::TextElideMode mode)
{
    m_elideModes.insert(column, mode);
    viewport()->update();
}

void vqStripeListBox::setElidedPartColumn(int column, int partColumn)
{
    m_partColumns.insert(column, partColumn);
    viewport()->update();
}

void vqStripeListBox::setKeepsReason(int column)
{
    m_reasonColumns.insert(column);
    viewport()->update();
}

Qt::TextElideMode vqStripeListBox::columnElideMode(int column) const
{
    return m_elideModes.value(column, Qt::ElideRight);
}

QString vqStripeListBox::shownCellText(int row, int column) const
{
    const QModelIndex index = model()->index(row, column);
    const auto *delegate = dynamic_cast<const RowDelegate *>(itemDelegateForIndex(index));
    if (!index.isValid() || !delegate)
        return {};
    QStyleOptionViewItem o;
    initViewItemOption(&o);
    o.rect = visualRect(index);
    return delegate->shownText(o, index);
}

QString vqStripeListBox::shownHeading(int column) const
{
    const auto *heading = dynamic_cast<const HeadingView *>(header());
    return heading ? heading->shownText(column) : QString();
}

void vqStripeListBox::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const int across = horizontalScrollBar()->value();
    QTreeWidget::scrollTo(index, hint);
    if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
        horizontalScrollBar()->setValue(across);
}

QColor vqStripeListBox::stripeColor(int row) { return (row % 2 == 1) ? QColor(240, 240, 255) : QColor(Qt::white); }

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
