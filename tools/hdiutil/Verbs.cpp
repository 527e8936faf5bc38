// The verbs of the stand-in tool.

#include "Archive.h"
#include "Image.h"
#include "Tool.h"
#include "WorkFolder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

extern char **environ;

using namespace img;

namespace {

const char *const kFileSystems[] = {"Case-sensitive HFS+",
                                    "HFS+",
                                    "Case-sensitive Journaled HFS+",
                                    "Journaled HFS+",
                                    "UFS",
                                    "MS-DOS FAT32",
                                    "MS-DOS FAT16",
                                    "MS-DOS FAT12",
                                    "MS-DOS",
                                    "UDF",
                                    "HFS",
                                    "ExFAT"};

std::string onlySource(Run &r, const char *what)
{
    if (r.opt.positional.empty())
        throw ToolError{22, std::string("no ") + what + " given"};
    if (r.opt.positional.size() > 1)
        throw ToolError{22, "unexpected argument " + r.opt.positional[1]};
    return r.opt.positional.front();
}

void needFreeOutput(const std::string &out)
{
    if (out.empty())
        throw ToolError{22, "no output given (use -o)"};
    // Never replace anything: an existing file, folder or link at the output path is an error.
    if (pathExists(out))
        throw sysError(EEXIST);
}

uint64_t sizeOf(const std::string &path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

std::string megabytes(uint64_t bytes)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / double(kMiB));
    return buf;
}

// Moves data from `in` to `sink`, printing progress and giving the scenario its chances.
void pump(Run &r, Reader &in, uint64_t total, const std::function<void(const char *, size_t)> &sink)
{
    const bool slow = r.scenario.kind == Scenario::Slow;
    // The slow scenario takes about twenty steps, however small the data.
    const size_t chunk = slow ? size_t(std::clamp<uint64_t>(total / 20 + 1, 1, 256 * 1024)) : 256 * 1024;
    std::vector<char> buf(chunk);
    uint64_t done = 0;
    double shown = 0;
    r.percent(0);
    while (true) {
        size_t n = 0;
        while (n < buf.size()) {
            const size_t k = in.read(buf.data() + n, buf.size() - n);
            if (k == 0)
                break;
            n += k;
        }
        if (n == 0)
            break;
        sink(buf.data(), n);
        done += n;
        const double fraction = total ? std::min(1.0, double(done) / double(total)) : 1.0;
        if (slow || fraction - shown >= 0.005 || fraction >= 1.0) {
            r.percent(fraction * 100.0);
            shown = fraction;
        }
        r.checkpoint(fraction);
        r.pause();
    }
    r.checkpoint(1.0, true);
}

// What the larger and no-output scenarios do to a finished output.
void finishOutput(Run &r, const std::string &out, uint64_t sourceBytes)
{
    if (r.scenario.kind == Scenario::NoOutput) {
        r.removeCreated();
    } else if (r.scenario.kind == Scenario::Larger) {
        struct stat st = {};
        if (::stat(out.c_str(), &st) != 0)
            return;
        const uint64_t target = sourceBytes + 64 * 1024;
        if (S_ISDIR(st.st_mode)) {
            const int fd = ::open((out + "/bands/padding").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (::ftruncate(fd, off_t(target)) != 0)
                    r.info("hdiutil: could not enlarge the output");
                ::close(fd);
            }
        } else if (uint64_t(st.st_size) < target) {
            if (::truncate(out.c_str(), off_t(target)) != 0)
                throw sysError(errno);
        }
    }
}

void checkEncryption(Run &r, const FormatInfo &f)
{
    if (r.opt.encryption && f.kind == Kind::Raw)
        throw ToolError{22, "a UDTO image cannot be encrypted"};
    if (r.opt.encryption)
        r.info("Encrypting with " + (r.opt.encryptionMethod.empty() ? std::string("AES-128") : r.opt.encryptionMethod));
}

const FormatInfo &formatFor(const std::string &code)
{
    if (code.empty())
        throw ToolError{22, "no format given (use -format)"};
    const FormatInfo *f = findFormat(code);
    if (!f)
        throw ToolError{22, "unknown image format \"" + code + "\""};
    return *f;
}

int zlibLevel(Run &r, const FormatInfo &f) { return r.opt.zlibLevel.value_or(f.defaultLevel); }

