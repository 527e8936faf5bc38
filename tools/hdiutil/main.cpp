// The stand-in disk-image tool: reads its verb and options, the test scenario and the
// passphrase, logs its arguments when asked, and runs the verb.

#include "Image.h"
#include "Tool.h"
#include "WorkFolderRules.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Set by onTerminate on SIGTERM or SIGINT and polled by Run::stopIfTerminated at every sleep and
// checkpoint. It is a volatile sig_atomic_t so the write made inside the handler is seen by the
// main flow.
volatile std::sig_atomic_t gTerminate = 0;

namespace {

// The handler only raises the flag; the cleanup and exit happen later in stopIfTerminated, outside
// signal context.
void onTerminate(int) { gTerminate = 1; }

// Tabs separate arguments in the log line, so a real tab must never appear raw. The backslash is
// escaped first so that an argument made of a backslash and a "t" logs as "\\t", while a real tab
// logs as "\t".
std::string escapeForLog(const std::string &a)
{
    std::string out;
    for (char c : a) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

void logArguments(int argc, char **argv)
{
    // Logging is off unless the variable names a non-empty path.
    const char *logPath = std::getenv("QUILLOW_HDIUTIL_LOG");
    if (!logPath || !*logPath)
        return;
    std::string line;
    // The flag names -passphrase and -password are logged, and only the one argument after them is
    // masked. For example "-passphrase x -o y" logs "-passphrase", "********", "-o" and "y".
    bool hideNext = false;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += '\t';
        // A passphrase given on the command line is never written anywhere.
        line += hideNext ? std::string("********") : escapeForLog(argv[i]);
        hideNext = std::strcmp(argv[i], "-passphrase") == 0 || std::strcmp(argv[i], "-password") == 0;
    }
    line += '\n';
    // The file is created with mode 0600. If it cannot be opened, the line is dropped and the run
    // goes on.
    const int fd = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // One write per run, so that runs side by side never mix their lines.
        ssize_t ignored = ::write(fd, line.data(), line.size());
        (void)ignored;
        ::close(fd);
    }
}

// Reads stdin to EOF or a read error, retrying reads cut short by a signal. It stops once more
// than 65536 bytes have arrived, and may overshoot by up to 255. The text is cut at the first NUL
// and then loses one trailing newline only. For example "secret\n" gives "secret", "a\n\n" gives
// "a\n", and "x\r\n" gives "x\r".
std::string readPassphrase()
{
    std::string pass;
    char buf[256];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pass.append(buf, size_t(n));
        if (pass.size() > 65536)
            break;
    }
    const size_t nul = pass.find('\0');
    if (nul != std::string::npos)
        pass.resize(nul);
    if (!pass.empty() && pass.back() == '\n')
        pass.pop_back();
    return pass;
}

// An option of a verb: its name and the placeholder usage() shows for its value (nullptr
// for an option without a value).
struct OptionSpec
{
    const char *name;
    const char *value;
};

// The verbs: each with its handler and its options. The options every verb takes are in
// kCommonOptions.
struct VerbSpec
{
    const char *name;
    // It returns the process exit status. main checks it for null before calling it.
    int (*run)(Run &);
    std::vector<OptionSpec> options;
};

// allowed() searches these before the verb's own list, so a verb could not redefine one of them.
const OptionSpec kCommonOptions[] = {{"-verbose", nullptr},
                                     {"-quiet", nullptr},
                                     {"-puppetstrings", nullptr},
                                     {"-stdinpass", nullptr}};

// clang-format off
const VerbSpec kVerbs[] = {
    {"create", verbCreate, {{"-fs", "NAME"}, {"-volname", "NAME"}, {"-srcfolder", "DIR"}, {"-format", "CODE"},
                            {"-o", "OUT"}, {"-imagekey", "zlib-level=N"}, {"-encryption", nullptr},
                            {"-layout", "NAME"}}},
    {"convert", verbConvert, {{"-format", "CODE"}, {"-o", "OUT"}, {"-imagekey", "zlib-level=N"},
                              {"-encryption", nullptr}}},
    {"segment", verbSegment, {{"-o", "OUT"}, {"-segmentSize", "SIZE"}, {"-segmentCount", "N"},
                              {"-encryption", nullptr}}},
    {"makehybrid", verbMakehybrid, {{"-o", "OUT"}, {"-iso", nullptr}, {"-joliet", nullptr}, {"-udf", nullptr},
                                    {"-hfs", nullptr}, {"-keep-mac-specific", nullptr}}},
    {"resize", verbResize, {{"-size", "SIZE"}}},
    {"internet-enable", verbInternetEnable, {{"-yes", nullptr}, {"-no", nullptr}}},
    {"imageinfo", verbImageinfo, {{"-plist", nullptr}, {"-format", nullptr}, {"-checksum", nullptr}}},
    {"verify", verbVerify, {}},
};
// clang-format on

