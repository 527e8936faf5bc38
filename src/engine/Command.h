#pragma once
// One tool command line, built as the jobs write it (fragments, quoted paths and names,
// numbers) but kept as an argument list: no shell ever reads it, so every value reaches
// the tool as one argument whatever characters it holds.
//
// Literal text splits into arguments at blanks. Pieces that touch without a blank
// between them join into one argument, as they would on a command line ("650" + "m "
// gives "650m"). A passphrase never enters the line: it goes to the tool's stdin.

#include <QByteArray>
#include <QString>
#include <QStringList>

class Shell;

class Command
{
public:
    Command() = default;
    explicit Command(const QString &literal) { text(literal); }

    // Fragments and the plain texts between values (" -o ", " -verbose").
    Command &text(const QString &literal);
    // A value the line shows between double quotes (paths, volume and file-system names):
    // always one argument, even when empty.
    Command &quoted(const QString &value);
    // A value the line shows as it is (numbers, size texts, format codes): one argument,
    // or part of the argument it touches; nothing at all when empty.
    Command &bare(const QString &value);
    // Bytes for the tool's standard input (the passphrase of "-stdinpass").
    Command &secret(const QByteArray &bytes);
    Command &secret(const QString &text) { return secret(text.toUtf8()); }

    // The first word of the line; "hdiutil" is found with Shell::findTool.
    QString program() const;
    QStringList arguments() const;   // the words after the first
    QStringList words() const { return m_words; }
    QByteArray stdinSecret() const { return m_secret; }
    bool isEmpty() const { return m_words.isEmpty(); }

    // The readable command line, as the system writes it: values in double quotes where
    // the line quotes them, no passphrase. For display and tests; nothing runs it.
    QString display() const { return m_display; }

    // Starts the command on `shell` (in the shell's current mode), with the secret, or
    // with none, on its standard input.
    void run(Shell &shell) const;

private:
    void appendToWord(const QString &piece);

    QStringList m_words;
    bool m_open = false;   // the last piece ended without a blank: the next one may join it
    QString m_display;
    QByteArray m_secret;
};
