#pragma once
// Whether a list's cell that holds one of the tool's refusals draws its reason (see
// TextFit::elidedKeepingReason): the words after the last name it quotes up to the advice,
// the details in parentheses aside; or, when nothing follows the name, the words before it
// back to the stop before them; or, in a text that quotes no name, the words up to the advice
// after a ";". Each name keeps a few letters in sight between its quotes.

#include "DrawnText.h"
#include "ToolRefusals.h"

namespace RefusalCells {

// The reason's words, as the pieces that show whole (a detail between them may go).
inline QStringList reasonPieces(const ToolRefusals::Refusal &r)
{
    const QString &text = r.text;
    qsizetype first = -1, last = -1;
    for (const QString &name : r.names) {
        const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
        for (qsizetype at = text.indexOf(quoted); at >= 0; at = text.indexOf(quoted, at + 1)) {
            // An example (in parentheses, or after "such as") is a detail, not the entry that
            // failed.
            const QString before = text.left(at);
            if (before.count(QLatin1Char('(')) > before.count(QLatin1Char(')'))
                || before.endsWith(QLatin1String("such as ")))
                continue;
            first = first < 0 ? at : qMin(first, at);
            last = qMax(last, at + quoted.size());
        }
    }
    const auto upToStop = [](const QString &words, QStringView stops) {
        int depth = 0;
        for (qsizetype i = 0; i < words.size(); ++i) {
            depth += words.at(i) == QLatin1Char('(') ? 1 : words.at(i) == QLatin1Char(')') ? -1 : 0;
            if (depth == 0 && stops.contains(words.at(i)))
                return words.left(i);
        }
        return words;
    };
    const auto saysSomething = [](const QString &s) {
        return std::any_of(s.cbegin(), s.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    };
    QString reason;
    if (first < 0) {
        // Up to the first stop, past a label of a few words ("image not recognized:").
        reason = upToStop(text, u":;");
        if (reason.count(QLatin1Char(' ')) < 3 && reason.size() < text.size())
            reason += text.at(reason.size()) + upToStop(text.mid(reason.size() + 1), u":;");
    } else {
        reason = upToStop(text.mid(last), u":;");
        if (!saysSomething(reason)) {
            reason = text.left(first);
            while (!reason.isEmpty() && !saysSomething(reason.right(1)))
                reason.chop(1);
            reason = reason.mid(reason.lastIndexOf(QLatin1String(": ")) + 1);
        }
    }
    // An example after "such as" is a detail too.
    for (qsizetype at = reason.indexOf(QLatin1String("such as \"")); at >= 0;
         at = reason.indexOf(QLatin1String("such as \""), at + 1)) {
        if (at > 0 && reason.at(at - 1) == QLatin1Char('('))
            continue;   // a detail already
        const qsizetype close = reason.indexOf(QLatin1Char('"'), at + 9);
        reason.replace(at, (close < 0 ? reason.size() : close + 1) - at, QStringLiteral("(such as)"));
    }
    QStringList pieces;
    for (const QString &outside : reason.split(QLatin1Char('('))) {
        const QString piece = outside.mid(outside.indexOf(QLatin1Char(')')) + 1).trimmed();
        if (saysSomething(piece))
            pieces << piece;
    }
    return pieces;
}

// An empty string when the cell (`row`, `column`) of `list` draws the reason of `r`, with
// the names in sight; else what it draws and lacks.
inline QString drawsReason(vqStripeListBox *list, int row, int column, const ToolRefusals::Refusal &r)
{
    const QString drawn = DrawnText::cell(list, row, column);
    const QString whole = list->Cell(row, column);
    if (!DrawnText::shortens(drawn, whole))
        return drawn + QStringLiteral(" is no shortening of ") + whole;
    for (const QString &piece : reasonPieces(r)) {
        if (!drawn.contains(piece))
            return drawn + QStringLiteral(" lacks ") + piece;
    }
    if (!r.names.isEmpty() && drawn.count(QLatin1Char('"')) < 2)
        return drawn + QStringLiteral(" names nothing");
    return {};
}

}   // namespace RefusalCells
