#pragma once
// What a list draws in its cells: the runs of text its painter gets while the list paints
// (after the delegate and the style have elided and laid them out), gathered by the cell
// each run starts in. A test reads what the user sees, not the text the cell holds.

#include "vqStripeListBox.h"

#include <QCoreApplication>
#include <QHash>
#include <QHelpEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPair>
#include <QToolTip>
#include <QTransform>

#include <optional>

namespace DrawnText {

class Recorder : public QPaintDevice, public QPaintEngine
{
public:
    struct Run
    {
        QPointF at;   // in the painted widget's coordinates
        QString text;
        qreal width = 0;
    };

    explicit Recorder(QSize size) : QPaintEngine(QPaintEngine::AllFeatures), m_size(size) {}
    ~Recorder() override
    {
        // The engine is the device: it must not be active when the device goes.
        if (isActive())
            setActive(false);
    }

    QList<Run> runs;

    QPaintEngine *paintEngine() const override { return const_cast<Recorder *>(this); }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        runs.append({m_transform.map(p), item.text(), m_transform.map(QLineF(p, p + QPointF(item.width(), 0))).dx()});
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    Type type() const override { return QPaintEngine::User; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    QTransform m_transform;
};

// What a cell draws: its text, and from where to where it reaches in the list's viewport.
struct Cell
{
    QString text;
    qreal left = 0;
    qreal right = 0;
};

// What each cell of the list draws now, by (row, column); a cell that draws nothing is
// missing.
inline QHash<QPair<int, int>, Cell> drawnCells(vqStripeListBox *list)
{
    QWidget *area = list->viewport();
    Recorder recorder(area->size());
    area->render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    QHash<QPair<int, int>, QList<Recorder::Run>> byCell;
    for (const Recorder::Run &run : std::as_const(recorder.runs)) {
        // The baseline sits in the row; a little above it is inside the cell.
        const QModelIndex at = list->indexAt(QPoint(qRound(run.at.x()) + 1, qRound(run.at.y()) - 2));
        if (at.isValid())
            byCell[{at.row(), at.column()}].append(run);
    }
    QHash<QPair<int, int>, Cell> out;
    for (auto it = byCell.begin(); it != byCell.end(); ++it) {
        QList<Recorder::Run> runs = it.value();
        // A cell of several lines reads line by line, each from left to right.
        std::stable_sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) {
            return qRound(a.at.y()) != qRound(b.at.y()) ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
        });
        Cell cell{QString(), runs.first().at.x(), runs.first().at.x()};
        // A line drawn below the last does not draw the space it was broken at: the cell's
        // text says which there was.
        const QString shown = list->shownCellText(it.key().first, it.key().second);
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const Recorder::Run &run = runs.at(i);
            if (i > 0 && qRound(run.at.y()) != qRound(runs.at(i - 1).at.y())) {
                qsizetype at = cell.text.size();
                while (at < shown.size() && shown.at(at).isSpace() && !shown.mid(at).startsWith(run.text))
                    cell.text += shown.at(at++);
            }
            cell.text += run.text;
            cell.left = qMin(cell.left, run.at.x());
            cell.right = qMax(cell.right, run.at.x() + run.width);
        }
        out.insert(it.key(), cell);
    }
    return out;
}

// The text each cell of the list draws now, by (row, column); a cell that draws nothing
// is missing.
inline QHash<QPair<int, int>, QString> cells(vqStripeListBox *list)
{
    QHash<QPair<int, int>, QString> out;
    const auto drawn = drawnCells(list);
    for (auto it = drawn.begin(); it != drawn.end(); ++it)
        out.insert(it.key(), it.value().text);
    return out;
}

// The text one cell draws.
inline QString cell(vqStripeListBox *list, int row, int column) { return cells(list).value({row, column}); }

// What `shown` leaves out of `whole`, a string for each "…", when it is `whole` shortened:
// the pieces between its "…" stand in `whole` in that order, each "…" stands for at least
// one character left out, and a piece at either end is that end of `whole`. Nothing when
// it is not (or is `whole` itself).
inline std::optional<QStringList> leftOut(const QString &shown, const QString &whole)
{
    const QStringList pieces = shown.split(QChar(0x2026));
    if (pieces.size() < 2 || !whole.startsWith(pieces.first()))
        return std::nullopt;
    QStringList out;
    qsizetype end = pieces.first().size();
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        const qsizetype at = whole.indexOf(pieces[i], end + 1);
        if (at < 0)
            return std::nullopt;
        out << whole.mid(end, at - end);
        end = at + pieces[i].size();
    }
    const qsizetype last = whole.size() - pieces.last().size();
    if (!whole.endsWith(pieces.last()) || last <= end)
        return std::nullopt;
    out << whole.mid(end, last - end);
    return out;
}

// Whether `shown` is `whole`, or `whole` shortened as leftOut reads it.
inline bool shortens(const QString &shown, const QString &whole)
{
    return shown == whole || leftOut(shown, whole).has_value();
}

// The runs of text a widget draws, where it draws them (clipping aside), in drawing order.
inline QList<Recorder::Run> runs(QWidget *widget)
{
    Recorder recorder(widget->size());
    widget->render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    return recorder.runs;
}

// The lines a widget draws (a label's text), top down, each read left to right: runs on
// one baseline make one line.
inline QStringList lines(QWidget *widget)
{
    QList<Recorder::Run> runs = DrawnText::runs(widget);
    std::stable_sort(runs.begin(), runs.end(), [](const auto &a, const auto &b) {
        return qRound(a.at.y()) != qRound(b.at.y()) ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QStringList out;
    int baseline = INT_MIN;
    for (const Recorder::Run &run : std::as_const(runs)) {
        if (qRound(run.at.y()) != baseline)
            out << QString();
        baseline = qRound(run.at.y());
        out.last() += run.text;
    }
    return out;
}

// The tooltip the list shows when the pointer rests on cell (row, col); "" when none shows.
inline QString tooltip(vqStripeListBox *list, int row, int col)
{
    const QRect cell = list->visualRect(list->model()->index(row, col));
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QCoreApplication::sendEvent(list->viewport(), &help);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

}   // namespace DrawnText
