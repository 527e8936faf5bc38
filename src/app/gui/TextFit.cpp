#include "TextFit.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <tuple>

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

// `head` characters of the text's start and `tail` of its end around an ellipsis; a
// surrogate pair is never split.
QString cutAt(const QString &text, qsizetype head, qsizetype tail)
{
    if (head > 0 && text.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + kEllipsis + text.right(tail);
}

// `keep` characters of the text around an ellipsis, by the mode.
QString cut(const QString &text, qsizetype keep, Qt::TextElideMode mode)
{
    const qsizetype head = mode == Qt::ElideLeft ? 0 : mode == Qt::ElideMiddle ? keep - keep / 2 : keep;
    return cutAt(text, head, keep - head);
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

namespace {

// Where the word that holds index `at` begins: a number or word is kept whole, and a group in
// brackets ("(Kopie)") with what it holds.
qsizetype wordStart(const QString &text, qsizetype at)
{
    if (at > 0 && (text.at(at - 1) == QLatin1Char(')') || text.at(at - 1) == QLatin1Char(']'))) {
        const QChar open = text.at(at - 1) == QLatin1Char(')') ? QLatin1Char('(') : QLatin1Char('[');
        const qsizetype opened = text.lastIndexOf(open, at - 1);
        if (opened >= 0)
            return opened;
    }
    while (at > 0 && text.at(at - 1).isLetterOrNumber())
        --at;
    if (at > 0 && (text.at(at - 1) == QLatin1Char('(') || text.at(at - 1) == QLatin1Char('[')))
        --at;
    return at;
}

// Where a file name's extension begins (".iso", ".dmg.gz"): its size when it has none.
qsizetype extensionStart(const QString &name)
{
    qsizetype ext = name.size();
    for (int parts = 0; parts < 2; ++parts) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'), ext - 1);
        if (dot <= 0 || ext - dot - 1 < 1 || ext - dot - 1 > (parts == 0 ? 8 : 4))
            break;
        const QStringView word = QStringView(name).mid(dot + 1, ext - dot - 1);
        if (!std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); })
            || std::all_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); }))
            break;
        ext = dot;
    }
    return ext;
}

}   // namespace