const VerbSpec *findVerb(const std::string &name)
{
    // Exact, case-sensitive match. A null result is how main detects an unknown verb.
    for (const VerbSpec &v : kVerbs) {
        if (name == v.name)
            return &v;
    }
    return nullptr;
}

// Every verb with every option it takes: tests read these lines to try each one.
void usage()
{
    std::string text = "Usage: hdiutil <verb> <options>\n";
    // Adds " [-o OUT]" for an option with a value and " [-iso]" for one without.
    auto add = [&](const OptionSpec &o) {
        text += std::string(" [") + o.name + (o.value ? std::string(" ") + o.value : std::string()) + "]";
    };
    for (const VerbSpec &v : kVerbs) {
        text += std::string("  ") + v.name;
        for (const OptionSpec &o : v.options)
            add(o);
        text += "\n";
    }
    text += "every verb:";
    for (const OptionSpec &o : kCommonOptions)
        add(o);
    text += "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Precondition: `verb` must be in kVerbs, because v is dereferenced unchecked; main only calls
// parseOptions after findVerb succeeded. *takesValue is written only when the option matches.
bool allowed(const std::string &verb, const std::string &opt, bool *takesValue)
{
    const VerbSpec *v = findVerb(verb);
    for (const std::vector<OptionSpec> &list :
         {std::vector<OptionSpec>(std::begin(kCommonOptions), std::end(kCommonOptions)), v->options}) {
        for (const OptionSpec &o : list) {
            if (opt == o.name) {
                *takesValue = o.value != nullptr;
                return true;
            }
        }
    }
    return false;
}

void parseOptions(Options &o, int argc, char **argv)
{
    // argv[1] is the verb, so options start at index 2.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Any argument not starting with '-', and a bare "-", is positional. Verbs read these from
        // o.positional.
        if (a.size() < 2 || a[0] != '-') {
            o.positional.push_back(a);
            continue;
        }
        bool takesValue = false;
        if (!allowed(o.verb, a, &takesValue))
            throw ToolError{22, "unknown option " + a};
        std::string value;
        // The next argument is taken as the value even if it starts with '-', so "-o -x" sets the
        // output to "-x". The same name can take a value in one verb and none in another: -format
        // takes a code in convert but none in imageinfo. The branches below use takesValue to tell
        // the two apart.
        if (takesValue) {
            if (i + 1 >= argc)
                throw ToolError{22, "option " + a + " needs a value"};
            value = argv[++i];
        }
        // clang-format off
        if (a == "-verbose") o.verbose = true;
        else if (a == "-quiet") o.verbose = false;
        else if (a == "-puppetstrings") o.puppetstrings = true;
        else if (a == "-stdinpass") o.stdinpass = true;
        else if (a == "-fs") o.fs = value;
        else if (a == "-volname") o.volname = value;
        else if (a == "-srcfolder") o.srcfolder = value;
        else if (a == "-format" && takesValue) o.format = value;
        else if (a == "-format") o.formatQuery = true;
        else if (a == "-o") o.out = value;
        else if (a == "-imagekey") {
            // The value must be "zlib-level=" followed by a level from 1 to 9 and nothing else. If
            // the prefix does not match, end stays null and the check below rejects it.
            // "zlib-level=6" gives 6. "zlib-level=", "zlib-level=12" and "zlib-level=5x" all fail
            // with code 22.
            const std::string key = "zlib-level=";
            char *end = nullptr;
            const long level = value.compare(0, key.size(), key) == 0
                                   ? std::strtol(value.c_str() + key.size(), &end, 10) : 0;
            if (value.size() == key.size() || !end || *end || level < 1 || level > 9)
                throw ToolError{22, "invalid image key " + value};
            o.zlibLevel = int(level);
        } else if (a == "-encryption") {
            // The table lists -encryption without a value, so its method is optional. The next
            // argument is consumed only if it is exactly AES-128 or AES-256; otherwise it is
            // parsed on its own.
            o.encryption = true;
            if (i + 1 < argc && (std::strcmp(argv[i + 1], "AES-128") == 0 || std::strcmp(argv[i + 1], "AES-256") == 0))
                o.encryptionMethod = argv[++i];
        } else if (a == "-layout") { /* the partition layout has no meaning for this container */ }
        else if (a == "-segmentSize") o.segmentSize = value;
        else if (a == "-segmentCount") o.segmentCount = value;
        else if (a == "-iso") o.iso = true;
        else if (a == "-joliet") o.joliet = true;
        else if (a == "-udf") o.udf = true;
        else if (a == "-hfs") o.hfs = true;
        else if (a == "-keep-mac-specific") o.keepMacSpecific = true;
        else if (a == "-size") o.size = value;
        else if (a == "-yes") o.yes = true;
        else if (a == "-no") o.no = true;
        else if (a == "-plist") o.plist = true;
        else if (a == "-checksum") o.checksumQuery = true;
        // An option of the table that is read nowhere would be dropped without a word.
        else throw ToolError{22, "option " + a + " is allowed but never read: read it in parseOptions "
                                 "(tools/hdiutil/main.cpp)"};
        // clang-format on
    }
}

}   // namespace

