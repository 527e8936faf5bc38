#pragma once
// Real input through a real X server, for the tests that drive the application as a person
// does: xdotool for the pointer, keys and window look-ups, xwininfo and xprop for where a
// window lies and how the window manager stacks it, tools/xdrag for a drag from another
// program.

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <optional>

class XInput
{
public:
    // `display` empty: the one DISPLAY names.
    explicit XInput(QString display = QString()) : m_display(std::move(display)) {}

    void setDisplay(const QString &display) { m_display = display; }

    // Whether xdotool is installed.
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(); }

    // The environment of a program started on this display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        if (!m_display.isEmpty())
            e.insert(QStringLiteral("DISPLAY"), m_display);
        return e;
    }

    // Runs xdotool and gives its output.
    QString xdo(const QStringList &args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // A left click at a point of the screen.
    void click(const QPoint &global) const
    {
        xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    }

    // Keys pressed and released in turn, in xdotool's names ("ctrl+q").
    void keys(const QStringList &names) const { xdo(QStringList{QStringLiteral("key")} + names); }

    // A visible window whose whole title is `title`, or nothing.
    QString shownWindow(const QString &title) const
    {
        const QString pattern = QLatin1Char('^') + title + QLatin1Char('$');
        return xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
            .section(QLatin1Char('\n'), 0, 0);
    }

    // The same, waiting for it to show.
    QString window(const QString &title, int msec = 20000) const
    {
        QString id;
        (void)QTest::qWaitFor([&] { return !(id = shownWindow(title)).isEmpty(); }, msec);
        return id;
    }

    // Where the content of the window `id` lies on the screen, and its size. Read with
    // xwininfo: xdotool's getwindowgeometry adds the window's place inside the window
    // manager's frame to its place on the screen a second time, which puts a framed window
    // lower by its title bar.
    QRect geometry(const QString &id) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        p.waitForFinished(20000);
        QRect r;
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QString key = line.section(QLatin1Char(':'), 0, 0).trimmed();
            const int value = line.section(QLatin1Char(':'), 1).trimmed().toInt();
            if (key == QLatin1String("Absolute upper-left X"))
                r.moveLeft(value);
            else if (key == QLatin1String("Absolute upper-left Y"))
                r.moveTop(value);
            else if (key == QLatin1String("Width"))
                r.setWidth(value);
            else if (key == QLatin1String("Height"))
                r.setHeight(value);
        }
        return r;
    }

    // Where the window `id` lies once it has stopped moving and changing size (an animated
    // resize after a tab change, a move that makes room for another window): the same
    // place read three times in a row, a fifth of a second apart. A click aimed from a
    // place read while the window still moves can land on another control.
    QRect settledGeometry(const QString &id, int msec = 20000) const
    {
        QRect last = geometry(id);
        int same = 0;
        (void)QTest::qWaitFor(
            [&] {
                QTest::qWait(200);
                const QRect now = geometry(id);
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= 2;
            },
            msec);
        return last;
    }

    // The window `id` belongs to and stays over (its WM_TRANSIENT_FOR), as xdotool names
    // windows; empty for a window of its own.
    QString transientFor(const QString &id) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_TRANSIENT_FOR")});
        p.waitForFinished(20000);
        // "WM_TRANSIENT_FOR(WINDOW): window id # 0x400007"
        const QString said = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        const qsizetype at = said.lastIndexOf(QLatin1String("0x"));
        bool ok = false;
        const qulonglong owner = at < 0 ? 0 : said.mid(at + 2).toULongLong(&ok, 16);
        return ok && owner != 0 ? QString::number(owner) : QString();
    }

    // The windows the window manager manages, bottom to top (its _NET_CLIENT_LIST_STACKING),
    // as xdotool names windows.
    QStringList stacking() const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        p.waitForFinished(20000);
        // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400007, 0x600003"
        const QString said = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        QStringList ids;
        for (const QString &hex : said.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << QString::number(hex.trimmed().mid(2).toULongLong(nullptr, 16));
        return ids;
    }

    // Whether the window manager stacks `upper` over `lower`.
    bool stackedOver(const QString &upper, const QString &lower) const
    {
        const QStringList order = stacking();
        return order.contains(upper) && order.indexOf(upper) > order.indexOf(lower);
    }

    // Where the window `id` lies with the frame the window manager put round it.
    QRect frameGeometry(const QString &id) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
        p.waitForFinished(20000);
        // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
        const QStringList e
            = QString::fromUtf8(p.readAllStandardOutput()).section(QLatin1Char('='), 1).split(QLatin1Char(','));
        const QRect r = geometry(id);
        if (e.size() != 4)
            return r;
        return r.marginsAdded(
            QMargins(e[0].trimmed().toInt(), e[2].trimmed().toInt(), e[1].trimmed().toInt(), e[3].trimmed().toInt()));
    }

    // A click on the title bar of the window `id`, as a person brings a window to the front.
    // Two clicks there within the window manager's double-click time (openbox: 500 ms) are a
    // double click, which maximises the window: a further one waits until that has passed.
    void clickTitle(const QString &id) const
    {
        if (m_titleClicked.isValid())
            (void)QTest::qWaitFor([&] { return m_titleClicked.hasExpired(kDoubleClickMsec); }, 2 * kDoubleClickMsec);
        const QRect r = geometry(id);
        click(QPoint(r.center().x(), r.top() - 8));
        m_titleClicked.start();
    }

    // Drags from a running xdrag `source` (its window shown) onto the window `target`, at `aim`
    // (its own coordinates) or else its middle, as a hand does, and releases once the window
    // itself has taken the drag (its answer to the source says so: a release before that is
    // no drop, or the drop of a window crossed on the way), then waits
    // until the target has finished the drop. False when it was never taken, or the target
    // did not finish it or refused it. `beforeRelease` runs once the target has taken the
    // drag, just before the release.
    bool drag(QProcess &source, const QString &target, std::optional<QPoint> aim = std::nullopt,
              const std::function<void()> &beforeRelease = {}) const
    {
        // Inside xdrag's window, wherever the window manager has put it.
        const QString sourceWindow = shownWindow(QStringLiteral("xdrag"));
        const QPoint from = sourceWindow.isEmpty() ? QPoint(100, 100) : geometry(sourceWindow).center();
        // Aimed from where the target has come to rest: a window that still follows another
        // (a progress window beside a main window that resizes after a tab change) would
        // take the drop at another point, or not at all.
        const QRect r = settledGeometry(target);
        const QPoint to = aim ? r.topLeft() + *aim : r.center();
        xdo({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
        // The X drag protocol needs several moves.
        for (int step = 1; step <= 12; ++step) {
            QTest::qWait(80);   // a person's pace: each move is an event of its own
            const QPoint p = from + (to - from) * step / 12;
            xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        }
        // One move more, still inside an aimed point's window.
        const QPoint last = aim ? to + QPoint(1, 1) : to + QPoint(4, 4);
        xdo({QStringLiteral("mousemove"), QString::number(last.x()), QString::number(last.y())});
        // Taken once the target itself says so, in its latest answer: a window crossed on the
        // way that took the drag gives the drag the same action, and released on that word,
        // the source drops before the target has answered, so a busy application (a loaded
        // machine) is handed the drop at the window crossed, not at the target.
        const QByteArray takenThere = "status " + target.toLatin1() + " 1\n";
        QByteArray said;
        bool taken = QTest::qWaitFor(
            [&] {
                said += source.readAllStandardError();
                const qsizetype at = said.lastIndexOf("status ");
                return at >= 0 && said.mid(at, takenThere.size()) == takenThere;
            },
            30000);
        // A window that lies over the aimed point by then (another window of the application
        // placed there meanwhile) answers instead: released on its word, whether the drop
        // went through is told by its end below.
        if (!taken) {
            const qsizetype at = said.lastIndexOf("status ");
            taken = at >= 0 && said.indexOf('\n', at) > at && said.at(said.indexOf('\n', at) - 1) == '1';
        }
        if (taken && beforeRelease)
            beforeRelease();
        xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        if (!taken) {
            qWarning("window %s never took the drag; the drag's source said: %s", qPrintable(target), said.constData());
            return false;
        }
        // The drop is over once the target has read the items and said so (xdrag's
        // "finished"): only then may a test hold the target still or let the source go. The
        // source's own end of the drop ("drop action") comes as soon as it has sent the drop,
        // before a busy target has read anything. A release that made no drop ends there.
        bool finished = false;
        (void)QTest::qWaitFor(
            [&] {
                const bool gone = source.state() == QProcess::NotRunning;
                said += source.readAllStandardError();
                const qsizetype at = said.lastIndexOf("finished ");
                finished = at >= 0 && said.indexOf('\n', at) > at;
                return finished || gone || said.contains("drop action 0\n");
            },
            60000);
        if (finished && said.mid(said.lastIndexOf("finished ") + 9, 1) == "1")
            return true;
        qWarning("the drag's source said: %s", said.constData());
        return false;
    }

private:
    // Longer than openbox's double-click time, for the server's clock as for ours.
    static constexpr int kDoubleClickMsec = 1000;

    QString m_display;
    mutable QElapsedTimer m_titleClicked;   // the last clickTitle()
};