std::string xmlEscape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string volumeNameOf(const Image &image)
{
    if (!image.header.volname.empty())
        return image.header.volname;
    std::string name = baseName(image.path);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// The first `limit` bytes of a UTF-8 text, not cutting a character in two.
std::string cutUtf8(const std::string &s, size_t limit)
{
    if (s.size() <= limit)
        return s;
    size_t n = limit;
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

}   // namespace

int verbCreate(Run &r)
{
    if (r.opt.srcfolder.empty())
        throw ToolError{22, "no source folder given (use -srcfolder)"};
    std::string out = r.opt.out;
    if (out.empty() && r.opt.positional.size() == 1)
        out = r.opt.positional.front();
    else if (!r.opt.positional.empty())
        throw ToolError{22, "unexpected argument " + r.opt.positional.front()};
    const FormatInfo &f = formatFor(r.opt.format.empty() ? std::string("UDZO") : r.opt.format);
    std::string fs = r.opt.fs;
    if (!std::any_of(std::begin(kFileSystems), std::end(kFileSystems), [&](const char *n) { return fs == n; }))
        throw ToolError{22, "unknown file system \"" + fs + "\""};
    struct stat st = {};
    if (::stat(r.opt.srcfolder.c_str(), &st) != 0)
        throw sysError(errno);
    if (!S_ISDIR(st.st_mode))
        throw sysError(ENOTDIR);
    needFreeOutput(out);
    checkEncryption(r, f);

    r.percent(-1);
    r.info("Preparing imaging engine...");
    r.info("Reading folder \"" + r.opt.srcfolder + "\"");
    r.begin();

    Header base;
    base.volname = r.opt.volname.value_or(std::string());
    if (base.volname.empty())
        base.volname = baseName(r.opt.srcfolder);
    uint64_t total = 0;
    std::unique_ptr<Reader> archive = folderArchive(r.opt.srcfolder, base.volname, &total);
    base.filesystem = fs;
    base.encrypted = r.opt.encryption;
    base.content = Content::Folder;
    Writer w(r, out, f, base, zlibLevel(r, f));
    r.info("Creating " + std::string(f.code) + " image \"" + out + "\"");
    pump(r, *archive, total, [&](const char *p, size_t n) { w.write(p, n); });
    w.finish();
    r.line("Total written: " + megabytes(w.outputBytes()));
    finishOutput(r, out, total);
    r.resultLine(0);
    r.line("created: " + out);
    return 0;
}

int verbConvert(Run &r)
{
    const std::string src = onlySource(r, "source image");
    const FormatInfo &f = formatFor(r.opt.format);
    const Image image = openImage(src);
    needFreeOutput(r.opt.out);
    checkEncryption(r, f);

    r.percent(-1);
    r.info("Reading " + std::string(image.header.format) + " image \"" + src + "\"");
    r.begin();

    Header base;
    base.volname = volumeNameOf(image);
    base.filesystem = image.header.filesystem;
    base.content = image.header.content;
    base.encrypted = r.opt.encryption;
    Writer w(r, r.opt.out, f, base, zlibLevel(r, f));
    r.info("Writing " + std::string(f.code) + " image \"" + r.opt.out + "\"");
    std::unique_ptr<Reader> in = image.data();
    pump(r, *in, image.header.dataSize, [&](const char *p, size_t n) { w.write(p, n); });
    w.finish();
    r.line("Total written: " + megabytes(w.outputBytes()));
    finishOutput(r, r.opt.out, image.fileBytes);
    r.resultLine(0);
    r.line("created: " + r.opt.out);
    return 0;
}

int verbSegment(Run &r)
{
    const std::string src = onlySource(r, "source image");
    if (r.opt.out.empty())
        throw ToolError{22, "no output given (use -o)"};
    const Image image = openImage(src);
    if (image.kind != Kind::File)
        throw ToolError{22, "only this tool's own images can be segmented, not its DVD/CD masters or sparse bundles; \""
                                + shownPath(src) + "\" is " + foreignKindText(image)};
    const uint64_t total = image.fileBytes;
    uint64_t pieceSize = 0;
    if (!r.opt.segmentSize.empty()) {
        if (!parseSize(r.opt.segmentSize, &pieceSize) || pieceSize == 0)
            throw ToolError{22, "invalid segment size \"" + r.opt.segmentSize + "\""};
    } else if (!r.opt.segmentCount.empty()) {
        char *end = nullptr;
        const long count = std::strtol(r.opt.segmentCount.c_str(), &end, 10);
        if (*end || count < 1)
            throw ToolError{22, "invalid segment count \"" + r.opt.segmentCount + "\""};
        pieceSize = std::max<uint64_t>(1, (total + uint64_t(count) - 1) / uint64_t(count));
    } else {
        throw ToolError{22, "no segment size or count given"};
    }
    const uint64_t pieces = std::max<uint64_t>(1, (total + pieceSize - 1) / pieceSize);
    if (pieces > 999)
        throw ToolError{22, "too many segments (" + std::to_string(pieces) + ")"};
    std::vector<std::string> names{r.opt.out};
    for (uint64_t i = 2; i <= pieces; ++i)
        names.push_back(piecePath(r.opt.out, int(i)));
    for (const std::string &n : names)
        needFreeOutput(n);

    r.percent(-1);
    r.info("Segmenting \"" + src + "\" into " + std::to_string(pieces) + " pieces");
    r.begin();

    std::unique_ptr<Reader> in = image.bytes();
    // The first bytes are the header: it records the encryption the pieces now carry.
    std::string head(kHeaderSize, '\0');
    size_t got = 0;
    while (got < head.size()) {
        const size_t k = in->read(&head[got], head.size() - got);
        if (k == 0)
            throw ToolError{5, "the image is truncated"};
        got += k;
    }
    if (r.opt.encryption) {
        Header h;
        decodeHeader(head, &h);
        h.encrypted = true;
        head = encodeHeader(h);
    }

    size_t piece = 0;
    uint64_t inPiece = 0;
    int fd = -1;
    auto writeOut = [&](const char *p, size_t n) {
        while (n > 0) {
            if (fd < 0 || inPiece == pieceSize) {
                if (fd >= 0)
                    ::close(fd);
                fd = ::open(names[piece].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0)
                    throw sysError(errno);
                r.created(names[piece]);
                ++piece;
                inPiece = 0;
            }
            const size_t k = size_t(std::min<uint64_t>(n, pieceSize - inPiece));
            const ssize_t w = ::write(fd, p, k);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw sysError(errno);
            }
            inPiece += uint64_t(w);
            p += w;
            n -= size_t(w);
        }
    };
    struct Prefixed : Reader
    {
        std::string head;
        size_t at = 0;
        Reader *rest;
        size_t read(char *buf, size_t n) override
        {
            if (at < head.size()) {
                const size_t k = std::min(n, head.size() - at);
                std::memcpy(buf, head.data() + at, k);
                at += k;
                return k;
            }
            return rest->read(buf, n);
        }
    } joined;
    joined.head = head;
    joined.rest = in.get();
    try {
        pump(r, joined, total, writeOut);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        throw;
    }
    if (fd >= 0)
        ::close(fd);
    r.line("Total written: " + megabytes(total));
    if (r.scenario.kind == Scenario::NoOutput)
        r.removeCreated();
    r.resultLine(0);
    for (size_t i = 0; i < piece; ++i)
        r.line("created: " + names[i]);
    return 0;
}

