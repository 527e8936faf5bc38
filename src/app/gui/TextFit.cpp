#include "TextFit.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

QFont layoutFont(int pixels, bool bold, bool italic)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

namespace TextFit {

namespace {

// Only these flags change a text's measure.
constexpr int kMeasureFlags = Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextExpandTabs;
const QChar kEllipsis(0x2026);

bool oneLine(const QString &text, int flags)
{
    return !(flags & Qt::TextWordWrap) && !text.contains(QLatin1Char('\n'));
}

Room labelRoom(const QLabel *label)
{
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich || !label->pixmap().isNull())
        return {};
    // As QLabel lays its text out: inside the margin, and the indent on the aligned side.
    QRect r = label->contentsRect();
    const int m = label->margin();
    r.adjust(m, m, -m, -m);
    const int align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    int indent = label->indent();
    if (indent < 0 && label->frameWidth())
        indent = label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            r.setLeft(r.left() + indent);
        if (align & Qt::AlignRight)
            r.setRight(r.right() - indent);
        if (align & Qt::AlignTop)
            r.setTop(r.top() + indent);
        if (align & Qt::AlignBottom)
            r.setBottom(r.bottom() - indent);
    }
    return {r, align | (label->wordWrap() ? int(Qt::TextWordWrap) : 0)};
}

Room pushButtonRoom(const QPushButton *b)
{
    QStyleOptionButton o;
    o.initFrom(b);
    if (b->isDefault())
        o.features |= QStyleOptionButton::DefaultButton;
    if (b->autoDefault())
        o.features |= QStyleOptionButton::AutoDefaultButton;
    if (b->isFlat())
        o.features |= QStyleOptionButton::Flat;
    return {b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b), Qt::AlignCenter | Qt::TextShowMnemonic};
}

Room toolButtonRoom(const QToolButton *b)
{
    if (b->toolButtonStyle() != Qt::ToolButtonTextOnly && !b->icon().isNull())
        return {};
    QStyleOptionToolButton o;
    o.initFrom(b);
    o.subControls = QStyle::SC_ToolButton;
    o.toolButtonStyle = b->toolButtonStyle();
    const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, b);
    const QRect r = b->style()->subControlRect(QStyle::CC_ToolButton, &o, QStyle::SC_ToolButton, b);
    return {r.adjusted(frame, frame, -frame, -frame), Qt::AlignCenter | Qt::TextShowMnemonic};
}

Room comboRoom(const QComboBox *c)
{
    // An editable popup shows its text in a field of its own.
    if (c->isEditable())
        return {};
    QStyleOptionComboBox o;
    o.initFrom(c);
    o.frame = c->hasFrame();
    o.subControls = QStyle::SC_All;
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c);
    return {field.adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter};
}

Room checkRoom(const QAbstractButton *b, QStyle::SubElement contents)
{
    QStyleOptionButton o;
    o.initFrom(b);
    return {b->style()->subElementRect(contents, &o, b), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic};
}

// `keep` characters of the text around an ellipsis, by the mode; a surrogate pair is
// never split.
QString cut(const QString &text, qsizetype keep, Qt::TextElideMode mode)
{
    qsizetype head = mode == Qt::ElideLeft ? 0 : mode == Qt::ElideMiddle ? keep - keep / 2 : keep;
    qsizetype tail = keep - head;
    if (head > 0 && text.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + kEllipsis + text.right(tail);
}

}   // namespace

Room textRoom(const QWidget *control)
{
    if (const auto *l = qobject_cast<const QLabel *>(control))
        return labelRoom(l);
    if (const auto *c = qobject_cast<const QCheckBox *>(control))
        return checkRoom(c, QStyle::SE_CheckBoxContents);
    if (const auto *r = qobject_cast<const QRadioButton *>(control))
        return checkRoom(r, QStyle::SE_RadioButtonContents);
    if (const auto *p = qobject_cast<const QPushButton *>(control))
        return pushButtonRoom(p);
    if (const auto *t = qobject_cast<const QToolButton *>(control))
        return toolButtonRoom(t);
    if (const auto *c = qobject_cast<const QComboBox *>(control))
        return comboRoom(c);
    return {};
}

