#pragma once
// One run of the disk-image tool, polled until it ends. The runs that show progress or
// answer Cancel go through this loop: the jobs and their resize and internet-enable steps,
// the format probe, and the tool windows' resize and verify. A pass checks the cancel
// flag, lets the caller show its progress, reads the output and waits briefly for more; a
// run that is stopped is closed, which ends the tool and everything it started. While the
// application quits, every run still going after a short grace time is closed, whatever
// its rule, so that a tool that never answers cannot hold the quit. The tool windows'
// queries (information, format, checksum) do not come here: each is one synchronous shell
// command of its window (ToolWindowBase::runQuery), which the window's close, and so the
// quit, abandons.

#include <QByteArray>
#include <functional>

class BatchView;
class Command;
class Shell;

class ToolRun
{
public:
    // Whether the cancel flag stops the run. A step that must run to its end whatever the
    // user presses says so at the call with IgnoresCancel.
    enum CancelRule { StopsOnCancel, IgnoresCancel };

    ToolRun(Shell &shell, CancelRule rule) : m_shell(shell), m_rule(rule) {}

    // Called at every pass, after the cancel check and before the output is read.
    std::function<void()> eachPass;
    // Every chunk of output, the last read after the tool has ended included.
    std::function<void(const QByteArray &chunk)> onOutput;
    // A view whose command bar follows the "PERCENT:" lines read while the tool runs.
    BatchView *percentBar = nullptr;

    // Starts the command on the shell, in asynchronous mode.
    void start(const Command &command);
    // Polls the started run until the tool ends or the run is stopped; the exit status.
    int finish();
    int run(const Command &command)
    {
        start(command);
        return finish();
    }

    // Whether the run counts as cancelled: stopped, or the flag set now (a cancel pressed
    // after the tool ended, while its output is scanned, still counts). With IgnoresCancel
    // only when the quit closed it.
    bool cancelled() const;

    // Quitting: from `graceMsec` after this call on, every run on any thread is stopped at
    // its next pass, those that ignore Cancel included, until endQuitting().
    static void closeAllAfter(int graceMsec);
    static void endQuitting();

private:
    // The one place that decides when a running tool is closed.
    bool stopRequested() const;
    void read(bool percentages);

    Shell &m_shell;
    CancelRule m_rule;
    bool m_stopped = false;
};
