#include "IsoWriters.h"

#include "Bytes.h"
#include "IsoDirectory.h"
#include "Tool.h"
#include "Utf8.h"
#include "Verbs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

using namespace img;

namespace {

// What each reader shows of a name as it is. Joliet takes 103 characters here, UDF 254 of
// Latin-1 or 127 of UTF-16 once one lies beyond it (beside Joliet, genisoimage gives UDF the
// Joliet name, cut as there); 7-Zip, which reads HFS+ here and UDF for many people, shows
// some characters as '_', so such UDF names are only counted; HFS+ keeps names decomposed;
// HFS shortens names and takes ':' for its separator.
bool anyName(const std::string &, bool) { return true; }
// UDF names hold 254 characters of Latin-1, or 127 of UTF-16 once one lies beyond it; 7-Zip
// refuses an image holding a longer one ("Unsupported feature"). Beside Joliet, genisoimage
// gives UDF the Joliet name, cut to 103 characters, which always fits.
bool udfNameFits(const std::string &n, bool besideJoliet)
{
    if (besideJoliet)
        return true;
    bool wide = false;
    const size_t units = utf16Units(n, &wide);
    return units <= (wide ? 127u : 254u);
}
bool jolietName(const std::string &n, bool)
{
    return utf16Units(n) <= 103 && n.find_first_of("*:;?\\") == std::string::npos;
}
bool udfName(const std::string &n, bool besideJoliet)
{
    return udfNameFits(n, besideJoliet) && !(besideJoliet && utf16Units(n) > 103) && !hasControl(n)
           && n.find_first_of("*?:\"<>|\\") == std::string::npos;
}
bool hfsPlusName(const std::string &n, bool)
{
    return isAscii(n) && !hasControl(n) && n.find_first_of("*?:\"<>|\\") == std::string::npos;
}
bool hfsName(const std::string &n, bool)
{
    return n.size() <= 31 && !hasControl(n) && n.find(':') == std::string::npos;
}

// The size genisoimage gives HFS's extents file for a volume of `sectors` 512-byte
// sectors (a 128th of the volume in allocation blocks of whole 2048 bytes, 4 MiB at most);
// the catalog file is a factor (CTC) times that. An HFS volume is 800 KiB at least.
uint64_t hfsExtentsFileSize(uint64_t sectors)
{
    sectors = std::max<uint64_t>(sectors, 1600);
    const uint64_t sectorsPerBlock = 1 + sectors / 65536;
    const uint64_t block = (sectorsPerBlock * 512 + 2047) / 2048 * 2048;
    const uint64_t bitmap = (sectors / (block / 512) + 4095) / 4096;
    uint64_t size = (sectors - 5 - bitmap) / (block / 512) / 128 * block;
    size = size > (uint64_t(4) << 20) ? uint64_t(4) << 20 : size * (block / 512) / sectorsPerBlock;
    return std::max<uint64_t>((size + block - 1) / block * block, block);
}

// genisoimage's HFS catalog is a B-tree of 512-byte nodes, sized once (it never grows while
// written, and a full one ends the writer). Its nodes are filled sparsely: entries go in in
// name order and a full node is split in two, so a leaf keeps half the records it can hold,
// one at least: 3,000 files of 12-character names took 1,874 nodes, 2,000 of 31 characters
// (HFS's longest) 2,498. A leaf record is a key (7 bytes and the name, even) and a file record
// of 102 bytes (a folder's is smaller, and a folder adds a thread record); the index nodes
// above the leaves add a quarter. The factor leaves half as much again to spare.
size_t hfsCatalogFactor(const SourceFacts &facts)
{
    double leaves = 0;
    uint64_t sectors = 0;
    auto add = [&](size_t record) { leaves += 1.0 / std::max<size_t>(1, (512 - 14) / (record + 2) / 2); };
    for (const SourceEntry &e : facts.entries) {
        add((7 + std::min<size_t>(e.name().size(), 31) + 1) / 2 * 2 + 102);
        if (e.kind == 'd')
            add(8 + 46);
        // The volume as far as the walk tells: each entry's UDF file entry and each
        // file's data, in whole 2048-byte blocks.
        sectors += 4 + (e.kind == 'f' ? (e.size + 2047) / 2048 * 4 : 0);
    }
    const double needed = (leaves * 1.25 + 8) * 512 * 1.5;
    return std::max<size_t>(4, size_t(needed / double(hfsExtentsFileSize(sectors))) + 1);
}

std::vector<std::string> genisoimageArgs(const WriterJob &job)
{
    // -D keeps folders deeper than ISO 9660's eight levels, which UDF holds.
    std::vector<std::string> args = {"genisoimage", "-o", job.out, "-V", job.volumeId, "-D"};
    if (job.asked(Asked::Iso))
        args.push_back("-R");
    if (job.asked(Asked::Joliet))
        args.insert(args.end(), {"-J", "-joliet-long"});
    if (job.asked(Asked::Udf))
        args.push_back("-udf");
    // A file over the limit reaches this point only for UDF alone: its full size goes to UDF.
    const uint64_t limit = writerFor(true).fileLimit;
    if (std::any_of(job.facts->entries.begin(), job.facts->entries.end(),
                    [&](const SourceEntry &e) { return e.kind == 'f' && e.size > limit; }))
        args.push_back("-allow-limited-size");
    if (job.facts->followLinks)
        args.push_back("-f");
    // The run's own output and working folder, when the source holds them; a pattern
    // matched against the full path, so its wildcard characters are escaped.
    for (const std::string &own : job.facts->skipped) {
        std::string pattern;
        for (char c : job.root + "/" + own) {
            if (std::string("*?[]\\").find(c) != std::string::npos)
                pattern += '\\';
            pattern += c;
        }
        args.insert(args.end(), {"-m", pattern});
    }
    if (job.asked(Asked::Hfs)) {
        // The desktop files genisoimage adds for Mac systems would be entries the source never
        // held.
        args.insert(args.end(),
                    {"-hfs", "-no-desktop", "-hfs-parms", "CTC=" + std::to_string(hfsCatalogFactor(*job.facts))});
    } else {
        // genisoimage refuses an input character set together with HFS.
        args.insert(args.end(), {"-input-charset", "utf-8"});
    }
    args.push_back(job.root);
    return args;
}

// The entries of [from, to) of the walk, one folder's subtree in name order with each
// folder before what it holds, appended to `order` with each folder's entries in reverse
// name order, each folder still before what it holds.
void lastNameFirst(const std::vector<SourceEntry> &entries, size_t from, size_t to, std::vector<size_t> &order)
{
    std::vector<std::pair<size_t, size_t>> children;
    for (size_t i = from; i < to;) {
        size_t end = i + 1;
        if (entries[i].kind == 'd') {
            const std::string inside = entries[i].path + "/";
            while (end < to && entries[end].path.compare(0, inside.size(), inside) == 0)
                ++end;
        }
        children.emplace_back(i, end);
        i = end;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        order.push_back(it->first);
        lastNameFirst(entries, it->first + 1, it->second, order);
    }
}

// A path as a word of xorriso's quoted input, its control characters, quotes and
// backslashes as backslash codes.
std::string quotedPath(const std::string &path)
{
    std::string out = "\"";
    for (const char c : path) {
        if (uint8_t(c) < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", unsigned(uint8_t(c)));
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The commands that hand xorriso the walk's entries, one a line. xorriso reads a line into
// 4 KiB and ends the run at a longer one, and a path's quotes, backslashes and control
// characters take 4 bytes each there: a line names an entry by its full paths where they
// fit, and otherwise the working folders move to the entry's folder first and the line holds
// the entry's name alone (255 bytes at most, 1,020 as backslash codes). xorriso joins a
// working folder, '/' and a path into 4,095 bytes at most: a move that would pass that
// leaves the folder where it is without a word (and the next entry would take another
// folder's file), and an entry's path that would pass it ends the run. So the image's
// folder (-cdi) is reached from the root in steps that each stay within the folder's own
// path, which the check before writing keeps within reach, and the disk's (-cdx) through a
// link in the run's working folder to the entry's folder, a path of its own that is short
// wherever the source lies.
class EntryList
{
public:
    // The working folders are `root` and the image's root when the list begins; `links` is
    // an empty folder for the links, `shown` the source as messages name it.
    EntryList(std::string root, std::string links, std::string shown)
        : m_root(std::move(root)), m_links(std::move(links)), m_shown(std::move(shown))
    {
    }

    // `command` for the entry `path` below the root ("/a/b"; "" the root itself), with its
    // disk path before its path in the image when `disk`.
    void add(const std::string &command, const std::string &path, bool disk)
    {
        const std::string whole = command + " " + (disk ? quotedPath(m_root + path) + " " : "")
                                  + (path.empty() ? "/" : quotedPath(path));
        if (whole.size() < kLineBytes) {
            m_text += whole + "\n";
            return;
        }
        if (path.empty()) {
            moveTo({}, ".");
            m_text += command + (disk ? " . /\n" : " /\n");
            return;
        }
        const size_t slash = path.rfind('/');
        const std::string name = path.substr(slash + 1);
        moveTo(path.substr(0, slash), name);
        m_text += command + " " + (disk ? quotedPath(name) + " " : "") + quotedPath(name) + "\n";
    }

    const std::string &text() const { return m_text; }

private:
    // A line's bytes, its line end left out, with room to spare below xorriso's 4,094.
    static constexpr size_t kLineBytes = 4000;
    // The most bytes of a path xorriso takes, a working folder joined to a name counted.
    static constexpr size_t kPathBytes = 4095;

    // Moves both working folders to `folder` ("/a/b", "" the root), whose entry `name` is
    // next.
    void moveTo(const std::string &folder, const std::string &name)
    {
        auto [link, fresh] = m_linkOf.try_emplace(folder);
        if (fresh) {
            link->second = m_links + "/" + std::to_string(m_linkOf.size());
            if (::symlink((m_root + folder).c_str(), link->second.c_str()) != 0)
                throw pathError(errno, link->second);
        }
        // The link's path is the working folder's: a deep one leaves no room for the name.
        if (link->second.size() + 1 + name.size() > kPathBytes)
            throw ToolError{ENAMETOOLONG, "the entry \"" + shownPath(m_shown + folder + "/" + name)
                                              + "\" cannot be handed to the writer: the path of the run's working "
                                                "folder beside the output is too long; choose an output nearer the "
                                                "top of the disk"};
        if (folder == m_cwd)
            return;
        m_text += "-cdx " + quotedPath(link->second) + "\n";
        // Down from where the image's folder is when the new one lies below it, else from the root.
        const bool below = folder.compare(0, m_cwd.size() + 1, m_cwd + "/") == 0;
        size_t at = below ? m_cwd.size() : 0;
        std::string chunk = below ? std::string() : std::string("/");
        while (at < folder.size()) {
            const size_t next = std::min(folder.find('/', at + 1), folder.size());
            const std::string step = folder.substr(at + 1, next - at - 1);
            const std::string longer = chunk + (chunk.empty() || chunk == "/" ? "" : "/") + step;
            if (!chunk.empty() && chunk != "/" && quotedPath(longer).size() + 5 >= kLineBytes) {
                m_text += "-cdi " + quotedPath(chunk) + "\n";
                chunk = step;
            } else {
                chunk = longer;
            }
            at = next;
        }
        m_text += "-cdi " + quotedPath(chunk) + "\n";
        m_cwd = folder;
    }

    std::string m_root, m_links, m_shown;
    std::string m_cwd;   // the image's working folder below the root, as `add` takes a path
    std::unordered_map<std::string, std::string> m_linkOf;
    std::string m_text;
};

std::vector<std::string> xorrisoArgs(const WriterJob &job)
{
    // clang-format off
    std::vector<std::string> args = {
        "xorriso", "-no_rc", "-abort_on", "FAILURE", "-return_with", "SORRY", "32",
        "-disk_pattern", "off", "-iso_rr_pattern", "off", "-local_charset", "UTF-8", "-outdev", "stdio:" + job.out,
        "-rockridge", job.asked(Asked::Iso) ? "on" : "off", "-joliet", job.asked(Asked::Joliet) ? "on" : "off",
        // Joliet's names and paths as long as genisoimage's rows make them.
        "-compliance", "joliet_long_names:joliet_long_paths:joliet_utf16",
        "-hfsplus", job.asked(Asked::Hfs) ? "on" : "off"};
    // clang-format on
    if (!job.volumeId.empty())
        args.insert(args.end(), {"-volid", job.volumeId});
    // libisofs keeps a folder's entries in a list sorted by name and walks it from the start
    // for each entry it adds: a folder read in its own order takes time with the square of
    // its entries (60,000 photos in one folder: seven minutes). Given from the last name to
    // the first, each entry goes to the front of its folder's list at once: the walk's
    // entries are handed over one by one, in that order, from a list in the working folder.
    // The run's own output and working folder are not in the walk.
    // A folder so added loses its set-group-ID and sticky bits, which are set again.
    // The list moves xorriso's working folder on disk, from which it takes a relative path.
    const auto absolute = [](const std::string &path) {
        if (path.front() == '/')
            return path;
        char *cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            throw sysError(errno);
        const std::string whole = std::string(cwd) + "/" + path;
        std::free(cwd);
        return whole;
    };
    const std::string root = absolute(job.root);
    // The links that lead xorriso to deep folders, beside the list.
    std::string links = job.scratch + "/links-XXXXXX";
    if (!::mkdtemp(links.data()))
        throw sysError(errno);
    EntryList list(root, absolute(links), job.shown);
    auto add = [&](const std::string &path, char kind) {
        list.add("-map_single", path, true);
        struct stat st = {};
        if (kind == 'd' && ::lstat((job.root + path).c_str(), &st) == 0 && (st.st_mode & 07000) != 0) {
            char mode[16];
            std::snprintf(mode, sizeof mode, "0%o", unsigned(st.st_mode & 07777));
            list.add(std::string("-chmod ") + mode, path, false);
        }
    };
    add({}, 'd');
    std::vector<size_t> order;
    lastNameFirst(job.facts->entries, 0, job.facts->entries.size(), order);
    for (const size_t i : order)
        add("/" + job.facts->entries[i].path, job.facts->entries[i].kind);
    // A name of its own beside an unpacked image's folder, whatever the volume's name.
    std::string listPath = job.scratch + "/entries-XXXXXX";
    const int fd = ::mkostemp(listPath.data(), O_CLOEXEC);
    if (fd < 0)
        throw sysError(errno);
    try {
        writeAll(fd, list.text().data(), list.text().size());
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw sysError(errno);
    // Its report of each entry added, two lines of full paths an entry, would be most of what
    // a run of many small files prints and the tool reads: while the list is read, only
    // warnings and failures are reported. It ends with the write: after -commit it would load
    // the tree it wrote again (half a second for 100,000 files), which the tool reads back
    // itself.
    args.insert(args.end(), {"-cdx", root, "-cdi", "/", "-report_about", "HINT", "-backslash_codes", "in_double_quotes",
                             "-options_from_file", listPath, "-report_about", "UPDATE", "-end"});
    return args;
}

// The bytes an entry's Rock Ridge name (and a link's target) take in its ISO 9660 directory
// record: its NM field, and a link's SL field of its target's parts.
size_t rockRidgeNameBytes(const SourceEntry &e)
{
    size_t bytes = 5 + e.name().size();
    if (e.kind == 'l')
        bytes += 5 + e.link.size() + 2 * size_t(1 + std::count(e.link.begin(), e.link.end(), '/'));
    return bytes;
}

// What a directory record of xorriso's has room for beside its ISO 9660 name (31 characters
// and the version at most) and its other Rock Ridge fields: the rest goes to a continuation
// area of the folder. Names of up to 121 bytes always fit.
const size_t kRecordRoom = 126;

// xorriso (libisofs 1.5.4) reckons a folder's continuation areas with the padding before
// each further block of them counted twice, and fails after the whole write once that
// reckoning comes to a block more than it wrote ("Calculated and written ECMA-119 tree end
// differ"): a folder of many names too long for their records (50 of 200 bytes, 2,000 of
// 130; 20 of 200 were made). Whether it does depends only on the names, kinds and link
// targets, so the Rock Ridge tree is laid out once, with every file empty, before writing.
bool xorrisoLaysOut(const WriterJob &job, const std::string &scratch)
{
    if (!job.asked(Asked::Iso))
        return true;
    const std::vector<SourceEntry> &entries = job.facts->entries;
    // Below this no record needs a continuation area but the root's.
    if (std::none_of(entries.begin(), entries.end(),
                     [](const SourceEntry &e) { return rockRidgeNameBytes(e) > kRecordRoom - 20; }))
        return true;
    // Beside an unpacked image's folder, whatever the volume's name.
    std::string layout = scratch + "/layout-XXXXXX";
    if (!::mkdtemp(layout.data()))
        return true;
    struct Cleared
    {
        std::string path;
        ~Cleared() { removeTree(path); }
    } cleared{layout};
    for (const SourceEntry &e : entries) {
        const std::string path = layout + "/" + e.path;
        bool made = false;
        if (e.kind == 'd') {
            made = ::mkdir(path.c_str(), 0755) == 0;
        } else if (e.kind == 'l' && !job.facts->followLinks) {
            made = ::symlink(e.link.c_str(), path.c_str()) == 0;
        } else if (e.kind == 's') {
            made = ::mkfifo(path.c_str(), 0644) == 0;
        } else {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            made = fd >= 0 && ::close(fd) == 0;
        }
        // The real write gives its own verdict on what cannot be laid out here.
        if (!made)
            return true;
    }
    // The same entries, from the layout.
    WriterJob trial{{}, layout, layout, "/dev/null", scratch, {}, job.facts};
    for (const TreeRule *t : job.trees) {
        if (t->asked == Asked::Iso)
            trial.trees.push_back(t);
    }
    int fd = -1;
    const pid_t child = startChild(xorrisoArgs(trial), true, &fd);
    std::string said;
    readChild(child, fd, [&](const char *p, size_t n) { said.append(p, n); });
    return said.find("ECMA-119 tree end differ") == std::string::npos;
}

// Names the folder of the most names too long for their records, where the reckoning above
// goes furthest astray.
ToolError longNamesRefused(const SourceFacts &facts, const std::string &src, const std::string &why)
{
    std::unordered_map<std::string, size_t> longNames;
    std::string folder;   // the first by name of those of the most
    size_t most = 0;
    for (const SourceEntry &e : facts.entries) {
        if (rockRidgeNameBytes(e) <= kRecordRoom)
            continue;
        const std::string in = e.path.substr(0, e.path.size() - e.name().size());
        if (const size_t count = ++longNames[in]; count > most || (count == most && in < folder)) {
            most = count;
            folder = in;
        }
    }
    return {ENAMETOOLONG, "the folder \""
                              + shownPath(folder.empty() ? src : src + "/" + folder.substr(0, folder.size() - 1))
                              + "\" holds " + std::to_string(most) + " names longer than 121 bytes, " + why};
}

// How the failure says the length udfNameFits allows.
const char *const kUdfNames = "254 characters, 127 when one lies beyond Latin-1";

// clang-format off
const WriterRow kWriters[] = {
    {"genisoimage", true, 0xFFFFFFFEull, "files up to 4 GiB - 2 bytes here", false,
     {
      //  asked        name          limit       links  special utf8   bmp    ascii  ctrl   refused fits         fits text    alike sizes  counted read               reader
      {Asked::Iso,    "Rock Ridge", "ISO 9660", true,  true,   false, false, false, false, "",     nullptr,     nullptr,      0,    true,  true,  readRockRidgeTree, nullptr,                 nullptr,                anyName},
      // "Joliet tree sort failed" on names alike in their first 103 characters; "Notes 10:30"
      // and "Notes 10?30" both stored as "Notes 10_30", one of them then lost to readers.
      {Asked::Joliet, "Joliet",     "Joliet",   false, false,  true,  false, false, true,  "",     nullptr,     nullptr,      103,  true,  true,  readJolietTree,    nullptr,                 nullptr,                jolietName, "*:;?\\"},
      // ';' is written as '_', and so are '*', ':', '?' and '\\', as in Joliet.
      {Asked::Udf,    "UDF",        nullptr,    false, false,  true,  true,  false, false, ";",    udfNameFits, kUdfNames,    0,    true,  true,  readUdfTree,       nullptr,                 nullptr,                udfName,    "*:;?\\"},
      // Names outside ASCII are taken for Latin-1.
      {Asked::Hfs,    "HFS",        "HFS",      false, false,  true,  false, true,  false, "",     nullptr,     nullptr,      0,    false, false, nullptr,           hfsCommand,              hfsListing,             hfsName},
     },
     {"ignored - continuing", "Possible Catalog file overflow", "Incorrectly encoded string",
      "Possibly creating an invalid Joliet", "Already cached directory seen", "too many files for HFS volume"},
     genisoimageArgs, nullptr, true},
    {"xorriso", false, 0xFFFFFFFFull, "files under 4 GiB", true,
     {
      {Asked::Iso,    "Rock Ridge", "ISO 9660", true,  true,   false, false, false, false, "",     nullptr,     nullptr,      0,    true,  true,  readRockRidgeTree, nullptr,                 nullptr,                anyName},
      // '*', ':', ';', '?' and '\\' are written as '_'; names that then come out alike both get
      // a number on their end ("Notes 10_300.txt", "Notes 10_301.txt").
      {Asked::Joliet, "Joliet",     "Joliet",   false, false,  true,  false, false, true,  "",     nullptr,     nullptr,      0,    true,  true,  readJolietTree,    nullptr,                 nullptr,                jolietName, "*:;?\\"},
      {Asked::Hfs,    "HFS+",       "HFS+",     true,  false,  true,  false, false, false, "",     nullptr,     nullptr,      0,    true,  true,  nullptr,           sevenZipHfsPlusCommand,  sevenZipHfsPlusListing, hfsPlusName},
     },
     {"libisofs: WARNING", "Too many files in HFS+"},
     xorrisoArgs, xorrisoLaysOut, false},
};
// clang-format on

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

// genisoimage places HFS in at most 65,535 allocation blocks and gives each file holding
// data blocks of its own; the ISO 9660 and UDF trees share the files' data, so each file
// takes whole HFS blocks in the image. It reckons the volume in rounds until the block size
// stays: a round's volume is every file rounded up to the block, the records before the
// files rounded up to it too (a count of 512-byte sectors rounded to a size in bytes, as it
// does), and the catalog and extents files on top; the next block is a 65,536th of that,
// in whole 2048 bytes. It gives up ("too many files for HFS volume") on 65,536 files with
// data. Near that count each round adds a few KiB to the block: 64,000 files of a few
// hundred bytes took 103 rounds and an image of 9.5 GB, 65,000 1,975 rounds and 273 GB
// (blocks of 4 MiB); with 65,500 the volume passes the 2^31 sectors (1 TiB) its count
// holds, the count wraps, and the writer reckons on without end. Reckoned here as it does.
enum class HfsRoom { Fits, TooManyFiles, TooLarge };
struct HfsReckoning
{
    HfsRoom room;
    uint64_t bytes = 0;   // the image, about
    uint64_t block = 0;   // its allocation blocks
};

HfsReckoning reckonHfs(const SourceFacts &facts)
{
    std::vector<uint64_t> sizes;
    // What comes before the files' data, in 2048-byte sectors: each entry's UDF file entry
    // and its records in the ISO 9660 (Rock Ridge), Joliet and UDF folders (measured: 1.13
    // sectors an entry of 13-character names).
    uint64_t records = 0, sectors = 0;
    for (const SourceEntry &e : facts.entries) {
        records += 240 + 5 * e.name().size();
        if (e.kind == 'f' && e.size > 0) {
            sizes.push_back(e.size);
            sectors += (e.size + 2047) / 2048;
        }
    }
    if (sizes.size() >= 65536)
        return {HfsRoom::TooManyFiles};
    std::sort(sizes.begin(), sizes.end());
    const uint64_t start = 32 + facts.entries.size() + records / 2048;
    const uint64_t catalog = hfsCatalogFactor(facts) + 1;
    auto roundUp = [](uint64_t n, uint64_t to) { return (n + to - 1) / to * to; };
    auto blockFor = [&](uint64_t volume) { return roundUp((1 + volume / 65536) * 512, 2048); };
    uint64_t volume = std::max<uint64_t>((start + sectors) * 4, 1600);
    for (uint64_t last = 2048;;) {
        volume += (catalog * hfsExtentsFileSize(volume) + 5 * blockFor(volume)) / 512;
        const uint64_t block = blockFor(volume);
        if (block == last)
            return {HfsRoom::Fits, volume * 512, block};
        const auto larger = std::upper_bound(sizes.begin(), sizes.end(), block);
        volume = uint64_t(larger - sizes.begin()) * (block / 512) + roundUp(start * 4, block);
        for (auto it = larger; it != sizes.end(); ++it)
            volume += roundUp(*it, block) / 512;
        if (volume > 0x7FFFFFFF)
            return {HfsRoom::TooLarge};
        last = block;
    }
}

ToolError hfsFull(const std::string &what, HfsRoom room = HfsRoom::TooManyFiles)
{
    return {EFBIG, what
                       + ", more than HFS can hold: its volume has at most 65,535 allocation blocks and each such file "
                         "needs blocks of its own, so "
                       + (room == HfsRoom::TooManyFiles
                              ? "its writer here takes fewer than 65,536 of them"
                              : "the more of them, the larger its writer here makes each block, and with this many the "
                                "volume would pass the 1 TiB it can reckon with")
                       + ": image the folder in parts, or choose a format without HFS"};
}

// "272.9 GB", "3.9 MB", "4 MiB", "6 KiB".
std::string decimalSize(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, bytes >= 1000000000 ? "%.1f GB" : "%.1f MB",
                  double(bytes) / (bytes >= 1000000000 ? 1e9 : 1e6));
    return text;
}
std::string blockSize(uint64_t bytes)
{
    return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

size_t filesWithData(const SourceFacts &facts)
{
    return size_t(std::count_if(facts.entries.begin(), facts.entries.end(),
                                [](const SourceEntry &e) { return e.kind == 'f' && e.size > 0; }));
}

}   // namespace

void needHfsRoom(const SourceFacts &facts, const std::string &src, bool allMet)
{
    const HfsRoom room = reckonHfs(facts).room;
    if (room != HfsRoom::Fits)
        throw hfsFull("the folder \"" + shownPath(src) + "\" holds " + (allMet ? "" : "at least ")
                          + std::to_string(filesWithData(facts)) + " files with data",
                      room);
}

void needDiskRoomForHfs(const SourceFacts &facts, const std::string &outDir)
{
    // The image HFS makes of many small files can be thousands of times their size.
    const HfsReckoning hfs = reckonHfs(facts);
    struct statvfs fs = {};
    if (hfs.room == HfsRoom::Fits && ::statvfs(outDir.c_str(), &fs) == 0
        && uint64_t(fs.f_bavail) * fs.f_frsize < hfs.bytes)
        throw ToolError{ENOSPC, "No space left on device: the file system of \"" + shownPath(outDir)
                                    + "\" has no room for the image: with HFS it takes about " + decimalSize(hfs.bytes)
                                    + ", as each of its " + std::to_string(filesWithData(facts))
                                    + " files with data takes allocation blocks of " + blockSize(hfs.block)};
}

void needShortNames(const SourceFacts &facts, const std::string &src)
{
    // genisoimage's ISO 9660 name of a file: capitals, digits and '_' for anything else, 8
    // characters and an extension of 3. Names that come out alike are told apart by their
    // first five characters and three more of 36, their extension kept: a folder cannot
    // hold more names of one such start and extension than the 36^3 = 46,656 that start can
    // make (measured: 46,656 phone photos named by date were made, 46,657 failed).
    auto shortForm = [](const std::string &name) {
        const size_t dot = name.rfind('.');
        auto mapped = [](const std::string &part, size_t most) {
            std::string out;
            for (const char c : part.substr(0, most))
                out += std::isalnum(uint8_t(c)) && uint8_t(c) < 0x80 ? char(std::toupper(uint8_t(c))) : '_';
            return out;
        };
        return dot == std::string::npos || dot == 0
                   ? mapped(name, 5)
                   : mapped(name.substr(0, dot), 5) + "." + mapped(name.substr(dot + 1), 3);
    };
    std::unordered_map<std::string, size_t> alike;
    for (const SourceEntry &e : facts.entries) {
        const std::string folder = e.path.substr(0, e.path.size() - e.name().size());
        if (++alike[folder + '\0' + shortForm(e.name())] <= 46656)
            continue;
        const std::string shown = shownPath(folder.empty() ? src : src + "/" + folder.substr(0, folder.size() - 1));
        throw ToolError{EFBIG, "the folder \"" + shown
                                   + "\" holds more than 46656 names alike in ISO 9660's short form (such as \""
                                   + e.name()
                                   + "\"), more than the writer here can tell apart: split it into smaller folders"};
    }
}

void needReachablePaths(const WriterRow &writer, const WriterJob &job)
{
    // Both writers join paths into 4,096 bytes with the string's end: genisoimage the source
    // folder as given, '/' and the path below it ("Overflow of stat buffer"), xorriso (led to
    // the disk's folder by a link) the path in the image ("Effective path gets much too long").
    constexpr size_t kMost = 4095;
    const size_t own = writer.pathsFromDisk ? job.root.size() : 0;
    for (const SourceEntry &e : job.facts->entries) {
        const size_t bytes = own + 1 + e.path.size();
        if (bytes <= kMost)
            continue;
        std::vector<std::string> trees;
        for (const TreeRule *t : job.trees)
            trees.push_back(t->name);
        throw ToolError{ENAMETOOLONG,
                        "the path of \"" + shownPath(job.shown + "/" + e.path) + "\" is too long for the writer of "
                            + listed(trees) + " here, which takes paths of up to " + std::to_string(kMost)
                            + " bytes counted from the top of the " + (writer.pathsFromDisk ? "disk" : "image")
                            + ": this one is " + std::to_string(bytes) + "; shorten the names of its folders, or "
                            + (writer.pathsFromDisk ? "move the folder nearer the top of the disk"
                                                    : "make the image of a folder further down")};
    }
}

bool WriterJob::asked(Asked a) const
{
    return std::any_of(trees.begin(), trees.end(), [&](const TreeRule *t) { return t->asked == a; });
}

const WriterRow &writerFor(bool udf)
{
    for (const WriterRow &w : kWriters) {
        if (w.writesUdf == udf)
            return w;
    }
    return kWriters[0];
}

const WriterRow &writerLayingOut(const WriterRow &writer, WriterJob &job, const std::string &scratch,
                                 const std::string &src)
{
    if (!writer.laysOut || writer.laysOut(job, scratch))
        return writer;
    // HFS+ has no other writer here.
    if (job.asked(Asked::Hfs))
        throw longNamesRefused(
            *job.facts, src,
            "more than the writer of HFS+ here can lay out beside Rock Ridge in one folder: shorten them, "
            "split the folder into smaller ones, or choose a format without HFS+");
    // genisoimage writes such a folder, but not a name beyond Unicode's basic plane in Joliet.
    if (job.asked(Asked::Joliet)) {
        for (const SourceEntry &e : job.facts->entries) {
            bool wide = false;
            if (isUtf8(e.name(), &wide) && wide)
                throw longNamesRefused(
                    *job.facts, src,
                    "more than the writer of Joliet here can lay out beside Rock Ridge in one folder "
                    "together with a name beyond Unicode's basic plane, such as \""
                        + shownPath(src + "/" + e.path)
                        + "\": shorten them, split the folder into smaller ones, or choose "
                          "ISO 9660 alone");
        }
    }
    const WriterRow &other = writerFor(!writer.writesUdf);
    std::vector<const TreeRule *> trees;
    for (const TreeRule *t : job.trees) {
        for (const TreeRule &o : other.trees) {
            if (o.asked == t->asked)
                trees.push_back(&o);
        }
    }
    job.trees = trees;
    return other;
}

ToolError otherWriterRefused(const SourceFacts &facts, const std::string &src, const ToolError &limit)
{
    ToolError e = longNamesRefused(facts, src,
                                   "which the writer of ISO 9660 here lays out wrongly, and the other writer meets a "
                                   "limit of its own: "
                                       + limit.message
                                       + "; or shorten the long names, or split their folder into "
                                         "smaller ones");
    e.code = limit.code;
    return e;
}

void runWriter(Run &r, const WriterRow &writer, const WriterJob &job)
{
    const std::vector<std::string> args = writer.args(job);
    const std::string program = args.front();
    int fd = -1;
    const pid_t child = startChild(args, true, &fd);

    std::string pending, lastLine, failure, skipped, lost;
    bool internal = false;
    // The first entry below the source that the writer's words name and the walk did not
    // meet: one that came while it ran (a lock file gone again before it was read).
    std::string stray;
    const std::string below = job.root + "/";
    std::unordered_set<std::string_view> walked;
    auto takeLine = [&](const std::string &l) {
        // xorriso warns of `*`, `?` and `[` in each path of a working-folder move or -chmod,
        // patterns off or not (its paths are never patterns here): words about nothing.
        if (l.empty() || l.rfind("xorriso : WARNING : Pattern expansion of wildcards", 0) == 0
            || l.rfind("xorriso : WARNING : Pattern seen: ", 0) == 0)
            return;
        lastLine = l;
        if (const size_t at = l.find(below); stray.empty() && at != std::string::npos) {
            const size_t start = at + below.size();
            // A path ends at a quote, or where genisoimage's words go on after it unquoted
            // ("Symlink PATH ignored - continuing.").
            size_t end = l.find_first_of("\"'", start);
            for (const char *after :
                 {" ignored - continuing", " - ignoring and continuing", " is not readable - ignoring"})
                end = std::min(end, l.find(after, start));
            const std::string rel = l.substr(start, end - start);
            if (walked.empty()) {
                for (const SourceEntry &e : job.facts->entries)
                    walked.insert(e.path);
                walked.insert(job.facts->skipped.begin(), job.facts->skipped.end());
            }
            if (!rel.empty() && !walked.count(rel))
                stray = rel;
        }
        // xorriso's own verdict on what went wrong.
        if (failure.empty()
            && (l.find(" : FAILURE : ") != std::string::npos || l.find(" : SORRY : ") != std::string::npos))
            failure = l.substr(l.find(" : ", l.find(" : ") + 3) + 3);
        // genisoimage only warns about an entry it cannot read, and leaves it out.
        if (skipped.empty()
            && (l.find("is not readable - ignoring") != std::string::npos
                || l.find("Unable to open directory") != std::string::npos))
            skipped = l;
        if (lost.empty() && std::any_of(writer.loss.begin(), writer.loss.end(), [&](const char *w) {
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
    const bool failed = !skipped.empty() || !lost.empty() || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0;
    if (failed && !stray.empty()) {
        if (std::optional<ToolError> came = cameDuringRun(*job.facts, job.shown, stray))
            throw *came;
    }
    if (!skipped.empty())
        throw ToolError{EACCES, withoutName(skipped)};
    // genisoimage's HFS writer ends so when the folder holds more entries than the catalog it
    // sized for the image can take.
    if (internal && job.asked(Asked::Hfs) && writer.writesUdf)
        throw ToolError{EFBIG, "the source holds too many entries for HFS: its catalog file is full; choose a "
                               "format without HFS"};
    // What the check before writing reckons, should the writer count otherwise.
    if (lost.find("too many files for HFS volume") != std::string::npos)
        throw hfsFull("the source holds too many files with data");
    if (!lost.empty())
        throw ToolError{EIO, "the image would not hold everything: " + withoutName(lost)};
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
        const int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        const std::string message = !failure.empty() ? failure : lastLine;
        // The writers word a full disk in their own ways; the output's place is what counts.
        const std::string outDir = dirName(job.out).empty() ? std::string(".") : dirName(job.out);
        if (message.find("No space left on device") != std::string::npos
            || message.find("exceeds free space on media") != std::string::npos)
            throw ToolError{ENOSPC, "No space left on device: the file system of \"" + shownPath(outDir)
                                        + "\" has no room for the image"};
        // genisoimage gives each ISO 9660 name an 8.3 form of its own, and runs out of them
        // in a folder of tens of thousands of names alike (one of 70,000 photos failed at
        // about 48,800; 200,000 in folders of 2,000 were made).
        const std::string unique = "Unable to generate unique name for file ";
        if (message.find(unique) != std::string::npos)
            throw ToolError{EFBIG, "ISO 9660's short names ran out for \""
                                       + message.substr(message.find(unique) + unique.size())
                                       + "\" in a folder of many names alike (the largest folder, \""
                                       + shownPath(job.facts->crowded) + "\", holds "
                                       + std::to_string(job.facts->crowdedCount)
                                       + " entries): split it into smaller folders"};
        if (message.find("File too large") != std::string::npos)
            throw ToolError{EFBIG, "File too large: \"" + shownPath(job.out) + "\""};
        throw ToolError{code, message.empty() ? program + " failed" : withoutName(message)};
    }
}
