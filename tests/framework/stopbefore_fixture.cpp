// The test's process that tst_stopbefore kills: it holds `rm -r FOLDER/photos` stopped right
// after its first removal there, as a test holds the tool, says the program's pid on its
// output and waits to be killed.

#include "StopBefore.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString folder = QFile::decodeName(argv[1]);
    const StopBefore stop = StopBefore::afterRemoving(folder, QStringLiteral("photos"));
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    stop.addTo(e);
    QProcess rm;
    rm.setProcessEnvironment(e);
    rm.start(QStringLiteral("rm"), {QStringLiteral("-r"), QStringLiteral("--"), folder + QStringLiteral("/photos")});
    if (!rm.waitForStarted() || !stop.waitStopped(rm.processId()))
        return 1;
    std::printf("%lld\n", rm.processId());
    std::fflush(stdout);
    while (true)
        ::pause();
}