namespace {

// The largest file each writer puts into ISO 9660 (and Joliet, HFS beside it): genisoimage
// refuses 4 GiB - 1 byte itself, xorriso takes it.
constexpr uint64_t kGenisoimageFileLimit = 0xFFFFFFFEull;
constexpr uint64_t kXorrisoFileLimit = 0xFFFFFFFFull;
// xorriso's HFS+ writer takes time with the square of a folder's entries: 20,000 empty files
// in one folder took 10 s, 70,000 four minutes.
constexpr size_t kHfsPlusFolderLimit = 50000;

// One entry of the source as the trees must show it: its path below the source, 'd', 'f'
// or 'l', a file's size, a link's target.
struct SourceEntry
{
    std::string path;
    char kind;
    uint64_t size;
    std::string link;
};

// What a make-hybrid source holds that decides which trees can hold it.
struct SourceFacts
{
    std::string root;                   // the source folder's real path, which links must stay inside
    std::string overGenisoimage;        // the first file over kGenisoimageFileLimit
    std::string overXorriso;            // the first file over kXorrisoFileLimit
    std::string notAscii;               // the first entry whose name is not ASCII
    std::string notUtf8;                // the first entry whose name is not UTF-8 text
    std::string beyondBmp;              // the first entry whose name holds a character beyond U+FFFF
    std::string link;                   // the first symbolic link
    std::string linkAway;               // the first link that leads out of the source, nowhere, or to a folder
    std::string crowded;                // the first folder of more than kHfsPlusFolderLimit entries
    bool followLinks = false;           // links are stored as the files they lead to
    std::vector<SourceEntry> entries;   // the walk, which every tree is compared with
};

bool isAscii(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// Whether `s` is well-formed UTF-8; `beyondBmp` is set when it holds a four-byte character.
bool isUtf8(const std::string &s, bool *beyondBmp)
{
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (len == 4)
            *beyondBmp = true;
        i += len;
    }
    return true;
}

// `s` with every byte that is not part of a UTF-8 character written as \xHH.
std::string utf8Shown(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t len = 1;
        while (len <= 4 && i + len <= s.size()) {
            bool wide = false;
            if (isUtf8(s.substr(i, len), &wide))
                break;
            ++len;
        }
        if (len <= 4 && i + len <= s.size()) {
            out += s.substr(i, len);
            i += len;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += std::string("\\x") + hex[uint8_t(s[i]) >> 4] + hex[uint8_t(s[i]) & 15];
            ++i;
        }
    }
    return out;
}

// Whether the link `full` leads to a file inside the source (a folder, a place outside, a
// dangling link or a loop cannot be stored in a tree without links).
bool linkStaysInside(const std::string &full, const std::string &root)
{
    char *real = ::realpath(full.c_str(), nullptr);
    if (!real)
        return false;
    const std::string target(real);
    std::free(real);
    struct stat st = {};
    return target.compare(0, root.size() + 1, root + "/") == 0 && ::stat(target.c_str(), &st) == 0
           && S_ISREG(st.st_mode);
}

