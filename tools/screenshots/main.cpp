// screenshots [--out DIR] [--list] [NAME...]
// Renders the named windows (all when none is named) to DIR/NAME.png. Run it with
// QT_QPA_PLATFORM=offscreen; scripts/screenshots does.

#include "ScreenshotWindows.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    // "--out DIR" defaults to "screenshots", relative to the working folder.
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files."), QStringLiteral("dir"),
                      QStringLiteral("screenshots")});
    parser.addOption({QStringLiteral("list"), QStringLiteral("Lists the window names.")});
    parser.addPositionalArgument(QStringLiteral("name"), QStringLiteral("Windows to render (default: all)."));
    parser.addHelpOption();
    parser.process(app);

    QTextStream out(stdout);
    // Names come straight from the table. No maker runs, so prepare() is not needed here.
    if (parser.isSet(QStringLiteral("list"))) {
        for (const auto &entry : Screenshots::windows())
            out << entry.first << '\n';
        return 0;
    }

    Screenshots::prepare();

    QStringList names = parser.positionalArguments();
    if (names.isEmpty())
        for (const auto &entry : Screenshots::windows())
            names << entry.first;

    const QString dir = parser.value(QStringLiteral("out"));
    QDir().mkpath(dir);
    // Holds the code of the last failure: 2 for an unknown name, 1 for a PNG that could not be
    // written, 0 when there were none.
    int status = 0;
    for (const QString &name : names) {
        const auto it = Screenshots::windows().find(name);
        if (it == Screenshots::windows().end()) {
            QTextStream(stderr) << "unknown window: " << name << '\n';
            status = 2;
            continue;
        }
        QWidget *w = it->second();
        w->show();
        // Lets the shown window lay itself out and paint before grab() reads it.
        QApplication::processEvents();
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!w->grab().save(file)) {
            QTextStream(stderr) << "cannot write " << file << '\n';
            status = 1;
        } else {
            out << file << '\n';
        }
        w->close();
        // Handles the close before the next window is made.
        QApplication::processEvents();
    }
    Screenshots::release();
    return status;
}