QString elidedName(const QString &name, const QFontMetrics &metrics, int width, const QList<qsizetype> &differsAt)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    const qsizetype ext = extensionStart(name);
    qsizetype stem = ext;
    while (stem > 0 && !name.at(stem - 1).isLetterOrNumber() && name.at(stem - 1) != QLatin1Char(')')
           && name.at(stem - 1) != QLatin1Char(']'))
        --stem;
    const qsizetype tail = stem > 0 ? qMin(wordStart(name, stem), stem) : ext;
    // A group in brackets too wide to keep whole keeps its last word ("copy).dmg").
    qsizetype lastWord = stem;
    while (lastWord > tail && !name.at(lastWord - 1).isLetterOrNumber())
        --lastWord;
    while (lastWord > tail && name.at(lastWord - 1).isLetterOrNumber())
        --lastWord;
    // The kept parts before the end: the word at each place where the name differs from
    // another, or the word after it where the other name holds more there, and in it the
    // character where it differs.
    struct Word
    {
        qsizetype from, to, at;
    };
    using Span = QPair<qsizetype, qsizetype>;
    QList<Word> words;
    bool endDiffers = false;   // in the word before the extension
    for (qsizetype at : differsAt) {
        while (at < tail && !name.at(at).isLetterOrNumber() && name.at(at) != QLatin1Char('(')
               && name.at(at) != QLatin1Char('['))
            ++at;
        endDiffers = endDiffers || (at >= tail && at < stem);
        if (at <= 0 || at >= tail)
            continue;
        const qsizetype from = name.at(at).isLetterOrNumber() ? wordStart(name, at) : at;
        qsizetype to = at;
        while (to < tail && name.at(to).isLetterOrNumber())
            ++to;
        // A word in brackets ("(Kopie)") is kept with them.
        if (name.at(from) == QLatin1Char('(') || name.at(from) == QLatin1Char('[')) {
            const qsizetype close = name.indexOf(name.at(from) == QLatin1Char('(') ? QLatin1Char(')')
                                                                                   : QLatin1Char(']'),
                                                 from);
            to = qMax(to, close < 0 ? from + 1 : close + 1);
        }
        to = qMin(to, tail);
        if (!name.at(at).isLetterOrNumber() && at + 1 < to)
            ++at;
        words.append({from, to, at});
    }
    std::sort(words.begin(), words.end(),
              [](const Word &a, const Word &b) { return std::tie(a.from, a.at) < std::tie(b.from, b.at); });
    words.erase(std::unique(words.begin(), words.end(),
                            [](const Word &a, const Word &b) { return a.from == b.from && a.at == b.at; }),
                words.end());
    // The end gives way down to the extension, or to the last character of a name without one.
    const qsizetype endLeast = ext < name.size() ? ext : qMax(lastWord, name.size() - 1);
    // The start's first `head` characters, then each piece, "…" for what lies between.
    const auto shown = [&](qsizetype head, const QList<Span> &kept) {
        if (head > 0 && name.at(head - 1).isHighSurrogate())
            --head;
        QString out = name.left(head);
        qsizetype at = head;
        for (const Span &piece : kept) {
            if (piece.second <= at)
                continue;
            if (piece.first > at)
                out += kEllipsis;
            out += name.mid(qMax(at, piece.first), piece.second - qMax(at, piece.first));
            at = piece.second;
        }
        return out;
    };
    const auto fits = [&](const QString &text) { return metrics.horizontalAdvance(text) <= width; };
    // Each word cut down by `cut` characters to the one where the name differs: from its end
    // to the character after that one, then from its start, then that character alone (a long
    // word, or a script without spaces, shows the characters around where it differs).
    // Where the character at which a word differs ends.
    const auto coreEnd = [&](const Word &w) { return qMin(w.to, w.at + (name.at(w.at).isHighSurrogate() ? 2 : 1)); };
    const auto pieces = [&](const QList<qsizetype> &cuts) {
        QList<Span> out;
        for (qsizetype i = 0; i < words.size(); ++i) {
            const Word &w = words.at(i);
            const qsizetype cut = cuts.at(i);
            const qsizetype core = coreEnd(w);
            const qsizetype after = qMin(cut, w.to - qMin(core + 1, w.to));
            const qsizetype before = qMin(cut - after, w.at - w.from);
            qsizetype to = w.to - after - qMin(cut - after - before, qMin(core + 1, w.to) - core);
            qsizetype from = w.from + before;
            if (to < name.size() && name.at(to).isLowSurrogate())
                ++to;
            if (from > 0 && name.at(from).isLowSurrogate())
                --from;
            if (!out.isEmpty() && from <= out.last().second)
                out.last().second = qMax(out.last().second, to);
            else
                out.append({from, to});
        }
        return out;
    };
    // The least that is kept: the words where it differs and the end, of a group in brackets
    // its last word ("copy).dmg"). What gives way, in turn: that end, unless the name differs
    // there, from its start down to the extension (the words where it differs tell it from
    // names alike); then those words, all alike, down to the characters where it differs (the
    // last word, then the one before, takes back what room is left); then those words, the
    // first first (it tells the name from those least like it).
    QList<Span> kept;
    const auto withEnd = [&](const QList<qsizetype> &cuts) {
        QList<Span> out = pieces(cuts);
        out.append({endDiffers ? lastWord : endLeast, name.size()});
        return out;
    };
    const auto fitting = [&] {
        kept = pieces(QList<qsizetype>(words.size(), 0));
        kept.append({lastWord, name.size()});
        while (!words.isEmpty() && !endDiffers && kept.last().first < endLeast && !fits(shown(0, kept))) {
            ++kept.last().first;
            if (kept.last().first < name.size() && name.at(kept.last().first).isLowSurrogate())
                ++kept.last().first;
        }
        if (fits(shown(0, kept)))
            return true;
        if (words.isEmpty())
            return false;
        // How far each word can give way: down to the character where it differs.
        QList<qsizetype> most;
        qsizetype longest = 0;
        for (const Word &w : std::as_const(words)) {
            most << (w.to - w.from) - (coreEnd(w) - w.at);
            longest = qMax(longest, most.last());
        }
        for (qsizetype cut = 1; cut <= longest; ++cut) {
            QList<qsizetype> cuts;
            for (qsizetype m : std::as_const(most))
                cuts << qMin(cut, m);
            if (!fits(shown(0, withEnd(cuts))))
                continue;
            for (qsizetype i = cuts.size() - 1; i >= 0; --i) {
                while (cuts.at(i) > 0) {
                    --cuts[i];
                    if (!fits(shown(0, withEnd(cuts)))) {
                        ++cuts[i];
                        break;
                    }
                }
            }
            kept = withEnd(cuts);
            return true;
        }
        return false;
    };
    while (!fitting()) {
        if (words.isEmpty())
            return metrics.elidedText(name, Qt::ElideLeft, width);
        words.removeFirst();
    }
    // The room left goes to what lies between the kept parts (the rest of the group in
    // brackets counts as such), the shortest first, so that words close together read as one
    // ("Bass Day 1"); then to the start.
    QList<Span> fills;   // the part, and where it would begin
    for (qsizetype i = 1; i < kept.size(); ++i)
        fills.append({i, kept.at(i - 1).second});
    if (kept.last().first > tail && (kept.size() < 2 || kept.at(kept.size() - 2).second < tail))
        fills.append({kept.size() - 1, tail});
    std::stable_sort(fills.begin(), fills.end(), [&](const Span &a, const Span &b) {
        return kept.at(a.first).first - a.second < kept.at(b.first).first - b.second;
    });
    for (const Span &fill : std::as_const(fills)) {
        QList<Span> wider = kept;
        wider[fill.first].first = qMin(wider.at(fill.first).first, fill.second);
        if (fits(shown(0, wider)))
            kept = wider;
    }
    qsizetype low = 0, high = kept.last().first;
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (fits(shown(mid, kept)))
            low = mid;
        else
            high = mid - 1;
    }
    return shown(low, kept);
}