// Walks the folder `path` (named `shown` in messages) in name order. Whatever cannot be
// read ends the run naming it: the ISO writers would leave it out with only a warning.
void scanSource(const std::string &path, const std::string &shown, const std::string &rel, SourceFacts &facts)
{
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        throw pathError(errno, shown);
    const std::vector<std::string> names = folderEntries(path, shown);
    if (facts.crowded.empty() && names.size() > kHfsPlusFolderLimit)
        facts.crowded = shown;
    for (const std::string &name : names) {
        const std::string full = path + "/" + name;
        const std::string entry = shown + "/" + name;
        const std::string relPath = rel.empty() ? name : rel + "/" + name;
        if (facts.notAscii.empty() && !isAscii(name))
            facts.notAscii = entry;
        bool wide = false;
        if (facts.notUtf8.empty() && !isUtf8(name, &wide))
            facts.notUtf8 = entry;
        if (facts.beyondBmp.empty() && wide)
            facts.beyondBmp = entry;
        struct stat st = {};
        if (::lstat(full.c_str(), &st) != 0)
            throw pathError(errno, entry);
        if (S_ISDIR(st.st_mode)) {
            facts.entries.push_back({relPath, 'd', 0, {}});
            scanSource(full, entry, relPath, facts);
        } else if (S_ISREG(st.st_mode)) {
            facts.entries.push_back({relPath, 'f', uint64_t(st.st_size), {}});
            const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                throw pathError(errno, entry);
            ::close(fd);
            if (facts.overGenisoimage.empty() && uint64_t(st.st_size) > kGenisoimageFileLimit)
                facts.overGenisoimage = entry;
            if (facts.overXorriso.empty() && uint64_t(st.st_size) > kXorrisoFileLimit)
                facts.overXorriso = entry;
        } else if (S_ISLNK(st.st_mode)) {
            if (facts.link.empty())
                facts.link = entry;
            if (facts.linkAway.empty() && !linkStaysInside(full, facts.root))
                facts.linkAway = entry;
            std::string target(4096, '\0');
            const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
            target.resize(n > 0 ? size_t(n) : 0);
            struct stat to = {};
            facts.entries.push_back({relPath, 'l', ::stat(full.c_str(), &to) == 0 ? uint64_t(to.st_size) : 0, target});
        }
        run().stopIfTerminated();
    }
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string> &items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// The percentage a writer's progress line shows ("45.2% done", "Writing: ... 45.2%"), or -1.
double progressOf(const std::string &l)
{
    if (l.find("% done") == std::string::npos && l.find("Writing:") == std::string::npos)
        return -1;
    const size_t pct = l.find('%');
    if (pct == std::string::npos)
        return -1;
    size_t start = pct;
    while (start > 0 && (std::isdigit(uint8_t(l[start - 1])) || l[start - 1] == '.'))
        --start;
    return start == pct ? -1 : std::atof(l.c_str() + start);
}

// Starts `args` (its program first) reading nothing, its output on a pipe whose reading end
// goes to `fd`; its errors too with `withErrors`, else nowhere. `home`, when given, is its
// HOME (hfsutils keep their mounted volume in a file there).
pid_t startChild(std::vector<std::string> args, bool withErrors, int *fd, const std::string &home = {})
{
    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0)
        throw sysError(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e) {
        if (home.empty() || std::strncmp(*e, "HOME=", 5) != 0)
            envText.emplace_back(*e);
    }
    if (!home.empty())
        envText.push_back("HOME=" + home);
    std::vector<char *> envp;
    for (std::string &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawnErr = ::posix_spawnp(&child, args.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFd[1]);
    if (spawnErr != 0) {
        ::close(pipeFd[0]);
        throw ToolError{spawnErr, args.front() + " cannot be started: " + std::string(std::strerror(spawnErr))};
    }
    *fd = pipeFd[0];
    return child;
}

// Hands over what `child` writes to `fd` until it ends, and returns its wait status. A
// termination of this run ends the child first.
int readChild(pid_t child, int fd, const std::function<void(const char *, size_t)> &chunk)
{
    while (true) {
        if (gTerminate) {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
            ::close(fd);
            run().stopIfTerminated();
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        chunk(buf, size_t(n));
    }
    ::close(fd);
    int wstatus = 0;
    while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return wstatus;
}

// Runs the ISO writer `args` (its program first), showing its progress; a failure ends the
// run with the writer's own words.
void runWriter(Run &r, const std::vector<std::string> &args, bool hfsCatalog)
{
    const std::string program = args.front();
    int fd = -1;
    const pid_t child = startChild(args, true, &fd);

    std::string pending, lastLine, failure, skipped, lost;
    bool internal = false;
    auto takeLine = [&](const std::string &l) {
        if (l.empty())
            return;
        lastLine = l;
        // xorriso's own verdict on what went wrong.
        if (failure.empty()
            && (l.find(" : FAILURE : ") != std::string::npos || l.find(" : SORRY : ") != std::string::npos))
            failure = l.substr(l.find(" : ", l.find(" : ") + 3) + 3);
        // genisoimage only warns about an entry it cannot read, and leaves it out.
        if (skipped.empty()
            && (l.find("is not readable - ignoring") != std::string::npos
                || l.find("Unable to open directory") != std::string::npos))
            skipped = l;
        // Words with which a writer goes on after it left an entry out, emptied it, could not
        // name it, or wrote a tree that does not hold everything.
        static const char *const kLost[] = {"ignored - continuing",          "Possible Catalog file overflow",
                                            "Incorrectly encoded string",    "Possibly creating an invalid Joliet",
                                            "Already cached directory seen", "libisofs: WARNING",
                                            "Too many files in HFS+"};
        if (lost.empty() && std::any_of(std::begin(kLost), std::end(kLost), [&](const char *w) {
                return l.find(w) != std::string::npos;
            }))
            lost = l;
        if (l.find("should not happen") != std::string::npos)
            internal = true;
        const double pct = progressOf(l);
        if (pct >= 0)
            r.percent(pct);
        else
            r.info(l);
    };
    const int wstatus = readChild(child, fd, [&](const char *p, size_t n) {
        pending.append(p, n);
        size_t nl;
        while ((nl = pending.find_first_of("\r\n")) != std::string::npos) {
            takeLine(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
    });
    takeLine(pending);
    auto withoutName = [&](std::string message) {
        if (message.compare(0, program.size() + 2, program + ": ") == 0)
            message.erase(0, program.size() + 2);
        return message;
    };
    if (!skipped.empty())
        throw ToolError{EACCES, withoutName(skipped)};
    // genisoimage's HFS writer ends so when the folder holds more entries than the catalog it
    // sized for the image can take.
    if (internal && hfsCatalog)
        throw ToolError{EFBIG, "the source holds too many entries for HFS: its catalog file is full (HFS here "
                               "holds fewer entries the less data they hold); choose a format without HFS"};
    if (!lost.empty())
        throw ToolError{EIO, "the image would not hold everything: " + withoutName(lost)};
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
        const int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        const std::string message = !failure.empty() ? failure : lastLine;
        // The writers word a full disk in their own ways; the output's place is what counts.
        const std::string out = r.opt.out, outDir = dirName(out).empty() ? std::string(".") : dirName(out);
        if (message.find("No space left on device") != std::string::npos)
            throw ToolError{ENOSPC, "No space left on device: the file system of \"" + shownPath(outDir)
                                        + "\" has no room for the image"};
        if (message.find("File too large") != std::string::npos)
            throw ToolError{EFBIG, "File too large: \"" + shownPath(out) + "\""};
        throw ToolError{code, message.empty() ? program + " failed" : withoutName(message)};
    }
}

// The standard output of `args` (its program first); its exit status goes to `status`.
std::string captureOutput(std::vector<std::string> args, int *status, const std::string &home = {})
{
    int fd = -1;
    const pid_t child = startChild(std::move(args), false, &fd, home);
    std::string out;
    const int wstatus = readChild(child, fd, [&](const char *p, size_t n) { out.append(p, n); });
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return out;
}

// An entry of a tree as its reader shows it.
struct TreeEntry
{
    char kind;
    uint64_t size;
    std::string link;
    bool hasLink;
};
using Tree = std::unordered_map<std::string, TreeEntry>;

// One quoted word of xorriso's listing ('a'"'"'b', with backslash codes) from `at`.
std::string xorrisoWord(const std::string &l, size_t &at)
{
    std::string out;
    while (at < l.size() && (l[at] == '\'' || l[at] == '"')) {
        const char quote = l[at++];
        while (at < l.size() && l[at] != quote)
            out += l[at++];
        ++at;
    }
    std::string plain;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\\' || i + 1 == out.size()) {
            plain += out[i];
            continue;
        }
        const char c = out[++i];
        if (c >= '0' && c <= '7') {
            int v = 0;
            for (int k = 0; k < 3 && i < out.size() && out[i] >= '0' && out[i] <= '7'; ++k, ++i)
                v = v * 8 + (out[i] - '0');
            --i;
            plain += char(v);
        } else {
            static const std::string from = "nrtabfve\\", to = "\n\r\t\a\b\f\v\x1b\\";
            const size_t k = from.find(c);
            plain += k == std::string::npos ? c : to[k];
        }
    }
    return plain;
}

// The Rock Ridge tree, or the Joliet one with `joliet`, as xorriso reads it.
Tree xorrisoTree(const std::string &iso, bool joliet)
{
    std::vector<std::string> args = {"xorriso", "-no_rc",           "-local_charset",
                                     "UTF-8",   "-backslash_codes", "encode_output"};
    if (joliet)
        args.insert(args.end(), {"-read_fs", "norock"});
    args.insert(args.end(), {"-indev", iso, "-find", "/", "-exec", "lsdl"});
    int status = 0;
    const std::string listing = captureOutput(args, &status);
    Tree tree;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        const std::string l = listing.substr(start, end - start);
        start = end + 1;
        const size_t q = l.find(" '/");
        if (l.size() < 10 || std::string("-dl").find(l[0]) == std::string::npos || q == std::string::npos)
            continue;
        std::istringstream fields(l.substr(10, q - 10));
        std::string links, user, group;
        uint64_t size = 0;
        fields >> links >> user >> group >> size;
        size_t at = q + 1;
        std::string path = xorrisoWord(l, at);
        if (path == "/")
            continue;
        TreeEntry e{l[0] == '-' ? 'f' : l[0], size, {}, false};
        if (l.compare(at, 4, " -> ") == 0) {
            at += 4;
            e.link = xorrisoWord(l, at);
            e.hasLink = true;
        }
        tree[path.substr(1)] = e;
    }
    return tree;
}

