// The make-hybrid verb: an ISO image of a folder, or of an image this tool made from one,
// written by the writer of the trees asked (IsoWriters.h) and read back tree by tree.

#include "Archive.h"
#include "Bytes.h"
#include "Image.h"
#include "IsoSource.h"
#include "IsoWriters.h"
#include "ReadBack.h"
#include "Tool.h"
#include "Utf8.h"
#include "Verbs.h"
#include "WorkFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

using namespace img;

namespace {

// The first entry of the walk that `test` picks, "" for none.
const SourceEntry *firstEntry(const SourceFacts &facts, const std::function<bool(const SourceEntry &)> &test)
{
    const auto it = std::find_if(facts.entries.begin(), facts.entries.end(), test);
    return it == facts.entries.end() ? nullptr : &*it;
}

// The names of the trees of `trees` that `test` picks.
std::vector<std::string> treeNames(const std::vector<const TreeRule *> &trees,
                                   const std::function<bool(const TreeRule &)> &test)
{
    std::vector<std::string> names;
    for (const TreeRule *t : trees) {
        if (test(*t))
            names.push_back(t->name);
    }
    return names;
}

std::string holdOrHolds(const std::vector<std::string> &trees) { return trees.size() == 1 ? " holds" : " hold"; }

// Ends the run before anything is written when the source holds what a tree of the row
// cannot, naming the entry and what to do. `allMet`: the walk holds every entry of the
// source, not only those met so far.
void checkSource(const WriterRow &writer, const std::vector<const TreeRule *> &trees, SourceFacts &facts,
                 const std::string &src, const std::string &volume, bool allMet = true)
{
    auto shown = [&](const SourceEntry &e) { return shownPath(src + "/" + e.path); };
    if (const SourceEntry *big = firstEntry(facts, [&](const SourceEntry &e) {
            return e.kind == 'f' && e.size > writer.fileLimit;
        })) {
        std::vector<std::string> small;
        if (writer.plainIsoAlways)
            small.push_back("ISO 9660");
        for (const TreeRule *t : trees) {
            if (t->limitName && std::find(small.begin(), small.end(), t->limitName) == small.end())
                small.push_back(t->limitName);
        }
        if (!small.empty())
            throw ToolError{EFBIG, "the file \"" + shown(*big)
                                       + "\" is too large for the chosen format: " + listed(small) + holdOrHolds(small)
                                       + " " + writer.fileLimitText + ", UDF alone holds it"};
    }
    const std::vector<std::string> unicode = treeNames(trees, [](const TreeRule &t) { return t.needsUtf8; });
    if (const SourceEntry *e = firstEntry(facts, [](const SourceEntry &e) { return !isUtf8(e.name()); });
        e && !unicode.empty())
        throw ToolError{EILSEQ, "the name of \"" + utf8Shown(shown(*e)) + "\" is not UTF-8 text, which "
                                    + listed(unicode) + " cannot hold: rename it, or choose ISO 9660 alone"};
    const std::vector<std::string> basic = treeNames(trees, [](const TreeRule &t) { return t.basicPlaneOnly; });
    if (const SourceEntry *e = firstEntry(facts,
                                          [](const SourceEntry &e) {
                                              bool wide = false;
                                              return isUtf8(e.name(), &wide) && wide;
                                          });
        e && !basic.empty())
        throw ToolError{EILSEQ, "the name of \"" + shown(*e)
                                    + "\" holds a character beyond Unicode's basic plane (such as an emoji), which "
                                    + listed(basic) + " as written here cannot hold: choose a format without "
                                    + listed(basic)};
    for (const TreeRule *t : trees) {
        if (!t->asciiOnly)
            continue;
        const SourceEntry *e = firstEntry(facts, [](const SourceEntry &e) { return !isAscii(e.name()); });
        if (e || !isAscii(volume))
            throw ToolError{EILSEQ, "the name of \"" + (!isAscii(volume) || !e ? shownPath(src) : shown(*e))
                                        + "\" cannot be written in " + t->name
                                        + " together with UDF (only ASCII names can): choose a format without one "
                                          "of them"};
    }
    // A special file is kept only where every tree holds it.
    const std::vector<std::string> plainOnly = treeNames(trees, [](const TreeRule &t) { return !t.holdsSpecial; });
    if (const SourceEntry *e = firstEntry(facts, [](const SourceEntry &e) { return e.kind == 's'; });
        e && !plainOnly.empty())
        throw ToolError{EINVAL, "\"" + shown(*e) + "\" is " + e->link + ", which " + listed(plainOnly)
                                    + " cannot hold: remove it from the folder, or choose ISO 9660 alone"};
    for (const TreeRule *t : trees) {
        const std::string without = std::string("choose a format without ")
                                    + (t->asked == Asked::Hfs ? "HFS" : t->name);
        if (t->noControl) {
            if (const SourceEntry *e = firstEntry(facts, [](const SourceEntry &e) { return hasControl(e.name()); }))
                throw ToolError{EILSEQ, "the name of \"" + shown(*e)
                                            + "\" holds a tab, a line break or another control character, which "
                                            + t->name + " cannot hold: rename it, or " + without};
        }
        if (*t->refusedChars) {
            if (const SourceEntry *e = firstEntry(facts, [&](const SourceEntry &e) {
                    return e.name().find_first_of(t->refusedChars) != std::string::npos;
                }))
                throw ToolError{EILSEQ, "the name of \"" + shown(*e) + "\" holds \""
                                            + e->name()[e->name().find_first_of(t->refusedChars)] + "\", which "
                                            + t->name + " as written here cannot hold: rename it, or " + without};
        }
        if (t->nameFits) {
            const bool joliet = std::any_of(trees.begin(), trees.end(),
                                            [](const TreeRule *j) { return j->asked == Asked::Joliet; });
            if (const SourceEntry *e = firstEntry(facts,
                                                  [&](const SourceEntry &e) { return !t->nameFits(e.name(), joliet); }))
                throw ToolError{ENAMETOOLONG, "the name of \"" + shown(*e) + "\" is too long for " + t->name + " ("
                                                  + t->nameLimit + "): shorten it, or " + without};
        }
        if (t->sameStart || *t->underscored) {
            // Names of one folder the writer stores alike (their first characters, a
            // character it writes as '_'), which it cannot tell apart.
            const size_t most = t->sameStart ? t->sameStart : SIZE_MAX;
            auto stored = [&](const std::string &n) {
                std::string s = utf16Prefix(n, most);
                std::replace_if(
                    s.begin(), s.end(),
                    [&](char c) { return std::string_view(t->underscored).find(c) != std::string_view::npos; }, '_');
                return s;
            };
            std::unordered_map<std::string, const SourceEntry *> seen;
            for (const SourceEntry &e : facts.entries) {
                const std::string n = e.name();
                const std::string folder = e.path.substr(0, e.path.size() - n.size());
                const auto [it, fresh] = seen.emplace(folder + stored(n), &e);
                if (fresh)
                    continue;
                const SourceEntry &first = *it->second;
                if (utf16Prefix(first.name(), most) == utf16Prefix(n, most))
                    throw ToolError{EINVAL, "the names of \"" + shown(first) + "\" and \"" + shown(e)
                                                + "\" are alike in their first " + std::to_string(t->sameStart)
                                                + " characters, which " + t->name
                                                + " as written here cannot tell apart: rename one, or " + without};
                std::vector<std::string> chars;
                for (const char *c = t->underscored; *c; ++c)
                    chars.push_back("\"" + std::string(1, *c) + "\"");
                throw ToolError{EINVAL, "the names of \"" + shown(first) + "\" and \"" + shown(e)
                                            + "\" are both written \"" + stored(n) + "\" in " + t->name
                                            + ", which as written here holds \"_\" for " + listed(chars)
                                            + ": rename one, or " + without};
            }
        }
    }
    if (writer.writesUdf
        && std::any_of(trees.begin(), trees.end(), [](const TreeRule *t) { return t->asked == Asked::Hfs; }))
        needHfsRoom(facts, src, allMet);
    if (writer.writesUdf)
        needShortNames(facts, src);
    // A tree without links can hold what a link leads to only when no tree beside it holds
    // the link itself (each writer makes one tree of names), and genisoimage follows a link
    // only to a file.
    const bool linkTrees = std::any_of(trees.begin(), trees.end(), [](const TreeRule *t) { return t->holdsLinks; });
    const std::vector<std::string> linkless = treeNames(trees, [](const TreeRule &t) { return !t.holdsLinks; });
    facts.followLinks = !linkTrees && !facts.link.empty();
    if (!facts.link.empty() && !linkless.empty()) {
        if (linkTrees)
            throw ToolError{EINVAL, "the symbolic link \"" + shownPath(facts.link)
                                        + "\" cannot be kept: " + listed(linkless) + holdOrHolds(linkless)
                                        + " no links, and no writer here stores the link in one tree of the image "
                                          "and what it leads to in another; choose ISO 9660 alone, or replace "
                                          "the link with what it leads to"};
        if (!facts.linkAway.empty())
            throw ToolError{EINVAL, "the symbolic link \"" + shownPath(facts.linkAway)
                                        + "\" leads to a folder, out of the source, or nowhere: " + listed(linkless)
                                        + holdOrHolds(linkless)
                                        + " no links, only the files inside the source that a link leads to"};
    }
}

// Checks an image's entries as they come out of it, by the rules the walk of the unpacked
// folder is checked with afterwards, so that a refusal comes when the entry is met, before
// the entries after it are written. A folder's entries come in name order, interleaved with
// its subfolders' own: each folder keeps its count and its last name, as names alike in
// their first characters stand next to each other in that order. The entries met make up
// a walk of their own, for the limits of a whole folder or volume (names alike, HFS's
// files): checked on all of them by checkWhole(), and meanwhile each time their number
// reaches `wholeAt`, then twice that, and so on.
class EntryCheck
{
public:
    EntryCheck(const WriterRow &writer, const std::vector<const TreeRule *> &trees, const std::string &src,
               const std::string &volume, size_t wholeAt)
        : m_writer(writer), m_trees(trees), m_src(src), m_volume(volume), m_wholeAt(wholeAt)
    {
    }

