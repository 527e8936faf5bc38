#pragma once
// Shared pieces of the stand-in disk-image tool: options, test scenario, output lines,
// progress and the error that ends a verb.

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Ends the running verb: printed as the verb's result line with `code` and as
// "hdiutil: VERB failed - message", exit status 1 (or the scenario's status).
struct ToolError
{
    int code;
    std::string message;
    int status = 1;
    bool keepOutput = false;   // leave what this run wrote (the half-write scenario)
};

// ToolError for errno `err`, with the system's own text for it.
ToolError sysError(int err);
// ToolError for errno `err` met at `path`, which the message names.
ToolError pathError(int err, const std::string &path);
// A path as a failure line shows it: a line break in it is written as \n.
std::string shownPath(const std::string &path);

// A file is written as the walk found it (`size` bytes, modified at `sec`.`ns`), or the run
// fails: one that changes while it is read (a log rotated or appended to) would be stored
// with bytes it never held together, or cut. The error that says how `path` changed, read
// through `fd` where it is open (else the path itself) and named as `shown` (else `path`),
// or none while it is as it was.
std::optional<ToolError> fileChanged(const std::string &path, uint64_t size, int64_t sec, long ns, int fd = -1,
                                     const std::string &shown = {});
// The same words for a file already known to have changed (a read that came up short).
ToolError changedWhileRead(const std::string &path, uint64_t size, int fd = -1, const std::string &shown = {});

extern volatile std::sig_atomic_t gTerminate;

struct Options
{
    std::string verb;
    std::vector<std::string> positional;
    std::string out;      // -o
    std::string format;   // -format (create, convert)
    std::string fs;       // -fs
    std::optional<std::string> volname;
    std::string srcfolder;
    std::optional<int> zlibLevel;   // -imagekey zlib-level=N
    bool encryption = false;
    std::string encryptionMethod;   // "", "AES-128", "AES-256"
    bool stdinpass = false;
    bool puppetstrings = false;
    bool verbose = false;
    std::string segmentSize;
    std::string segmentCount;
    bool keepMacSpecific = false;
    bool iso = false, joliet = false, udf = false, hfs = false;
    std::string size;                                                 // -size (resize)
    bool yes = false, no = false;                                     // internet-enable
    bool plist = false, formatQuery = false, checksumQuery = false;   // imageinfo
};

struct Scenario
{
    enum Kind { None, Fail, Hang, Crash, Slow, Delay, NoOutput, Larger, HalfwriteFail, ExpectPass, Taken };
    Kind kind = None;
    int status = 1;
    int code = 0;
    std::string message;
    int delayMs = 60;
    std::string pass;
};

// Picks the entry of QUILLOW_HDIUTIL_SCENARIO that applies to this run.
Scenario parseScenario(const char *env, const std::string &verb, const std::vector<std::string> &args);

class Run
{
public:
    Options opt;
    Scenario scenario;
    std::string passphrase;   // from stdin; never printed or logged

    void line(const std::string &text);   // one output line
    void info(const std::string &text);   // a line printed with -verbose only
    void percent(double pct);             // "PERCENT:" line with -puppetstrings
    // The verb is about to write its output: a "fail" scenario ends the run here, a
    // "delay" scenario waits here first.
    void begin();
    // Called as work moves on (fraction 0..1): the hang, crash and half-write
    // scenarios strike from halfway on. `last` marks the final call of a verb.
    void checkpoint(double fraction, bool last = false);
    void pause();   // the slow scenario's delay
    void stopIfTerminated();

    // Outputs this run made; removed when the run fails (never anything else).
    void created(const std::string &path);
    void removeCreated();
    const std::vector<std::string> &outputs() const { return m_created; }

    void resultLine(int code);   // the verb's line with its detail code

    // This run's working folder (WorkFolderRules.h), "" for none: removed also when a
    // termination stops the run.
    void setScratch(const std::string &path) { m_scratch = path; }

private:
    std::vector<std::string> m_created;
    std::string m_scratch;
    bool m_struck = false;

    void sleep(int ms);   // ends the run at once on SIGTERM
};

Run &run();

// Verbs; each returns the exit status.
int verbCreate(Run &r);
int verbConvert(Run &r);
int verbSegment(Run &r);
int verbMakehybrid(Run &r);
int verbResize(Run &r);
int verbInternetEnable(Run &r);
int verbImageinfo(Run &r);
int verbVerify(Run &r);

// Size texts such as 650m, 4g, 100k, 12b; a bare number counts 512-byte sectors.
// Returns false for anything else.
bool parseSize(const std::string &text, uint64_t *bytes);

std::string baseName(const std::string &path);
// The name of the folder `path` as a volume is named after it: "." and ".." (a source typed
// as "." or "home/.") name the folder they stand for.
std::string folderName(const std::string &path);
// `path` with repeated slashes made one and a trailing one dropped ("/" stays): the same
// place in the form the writers give it back.
std::string tidyPath(const std::string &path);
std::string dirName(const std::string &path);
bool pathExists(const std::string &path);
void removeTree(const std::string &path);
// The names in the folder `path`, sorted, without "." and ".."; a failure names `shown`.
std::vector<std::string> folderEntries(const std::string &path, const std::string &shown);
