#pragma once
// A multi-column list whose rows alternate white and pale blue, painted from two cached
// stripe pictures; optionally the stripes continue below the last row.

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QTreeWidget>
#include <functional>

class vqStripeListBox : public QTreeWidget
{
    Q_OBJECT
public:
    explicit vqStripeListBox(QWidget *parent = nullptr);
    ~vqStripeListBox() override;

    bool DrawEmptyRow = false;

    // The window's own background handler: runs after the stripe is drawn; returning
    // true suppresses the selection highlight of that cell.
    std::function<bool(QPainter &g, int row, int column)> CellBackgroundPaint;

    // The list operations the windows use.
    void setColumns(int count, const QList<int> &widths = {});
    int AddRow(const QStringList &cells);
    void DeleteAllRows();
    void RemoveRow(int row);
    int ListCount() const { return topLevelItemCount(); }
    int LastIndex() const { return topLevelItemCount() - 1; }
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);
    void SetRowPicture(int row, const QPixmap &picture);
    void SetCellAlignmentOffset(int row, int column, int offset);
    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }

    // Where a cell too long for its column is cut: at its end unless set here (the middle
    // keeps both the start and the end of a text whose end matters).
    void setColumnElideMode(int column, Qt::TextElideMode mode);
    Qt::TextElideMode columnElideMode(int column) const;
    // A cell of `column` that holds the text of its row's `partColumn` (a file name within
    // a sentence) is shortened as TextFit::elidedAround says: the words after the name
    // stay whole longest.
    void setElidedPartColumn(int column, int partColumn);
    int elidedPartColumn(int column) const { return m_partColumns.value(column, -1); }
    // A cell of `column` that holds a file name is shortened as TextFit::elidedName says,
    // keeping in sight what tells it from the other names of the column.
    void setKeepsNamesApart(int column);
    bool keepsNamesApart(int column) const { return m_nameColumns.contains(column); }
    // Where the name a cell of `column` shows (line breaks marked) first differs from each
    // other name of the column that begins as it does, in order.
    QList<qsizetype> nameDiffersAt(int column, const QString &shown) const;
    // A cell of `column` that holds a failure shows it on up to `lines` lines, word-wrapped,
    // its row as tall as they are (a row of one line keeps its height); a failure longer
    // than that is shortened as TextFit::elidedKeepingReason says, so the entry's name and
    // the reason stay in sight.
    void setKeepsReason(int column, int lines = 3);
    bool keepsReason(int column) const { return m_reasonColumns.contains(column); }
    // How many lines a cell of `column` may take: 0 when it does not keep the reason.
    int reasonLines(int column) const { return m_reasonColumns.value(column, 0); }
    // The text a cell or a heading draws: whole when it fits, else elided with "…". A line
    // break in a cell shows as TextFit::kBreakMark; its tooltip shows the text as it is.
    QString shownCellText(int row, int column) const;
    QString shownHeading(int column) const;

    // A list without a horizontal scroll bar never slides sideways to show a cell: nothing
    // would bring it back.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    static QColor stripeColor(int row);
    // Height of the cached stripes (0 before the first paint); tests read it.
    int stripeHeight() const { return m_apic.isNull() ? 0 : m_apic.height(); }
    bool highlightSuppressed(int row) const { return m_suppressed.contains(row); }

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Paints the stripe of row r into rect; false when the cell must not be painted.
    bool paintStripe(QPainter &g, const QRect &rect, int r, int column) const;

    mutable QPixmap m_apic;   // odd rows
    mutable QPixmap m_bpic;   // even rows
    mutable QSet<int> m_suppressed;
    int m_rowHeight = 18;
    QHash<int, Qt::TextElideMode> m_elideModes;
    QHash<int, int> m_partColumns;
    QHash<int, int> m_reasonColumns;   // column, lines
    QSet<int> m_nameColumns;
    mutable QHash<int, QHash<QString, QList<qsizetype>>> m_differs;   // by column, as names were last read
    QList<QMetaObject::Connection> m_nameWatch;
    QMetaObject::Connection m_relayout;
};