// The message is only the system's text for the code, with no path.
ToolError sysError(int err) { return ToolError{err, std::strerror(err)}; }

// Only line breaks are rewritten. Every other byte, including a backslash, passes through
// unchanged.
std::string shownPath(const std::string &path)
{
    std::string out;
    for (char c : path) {
        // A line break in a name would end the failure line that carries it.
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Uses fstat on the open descriptor when there is one, and otherwise lstat, so a symbolic link at
// the path is reported as a link rather than followed. The checks run in order: gone, folder,
// link, special file, size. If none of them differs, as with the same size but a new modification
// time, the generic "rewritten" reason stays. The error always carries EIO and shows `shown` when
// it is non-empty.
ToolError changedWhileRead(const std::string &path, uint64_t size, int fd, const std::string &shown)
{
    struct stat st = {};
    const int got = fd >= 0 ? ::fstat(fd, &st) : ::lstat(path.c_str(), &st);
    std::string how = "it was rewritten during the run";
    if (got != 0)
        how = "it is gone";
    else if (S_ISDIR(st.st_mode))
        how = "it became a folder";
    else if (S_ISLNK(st.st_mode))
        how = "it became a symbolic link";
    else if (!S_ISREG(st.st_mode))
        how = "it became a special file";
    else if (uint64_t(st.st_size) != size)
        how = "it held " + std::to_string(size) + " bytes when the run began, " + std::to_string(st.st_size) + " now";
    return ToolError{EIO, "the file \"" + shownPath(shown.empty() ? path : shown) + "\" changed while it was read ("
                              + how + ")"};
}

// Returns nothing only when the file's size and its modification time, to the nanosecond, equal
// the values recorded at the start. Otherwise changedWhileRead stats the file again to word the
// reason.
std::optional<ToolError> fileChanged(const std::string &path, uint64_t size, int64_t sec, long ns, int fd,
                                     const std::string &shown)
{
    struct stat st = {};
    const int got = fd >= 0 ? ::fstat(fd, &st) : ::lstat(path.c_str(), &st);
    if (got == 0 && uint64_t(st.st_size) == size && st.st_mtim.tv_sec == sec && st.st_mtim.tv_nsec == ns)
        return std::nullopt;
    return changedWhileRead(path, size, fd, shown);
}

ToolError pathError(int err, const std::string &path)
{
    return ToolError{err, std::string(std::strerror(err)) + ": \"" + shownPath(path) + "\""};
}

// A function-local static: there is one Run per process, built on the first call.
Run &run()
{
    static Run r;
    return r;
}

// Each line is flushed at once so a reader of the pipe sees progress as it comes. The crash
// scenario ends through abort, which does not flush stdio buffers.
void Run::line(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Run::info(const std::string &text)
{
    if (opt.verbose)
        line(text);
}

// Only with -puppetstrings. %f prints six decimals, so 50 gives "PERCENT:50.000000".
void Run::percent(double pct)
{
    if (!opt.puppetstrings)
        return;
    char buf[64];
    std::snprintf(buf, sizeof buf, "PERCENT:%f", pct);
    line(buf);
}

// Runs before a verb does its work. A pending signal is honoured first, then the delay scenario
// waits, then the fail scenario throws its configured code, message and status.
void Run::begin()
{
    stopIfTerminated();
    if (scenario.kind == Scenario::Delay)
        sleep(scenario.delayMs);
    if (scenario.kind == Scenario::Fail)
        throw ToolError{scenario.code, scenario.message, scenario.status};
}

void Run::pause()
{
    if (scenario.kind == Scenario::Slow)
        sleep(scenario.delayMs);
}

// Naps in 10 ms steps, checking for a signal between them, so a termination is noticed within
// about 10 ms. With ms = 25 it naps at 0, 10 and 20, about 30 ms in all. With ms of zero or less
// it only checks once.
void Run::sleep(int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        stopIfTerminated();
        ::usleep(10 * 1000);
    }
    stopIfTerminated();
}

// The hang, crash and half-write scenarios strike once, at the first checkpoint with a fraction of
// at least 0.5 or at the last one. With checkpoints at 0.25 and then 0.5, they strike at 0.5. A
// run whose only checkpoint is 0.3 with last set strikes there. m_struck stops any later
// checkpoint from striking again.
void Run::checkpoint(double fraction, bool last)
{
    stopIfTerminated();
    if (m_struck || (fraction < 0.5 && !last))
        return;
    switch (scenario.kind) {
    case Scenario::Hang:
        m_struck = true;
        // The process then waits here until a signal arrives; stopIfTerminated is the only way out
        // of the loop.
        line("hdiutil: " + opt.verb + ": waiting");
        while (true) {
            stopIfTerminated();
            ::usleep(20 * 1000);
        }
    case Scenario::Crash: {
        m_struck = true;
        // A zero core limit keeps the abort from leaving a core file. Restoring the default
        // SIGABRT action makes the process die by that signal.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    // keepOutput is set, so main skips removeCreated and the partly written output stays on disk.
    // The exit status is 1.
    case Scenario::HalfwriteFail: m_struck = true; throw ToolError{28, std::strerror(28), 1, true};
    default: break;
    }
}

// Restoring the default action and raising SIGTERM lets the parent see death by SIGTERM, even when
// SIGINT set the flag. _Exit(143) is reached only if that raise does not end the process. Neither
// path runs destructors or atexit handlers.
void Run::stopIfTerminated()
{
    if (!gTerminate)
        return;
    // Stop at once and leave the output as it is: the caller decides what to keep. The
    // scratch copy is ours alone and goes.
    if (!m_scratch.empty())
        img::removeWorkFolder(m_scratch);
    std::fflush(stdout);
    std::signal(SIGTERM, SIG_DFL);
    std::raise(SIGTERM);
    std::_Exit(143);
}

// Paths are recorded in creation order. removeCreated deletes them in reverse, so entries made
// inside an earlier folder go before it.
void Run::created(const std::string &path) { m_created.push_back(path); }

void Run::removeCreated()
{
    for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
        removeTree(*it);
    m_created.clear();
}

// Verbose runs only. Each verb has its own wording, and makehybrid prints nothing when the code is
// zero.
void Run::resultLine(int code)
{
    if (!opt.verbose)
        return;
    const std::string n = std::to_string(code);
    if (opt.verb == "create") {
        line("create: image writer returned " + n);
        line("hdiutil: create: returning " + n);
    } else if (opt.verb == "convert") {
        line("hdiutil: convert: result: " + n);
    } else if (opt.verb == "segment") {
        line("hdiutil: segment: finished with error " + n);
    } else if (opt.verb == "makehybrid") {
        if (code != 0)
            line("hdiutil: makehybrid: image writer failed: " + n);
    } else {
        line("hdiutil: " + opt.verb + ": returning " + n);
    }
}

// Entries are separated by ';' and empty ones are skipped. The first entry whose selector matches
// decides the scenario, and any later entries are ignored. With no variable, or an empty one, the
// default Scenario is returned.
Scenario parseScenario(const char *env, const std::string &verb, const std::vector<std::string> &args)
{
    Scenario s;
    if (!env || !*env)
        return s;
    std::string all = env;
    size_t start = 0;
    // The "<=" together with the jump to size()+1 lets the final entry after the last ';' be read
    // exactly once.
    while (start <= all.size()) {
        const size_t semi = all.find(';', start);
        std::string entry = all.substr(start, semi - start);
        start = semi == std::string::npos ? all.size() + 1 : semi + 1;
        if (entry.empty())
            continue;
        // An optional "verb=", "verb@text=" or "@text=" in front selects the runs it applies to.
        const size_t eq = entry.find('=');
        // A selector counts only if its '=' comes before any ':'. So in "fail:1:5:a=b" the '='
        // stays part of the message.
        if (eq != std::string::npos && entry.substr(0, eq).find(':') == std::string::npos) {
            const std::string selector = entry.substr(0, eq);
            entry = entry.substr(eq + 1);
            const size_t at = selector.find('@');
            const std::string wantVerb = selector.substr(0, at);
            if (!wantVerb.empty() && wantVerb != verb)
                continue;
            // `args` includes the verb itself. "@text" is a substring match on any argument, so
            // "convert@.dmg=fail:3" applies only to convert runs where some argument contains
            // ".dmg".
            if (at != std::string::npos) {
                const std::string text = selector.substr(at + 1);
                bool found = false;
                for (const std::string &a : args)
                    found = found || a.find(text) != std::string::npos;
                if (!found)
                    continue;
            }
        }
        const size_t colon = entry.find(':');
        const std::string kind = entry.substr(0, colon);
        const std::string rest = colon == std::string::npos ? std::string() : entry.substr(colon + 1);
        // The form is fail[:status[:code[:message]]]. Without a code the error number is 5 with
        // its system text. "fail:3:28:disk full" gives status 3, code 28 and that message.
        // "fail:3:28" gives an empty message. Numbers are read with atoi, so non-digits become 0.
        if (kind == "fail") {
            s.kind = Scenario::Fail;
            s.code = 5;
            s.message = std::strerror(5);
            if (!rest.empty()) {
                const size_t c1 = rest.find(':');
                s.status = std::atoi(rest.substr(0, c1).c_str());
                if (c1 != std::string::npos) {
                    const size_t c2 = rest.find(':', c1 + 1);
                    s.code = std::atoi(rest.substr(c1 + 1, c2 - c1 - 1).c_str());
                    s.message = c2 == std::string::npos ? std::string() : rest.substr(c2 + 1);
                }
            }
        } else if (kind == "hang") {
            s.kind = Scenario::Hang;
        } else if (kind == "crash") {
            s.kind = Scenario::Crash;
        } else if (kind == "slow") {
            // Without a number the Scenario's default delay stays in place. Any given value is
            // raised to at least 1 ms.
            s.kind = Scenario::Slow;
            if (!rest.empty())
                s.delayMs = std::max(1, std::atoi(rest.c_str()));
        } else if (kind == "delay") {
            s.kind = Scenario::Delay;
            // The default is one second. Values below 1, including non-numbers, become 1 ms.
            s.delayMs = rest.empty() ? 1000 : std::max(1, std::atoi(rest.c_str()));
        } else if (kind == "nooutput") {
            s.kind = Scenario::NoOutput;
        } else if (kind == "larger") {
            s.kind = Scenario::Larger;
        } else if (kind == "halfwrite-fail") {
            s.kind = Scenario::HalfwriteFail;
        } else if (kind == "taken") {
            s.kind = Scenario::Taken;
        } else if (kind == "expectpass") {
            s.kind = Scenario::ExpectPass;
            s.pass = rest;
        } else {
            // A misspelt kind becomes a failure (status 2, code 22) that begin() raises, so it
            // surfaces instead of being silently ignored.
            s.kind = Scenario::Fail;
            s.status = 2;
            s.code = 22;
            s.message = "unknown test scenario \"" + kind + "\"";
        }
        return s;
    }
    return s;
}

bool parseSize(const std::string &text, uint64_t *bytes)
{
    // A leading digit is required, which rejects the sign and leading space that strtoull would
    // accept. errno catches a value too large to parse.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (errno)
        return false;
    // A bare number counts 512-byte blocks. "10" is 5120 bytes, "3k" is 3072, "1M" is 1048576. Any
    // other suffix is rejected.
    uint64_t unit = 512;
    const std::string suffix = end;
    // clang-format off
    if (suffix.empty()) unit = 512;
    else if (suffix == "b" || suffix == "B") unit = 1;
    else if (suffix == "k" || suffix == "K") unit = 1024;
    else if (suffix == "m" || suffix == "M") unit = 1024ull * 1024;
    else if (suffix == "g" || suffix == "G") unit = 1024ull * 1024 * 1024;
    else if (suffix == "t" || suffix == "T") unit = 1024ull * 1024 * 1024 * 1024;
    else return false;
    // clang-format on
    if (n > UINT64_MAX / unit)
        return false;
    *bytes = n * unit;
    return true;
}

// Trailing slashes are dropped before the last component is taken, so "a/b//" gives "b". A lone
// "/" is kept as is, but the component after it is empty, so "/" gives "".
std::string baseName(const std::string &path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "." and ".." name no folder by themselves, so they are resolved with realpath to the real
// folder's name. If that fails, the dot name is returned. realpath allocates the buffer here,
// hence the free.
std::string folderName(const std::string &path)
{
    const std::string name = baseName(path);
    if (name != "." && name != "..")
        return name;
    char *real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return name;
    const std::string resolved = baseName(real);
    std::free(real);
    return resolved;
}

// Collapses runs of '/' and drops one trailing slash unless only the root is left. "a//b/" gives
// "a/b" and "///" gives "/".
std::string tidyPath(const std::string &path)
{
    std::string p;
    for (char c : path) {
        if (c != '/' || p.empty() || p.back() != '/')
            p += c;
    }
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// "a" gives "", "/a" gives "/", "a/b" gives "a", and "a/" gives "a".
std::string dirName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Uses lstat, so a dangling symbolic link still counts as existing.
bool pathExists(const std::string &path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Failures name `shown`, not the real path. The names are sorted by bytes, so callers get the same
// order whatever order readdir returns.
std::vector<std::string> folderEntries(const std::string &path, const std::string &shown)
{
    DIR *d = ::opendir(path.c_str());
    if (!d)
        throw pathError(errno, shown);
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Works bottom-up and ignores every failure. lstat means a symbolic link is unlinked itself and
// never followed into.
void removeTree(const std::string &path)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // A read-only folder (an image's own, unpacked as it was) must let its entries go.
        if ((st.st_mode & 0700) != 0700)
            ::chmod(path.c_str(), (st.st_mode & 07777) | 0700);
        if (DIR *d = ::opendir(path.c_str())) {
            std::vector<std::string> names;
            while (dirent *e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
            }
            ::closedir(d);
            for (const std::string &n : names)
                removeTree(path + "/" + n);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

int main(int argc, char **argv)
{
    // With SIGPIPE ignored, writing to a closed pipe fails with an error instead of killing the
    // tool.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    // Logging comes before any checks, so even a bad invocation is recorded.
    logArguments(argc, argv);

    if (argc < 2) {
        usage();
        return 1;
    }
    Run &r = run();
    r.opt.verb = argv[1];
    const VerbSpec *verb = findVerb(r.opt.verb);
    if (!verb) {
        r.line("hdiutil: unknown verb \"" + r.opt.verb + "\"");
        usage();
        return 1;
    }
    // These are argv from the verb on, the same text parseScenario matches "@text" against.
    std::vector<std::string> args(argv + 1, argv + argc);
    r.scenario = parseScenario(std::getenv("QUILLOW_HDIUTIL_SCENARIO"), r.opt.verb, args);

    int status = 0;
    try {
        parseOptions(r.opt, argc, argv);
        // The passphrase is read only with -stdinpass. The expectpass scenario then rejects a
        // different one with code 80.
        if (r.opt.stdinpass) {
            r.passphrase = readPassphrase();
            if (r.scenario.kind == Scenario::ExpectPass && r.passphrase != r.scenario.pass)
                throw ToolError{80, "Authentication error"};
        }
        if (r.opt.encryption && r.passphrase.empty())
            throw ToolError{22, "no passphrase was given (use -stdinpass)"};
        // Another program takes the output name after the caller looked and before this run does.
        if (r.scenario.kind == Scenario::Taken && !r.opt.out.empty()) {
            // O_EXCL leaves a file that already exists untouched. When the file is newly made, the
            // verb later finds its output name occupied.
            const int fd = ::open(r.opt.out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                const char text[] = "taken by another program\n";
                if (::write(fd, text, sizeof text - 1) < 0)
                    r.info("hdiutil: could not write the other program's file");
                ::close(fd);
            }
        }
        if (!verb->run)
            throw ToolError{78, "verb " + r.opt.verb
                                    + " has no handler: name its function in kVerbs "
                                      "(tools/hdiutil/main.cpp)"};
        status = verb->run(r);
    } catch (const ToolError &e) {
        if (!e.keepOutput)
            r.removeCreated();
        r.resultLine(e.code);
        r.line("hdiutil: " + r.opt.verb + " failed - " + e.message);
        status = e.status;
    }
    std::fflush(stdout);
    return status;
}
