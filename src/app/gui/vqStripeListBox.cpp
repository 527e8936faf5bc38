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
#include <QtMath>

#include <algorithm>

namespace {

// Gives every row the list's fixed height, honours per-cell alignment offsets and elides a
// text too long for its cell as its column says.
class RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(vqStripeListBox *list) : QStyledItemDelegate(list), m_list(list) {}

    // A cell that shows its text on several lines makes its row taller by a line's height
    // for each line after the first.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(m_list->rowHeight());
        if (m_list->reasonLines(index.column()) > 1) {
            // Placed where the row lays it out: the view asks without a place.
            QStyleOptionViewItem placed(option);
            placed.rect = QRect(m_list->columnViewportPosition(index.column()), 0, m_list->columnWidth(index.column()),
                                m_list->rowHeight());
            QStyleOptionViewItem o = cellOption(placed, index);
            initStyleOption(&o, index);
            if (o.features & QStyleOptionViewItem::WrapText) {
                const int lines = qMax(1, TextFit::wrappedLines(o.text, o.font, textRoom(o)));
                s.setHeight(m_list->rowHeight() + qCeil((lines - 1) * QFontMetricsF(o.font).height()));
            }
        }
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
        // Elided here rather than by the style, so the column's own mode applies.
        const int room = textRoom(*option);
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
        // A failure takes the lines it needs, up to the column's count; what does not fit
        // them gives way as on one line. A sentence around the row's name stays on one line.
        const int lines = m_list->reasonLines(index.column());
        if (lines > 1 && (partColumn < 0 || TextFit::elidedAround(option->text, part, fm, room).isEmpty())) {
            // The style gives a text it wraps a room of its own.
            option->features |= QStyleOptionViewItem::WrapText;
            option->text = wrapped(option->text, option->font, textRoom(*option), lines);
            return;
        }
        const bool names = m_list->keepsNamesApart(index.column());
        const QList<qsizetype> differsAt = names ? m_list->nameDiffersAt(index.column(), option->text)
                                                 : QList<qsizetype>();
        QString shown;
        for (int width = room; width >= 0; --width) {
            shown = partColumn >= 0 ? TextFit::elidedAround(option->text, part, fm, width) : QString();
            if (shown.isEmpty() && names)
                shown = TextFit::elidedName(option->text, fm, width, differsAt);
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
    // The width of a cell's text as the style lays it out: its rectangle less the focus
    // frame's margins, and no further than the list shows (the last column may reach past its
    // edge).
    static int textRoom(const QStyleOptionViewItem &option)
    {
        const QWidget *view = option.widget;
        const QStyle *style = view ? view->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
        if (const auto *list = qobject_cast<const QAbstractItemView *>(view))
            text.setRight(qMin(text.right(), list->viewport()->width() - 1));
        return text.width() - 2 * margin;
    }

    // The text whole when its words fill at most `lines` lines of the room, else shortened to
    // them as TextFit::elidedKeepingReason says. Remembered: each row is laid out, painted and
    // read more than once.
    QString wrapped(const QString &text, const QFont &font, int room, int lines) const
    {
        const QString key = QString::number(room) + QLatin1Char('/') + QString::number(lines) + QLatin1Char('/')
                            + font.key() + QLatin1Char('/') + text;
        if (const auto found = m_wrapped.constFind(key); found != m_wrapped.cend())
            return *found;
        const int taken = TextFit::wrappedLines(text, font, room);
        const QString shown = taken > 0 && taken <= lines ? text
                                                          : TextFit::elidedKeepingReason(text, font, room, lines);
        if (m_wrapped.size() > 4096)
            m_wrapped.clear();
        m_wrapped.insert(key, shown);
        return shown;
    }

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
    mutable QHash<QString, QString> m_wrapped;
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

vqStripeListBox::~vqStripeListBox()
{
    // The model goes after this class's members, and empties itself as it goes.
    for (const QMetaObject::Connection &c : std::as_const(m_nameWatch))
        disconnect(c);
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

void vqStripeListBox::setKeepsReason(int column, int lines)
{
    m_reasonColumns.insert(column, qMax(1, lines));
    if (lines > 1) {
        // Rows differ in height, and a column's width sets how many lines its cells take.
        setUniformRowHeights(false);
        if (!m_relayout)
            m_relayout = connect(header(), &QHeaderView::sectionResized, this, [this](int section) {
                if (reasonLines(section) > 1)
                    scheduleDelayedItemsLayout();
            });
    }
    doItemsLayout();
}

void vqStripeListBox::setKeepsNamesApart(int column)
{
    if (m_nameColumns.isEmpty()) {
        // The names beside a row change with every row added, changed or taken away.
        const auto forget = [this] { m_differs.clear(); };
        m_nameWatch = {connect(model(), &QAbstractItemModel::rowsInserted, this, forget),
                       connect(model(), &QAbstractItemModel::rowsRemoved, this, forget),
                       connect(model(), &QAbstractItemModel::dataChanged, this, forget),
                       connect(model(), &QAbstractItemModel::modelReset, this, forget)};
    }
    m_nameColumns.insert(column);
    viewport()->update();
}

QList<qsizetype> vqStripeListBox::nameDiffersAt(int column, const QString &shown) const
{
    auto found = m_differs.constFind(column);
    if (found == m_differs.cend()) {
        QStringList names;
        for (int row = 0; row < topLevelItemCount(); ++row)
            names << TextFit::breaksMarked(Cell(row, column));
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        // Sorted, how far a name begins as another does is the least of that between the
        // neighbours from one to the other: each name meets every other name of the column,
        // not only the two beside it.
        QList<qsizetype> common(names.size(), 0);   // with the name before
        for (qsizetype i = 1; i < names.size(); ++i) {
            const QString &a = names.at(i - 1);
            const QString &b = names.at(i);
            qsizetype n = 0;
            while (n < a.size() && n < b.size() && a.at(n) == b.at(n))
                ++n;
            common[i] = n;
        }
        // From each name on, the places where it parts from the names after it are the
        // neighbours' places that fall below all before them: a chain of the next smaller one,
        // found once for all names (and the same towards the names before it).
        const qsizetype count = names.size();
        QList<qsizetype> nextSmaller(count, count), lastSmaller(count, 0);
        QList<qsizetype> stack;
        for (qsizetype j = 1; j < count; ++j) {
            while (!stack.isEmpty() && common.at(stack.last()) > common.at(j))
                nextSmaller[stack.takeLast()] = j;
            stack << j;
        }
        stack.clear();
        for (qsizetype j = count - 1; j >= 1; --j) {
            while (!stack.isEmpty() && common.at(stack.last()) > common.at(j))
                lastSmaller[stack.takeLast()] = j;
            stack << j;
        }
        QHash<QString, QList<qsizetype>> at;
        for (qsizetype i = 0; i < count; ++i) {
            QList<qsizetype> places;
            const auto add = [&](qsizetype n) {
                if (n > 0 && n < names.at(i).size() && !places.contains(n))
                    places << n;
            };
            for (qsizetype j = i + 1; j < count; j = nextSmaller.at(j))
                add(common.at(j));
            for (qsizetype j = i; j > 0; j = lastSmaller.at(j))
                add(common.at(j));
            std::sort(places.begin(), places.end());
            at.insert(names.at(i), places);
        }
        found = m_differs.insert(column, at);
    }
    return found->value(shown);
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
    if (rect.height() <= 0)
        return false;
    // A row high; a row of several lines stretches them.
    const int h = m_rowHeight;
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