QString nameLines(const QStringList &names, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    QStringList lines;
    for (const QString &name : names)
        lines << metrics.elidedText(breaksMarked(name), Qt::ElideMiddle, width);
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Words with the spaces after each: joined, they give the text back. A closing parenthesis
// ends a word, so what follows it (a comma) stays when the detail in parentheses goes.
QStringList wordsOf(const QString &text)
{
    QStringList out;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype j = i;
        while (j < text.size() && !text.at(j).isSpace()) {
            ++j;
            if (text.at(j - 1) == QLatin1Char(')') && j < text.size() && !text.at(j).isSpace())
                break;
        }
        while (j < text.size() && text.at(j).isSpace())
            ++j;
        out << text.mid(i, j - i);
        i = j;
    }
    return out;
}

bool saysSomething(const QString &word)
{
    return std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Words of which some may be left out: each run left out shows as one "…".
struct Words
{
    QStringList words;
    QList<bool> out;

    explicit Words(const QStringList &list = {}) : words(list), out(list.size(), false) {}
    qsizetype size() const { return words.size(); }
    QString trimmed(qsizetype i) const { return words.at(i).trimmed(); }

    // The words from `from` up to `to` that are not left out.
    QString shown(qsizetype from, qsizetype to) const
    {
        QString text;
        bool gap = false;
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (i < from || i >= to || out.at(i)) {
                gap = true;
                continue;
            }
            if (gap)
                text = withEllipsis(text);
            gap = false;
            text += words.at(i);
        }
        return gap ? withEllipsis(text) : text;
    }

    // The last word of the detail in parentheses that word `first` opens, at most `to - 1`.
    qsizetype detailEnd(qsizetype first, qsizetype to) const
    {
        qsizetype last = first;
        while (last + 1 < to && !trimmed(last).endsWith(QLatin1Char(')')))
            ++last;
        return last;
    }

    // The details in parentheses among the words before `to`, each as its first and last word.
    QList<QPair<qsizetype, qsizetype>> details(qsizetype to) const
    {
        QList<QPair<qsizetype, qsizetype>> found;
        for (qsizetype i = 0; i < to; ++i) {
            if (trimmed(i).startsWith(QLatin1Char('('))) {
                found.append({i, detailEnd(i, to)});
                i = found.constLast().second;
            }
        }
        return found;
    }

    void leaveOut(QPair<qsizetype, qsizetype> span)
    {
        for (qsizetype i = span.first; i <= span.second; ++i)
            out[i] = true;
    }

private:
    static QString withEllipsis(QString text)
    {
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        return text + kEllipsis;
    }
};