    void checkWhole(bool allMet = true) { checkSource(m_writer, m_trees, m_whole, m_src, m_volume, allMet); }

    void operator()(const ArchiveEntry &a)
    {
        const size_t slash = a.rel.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : a.rel.substr(0, slash);
        Folder &f = m_folders[folder];
        SourceEntry e{a.rel, a.type == 'D' ? 'd' : a.type == 'F' ? 'f' : 'l', a.size, a.link};
        SourceFacts one;
        if (f.count > 0)
            one.entries.push_back(f.last);
        one.entries.push_back(e);
        one.crowded = folder.empty() ? m_src : m_src + "/" + folder;
        one.crowdedCount = ++f.count;
        if (e.kind == 'l')
            one.link = m_src + "/" + a.rel;
        checkSource(m_writer, m_trees, one, m_src, m_volume);
        m_whole.entries.push_back(e);
        if (f.count > m_whole.crowdedCount) {
            m_whole.crowded = one.crowded;
            m_whole.crowdedCount = f.count;
        }
        if (m_whole.link.empty())
            m_whole.link = one.link;
        f.last = std::move(e);
        if (m_whole.entries.size() == m_wholeAt) {
            checkWhole(false);
            m_wholeAt *= 2;
        }
    }

private:
    struct Folder
    {
        size_t count = 0;
        SourceEntry last{{}, 0, 0, {}};
    };
    const WriterRow &m_writer;
    const std::vector<const TreeRule *> &m_trees;
    const std::string &m_src, &m_volume;
    std::map<std::string, Folder> m_folders;
    SourceFacts m_whole;
    size_t m_wholeAt;
};

// An image's data as it is read, in a pass over its records or as it is unpacked, its
// progress printed in whole percents (the only progress there is before the writer's output
// grows), for the application too, which runs the verb with -verbose.
class ReadProgress : public Reader
{
public:
    ReadProgress(Run &r, Reader &in, uint64_t total) : m_r(r), m_in(in), m_total(total) { advance(0); }
    size_t read(char *buf, size_t n) override
    {
        const size_t got = m_in.read(buf, n);
        advance(got);
        return got;
    }
    void skip(uint64_t n) override
    {
        if (m_in.seeks()) {
            m_in.skip(n);
            advance(n);
            return;
        }
        // Compressed data is unpacked to be passed over: a large file moves the bar as it goes.
        while (n > 0) {
            const uint64_t step = std::min<uint64_t>(n, 4 * kChunk);
            m_in.skip(step);
            advance(step);
            n -= step;
        }
    }
    bool seeks() const override { return m_in.seeks(); }