bool fits(const QString &text, const QFontMetrics &metrics, const QSize &room, int flags)
{
    const QRect r = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags & kMeasureFlags, text);
    return r.width() <= room.width() && (oneLine(text, flags) || r.height() <= room.height());
}

QString elided(const QString &text, const QFontMetrics &metrics, const QSize &room, int flags, Qt::TextElideMode mode)
{
    if (mode == Qt::ElideNone || room.width() <= 0 || fits(text, metrics, room, flags))
        return text;
    if (oneLine(text, flags))
        return metrics.elidedText(text, mode, room.width(), flags & kMeasureFlags);
    // Several lines: the most characters that still fit, found by halving.
    qsizetype low = 0, high = text.size() - 1;
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (fits(cut(text, mid, mode), metrics, room, flags))
            low = mid;
        else
            high = mid - 1;
    }
    return cut(text, low, mode);
}

QString breaksMarked(const QString &text)
{
    const auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == u'\u0085' || u == u'\u2028'
               || u == u'\u2029';
    };
    if (std::none_of(text.cbegin(), text.cend(), isBreak))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isBreak(text.at(i))) {
            out += text.at(i);
            continue;
        }
        out += QChar(kBreakMark);
        if (text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
    }
    return out;
}

namespace {

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'') || c.category() == QChar::Punctuation_InitialQuote
           || c.category() == QChar::Punctuation_FinalQuote;
}

// Where the sentence names the part: the first place it stands quoted, else the first.
qsizetype partIndex(const QString &text, const QString &part)
{
    if (part.isEmpty())
        return -1;
    const qsizetype first = text.indexOf(part);
    for (qsizetype at = first; at >= 0; at = text.indexOf(part, at + 1)) {
        const qsizetype end = at + part.size();
        if (at > 0 && end < text.size() && isQuote(text.at(at - 1)) && isQuote(text.at(end)))
            return at;
    }
    return first;
}

}   // namespace

QString elidedAround(const QString &text, const QString &part, const QFontMetrics &metrics, int width)
{
    const qsizetype at = partIndex(text, part);
    if (at < 0)
        return {};
    const auto fits = [&](const QString &s) { return metrics.horizontalAdvance(s) <= width; };
    if (fits(text))
        return text;
    const QString head = text.left(at);
    const QString tail = text.mid(at + part.size());
    // The part shortened in its middle between the two, in at least `least` pixels; "" when
    // it has less room.
    const auto around = [&](const QString &before, const QString &after, int least) {
        const int left = width - metrics.horizontalAdvance(before + after);
        if (left < least)
            return QString();
        const QString shown = before + metrics.elidedText(part, Qt::ElideMiddle, left) + after;
        return fits(shown) ? shown : QString();
    };
    // The words before the part stay while the part keeps as much room as they take: the
    // name tells more than they do.
    const int ellipsis = metrics.horizontalAdvance(kEllipsis);
    QString shown = around(head, tail,
                           qMax(ellipsis + 1, qMin(metrics.horizontalAdvance(part), metrics.horizontalAdvance(head))));
    if (!shown.isEmpty())
        return shown;
    // What touches the part (an opening quote) stays with it.
    shown = around(kEllipsis + head.mid(head.lastIndexOf(QLatin1Char(' ')) + 1), tail, ellipsis);
    if (!shown.isEmpty())
        return shown;
    const qsizetype space = tail.indexOf(QLatin1Char(' '));
    if (space < 0)
        return {};
    const QString words = tail.mid(space);
    shown = kEllipsis + words;
    if (fits(shown))
        return shown;
    // Whole words up to a space, the longest that fit.
    for (qsizetype end = words.lastIndexOf(QLatin1Char(' ')); end > 0;
         end = words.lastIndexOf(QLatin1Char(' '), end - 1)) {
        shown = kEllipsis + words.left(end) + kEllipsis;
        if (fits(shown))
            return shown;
    }
    return {};
}

QString nameLines(const QStringList &names, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    QStringList lines;
    for (const QString &name : names)
        lines << metrics.elidedText(breaksMarked(name), Qt::ElideMiddle, width);
    return lines.join(QLatin1Char('\n'));
}

