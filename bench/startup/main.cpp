// Start-up time to the main window, offscreen: each program is started as a new process
// and timed until it reports its window painted. Both run alternately, several times, in
// a private home folder; the medians are compared.
//
// usage: bench_startup [rounds]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds from the start of the process to its "shown" line; -1 when it never came.
double timeToWindow(const QString &program, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());   // run the program by itself to see why it failed
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    QByteArray out;
    while (!out.contains("shown\n") && p.waitForReadyRead(60000))
        out += p.readAllStandardOutput();
    const double sec = t.nsecsElapsed() / 1e9;
    const bool shown = out.contains("shown\n");
    if (!p.waitForFinished(10000))
        p.kill();
    return shown ? sec : -1.0;
}

}   // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir home;
    if (!home.isValid())
        return 2;

    // A fresh home and no session bus: no settings, no keyring, nothing of the user's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
    env.insert(QStringLiteral("PATH"),
               QStringLiteral(QUILLOW_BENCH_BUNDLE "/bin:") + env.value(QStringLiteral("PATH")));

    const QString ours = QStringLiteral(BENCH_STARTUP_APP);
    const QString minimal = QStringLiteral(BENCH_STARTUP_MIN);
    // One untimed start of each loads the libraries into the page cache.
    if (timeToWindow(ours, env) < 0 || timeToWindow(minimal, env) < 0) {
        std::printf("FAILED: a program did not show its window\n");
        return 1;
    }
    std::vector<double> a, m;
    for (int i = 0; i < rounds; ++i) {
        const double x = timeToWindow(ours, env);
        const double y = timeToWindow(minimal, env);
        if (x < 0 || y < 0) {
            std::printf("FAILED: a program did not show its window\n");
            return 1;
        }
        a.push_back(x);
        m.push_back(y);
    }
    const double ourSec = median(a), minSec = median(m);
    std::printf("start-up to the main window %.3f s, minimal Qt Widgets program %.3f s (medians of %d)\n", ourSec,
                minSec, rounds);
    std::printf("figure: start-up time, application / minimal Qt Widgets program = %.3f (goal <= 1.50)\n",
                ourSec / minSec);
    return 0;
}