// A file name shortened to `room` pixels: a third of what stays from its start (none with
// `endOnly`), the rest from its end, where names alike differ and the kind of file shows.
QString shortName(const QString &name, const QFontMetrics &metrics, int room, bool endOnly)
{
    if (metrics.horizontalAdvance(name) <= room)
        return name;
    const auto keep = [&](qsizetype count) {
        const qsizetype head = endOnly ? 0 : count / 3;
        return cutAt(name, head, count - head);
    };
    qsizetype low = 0, high = name.size() - 1;
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(keep(mid)) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    return keep(low);
}

// A path the text quotes: its folders (ending in "/") and the file's own name.
struct QuotedPath
{
    QString folders;
    QString name;
    QList<qsizetype> cuts;   // where the folders may start once the first ones are gone
    qsizetype dropped = 0;   // how many cuts apply
    int nameRoom = -1;       // the name's width when shortened; -1 whole
    bool endOnly = false;    // a shortened name shows its end alone

    QString shown(const QFontMetrics &metrics) const
    {
        if (nameRoom >= 0) {
            const QString shortened = shortName(name, metrics, nameRoom, endOnly);
            const QString prefix = shortened.startsWith(kEllipsis) ? QString()
                                   : cuts.isEmpty()                ? folders
                                                                   : kEllipsis + folders.mid(cuts.last());
            return QLatin1Char('"') + prefix + shortened + QLatin1Char('"');
        }
        const QString prefix = dropped == 0 ? folders : kEllipsis + folders.mid(cuts.at(dropped - 1));
        return QLatin1Char('"') + prefix + name + QLatin1Char('"');
    }
};

// Where the quote that closes a quote opened before `from` stands: one followed by the
// text's end, a space or punctuation (a name may hold a quote of its own).
qsizetype closingQuote(const QString &text, qsizetype from)
{
    for (qsizetype at = text.indexOf(QLatin1Char('"'), from); at >= 0; at = text.indexOf(QLatin1Char('"'), at + 1)) {
        if (at + 1 == text.size())
            return at;
        const QChar next = text.at(at + 1);
        if (next.isSpace() || QStringView(u",.:;)").contains(next))
            return at;
    }
    return -1;
}

