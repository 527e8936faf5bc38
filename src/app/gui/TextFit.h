#pragma once
// Texts that fit their controls. Every window sizes its texts by one rule (layoutFont),
// and the controls below draw a text too long for them elided with "…" (at its end, or
// in its middle for paths and file names) and show it whole as their tooltip. The text
// they hold stays whole; only the drawing is shortened.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

// The layouts give font sizes as points of a 72 dpi screen. They are taken as pixels, so
// a text keeps its size against the controls' pixel geometry on any screen. The family
// is the desktop's.
QFont layoutFont(int pixels, bool bold = false, bool italic = false);

namespace TextFit {

// Where a control draws its text, in its own coordinates, and the flags it draws it
// with (alignment, wrapping, mnemonics): a label's contents, the label area of a button
// or check box, the text field of a popup. An empty rectangle for other widgets and for
// labels that show no plain text.
struct Room
{
    QRect rect;
    int flags = 0;
};
Room textRoom(const QWidget *control);

// Whether the text, drawn with those flags, stays inside a room of that size. A text
// of one line (no line break, no wrapping) is measured by its width alone.
bool fits(const QString &text, const QFontMetrics &metrics, const QSize &room, int flags);

// The text whole when it fits, else the longest elision with "…" that does.
QString elided(const QString &text, const QFontMetrics &metrics, const QSize &room, int flags, Qt::TextElideMode mode);

// The mark a line of text shows for a line break.
inline constexpr char16_t kBreakMark = u'\u21B5';

// The text with each line break (LF, CR, CRLF, VT, FF, NEL, line and paragraph separators)
// as one visible mark: a name may hold breaks, and a control of one line would show only
// what comes before the first.
QString breaksMarked(const QString &text);

// A sentence that names `part` (a file name), shortened to `width` pixels so that its
// words after the part (a verdict) stay whole as long as any can: first the part gives way
// in its middle while it keeps as much room as the words before it take; then those words
// go, and the part gives way down to "…"; then the part goes with what touches it; then the
// words after it go from the end, whole words at a time. "" when the text does not hold
// the part or not even its first word after the part fits.
QString elidedAround(const QString &text, const QString &part, const QFontMetrics &metrics, int width);

// A file name shortened to `width` pixels with "…" so that what tells it from names alike
// stays in sight: its extension and the word before it (a number, "(Kopie)") whole, and the
// word at each place in `differsAt` (where it first differs from each other name of its list)
// that lies before them; what lies between those parts, the shortest stretch first, and then
// its start take the room left. Where that is too wide, a group in brackets before the
// extension keeps its last word; then the end gives way from its start down to the extension,
// unless the name differs there; then the words where it differs give way down to the
// characters where it differs (a word of a script without spaces is most of the name); then
// those words go, the first first; a name whose end alone is too wide keeps its extension and
// as much as fits before it.
QString elidedName(const QString &name, const QFontMetrics &metrics, int width, const QList<qsizetype> &differsAt = {});

// Names listed one a line in an alert's text: each line break in a name marked as the lists
// mark it (else one name reads as several), and a name wider than `width` pixels in `font`
// shortened in its middle with "…" (a label cuts it at its edge without a sign).
QString nameLines(const QStringList &names, const QFont &font, int width);

// A failure's text (the tool's `the name of "/a/b/c.txt" is too long for UDF (254
// characters): shorten it, or …`), shortened to `width` pixels so that it still says which
// entry failed and why. Each name it quotes counts, a path or a file name alone (not a
// character, nor an example in parentheses or after "such as"); the reason is what follows the last name up
// to the first ":" or ";", commas and all, or what stands before the name when nothing
// follows it. What gives way, in turn: the folders of each quoted path from its start
// ("…/c.txt"); the advice after the reason from its end; the details in parentheses; the
// words before the first name from their start, unless they hold the reason
// (`Permission denied: "…"`); each name in its middle, names alike so that each shows its
// end, down to a few letters beside the whole reason; then, in a narrower room, the
// reason's own words. A text that quotes no name loses its advice after a ";", then its
// details, then a label set apart by two spaces ("Error: 27  "), then whole words from its
// end.
QString elidedKeepingReason(const QString &text, const QFontMetrics &metrics, int width);

// How many lines the text takes word-wrapped in `width` pixels of `font`, as a list lays out
// a cell's text; 0 when a word of it is wider than that.
int wrappedLines(const QString &text, const QFont &font, int width);

// elidedKeepingReason for a room of `lines` lines of `width` pixels, the text word-wrapped in
// it (wrappedLines): what gives way goes in the same turn, so a name is cut in its middle
// before the reason loses a word. A reason that does not fit them beside a few letters of
// each name takes more lines, up to twice as many.
QString elidedKeepingReason(const QString &text, const QFont &font, int width, int lines);

}   // namespace TextFit

// What the fitting controls share.
class FitsText
{
public:
    virtual ~FitsText() = default;

    // ElideMiddle keeps the start and the end of a path or file name readable.
    Qt::TextElideMode elideMode() const { return m_mode; }
    void setElideMode(Qt::TextElideMode mode);
    // A control of one line that shows a name draws each line break in it as a mark
    // (TextFit::breaksMarked): drawn as it is, a break shows two clipped half-lines or
    // loses what follows it.
    void setMarksBreaks(bool marked);
    bool marksBreaks() const { return m_marksBreaks; }

    // The text the control holds, and the text it draws in its room.
    virtual QString fullText() const = 0;
    QString shownText() const;
    bool isElided() const { return shownText() != fullText(); }

protected:
    explicit FitsText(QWidget *self) : m_self(self) {}
    // A tooltip event over an elided text shows the whole text; true when it did.
    bool showWholeText(QEvent *event);

private:
    QWidget *m_self;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    bool m_marksBreaks = false;
};

// A Qt control that draws its text through shownText(): FitLabel, FitCheckBox,
// FitRadioButton, FitPushButton, FitToolButton and FitComboBox (whose closed popup
// elides its current row; the open list is as wide as its rows).
template <typename Control>
class Fitting : public Control, public FitsText
{
public:
    explicit Fitting(QWidget *parent = nullptr) : Control(parent), FitsText(this) {}
    QString fullText() const override { return this->text(); }

protected:
    bool event(QEvent *event) override { return showWholeText(event) || Control::event(event); }
    void paintEvent(QPaintEvent *event) override
    {
        if (!paintShown())
            Control::paintEvent(event);
    }

private:
    // Paints the control with its shown text; false when the whole text fits and the
    // control paints itself.
    bool paintShown();
    // paintShown of a push button, check box or radio button, drawn as that element.
    bool paintButton(QStyle::ControlElement element);
};

template <>
inline QString Fitting<QComboBox>::fullText() const
{
    return currentText();
}
template <>
bool Fitting<QLabel>::paintShown();
template <>
bool Fitting<QCheckBox>::paintShown();
template <>
bool Fitting<QRadioButton>::paintShown();
template <>
bool Fitting<QPushButton>::paintShown();
template <>
bool Fitting<QToolButton>::paintShown();
template <>
bool Fitting<QComboBox>::paintShown();

using FitLabel = Fitting<QLabel>;
using FitCheckBox = Fitting<QCheckBox>;
using FitRadioButton = Fitting<QRadioButton>;
using FitPushButton = Fitting<QPushButton>;
using FitToolButton = Fitting<QToolButton>;
using FitComboBox = Fitting<QComboBox>;
