#pragma once
// Shared set-up for the test executables: a private HOME and XDG folders, and the
// bundle built next to the tests, its bin/ (the stand-in tool) first on PATH.

#include <QString>
#include <QTemporaryDir>
#include <iterator>
#include <memory>

class TestEnv
{
public:
    // Points HOME and the XDG folders at a fresh temporary folder, binds the build's
    // bundle and puts its bin/ first on PATH. Call before anything reads a standard folder.
    TestEnv();
    ~TestEnv();

    // The longest a test waits for a thread, a process or the window system (QTRY_*_WITH_TIMEOUT,
    // qWaitFor): a busy machine, sanitized, takes seconds where a quiet one takes milliseconds.
    // A wait returns as soon as what it waits for has come, so a passing run loses nothing.
    static constexpr int kWaitMsec = 60000;

    QString home() const;
    QString bundle() const { return QStringLiteral(QUILLOW_TEST_BUNDLE); }
    QString data() const { return QStringLiteral(QUILLOW_TEST_DATA); }
    // A new, empty folder inside the temporary home.
    QString makeDir(const QString &name) const;
    static bool writeFile(const QString &path, const QByteArray &content);
    static QByteArray readFile(const QString &path);
    // Bytes that do not compress, as a photo's: the same for the same seed.
    static QByteArray randomBytes(qsizetype size, quint32 seed = 7);
    // The size of the `i`-th file of a source whose image is read back, in turn: empty, within
    // a 2 KiB block, just past one, past 4 KiB, past a 64 KiB extent and past 1 MiB, so that a
    // reader that loses bytes at any of these steps shows it.
    static qsizetype dataSize(int i)
    {
        static const qsizetype sizes[] = {0, 700, 2049, 4097, 65537, (1 << 20) + 3};
        return sizes[i % int(std::size(sizes))];
    }
    // The system's Python, the one scripts/deps installs; "" when it is missing. Not the
    // first python3 on PATH: a version manager's shim there can take seconds to start.
    static QString python();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
