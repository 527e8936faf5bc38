/*
 * Gives each test executable an isolated environment. The constructor makes a temporary home with
 * config, data, cache and runtime folders, points HOME and the XDG variables at it, binds the main
 * bundle to the build's bundle and puts the bundle's bin first on PATH. The static helpers read
 * and write whole files and make repeatable random bytes. Paths from home() and makeDir() lie
 * inside the temporary folder, which is removed when the TestEnv is destroyed.
 */
#include "TestEnv.h"

#include "Bundle.h"
#include "GlobalModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

TestEnv::TestEnv()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString h = m_dir->path();
    QDir().mkpath(h + QStringLiteral("/.config"));
    QDir().mkpath(h + QStringLiteral("/.local/share"));
    QDir().mkpath(h + QStringLiteral("/.cache"));
    QDir().mkpath(h + QStringLiteral("/runtime"));
    // Qt expects the runtime folder to be readable, writable and searchable by its owner only.
    QFile::setPermissions(h + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(h));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(h + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(h + QStringLiteral("/.cache")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(h + QStringLiteral("/runtime")));
    qputenv("XDG_DESKTOP_DIR", QFile::encodeName(h + QStringLiteral("/Desktop")));
    qputenv("XDG_DOCUMENTS_DIR", QFile::encodeName(h + QStringLiteral("/Documents")));
    // With test mode off, QStandardPaths follows the XDG variables set above.
    QStandardPaths::setTestModeEnabled(false);
    Bundle::main().setRoot(bundle());
    kxBndl = &Bundle::main();
    // The application looks for the tool on PATH first: there it finds this build's.
    const QByteArray bin = QFile::encodeName(bundle() + QStringLiteral("/bin"));
    const QByteArray path = qgetenv("PATH");
    // A PATH already starting with "bin:" is left alone, so a second TestEnv does not add it
    // twice.
    if (!path.startsWith(bin + ':'))
        qputenv("PATH", path.isEmpty() ? bin : bin + ':' + path);
}

TestEnv::~TestEnv() = default;

QByteArray TestEnv::randomBytes(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    // Each byte is drawn from 0 to 255; the same seed yields the same bytes.
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

QString TestEnv::home() const { return m_dir->path(); }

QString TestEnv::makeDir(const QString &name) const
{
    const QString p = home() + QLatin1Char('/') + name;
    QDir().mkpath(p);
    return p;
}

bool TestEnv::writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // Fails when the file cannot be opened or fewer bytes are written than given.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QByteArray TestEnv::readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString TestEnv::python()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo(system).isExecutable() ? system : QString();
}
