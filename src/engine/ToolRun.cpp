#include "ToolRun.h"

#include "BatchView.h"
#include "Command.h"
#include "DMGModule.h"
#include "GlobalModule.h"
#include "OutputScan.h"
#include "Shell.h"

#include <QDeadlineTimer>

#include <atomic>

namespace {
// How long one pass waits for the tool to write or end: no busy loop.
constexpr int kPollMsec = 100;

// The moment from which every run is closed (a steady-clock time in msec); -1 while the
// application is not quitting.
std::atomic<qint64> gCloseAllAt{-1};

bool quitGraceOver()
{
    const qint64 at = gCloseAllAt;
    return at >= 0 && QDeadlineTimer::current().deadline() >= at;
}
}   // namespace

void ToolRun::closeAllAfter(int graceMsec) { gCloseAllAt = QDeadlineTimer(graceMsec).deadline(); }

void ToolRun::endQuitting() { gCloseAllAt = -1; }

void ToolRun::start(const Command &command)
{
    m_stopped = false;
    m_shell.setMode(Shell::Asynchronous);
    command.run(m_shell);
}

int ToolRun::finish()
{
    bool running = m_shell.isRunning();
    for (;;) {
        if (stopRequested()) {
            m_shell.close();
            m_stopped = true;
            break;
        }
        if (eachPass)
            eachPass();
        read(true);
        if (!running)
            break;
        running = m_shell.waitForActivity(kPollMsec);
    }
    // The tool's last lines, also after a stop; they move no bar.
    read(false);
    return m_shell.errorCode();
}

bool ToolRun::stopRequested() const { return (m_rule == StopsOnCancel && gUserCancel) || quitGraceOver(); }

bool ToolRun::cancelled() const { return m_stopped || (m_rule == StopsOnCancel && gUserCancel); }

void ToolRun::read(bool percentages)
{
    QByteArray chunk = m_shell.readAll();
    if (chunk.isEmpty())
        return;
    if (onOutput)
        onOutput(chunk);
    if (!percentages || !percentBar)
        return;
    const int percent = DMGModule::GetProgPos(chunk);
    if (!chunk.endsWith('%'))
        return;
    if (percent > 0)
        percentBar->setProcBar(100, percent);
    else
        percentBar->setProcBar(0, 0);
}