// elidedKeepingReason for any room: `fits` says whether a text fits it, `cutEnd` cuts a text
// that does not from its end; `width` is the room's line, `total` its width in all.
// `reasonWhole` tells whether the reason kept all its words.
QString keepingReason(const QString &text, const QFontMetrics &metrics, int width, int total,
                      const std::function<bool(const QString &)> &fits,
                      const std::function<QString(const QString &)> &cutEnd, bool &reasonWhole)
{
    reasonWhole = true;
    if (fits(text))
        return text;
    // The text as runs of words with the names it quotes between them. A quoted piece in
    // parentheses or after "such as" (an example) or of a character or two (a refused
    // character) is one of the words.
    QList<QStringList> runs{{}};
    QList<QuotedPath> paths;
    qsizetype wordsFrom = 0;
    int depth = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            depth = qMax(0, depth - 1);
        if (c != QLatin1Char('"'))
            continue;
        const qsizetype close = closingQuote(text, at + 1);
        if (close < 0)
            break;
        const QString quoted = text.mid(at + 1, close - at - 1);
        const bool example = text.left(at).endsWith(QLatin1String("such as "));
        if (depth == 0 && !example && quoted.size() > 3) {
            const qsizetype slash = quoted.lastIndexOf(QLatin1Char('/'), quoted.size() - 2);
            QuotedPath path{quoted.left(slash + 1), quoted.mid(slash + 1), {}};
            for (qsizetype cut = path.folders.indexOf(QLatin1Char('/'), 1); cut >= 0;
                 cut = path.folders.indexOf(QLatin1Char('/'), cut + 1))
                path.cuts << cut;
            runs.last() = wordsOf(text.mid(wordsFrom, at - wordsFrom));
            runs << QStringList();
            paths << path;
            wordsFrom = close + 1;
        }
        at = close;
    }
    runs.last() = wordsOf(text.mid(wordsFrom));
    Words lead(runs.first());
    Words tail(runs.last());
    // A text that quotes no name says what is wrong first: the advice after a ";" goes from
    // its end, then the details in parentheses, then the words from the end.
    if (paths.isEmpty()) {
        qsizetype stop = 0;
        while (stop < tail.size() && !tail.trimmed(stop).endsWith(QLatin1Char(';')))
            ++stop;
        for (qsizetype count = tail.size() - 1; count > stop; --count) {
            if (fits(tail.shown(0, count)))
                return tail.shown(0, count);
        }
        const auto details = tail.details(stop);
        for (auto it = details.crbegin(); it != details.crend(); ++it) {
            tail.leaveOut(*it);
            if (fits(tail.shown(0, stop)))
                return tail.shown(0, stop);
        }
        // A label set apart by two spaces ("Error: 22  ") says less than the words after it.
        for (qsizetype i = 0; i < qMin<qsizetype>(3, tail.size() - 1); ++i) {
            if (!tail.words.at(i).endsWith(QLatin1String("  ")))
                continue;
            tail.leaveOut({0, i});
            if (fits(tail.shown(0, stop)))
                return tail.shown(0, stop);
            break;
        }
        for (qsizetype count = qMin(stop, tail.size() - 1); count > 0; --count) {
            reasonWhole = count >= stop;
            if (fits(tail.shown(0, count)))
                return tail.shown(0, count);
        }
        reasonWhole = false;
        return cutEnd(text);
    }

    qsizetype leadFrom = 0;
    qsizetype tailCount = tail.size();
    const auto shown = [&] {
        QString out = lead.shown(leadFrom, lead.size());
        for (qsizetype i = 0; i < paths.size(); ++i)
            out += paths.at(i).shown(metrics) + (i + 1 < runs.size() - 1 ? runs.at(i + 1).join(QString()) : QString());
        return out + tail.shown(0, tailCount);
    };
    // The words after the last name up to the first ":" or ";" say what is wrong with it
    // ("is too long for UDF", "holds a tab, a line break or another control character, which
    // Joliet cannot hold"), but for the details in parentheses among them; what follows is
    // advice. Without such words the reason stands before the name ("Permission denied:",
    // "the tree lacks").
    qsizetype reasonWords = 0;
    bool reasonAfter = false;
    QList<QPair<qsizetype, qsizetype>> details;
    while (reasonWords < tail.size()) {
        const QString word = tail.trimmed(reasonWords);
        if (word.startsWith(QLatin1Char('('))) {
            details.append({reasonWords, tail.detailEnd(reasonWords, tail.size())});
            reasonWords = details.constLast().second + 1;
            continue;
        }
        // An example goes with the words that bring it in.
        if (word.startsWith(QLatin1Char('"')) && reasonWords >= 2
            && tail.trimmed(reasonWords - 2) == QLatin1String("such")
            && tail.trimmed(reasonWords - 1) == QLatin1String("as")) {
            qsizetype last = reasonWords;
            while (last + 1 < tail.size() && tail.words.at(last).indexOf(QLatin1Char('"'), last == reasonWords) < 0)
                ++last;
            details.append({reasonWords - 2, last});
            reasonWords = last + 1;
            if (QStringView(u":;").contains(tail.trimmed(last).back()))
                break;
            continue;
        }
        ++reasonWords;
        reasonAfter = reasonAfter || saysSomething(word);
        if (!word.isEmpty() && QStringView(u":;").contains(word.back()))
            break;
    }
    // The stop goes with the advice.
    while (reasonAfter && reasonWords > 1 && !saysSomething(tail.trimmed(reasonWords - 1)))
        --reasonWords;
    reasonWords = qMax<qsizetype>(reasonWords, 1);

    // The folders go first, from the widest path shown, one at a time.
    for (;;) {
        QString s = shown();
        if (fits(s))
            return s;
        QuotedPath *widest = nullptr;
        for (QuotedPath &p : paths) {
            if (p.dropped < p.cuts.size()
                && (!widest
                    || metrics.horizontalAdvance(p.shown(metrics)) > metrics.horizontalAdvance(widest->shown(metrics))))
                widest = &p;
        }
        if (!widest)
            break;
        ++widest->dropped;
    }
    // Then the advice, from its end, and the details, the last first.
    while (tailCount > reasonWords) {
        --tailCount;
        if (fits(shown()))
            return shown();
    }
    for (auto it = details.crbegin(); it != details.crend(); ++it) {
        tail.leaveOut(*it);
        if (fits(shown()))
            return shown();
    }
    // Then the words before the first name, from their start, unless they hold the reason.
    if (reasonAfter) {
        while (leadFrom < lead.size()) {
            ++leadFrom;
            if (fits(shown()))
                return shown();
        }
    }
    // Then the names shorten, each to at most the same width so that all show, as far as
    // the whole reason leaves them room, down to a few letters. A room too narrow for that
    // gives the names a share of it: the reason's words go (after the name from their end,
    // before it from their start) while the names would have less.
    int longest = 0;
    for (const QuotedPath &p : paths)
        longest = qMax(longest, metrics.horizontalAdvance(p.name));
    const auto capNames = [&](int cap) {
        for (QuotedPath &p : paths)
            p.nameRoom = qMin(cap, metrics.horizontalAdvance(p.name));
    };
    const int least = metrics.horizontalAdvance(QStringLiteral("abc") + kEllipsis + QStringLiteral("xyz"));
    // The widest cap at which the text fits; -1 when not even `least` does.
    const auto widestCap = [&] {
        capNames(least);
        if (!fits(shown()))
            return -1;
        int low = least, high = qMax(least, longest);
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            capNames(mid);
            if (fits(shown()))
                low = mid;
            else
                high = mid - 1;
        }
        capNames(low);
        return low;
    };
    const int share = qMin(longest, qMax(least, qMin(width, total / int(2 * paths.size() + 2))));
    // Names alike at their start (the tool's names alike) differ at their end: that shows.
    if (paths.size() > 1) {
        qsizetype common = 0;
        const QString &first = paths.first().name;
        while (common < first.size() && std::all_of(paths.cbegin(), paths.cend(), [&](const QuotedPath &p) {
                   return common < p.name.size() && p.name.at(common) == first.at(common);
               }))
            ++common;
        for (QuotedPath &p : paths)
            p.endOnly = common > 0;
    }
    // How far the reason may shorten: down to one word on either side of the names.
    const auto shortenReason = [&] {
        if (reasonAfter && tailCount > 2) {
            --tailCount;
            return true;
        }
        if (!reasonAfter && leadFrom + 1 < lead.size()) {
            ++leadFrom;
            return true;
        }
        return false;
    };
    // A reason whole beside names cut to a few letters tells more than a longer name beside
    // part of it; a room too narrow for that gives the names their share.
    const int firstCap = widestCap();
    if (firstCap >= 0)
        return shown();
    reasonWhole = false;
    for (;;) {
        const int cap = widestCap();
        if (cap >= share)
            return shown();
        if (!shortenReason()) {
            if (cap >= 0)
                return shown();
            break;
        }
    }
    // A room too narrow for that: what is left of the words around the names goes.
    capNames(least);
    while (tailCount > 1 || leadFrom < lead.size()) {
        if (tailCount > 1)
            --tailCount;
        else
            ++leadFrom;
        if (fits(shown()))
            return shown();
    }
    return cutEnd(shown());
}

}   // namespace

