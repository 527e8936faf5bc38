/*
 * Shows alerts through the installed AlertPresenter and records quit requests for unexpected
 * errors. ShowStandardAlert builds the kind 9 request from "Global" texts with English fallbacks,
 * while StdAlert and StdAlertOpen share stdAlertRequest and differ only in waiting: StdAlert
 * returns present's answer through askOnGui, and StdAlertOpen calls open and passes the answer to
 * a callback. ExceptionError shows the alert, sets exit status 1 and the quit flag, then asks any
 * installed QuitHandler to quit. The quit state lives in atomics that resetQuitRequest clears.
 */
#include "Alerts.h"

#include "GlobalModule.h"
#include "Installed.h"
#include "Localization.h"
#include "PluginBinding.h"
#include "Threads.h"

#include <QMutex>
#include <atomic>
#include <memory>

namespace {
std::atomic<bool> gQuitRequested{false};
std::atomic<int> gExitStatus{0};
// Set while ExceptionError shows its alert, so an error raised on the same thread during that
// alert does not open a second one; each thread has its own flag.
thread_local bool gInsideUnexpectedAlert = false;

const char *kSupportAddress = "support@quillow.varnelt.example";

// The text of key in "Global", or the fallback when it is missing, empty or cannot be looked up.
QString globalOr(const QString &key, const QString &fallback)
{
    // Any exception from the lookup yields the fallback, so the unknown-error alert can still be
    // built when localization fails.
    try {
        const QString t = GetStr(key, QStringLiteral("Global"));
        // A lookup that returns the key itself, in any case (e.g. "string.ok" for "String.OK"),
        // counts as a missing entry.
        if (t.isEmpty() || t.compare(key, Qt::CaseInsensitive) == 0)
            return fallback;
        return t;
    } catch (...) {
        return fallback;
    }
}
}   // namespace

bool quitRequested() { return gQuitRequested; }
int requestedExitStatus() { return gExitStatus; }
void resetQuitRequest()
{
    gQuitRequested = false;
    gExitStatus = 0;
}

QString unknownErrorFallbackTitle() { return QStringLiteral("Unknown error occurred"); }

QString unknownErrorFallbackMessage()
{
    return QStringLiteral("Sorry, but this application is now quit because unknown error occurred. "
                          "If this error occurs frequently, please report this bug to <%1>.")
        .arg(QLatin1String(kSupportAddress));
}

int ShowStandardAlert(int kind, const QString &detail)
{
    // Only kind 9 is built; any other kind returns 0 without showing anything.
    if (kind != 9)
        return 0;
    AlertRequest r;
    r.kind = 9;
    r.icon = 2;
    r.message = globalOr(QStringLiteral("String.UnknownError.Title"), unknownErrorFallbackTitle());
    r.explanation = globalOr(QStringLiteral("String.UnknownError.Message"), unknownErrorFallbackMessage());
    r.okCaption = globalOr(QStringLiteral("String.OK"), QStringLiteral("OK"));
    if (!detail.isEmpty())
        r.explanation += QStringLiteral("\n\n") + detail;
    AlertPresenter *p = installed<AlertPresenter>();
    // No presenter means no alert and an answer of 0.
    if (!p)
        return 0;
    return askOnGui([&] {
        p->beep();
        return p->present(r);
    });
}

void ExceptionError(const QString &detail)
{
    if (!gInsideUnexpectedAlert) {
        gInsideUnexpectedAlert = true;
        try {
            ShowStandardAlert(9, detail);
        } catch (...) {
            // An error while the alert itself shows is not reported again.
        }
        gInsideUnexpectedAlert = false;
    }
    // The status and flag are set even when the alert was skipped because one was already up, so a
    // nested error still quits.
    gExitStatus = 1;
    gQuitRequested = true;
    // Without a QuitHandler the request stays only in the flags, where quitRequested reports it.
    if (QuitHandler *q = installed<QuitHandler>())
        q->quit(1);
}

namespace {

AlertRequest stdAlertRequest(int kind, int icon, const QString &message, const QString &explanation, QObject *parent)
{
    AlertRequest r;
    r.kind = kind;
    r.icon = icon;
    r.message = message;
    r.explanation = explanation;
    // Unlike ShowStandardAlert, no fallback: the caption is whatever GetStr gives.
    r.okCaption = GetStr(QStringLiteral("String.OK"), QStringLiteral("Global"));
    // Only kind 2 gets a cancel caption; an empty one means no cancel button.
    if (kind == 2)
        r.cancelCaption = GetStr(QStringLiteral("String.Cancel"), QStringLiteral("Global"));
    r.parent = parent;
    return r;
}

}   // namespace

int StdAlert(int kind, int icon, const QString &message, const QString &explanation, QObject *parent)
{
    const AlertRequest r = stdAlertRequest(kind, icon, message, explanation, parent);
    AlertPresenter *p = installed<AlertPresenter>();
    if (!p)
        return 0;
    // Draws the user to the application while the alert waits, when it is in the background.
    vqNotification attention;
    return askOnGui([&] {
        p->beep();
        return p->present(r);
    });
}

void StdAlertOpen(int kind, int icon, const QString &message, const QString &explanation, QObject *parent,
                  std::function<void(int)> answered, const QStringList &names)
{
    AlertPresenter *p = installed<AlertPresenter>();
    if (!p) {
        // Without a presenter the callback gets 0 at once, before this function returns.
        if (answered)
            answered(0);
        return;
    }
    // Shared so the attention request outlives this function, which returns before the user
    // answers; the callback releases it before passing the answer on.
    auto attention = std::make_shared<vqNotification>();
    p->beep();
    AlertRequest r = stdAlertRequest(kind, icon, message, explanation, parent);
    r.names = names;
    p->open(r, [attention, answered = std::move(answered)](int answer) mutable {
        attention.reset();
        if (answered)
            answered(answer);
    });
}
