#pragma once
// Runs one external program from an argument list: never through a shell, so no
// character of an argument can change what runs. Output (stdout and stderr merged)
// is delivered with every line end turned into a carriage return.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class QEventLoop;

class Shell
{
public:
    enum Mode { Synchronous = 0, Asynchronous = 1 };

    Shell();
    ~Shell();   // closes a command that still runs
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;

    void setMode(int mode) { m_mode = mode; }
    int mode() const { return m_mode; }

    // Bytes written to the command's standard input right after it starts (a
    // passphrase); standard input is closed after them in every case.
    void setSecret(const QByteArray &secret) { m_secret = secret; }

    // Starts the command. In synchronous mode it returns when the command has ended
    // (on the GUI thread the event loop keeps running meanwhile) and `result()` holds
    // the whole output.
    void execute(const QString &program, const QStringList &arguments);

    // Synchronous mode on the GUI thread: whether user input is handled while the command
    // runs. Off by default; a caller that turns it on decides itself what input may act.
    void setInputDuringWait(bool on) { m_inputDuringWait = on; }

    // Ends a synchronous wait that runs now (called from an event handler during it) and
    // the command with it, also while another wait runs nested in this one. A wait that
    // ends before the command does, so abandoned or ended with every event loop by the
    // application's quit, closes the command, and the run counts as failed.
    void abandon();

    // Asynchronous mode.
    bool isRunning();                 // processes pending output and state, never blocks
    bool waitForActivity(int msec);   // waits up to msec for output or the end; returns isRunning()
    QByteArray readAll();             // the output produced since the last read
    void close();                     // ends the command and every process it started

    QByteArray result() const { return m_result; }
    // Synchronous mode: the whole output as the command printed it, line ends untouched
    // (for saving it to a file).
    QByteArray rawResult() const { return m_raw; }
    // Exit status: the program's own; 128 + signal for a crash; 127 when it could not start.
    int errorCode() const { return m_exitCode; }

    QString commandLine() const { return m_rendered; }

    // A readable rendering of an argument list, for display and logs: arguments that
    // need it are put in single quotes. Nothing ever runs this text.
    static QString render(const QString &program, const QStringList &arguments);
    // The full path of a tool: found on PATH first, then in the bundle's bin/.
    static QString findTool(const QString &name);
    // `text` as the output delivers it when a command prints it inside a line (after a
    // character that is no carriage return): its line ends turned as the output's are.
    static QByteArray asDelivered(const QByteArray &text);

private:
    static QString lookUpTool(const QString &name);
    void collect();
    void finish();
    QByteArray translate(const QByteArray &raw);

    void waitOnGuiThread();

    std::unique_ptr<QProcess> m_proc;
    QEventLoop *m_waitLoop = nullptr;
    int m_mode = Synchronous;
    bool m_inputDuringWait = false;
    bool m_abandoned = false;
    QByteArray m_secret;
    QByteArray m_pending;
    QByteArray m_result;
    QByteArray m_raw;
    QString m_rendered;
    int m_exitCode = 0;
    qint64 m_pid = 0;
    bool m_lastWasCR = false;
    bool m_finished = true;
};