// The UDF or HFS+ tree as 7-Zip reads it. 7-Zip shows an HFS+ volume as a top folder.
Tree sevenZipTree(const std::string &iso, bool hfsPlus)
{
    int status = 0;
    const std::string listing = captureOutput({"7zz", "l", "-slt", hfsPlus ? "-thfs" : "-tudf", iso}, &status);
    Tree tree;
    size_t at = listing.find("\n----------\n");
    if (at == std::string::npos)
        return tree;
    std::string path, mode;
    bool folder = false;
    uint64_t size = 0;
    auto flush = [&] {
        if (hfsPlus) {
            const size_t slash = path.find('/');
            path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        }
        if (!path.empty())
            tree[path] = TreeEntry{folder ? 'd' : !mode.empty() && mode[0] == 'l' ? 'l' : 'f', size, {}, false};
        path.clear();
        mode.clear();
        folder = false;
        size = 0;
    };
    std::istringstream lines(listing.substr(at + 12));
    std::string l;
    while (std::getline(lines, l)) {
        if (l.empty())
            flush();
        else if (l.compare(0, 7, "Path = ") == 0)
            path = l.substr(7);
        else if (l.compare(0, 9, "Folder = ") == 0)
            folder = l.compare(9, 1, "+") == 0;
        else if (l.compare(0, 7, "Size = ") == 0)
            size = std::strtoull(l.c_str() + 7, nullptr, 10);
        else if (l.compare(0, 7, "Mode = ") == 0)
            mode = l.substr(7);
    }
    flush();
    return tree;
}

// The HFS tree's paths as hfsutils list them (a folder ends in ':'), state kept in `home`.
Tree hfsTree(const std::string &iso, const std::string &home)
{
    int status = 0;
    captureOutput({"hmount", iso}, &status, home);
    if (status != 0)
        return {};
    const std::string listing = captureOutput({"hls", "-1aRF"}, &status, home);
    captureOutput({"humount"}, &status, home);
    Tree tree;
    std::istringstream lines(listing);
    std::string l, folder;
    while (std::getline(lines, l)) {
        if (l.empty())
            continue;
        if (l.front() == ':' && l.back() == ':') {
            folder = l.substr(1, l.size() - 2);
            std::replace(folder.begin(), folder.end(), ':', '/');
            continue;
        }
        const bool isFolder = l.back() == ':';
        if (isFolder || l.back() == '*')
            l.pop_back();
        tree[folder.empty() ? l : folder + "/" + l] = TreeEntry{isFolder ? 'd' : 'f', 0, {}, false};
    }
    return tree;
}

// Whether the tree `name` shows a source name as it is; a name beyond its format's limits
// (stated in README) is left to the count of entries.
bool nameShownAsIs(const std::string &tree, const std::string &path, bool besideJoliet)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        size_t units = 0;
        bool beyondLatin1 = false;
        for (char c : name) {
            units += (uint8_t(c) & 0xC0) != 0x80 ? ((uint8_t(c) >= 0xF0) ? 2 : 1) : 0;
            beyondLatin1 = beyondLatin1 || uint8_t(c) >= 0xC4;
        }
        // UDF names take 254 characters of Latin-1, or 127 of UTF-16 once one lies beyond it.
        if (tree == "UDF" && units > (beyondLatin1 ? 127u : 254u))
            return false;
        const bool control = std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x20; });
        if (tree == "Joliet" && (units > 103 || name.find_first_of("*:;?\\") != std::string::npos))
            return false;
        // 7-Zip, which reads these two, shows such characters as '_'.
        if ((tree == "UDF" || tree == "HFS+") && (control || name.find_first_of("*?:\"<>|\\") != std::string::npos))
            return false;
        // Beside Joliet, genisoimage gives UDF the Joliet name, cut as there.
        if (tree == "UDF" && besideJoliet && units > 103)
            return false;
        // HFS+ keeps names decomposed, HFS shortens them and takes ':' for its separator.
        if (tree == "HFS+" && !isAscii(name))
            return false;
        if (tree == "HFS" && (name.size() > 31 || control || name.find(':') != std::string::npos))
            return false;
    }
    return true;
}