    // Reads what is left, to the data's end.
    void drain()
    {
        std::vector<char> rest(kChunk);
        while (read(rest.data(), rest.size()) > 0)
            m_r.stopIfTerminated();
    }

    // The unpacking is done: what follows has no measure.
    static void done(Run &r) { show(r, -1); }

private:
    Run &m_r;
    Reader &m_in;
    uint64_t m_total, m_done = 0;
    int m_shown = -2;

    static void show(Run &r, int pct)
    {
        if (!r.opt.puppetstrings && !r.opt.verbose)
            return;
        char buf[64];
        std::snprintf(buf, sizeof buf, "PERCENT:%f", double(pct));
        r.line(buf);
    }
    void advance(uint64_t n)
    {
        m_done += n;
        const int pct = m_total == 0 ? 0 : int(std::min<uint64_t>(m_done / (m_total / 100 + 1), 99));
        if (pct == m_shown)
            return;
        m_shown = pct;
        show(m_r, pct);
        m_r.pause();
    }
};

}   // namespace

int verbMakehybrid(Run &r)
{
    // One form of the source's path everywhere: the writers' exclusion patterns and the
    // read-back's paths are built on it ("home/" would make "home//Desktop/home.iso").
    const std::string src = tidyPath(onlySource(r, "source"));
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
        volume = folderName(src);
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
                removeWorkFolder(path);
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
    const bool none = !r.opt.iso && !r.opt.joliet && !r.opt.udf && !r.opt.hfs;
    // Without a file-system option every one of them is made; the writer of UDF makes every
    // row with UDF, the other every other one.
    const WriterRow &writer = writerFor(r.opt.udf || none);
    WriterJob job;
    for (const TreeRule &t : writer.trees) {
        const bool asked = none || (t.asked == Asked::Iso && r.opt.iso) || (t.asked == Asked::Joliet && r.opt.joliet)
                           || (t.asked == Asked::Udf && r.opt.udf) || (t.asked == Asked::Hfs && r.opt.hfs);
        if (asked)
            job.trees.push_back(&t);
    }
    if (image) {
        root = pattern + "/" + (volume.empty() ? std::string("volume") : volume);
        if (volume.find('/') != std::string::npos || volume == "." || volume == "..")
            root = pattern + "/volume";
        if (::mkdir(root.c_str(), 0755) != 0)
            throw sysError(errno);
        std::unique_ptr<Reader> in = image->data();
        // Stored data is passed over at little cost, and zlib's unpacked in memory at about a
        // gigabyte a second: their records are all checked, one by one and folder by folder,
        // before anything is written. bzip2 unpacks some 60 times slower, so its data is read
        // once: checked as it is unpacked, whole folders at every doubling of the entries met.
        const bool checked = in->seeks() || image->header.compression != Compression::Bzip2;
        EntryCheck check(writer, job.trees, src, volume, checked ? SIZE_MAX : 1024);
        // Whether the records led to a refusal; a damaged record (a size, a name, a type
        // overwritten) would lead to one as well.
        bool refused = false;
        const auto refusing = [&](const std::function<void()> &step) {
            try {
                step();
            } catch (...) {
                refused = true;
                throw;
            }
        };
        const std::function<void(const ArchiveEntry &)> meet = [&](const ArchiveEntry &a) {
            refusing([&] { check(a); });
        };
        bool unpacking = false;
        try {
            if (checked) {
                // The application shows this pass as a step of its own, by this line.
                r.info("Checking the records of image \"" + src + "\"");
                const std::unique_ptr<Reader> records = image->data();
                ReadProgress pass(r, *records, image->header.dataSize);
                extractArchive(pass, {}, meet);
                refusing([&] { check.checkWhole(); });
            }
            unpacking = true;
            r.info("Reading image \"" + src + "\"");
            ReadProgress progress(r, *in, image->header.dataSize);
            try {
                extractArchive(progress, root, checked ? nullptr : meet);
            } catch (const ToolError &) {
                // Refused while unpacking: what is left is read through the checksum first.
                if (refused)
                    progress.drain();
                throw;
            }
            // The checksum covers the data to its end, past the archive's end mark.
            progress.drain();
            ReadProgress::done(r);
        } catch (const ImageDamaged &) {
            throw;
        } catch (ToolError &e) {
            if (refused) {
                // The pass over the records read no file's data: the checksum needs all of it.
                if (!unpacking)
                    needIntactData(*image);
                throw;
            }
            if (unpacking && (e.code == ENOSPC || e.code == EDQUOT || e.code == EFBIG)) {
                e.message += ": the file system of \"" + shownPath(outDir.empty() ? std::string(".") : outDir)
                             + "\" has no room to unpack the image beside the output";
                throw;
            }
            // Records that make no sense come from damaged data, which its checksum tells.
            needIntactData(*image);
            throw;
        }
    }

    SourceFacts facts;
    if (char *real = ::realpath(root.c_str(), nullptr)) {
        facts.root = real;
        std::free(real);
    }
    // A folder may hold the output being written and the working folder beside it (a home
    // folder imaged to its Desktop): the image holds what the folder held before the run.
    for (const std::string &own : {r.opt.out, pattern}) {
        struct stat ownSt = {};
        if (::stat(own.c_str(), &ownSt) == 0)
            facts.ownEntries.emplace_back(ownSt.st_dev, ownSt.st_ino);
    }
    scanSource(root, src, {}, facts);
    checkSource(writer, job.trees, facts, src, volume);
    if (writer.writesUdf && job.asked(Asked::Hfs))
        needDiskRoomForHfs(facts, outDir.empty() ? std::string(".") : outDir);

    job.root = root;
    job.shown = src;
    job.out = r.opt.out;
    job.scratch = pattern;
    job.volumeId = cutUtf8(volume, 32);
    job.facts = &facts;
    needReachablePaths(writer, job);
    // A writer that would miscount the trees gives way to the other, which has rules of its own.
    const WriterRow &layingOut = writerLayingOut(writer, job, pattern, src);
    if (&layingOut != &writer) {
        try {
            checkSource(layingOut, job.trees, facts, src, volume);
            needReachablePaths(layingOut, job);
        } catch (const ToolError &limit) {
            // The other writer's limit alone would name a folder that was never the trouble.
            throw otherWriterRefused(facts, src, limit);
        }
    }
    r.info("Creating hybrid image \"" + r.opt.out + "\"");
    // The files' first and last bytes, which the read-back compares with the image's, are
    // read while the writer works (it reads them too, on one core).
    std::vector<Sample> samples;
    std::exception_ptr unsampled;
    {
        std::jthread sampling([&](std::stop_token stop) {
            try {
                samples = sourceSamples(facts, facts.root.empty() ? root : facts.root, stop);
            } catch (...) {
                unsampled = std::current_exception();
            }
        });
        try {
            runWriter(r, layingOut, job);
        } catch (const ToolError &) {
            sampling.request_stop();
            // xorriso ends in its own words when a file grows under it: the file is the news.
            needUnchangedSource(facts, src);
            throw;
        }
    }
    if (unsampled)
        std::rethrow_exception(unsampled);

    // Nothing counts as made before every tree reads back what the source holds.
    r.info("Checking every tree of \"" + r.opt.out + "\"");
    // A file written to meanwhile (a log appended to) fails as that, not as a tree that
    // differs from the walk. The writer is done with the files, so they are looked at again
    // while the readers work.
    std::exception_ptr changed;
    std::jthread recheck([&] {
        try {
            needUnchangedSource(facts, src);
        } catch (...) {
            changed = std::current_exception();
        }
    });
    try {
        readBackTrees(r.opt.out, pattern, job.trees, facts, samples, src);
    } catch (const ToolError &) {
        recheck.join();
        if (changed)
            std::rethrow_exception(changed);
        throw;
    }
    recheck.join();
    if (changed)
        std::rethrow_exception(changed);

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