QString elidedKeepingReason(const QString &text, const QFontMetrics &metrics, int width)
{
    bool whole = true;
    return keepingReason(
        text, metrics, width, width, [&](const QString &s) { return metrics.horizontalAdvance(s) <= width; },
        [&](const QString &s) { return metrics.elidedText(s, Qt::ElideRight, width); }, whole);
}

int wrappedLines(const QString &text, const QFont &font, int width)
{
    // As an item view's style lays a cell's text out.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (line.naturalTextWidth() > width) {
            count = 0;
            break;
        }
        ++count;
    }
    layout.endLayout();
    return count;
}

QString elidedKeepingReason(const QString &text, const QFont &font, int width, int lines)
{
    int room = lines;
    const auto fits = [&](const QString &s) {
        const int taken = wrappedLines(s, font, width);
        return taken > 0 && taken <= room;
    };
    // The most characters of the start that still fit before a "…", found by halving.
    const auto cutEnd = [&](const QString &s) {
        qsizetype low = 0, high = s.size() - 1;
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            if (fits(cutAt(s, mid, 0)))
                low = mid;
            else
                high = mid - 1;
        }
        return cutAt(s, low, 0);
    };
    QString shown;
    for (bool whole = false; !whole && room <= 2 * lines; ++room)
        shown = keepingReason(text, QFontMetrics(font), width, width * room, fits, cutEnd, whole);
    return shown;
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