// Compares the tree `name` read back with the walk of the source; the first difference
// ends the run naming its entry.
void compareTree(const std::string &name, const Tree &tree, const SourceFacts &facts, bool holdsLinks, bool sizes,
                 const std::string &src, bool besideJoliet = false)
{
    auto fail = [&](const std::string &path, const std::string &what) {
        throw ToolError{EIO, "the " + name + " tree of the image " + what + " \"" + shownPath(src + "/" + path)
                                 + "\": the writer did not store it as it is"};
    };
    uint64_t wantBytes = 0, gotBytes = 0;
    bool countable = true;
    // HFS and HFS+ fold case: of names alike but for case, the writer renames all but one.
    std::map<std::string, int> folded;
    const bool foldsCase = name == "HFS" || name == "HFS+";
    auto fold = [](std::string p) {
        std::transform(p.begin(), p.end(), p.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
        return p;
    };
    if (foldsCase) {
        for (const SourceEntry &e : facts.entries)
            ++folded[fold(e.path)];
    }
    for (const SourceEntry &e : facts.entries) {
        const char kind = e.kind == 'l' && !holdsLinks ? 'f' : e.kind;
        if (kind == 'f')
            wantBytes += e.size;
        if (!nameShownAsIs(name, e.path, besideJoliet) || (foldsCase && folded[fold(e.path)] > 1)) {
            countable = countable && name != "HFS";
            continue;
        }
        const auto found = tree.find(e.path);
        if (found == tree.end())
            fail(e.path, "lacks");
        const TreeEntry &t = found->second;
        if (t.kind != kind)
            fail(e.path, std::string("holds as ") + (t.kind == 'd' ? "a folder" : t.kind == 'l' ? "a link" : "a file"));
        if (sizes && kind == 'f' && t.size != e.size)
            fail(e.path, "holds " + std::to_string(t.size) + " of " + std::to_string(e.size) + " bytes of");
        if (kind == 'l' && t.hasLink && t.link != e.link)
            fail(e.path, "holds another target for the link");
    }
    for (const auto &[path, t] : tree) {
        if (t.kind == 'f')
            gotBytes += t.size;
    }
    if (countable && tree.size() != facts.entries.size())
        throw ToolError{EIO, "the " + name + " tree of the image holds " + std::to_string(tree.size())
                                 + " entries where \"" + shownPath(src) + "\" holds "
                                 + std::to_string(facts.entries.size())
                                 + ": the writer did not store every entry as it is"};
    if (sizes && gotBytes != wantBytes)
        throw ToolError{EIO, "the " + name + " tree of the image holds " + std::to_string(gotBytes)
                                 + " bytes of files where \"" + shownPath(src) + "\" holds "
                                 + std::to_string(wantBytes)};
}

}   // namespace

