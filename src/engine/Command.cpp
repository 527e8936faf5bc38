/*
 * Builds one tool command as a word list and, alongside it, a readable display line. Text splits
 * at blanks, while quoted and bare values join any word left open by the piece before them. run
 * hands the secret and the words to the shell.
 */
#include "Command.h"

#include "Shell.h"

// Whatever the branch, the word stays open, so a following piece with no blank before it joins it:
// bare("650") then text("m ") gives the one word "650m".
void Command::appendToWord(const QString &piece)
{
    if (m_open)
        m_words.last() += piece;
    else
        m_words.append(piece);
    m_open = true;
}

Command &Command::text(const QString &literal)
{
    m_display += literal;
    QString word;
    bool inWord = false;
    for (const QChar c : literal) {
        if (c == QLatin1Char(' ')) {
            if (inWord)
                appendToWord(word);
            word.clear();
            inWord = false;
            // A blank closes the open word even when this call saw no text before it, so " -o "
            // never joins the previous value.
            m_open = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        appendToWord(word);
    return *this;
}

Command &Command::quoted(const QString &value)
{
    m_display += QLatin1Char('"') + value + QLatin1Char('"');
    appendToWord(value);
    return *this;
}

Command &Command::bare(const QString &value)
{
    m_display += value;
    if (!value.isEmpty())
        appendToWord(value);
    return *this;
}

Command &Command::secret(const QByteArray &bytes)
{
    m_secret = bytes;
    return *this;
}

QString Command::program() const
{
    if (m_words.isEmpty())
        return QString();
    const QString first = m_words.first();
    // Only "hdiutil" is resolved through Shell::findTool; any other first word is passed on
    // unchanged.
    return first == QLatin1String("hdiutil") ? Shell::findTool(first) : first;
}

QStringList Command::arguments() const { return m_words.mid(1); }

void Command::run(Shell &shell) const
{
    // Always set: a shell that ran an earlier command must not hand its secret on.
    shell.setSecret(m_secret);
    shell.execute(program(), arguments());
}