QString elidedKeepingQuotedName(const QString &text, const QFontMetrics &metrics, int width)
{
    const qsizetype open = text.indexOf(QLatin1Char('"'));
    const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
    const QString quoted = close < 0 ? QString() : text.mid(open + 1, close - open - 1);
    const qsizetype slash = quoted.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == quoted.size() - 1)
        return {};
    const auto fits = [&](const QString &s) { return metrics.horizontalAdvance(s) <= width; };
    if (fits(text))
        return text;
    const QString head = text.left(open + 1);
    const QString tail = text.mid(close);
    const QString name = quoted.mid(slash + 1);
    // Whole folders go from the path's start; the nearest ones say most about the file.
    const QString folders = quoted.left(slash + 1);
    for (qsizetype at = folders.indexOf(QLatin1Char('/'), 1); at >= 0; at = folders.indexOf(QLatin1Char('/'), at + 1)) {
        const QString shown = head + kEllipsis + folders.mid(at) + name + tail;
        if (fits(shown))
            return shown;
    }
    const QString core = QLatin1Char('"') + QString(kEllipsis) + QLatin1Char('/') + name + QLatin1Char('"');
    const int room = width - metrics.horizontalAdvance(core);
    if (room < 0)
        return {};
    const QString before = text.left(open);
    const QString after = text.mid(close + 1);
    const int beforeNeeds = metrics.horizontalAdvance(before);
    const int afterNeeds = metrics.horizontalAdvance(after);
    // Half the room each, and what one side leaves to the other.
    const int beforeRoom = qMin(beforeNeeds, qMax(room / 2, room - afterNeeds));
    const int afterRoom = room - beforeRoom;
    const QString shownBefore = beforeNeeds <= beforeRoom ? before
                                                          : metrics.elidedText(before, Qt::ElideRight, beforeRoom);
    const QString shownAfter = afterNeeds <= afterRoom ? after : metrics.elidedText(after, Qt::ElideMiddle, afterRoom);
    return shownBefore + core + shownAfter;
}

}   // namespace TextFit

void FitsText::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    m_self->update();
}

void FitsText::setMarksBreaks(bool marked)
{
    m_marksBreaks = marked;
    m_self->update();
}

QString FitsText::shownText() const
{
    const QString whole = m_marksBreaks ? TextFit::breaksMarked(fullText()) : fullText();
    const TextFit::Room room = TextFit::textRoom(m_self);
    if (whole.isEmpty() || room.rect.isEmpty())
        return whole;
    return TextFit::elided(whole, m_self->fontMetrics(), room.rect.size(), room.flags, m_mode);
}

bool FitsText::showWholeText(QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !isElided())
        return false;
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), fullText(), m_self);
    return true;
}

template <>
bool Fitting<QLabel>::paintShown()
{
    const QString shown = shownText();
    if (shown == text())
        return false;
    QPainter painter(this);
    drawFrame(&painter);
    const TextFit::Room room = TextFit::textRoom(this);
    style()->drawItemText(&painter, room.rect, room.flags, palette(), isEnabled(), shown, foregroundRole());
    return true;
}

template <typename Control>
bool Fitting<Control>::paintButton(QStyle::ControlElement element)
{
    const QString shown = shownText();
    if (shown == this->text())
        return false;
    QStyleOptionButton option;
    this->initStyleOption(&option);
    option.text = shown;
    QStylePainter(this).drawControl(element, option);
    return true;
}

template <>
bool Fitting<QCheckBox>::paintShown()
{
    return paintButton(QStyle::CE_CheckBox);
}

template <>
bool Fitting<QRadioButton>::paintShown()
{
    return paintButton(QStyle::CE_RadioButton);
}

template <>
bool Fitting<QPushButton>::paintShown()
{
    return paintButton(QStyle::CE_PushButton);
}

template <>
bool Fitting<QToolButton>::paintShown()
{
    const QString shown = shownText();
    if (shown == text())
        return false;
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = shown;
    QStylePainter(this).drawComplexControl(QStyle::CC_ToolButton, option);
    return true;
}

template <>
bool Fitting<QComboBox>::paintShown()
{
    const QString shown = shownText();
    if (shown == currentText())
        return false;
    // As QComboBox paints itself, with the shown text for the current row's.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shown;
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    return true;
}
