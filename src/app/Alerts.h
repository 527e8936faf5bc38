#pragma once
// Alerts and the handler of unexpected errors. Code below the windows shows alerts
// through the AlertPresenter and quits through the QuitHandler that the GUI installs at
// start-up (install<AlertPresenter>, install<QuitHandler>); tests install recording ones,
// so nothing ever blocks on a modal dialog there. Without a presenter an alert answers 0.

#include <QString>
#include <QStringList>
#include <functional>

class QObject;

struct AlertRequest
{
    int kind = 1;          // 1 one button (OK), 2 two buttons (OK, Cancel), 9 unexpected error
    int icon = 0;          // 0 note, 1 caution, 2 stop
    QString message;       // the bold first line
    QString explanation;   // the smaller text below
    // Listed one a line below the explanation, each drawn on one line: shortened in its
    // middle to the width the alert's text has (TextFit::nameLines).
    QStringList names;
    QString okCaption;
    QString cancelCaption;   // empty: no cancel button
    QObject *parent = nullptr;
};

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert and waits; 1 when OK closed it, 2 for Cancel, 0 otherwise.
    virtual int present(const AlertRequest &request) = 0;
    // Shows the alert and returns at once; `answered` gets what present() gives once the
    // user has answered. GUI thread only. A presenter that cannot do so waits in present().
    virtual void open(const AlertRequest &request, std::function<void(int)> answered) { answered(present(request)); }
    virtual void beep() {}
};

// How the application quits with a status.
class QuitHandler
{
public:
    virtual ~QuitHandler() = default;
    virtual void quit(int status) = 0;
};

bool quitRequested();
int requestedExitStatus();
void resetQuitRequest();   // for tests

// The alert for unexpected errors (kind 9 is the only kind).
// `detail`, when given, is added below the explanation (what could not be bound, say).
int ShowStandardAlert(int kind, const QString &detail = QString());
// Shows the alert for unexpected errors, then quits the application with status 1.
void ExceptionError(const QString &detail = QString());
// The general alert: kind 1 OK only, kind 2 OK and Cancel; raises an attention request while shown.
int StdAlert(int kind, int icon, const QString &message, const QString &explanation, QObject *parent);
// The same alert without a wait: it shows and returns, and `answered` gets what StdAlert
// would give once the user has answered. GUI thread only. `names` are listed below the
// explanation (AlertRequest::names).
void StdAlertOpen(int kind, int icon, const QString &message, const QString &explanation, QObject *parent,
                  std::function<void(int)> answered, const QStringList &names = {});

// Built-in English texts of the alert for unexpected errors.
QString unknownErrorFallbackTitle();
QString unknownErrorFallbackMessage();
