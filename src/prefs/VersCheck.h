#pragma once
// The update check: fetches the maker's version file and, when it announces a newer
// release and the user agrees, downloads that release to the Desktop and shows it in its
// folder (it is never opened or run). Each check runs on a thread of its own; its alerts
// are asked on the GUI thread. Running checks are owned here and joined at quit.
//
// Downloads are SafeDownloads, and every address read from the version file must pass the
// same test. Temporary files live in the process's private temporary folder.

#include "AppInfo.h"
#include "FolderItem.h"
#include "SafeDownload.h"

#include <QString>
#include <QThread>

#include <memory>

class QUrl;

struct VersCheckOptions
{
    QString versionFileUrl = makerUrl("quillow_vers.xml");
    int stallTimeoutMs = 30 * 1000;              // a download that receives nothing this long fails
    int smallTimeoutMs = 2 * 60 * 1000;          // the version file and each page must arrive within this
    int releaseTimeoutMs = 2 * 60 * 60 * 1000;   // the release must arrive within this
    qint64 smallSizeCap = qint64(1) << 20;       // bytes of the version file and of each page
    qint64 releaseSizeCap = qint64(8) << 30;     // bytes of the release
};

// What a check asks of the application. The GUI installs one at start-up
// (install<VersCheckHost>); tests install fakes with short time-outs and a local server.
// Without one, checks use the default options and a downloaded release is left on the
// Desktop without being shown.
class VersCheckHost
{
public:
    virtual ~VersCheckHost() = default;
    // The options of a check that starts now.
    virtual VersCheckOptions options() { return {}; }
    // Shows a downloaded release in its folder; runs on the GUI thread.
    virtual void revealRelease(const FolderItem &release) = 0;
};

// Starts a new check on its own thread and returns at once. Mode 1 (Help menu) reports
// every outcome; mode 0 (the start-up timer) is silent until it finds a newer release.
void StartVersCheck(int mode);
// Cancels every running check (pending alerts are dropped, downloads aborted) and waits
// until each has ended. Runs by itself when the application quits.
void StopVersChecks();
// Checks started and not yet ended and released.
int RunningVersChecks();

// An address field of the version file: Base64, then a zlib stream of at most 1,280,000
// bytes, then UTF-16 text (a byte-order mark decides the byte order, little-endian
// without one). Anything that does not decode gives the empty text.
QString DecodeAddressField(const QString &field);

class VersCheck : public QThread
{
    Q_OBJECT
public:
    // The mode: 1 reports every outcome, any other value stays silent until the
    // newer-version alert.
    explicit VersCheck(int mode);
    ~VersCheck() override;

    // Hands the check to the owner of running checks and starts its thread.
    void Run();
    // Ends the check at its next step; an alert it waits for counts as not answered.
    void cancel();

    struct Shared;

protected:
    void run() override;

private:
    void Event_Run();
    void DeleteOldFile();
    // Downloads the address into the file (flags 1: replace a file of that name) as a
    // SafeDownload that the check's cancel ends. 0 on success, else a SafeDownload::Status.
    int URLDownload(const QString &url, const FolderItem &file, int flags, qint64 sizeCap, int totalTimeoutMs);
    // StdAlert on the GUI thread with texts of the "Global" table; 0 once cancelled.
    int alert(int kind, int icon, const char *titleKey, const char *messageKey);
    bool cancelled() const;

    int mode = 0;
    VersCheckOptions m_options;
    QString m_tag;
    std::shared_ptr<Shared> m_shared;
};