int verbMakehybrid(Run &r)
{
    const std::string src = onlySource(r, "source");
    struct stat st = {};
    if (::stat(src.c_str(), &st) != 0)
        throw sysError(errno);
    removeLeftOverWork(r.opt.out);
    needFreeOutput(r.opt.out);

    std::string root = src;
    std::string volume;
    std::unique_ptr<Image> image;
    // A sparse bundle is a folder, but an image all the same: its file system is the source.
    if (!S_ISDIR(st.st_mode) || isBundleImage(src)) {
        image = std::make_unique<Image>(openImage(src));
        if (image->header.content != Content::Folder)
            throw ToolError{22, "only images this tool made from a folder can be read for an ISO image; \""
                                    + shownPath(src) + "\" is " + foreignKindText(*image)};
        volume = volumeNameOf(*image);
    } else {
        volume = baseName(src);
    }
    r.percent(-1);
    r.begin();

    // Hold the output name from the start, so nothing else takes it meanwhile.
    const int reserve = ::open(r.opt.out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (reserve < 0)
        throw sysError(errno);
    ::close(reserve);
    r.created(r.opt.out);

    struct TempGuard
    {
        Run &r;
        std::string path;
        ~TempGuard()
        {
            if (!path.empty())
                removeTree(path);
            r.setScratch({});
        }
    } guard{r, {}};
    // The run works beside the output, on the file system that has to hold the image
    // anyway, never in TMPDIR (often a small memory file system): an image's files are
    // unpacked there, and the HFS reader keeps its state there. The folder is hidden and
    // named after the output, so the application can find one that a killed run left.
    const std::string outDir = dirName(r.opt.out);
    const std::string pattern = makeWorkFolder(r.opt.out);
    guard.path = pattern;
    r.setScratch(pattern);
    if (image) {
        root = pattern + "/" + (volume.empty() ? std::string("volume") : volume);
        if (volume.find('/') != std::string::npos || volume == "." || volume == "..")
            root = pattern + "/volume";
        if (::mkdir(root.c_str(), 0755) != 0)
            throw sysError(errno);
        r.info("Reading image \"" + src + "\"");
        std::unique_ptr<Reader> in = image->data();
        try {
            extractArchive(*in, root);
        } catch (ToolError &e) {
            if (e.code == ENOSPC || e.code == EDQUOT || e.code == EFBIG)
                e.message += ": the file system of \"" + shownPath(outDir.empty() ? std::string(".") : outDir)
                             + "\" has no room to unpack the image beside the output";
            throw;
        }
    }

    const bool none = !r.opt.iso && !r.opt.joliet && !r.opt.udf && !r.opt.hfs;
    // Without a file-system option every one of them is made.
    const bool rockRidge = r.opt.iso || none, joliet = r.opt.joliet || none;
    const bool udf = r.opt.udf || none, hfs = r.opt.hfs || none;
    // genisoimage writes every row with UDF; xorriso every other one, as it writes Joliet
    // names beyond Unicode's basic plane and HFS+ with Unicode names.
    const bool xorriso = !udf;
    SourceFacts facts;
    if (char *real = ::realpath(root.c_str(), nullptr)) {
        facts.root = real;
        std::free(real);
    }
    if (!isAscii(volume))
        facts.notAscii = src;
    scanSource(root, src, {}, facts);
    const std::string &tooLarge = xorriso ? facts.overXorriso : facts.overGenisoimage;
    if (!tooLarge.empty()) {
        std::vector<std::string> small;
        if (rockRidge || !udf)
            small.push_back("ISO 9660");
        if (joliet)
            small.push_back("Joliet");
        if (hfs)
            small.push_back("HFS");
        if (!small.empty())
            throw ToolError{EFBIG, "the file \"" + shownPath(tooLarge) + "\" is too large for the chosen format: "
                                       + listed(small) + (small.size() == 1 ? " holds" : " hold")
                                       + (xorriso ? " files under 4 GiB" : " files up to 4 GiB - 2 bytes here")
                                       + ", UDF alone holds it"};
    }
    // The trees that keep a name's bytes only when they are UTF-8 text.
    std::vector<std::string> unicodeTrees;
    if (joliet)
        unicodeTrees.push_back("Joliet");
    if (udf)
        unicodeTrees.push_back("UDF");
    if (hfs)
        unicodeTrees.push_back(xorriso ? "HFS+" : "HFS");
    if (!facts.notUtf8.empty() && !unicodeTrees.empty())
        throw ToolError{EILSEQ, "the name of \"" + utf8Shown(shownPath(facts.notUtf8)) + "\" is not UTF-8 text, which "
                                    + listed(unicodeTrees) + " cannot hold: rename it, or choose ISO 9660 alone"};
    // genisoimage cannot turn such a name into UTF-16 for its UDF (or Joliet) tree.
    if (!facts.beyondBmp.empty() && udf)
        throw ToolError{EILSEQ, "the name of \"" + shownPath(facts.beyondBmp)
                                    + "\" holds a character beyond Unicode's basic plane (such as an emoji), "
                                      "which UDF as written here cannot hold: choose a format without UDF"};
    // No writer here puts names outside ASCII right into HFS beside UDF: genisoimage takes
    // them for Latin-1 there, and xorriso writes no UDF.
    if (hfs && udf && !facts.notAscii.empty())
        throw ToolError{EILSEQ, "the name of \"" + shownPath(facts.notAscii)
                                    + "\" cannot be written in HFS together with UDF (only ASCII names can): "
                                      "choose a format without one of them"};
    if (hfs && xorriso && !facts.crowded.empty())
        throw ToolError{EFBIG, "the folder \"" + shownPath(facts.crowded) + "\" holds more than "
                                   + std::to_string(kHfsPlusFolderLimit)
                                   + " entries, more than the HFS+ writer here can take in one folder in a "
                                     "reasonable time: split it into several folders, or choose a format without HFS"};
    // Rock Ridge and HFS+ hold a link as a link. A tree without links can hold what a link
    // leads to only when no tree beside it holds the link itself (each writer makes one
    // tree of names), and genisoimage follows a link only to a file.
    const bool linkTrees = rockRidge || (hfs && xorriso);
    std::vector<std::string> linkless;
    if (joliet)
        linkless.push_back("Joliet");
    if (udf)
        linkless.push_back("UDF");
    if (hfs && !xorriso)
        linkless.push_back("HFS");
    const bool followLinks = !linkTrees && !facts.link.empty();
    facts.followLinks = followLinks;
    if (!facts.link.empty() && !linkless.empty()) {
        if (linkTrees)
            throw ToolError{EINVAL, "the symbolic link \"" + shownPath(facts.link) + "\" cannot be kept: "
                                        + listed(linkless) + (linkless.size() == 1 ? " holds" : " hold")
                                        + " no links, and no writer here stores the link in one tree of the image "
                                          "and what it leads to in another; choose ISO 9660 alone, or replace "
                                          "the link with what it leads to"};
        if (!facts.linkAway.empty())
            throw ToolError{EINVAL, "the symbolic link \"" + shownPath(facts.linkAway)
                                        + "\" leads to a folder, out of the source, or nowhere: " + listed(linkless)
                                        + (linkless.size() == 1 ? " holds" : " hold")
                                        + " no links, only the files inside the source that a link leads to"};
    }

    std::vector<std::string> args;
    const std::string volumeId = cutUtf8(volume, 32);
    if (xorriso) {
        // clang-format off
        args = {"xorriso", "-no_rc", "-abort_on", "FAILURE", "-return_with", "SORRY", "32",
                "-disk_pattern", "off", "-local_charset", "UTF-8", "-outdev", "stdio:" + r.opt.out,
                "-rockridge", rockRidge ? "on" : "off", "-joliet", joliet ? "on" : "off",
                "-compliance", "joliet_long_names:joliet_utf16", "-hfsplus", hfs ? "on" : "off"};
        // clang-format on
        if (!volumeId.empty())
            args.insert(args.end(), {"-volid", volumeId});
        args.insert(args.end(), {"-map", root, "/", "-commit"});
    } else {
        // -D keeps folders deeper than ISO 9660's eight levels, which UDF holds.
        args = {"genisoimage", "-o", r.opt.out, "-V", volumeId, "-D"};
        if (rockRidge)
            args.push_back("-R");
        if (joliet) {
            args.push_back("-J");
            args.push_back("-joliet-long");
        }
        args.push_back("-udf");
        // A file over 4 GiB reaches this point only for UDF alone: its full size goes to UDF.
        if (!facts.overGenisoimage.empty())
            args.push_back("-allow-limited-size");
        if (followLinks)
            args.push_back("-f");
        if (hfs) {
            // The desktop files genisoimage adds for Mac systems would be entries the source never held.
            args.insert(args.end(), {"-hfs", "-no-desktop"});
        } else {
            // genisoimage refuses an input character set together with HFS.
            args.push_back("-input-charset");
            args.push_back("utf-8");
        }
        args.push_back(root);
    }
    r.info("Creating hybrid image \"" + r.opt.out + "\"");
    runWriter(r, args, hfs && !xorriso);

    // Nothing counts as made before every tree reads back what the source holds.
    r.info("Checking every tree of \"" + r.opt.out + "\"");
    if (rockRidge)
        compareTree("Rock Ridge", xorrisoTree(r.opt.out, false), facts, true, true, src);
    if (joliet)
        compareTree("Joliet", xorrisoTree(r.opt.out, true), facts, false, true, src);
    if (udf)
        compareTree("UDF", sevenZipTree(r.opt.out, false), facts, false, true, src, joliet);
    if (hfs && xorriso)
        compareTree("HFS+", sevenZipTree(r.opt.out, true), facts, true, true, src);
    else if (hfs)
        compareTree("HFS", hfsTree(r.opt.out, pattern), facts, false, false, src);

    const uint64_t written = sizeOf(r.opt.out);
    if (r.scenario.kind == Scenario::HalfwriteFail && ::truncate(r.opt.out.c_str(), off_t(written / 2)) != 0)
        throw sysError(errno);
    for (int step = 1; step <= 20 && r.scenario.kind == Scenario::Slow; ++step) {
        r.percent(step * 5.0);
        r.pause();
    }
    r.checkpoint(1.0, true);
    r.line("Total written: " + megabytes(written));
    finishOutput(r, r.opt.out, image ? image->fileBytes : written);
    r.info("hdiutil: makehybrid: returning 0");
    r.line("created: " + r.opt.out);
    return 0;
}

int verbResize(Run &r)
{
    uint64_t bytes = 0;
    if (!parseSize(r.opt.size, &bytes))
        throw ToolError{22, "invalid size \"" + r.opt.size + "\""};
    const std::string path = onlySource(r, "image");
    Image image = openImage(path);
    const FormatInfo *f = findFormat(image.header.format);
    if (image.kind == Kind::Raw || !f || !f->resizable)
        throw ToolError{22, "an image of format " + image.header.format + " cannot be resized"};
    if (image.pieces.size() > 1 && image.kind == Kind::File)
        throw ToolError{22, "a segmented image cannot be resized"};
    if (bytes < image.header.dataSize)
        throw ToolError{22, "the new size is smaller than the data on the image"};
    r.percent(-1);
    r.begin();
    r.checkpoint(0.5);
    image.header.capacity = bytes;
    rewriteHeader(image);
    if (std::string(f->code) == "UDRW" && ::truncate(path.c_str(), off_t(kHeaderSize + bytes)) != 0)
        throw sysError(errno);
    r.checkpoint(1.0, true);
    r.percent(100);
    r.resultLine(0);
    r.line("hdiutil: resize: new size " + megabytes(bytes));
    return 0;
}

int verbInternetEnable(Run &r)
{
    const std::string path = onlySource(r, "image");
    Image image = openImage(path);
    if (image.kind != Kind::File || image.header.format == "UDSP")
        throw ToolError{22, "only UDIF images can be internet-enabled"};
    r.begin();
    if (!r.opt.yes && !r.opt.no) {
        r.line(std::string("internet-enable: ") + (image.header.internetEnabled ? "enabled" : "disabled"));
        return 0;
    }
    image.header.internetEnabled = r.opt.yes;
    rewriteHeader(image);
    r.checkpoint(1.0, true);
    r.resultLine(0);
    r.line(std::string("hdiutil: internet-enable: ") + (r.opt.yes ? "enable" : "disable") + " succeeded");
    return 0;
}

int verbImageinfo(Run &r)
{
    const std::string path = onlySource(r, "image");
    const Image image = openImage(path);
    r.begin();
    const Header &h = image.header;
    const FormatInfo *f = findFormat(h.format);
    const std::string checksum = h.hasChecksum ? "$" + hex8(h.checksum) : std::string();
    if (r.opt.formatQuery || r.opt.checksumQuery) {
        if (r.opt.formatQuery)
            r.line(h.format);
        if (r.opt.checksumQuery)
            r.line(h.hasChecksum ? "CRC32 " + checksum : std::string("Checksum Type: none"));
        r.checkpoint(1.0, true);
        return 0;
    }
    const bool compressed = h.compression != Compression::None;
    const std::string volume = volumeNameOf(image);
    if (r.opt.plist) {
        auto key = [&](const std::string &k, const std::string &v) {
            r.line("\t<key>" + xmlEscape(k) + "</key>");
            r.line("\t" + v);
        };
        auto str = [](const std::string &s) { return "<string>" + xmlEscape(s) + "</string>"; };
        auto num = [](uint64_t n) { return "<integer>" + std::to_string(n) + "</integer>"; };
        auto boolean = [](bool b) { return std::string(b ? "<true/>" : "<false/>"); };
        r.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        r.line("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">");
        r.line("<plist version=\"1.0\">");
        r.line("<dict>");
        key("Format", str(h.format));
        key("Format Description", str(f ? f->description : "unknown"));
        key("Volume Name", str(volume));
        key("File System", str(h.filesystem));
        key("Encrypted", boolean(h.encrypted));
        key("Internet Enabled", boolean(h.internetEnabled));
        key("Compressed", boolean(compressed));
        key("Checksum Type", str(h.hasChecksum ? "CRC32" : "none"));
        if (h.hasChecksum)
            key("Checksum Value", str(checksum));
        key("Data Bytes", num(h.dataSize));
        key("Capacity", num(h.capacity));
        key("Image Bytes", num(image.fileBytes));
        key("Segments", num(image.kind == Kind::File ? image.pieces.size() : 1));
        r.line("</dict>");
        r.line("</plist>");
    } else {
        r.line("Format: " + h.format);
        r.line(std::string("Format Description: ") + (f ? f->description : "unknown"));
        r.line("Volume Name: " + volume);
        if (!h.filesystem.empty())
            r.line("File System: " + h.filesystem);
        r.line(std::string("Encrypted: ") + (h.encrypted ? "true" : "false"));
        r.line(std::string("Internet Enabled: ") + (h.internetEnabled ? "true" : "false"));
        r.line(std::string("Compressed: ") + (compressed ? "true" : "false"));
        r.line(std::string("Checksum Type: ") + (h.hasChecksum ? "CRC32" : "none"));
        if (h.hasChecksum)
            r.line("Checksum Value: " + checksum);
        r.line("Data Bytes: " + std::to_string(h.dataSize));
        r.line("Capacity: " + std::to_string(h.capacity));
        r.line("Image Bytes: " + std::to_string(image.fileBytes));
        if (image.kind == Kind::File)
            r.line("Segments: " + std::to_string(image.pieces.size()));
    }
    r.checkpoint(1.0, true);
    return 0;
}

int verbVerify(Run &r)
{
    const std::string path = onlySource(r, "image");
    const Image image = openImage(path);
    r.percent(-1);
    r.begin();
    if (!image.header.hasChecksum) {
        r.line("hdiutil: verify: \"" + path + "\" carries no checksum");
        return 0;
    }
    uint32_t crc = 0;
    uint64_t length = 0;
    bool damaged = false;
    try {
        std::unique_ptr<Reader> in = image.data();
        pump(r, *in, image.header.dataSize, [&](const char *p, size_t n) {
            crc = img::Writer::crc(crc, p, n);
            length += n;
        });
    } catch (const ToolError &e) {
        damaged = true;
        r.info("hdiutil: reading the image: " + e.message);
    }
    const bool valid = !damaged && length == image.header.dataSize && crc == image.header.checksum;
    r.info("calculated CRC32 $" + hex8(crc));
    r.line("hdiutil: verify: checksum of \"" + path + "\" is " + (valid ? "VALID" : "INVALID"));
    return valid ? 0 : 1;
}
