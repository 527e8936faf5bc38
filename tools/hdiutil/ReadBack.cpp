#include "ReadBack.h"

#include "Bytes.h"
#include "IsoDirectory.h"
#include "IsoSource.h"
#include "IsoWriters.h"
#include "Tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sstream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace {

// A file descriptor closed when it goes.
struct Fd
{
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

uint32_t be16(const std::string &s, size_t at) { return uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); }
uint32_t be32(const std::string &s, size_t at) { return be16(s, at) << 16 | be16(s, at + 2); }

using img::readAt;

// Where the Apple partition map of `fd` puts the HFS+ volume, 0 for none.
uint64_t hfsPlusVolumeAt(int fd)
{
    const std::string ddm = readAt(fd, 0, 512);
    if (ddm.size() < 512 || ddm.compare(0, 2, "ER") != 0)
        return 0;
    const uint32_t block = be16(ddm, 2);
    if (block < 512 || block % 512 != 0)
        return 0;
    uint32_t count = 1;
    for (uint32_t i = 1; i <= count && i < 64; ++i) {
        const std::string pm = readAt(fd, uint64_t(i) * block, 512);
        if (pm.size() < 512 || pm.compare(0, 2, "PM") != 0)
            return 0;
        count = be32(pm, 4);
        if (pm.compare(48, 10, std::string("Apple_HFS\0", 10)) == 0) {
            const uint64_t at = uint64_t(be32(pm, 8)) * block;
            const std::string head = readAt(fd, at + 1024, 2);
            return head == "H+" || head == "HX" ? at : 0;
        }
    }
    return 0;
}

// What of a file is compared: its first 2 KiB, and its last 2 KiB after those.
constexpr uint64_t kSample = 2048;

uint64_t sampleHash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// Runs fn(from, to) over [0, n) on a few threads; what one of them ended with is thrown
// once all are done.
void inParts(size_t n, const std::function<void(size_t, size_t)> &fn)
{
    const size_t parts = n < 2048 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::exception_ptr> ended(parts);
    auto part = [&](size_t p) {
        try {
            fn(n * p / parts, n * (p + 1) / parts);
        } catch (...) {
            ended[p] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (size_t p = 1; p < parts; ++p)
            helpers.emplace_back(part, p);
        part(0);
    }
    for (const std::exception_ptr &e : ended) {
        if (e)
            std::rethrow_exception(e);
    }
}

// Ends the run at the first file of `tree` whose first or last bytes in the image differ
// from the source's (a file stored under another's name). `before`: a tree already compared
// so; only files whose bytes lie elsewhere than there are read again.
void compareContents(const TreeRule &rule, const Tree &tree, const Tree *before, const SourceFacts &facts,
                     const std::vector<Sample> &samples, const std::string &iso, const std::string &src)
{
    if (samples.size() != facts.entries.size())
        return;
    // Mapped, so that 100,000 small files cost no call each: the image was just written
    // and is in memory.
    const Fd image{::open(iso.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st = {};
    if (image.fd < 0 || ::fstat(image.fd, &st) != 0)
        throw sysError(errno);
    const uint64_t size = uint64_t(st.st_size);
    if (size == 0)
        return;
    void *const mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, image.fd, 0);
    if (mapped == MAP_FAILED)
        throw sysError(errno);
    struct Unmap
    {
        void *at;
        uint64_t size;
        ~Unmap() { ::munmap(at, size); }
    } unmap{mapped, size};
    const char *const bytes = static_cast<const char *>(mapped);
    // The image's bytes at `at`, shorter where it ends.
    auto imageBytes = [&](uint64_t at, uint64_t n) {
        return at >= size ? std::string_view() : std::string_view(bytes + at, size_t(std::min(n, size - at)));
    };
    std::vector<char> differs(facts.entries.size(), 0);
    inParts(facts.entries.size(), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const SourceEntry &e = facts.entries[i];
            if (!samples[i].read)
                continue;
            const auto found = tree.entries.find(e.path);
            if (found == tree.entries.end() || found->second.kind != 'f' || found->second.size != e.size
                || found->second.dataAt == UINT64_MAX)
                continue;
            const TreeEntry &t = found->second;
            if (before) {
                const auto was = before->entries.find(e.path);
                if (was != before->entries.end() && was->second.dataAt == t.dataAt)
                    continue;
            }
            const uint64_t firstBytes = std::min(e.size, kSample);
            const uint64_t lastAt = std::max(kSample, e.size > kSample ? e.size - kSample : 0);
            const std::string_view first = imageBytes(t.dataAt, firstBytes);
            if (first.size() != firstBytes || sampleHash(first) != samples[i].first) {
                differs[i] = 1;
                continue;
            }
            if (e.size <= kSample || !t.inOnePiece)
                continue;
            const std::string_view last = imageBytes(t.dataAt + lastAt, e.size - lastAt);
            if (last.size() != e.size - lastAt || sampleHash(last) != samples[i].last)
                differs[i] = 1;
        }
    });
    const auto first = std::find(differs.begin(), differs.end(), 1);
    if (first != differs.end())
        throw ToolError{EIO, "the " + std::string(rule.name) + " tree of the image holds other bytes in \""
                                 + shownPath(src + "/" + facts.entries[size_t(first - differs.begin())].path)
                                 + "\" than the source does: the writer did not store it as it is"};
}

}   // namespace

std::vector<Sample> sourceSamples(const SourceFacts &facts, const std::string &base, std::stop_token stop)
{
    // Each file looked up by its name in its folder, as the walk did.
    std::vector<Sample> samples(facts.entries.size());
    inParts(facts.entries.size(), [&](size_t from, size_t to) {
        FolderOf folders(base);
        for (size_t i = from; i < to && !stop.stop_requested(); ++i) {
            const SourceEntry &e = facts.entries[i];
            if (e.kind != 'f' || e.size == 0)
                continue;
            const char *name = nullptr;
            const int dir = folders.open(e.path, &name);
            const Fd file{dir < 0 ? -1 : ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
            if (file.fd < 0)
                continue;
            // A file that changed meanwhile is named as that by the look at the source after.
            const std::string first = readAt(file.fd, 0, size_t(std::min(e.size, kSample)));
            const uint64_t lastAt = std::max(kSample, e.size > kSample ? e.size - kSample : 0);
            samples[i] = {sampleHash(first),
                          e.size > kSample ? sampleHash(readAt(file.fd, lastAt, size_t(e.size - lastAt))) : 0, true};
        }
    });
    return samples;
}

// 7-Zip looks for an HFS+ volume only in the first 8 MiB of a file, and xorriso writes it
// after the ISO 9660 and Joliet trees, past that mark from some 40,000 entries on (45,000
// photos in folders of 500 put it at 8.8 MB). So 7-Zip is given the volume as a file of its own:
// a sparse file of the volume's size in the working folder holding the volume's header
// and its extents, catalog and attributes files where the image holds them (what a
// listing reads), holes elsewhere, and no longer than the image allows.
Command sevenZipHfsPlusCommand(const std::string &iso, const std::string &scratch)
{
    const Fd inFd{::open(iso.c_str(), O_RDONLY | O_CLOEXEC)};
    const int in = inFd.fd;
    if (in < 0)
        throw sysError(errno);
    const uint64_t at = hfsPlusVolumeAt(in);
    const std::string header = at ? readAt(in, at, 1536) : std::string();
    if (header.size() < 1536)
        return {{"7zz", "l", "-slt", "-thfs", iso}, {}, {}};
    const std::string view = scratch + "/hfsplus-volume";
    const Fd outFd{::open(view.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    const int out = outFd.fd;
    if (out < 0)
        throw sysError(errno);
    struct stat st = {};
    if (::fstat(in, &st) != 0)
        throw sysError(errno);
    const uint64_t blockSize = be32(header, 1024 + 0x28);
    const uint64_t volume = std::min<uint64_t>(blockSize * be32(header, 1024 + 0x2C), uint64_t(st.st_size) - at);
    if (::ftruncate(out, off_t(volume)) != 0)
        throw sysError(errno);
    auto copy = [&](uint64_t from, uint64_t n) {
        while (n > 0 && from < volume) {
            const std::string part = readAt(in, at + from,
                                            size_t(std::min<uint64_t>({n, uint64_t(1) << 20, volume - from})));
            if (part.empty())
                break;
            if (::pwrite(out, part.data(), part.size(), off_t(from)) != ssize_t(part.size()))
                throw sysError(errno ? errno : EIO);
            from += part.size();
            n -= part.size();
        }
    };
    copy(0, 1536);
    // The extents, catalog and attributes files' forks, eight extents each.
    for (const size_t fork : {0xC0u, 0x110u, 0x160u}) {
        for (size_t e = 0; e < 8; ++e) {
            const size_t rec = 1024 + fork + 16 + e * 8;
            copy(be32(header, rec) * blockSize, be32(header, rec + 4) * blockSize);
        }
    }
    return {{"7zz", "l", "-slt", "-thfs", view}, {}, {}};
}

// 7-Zip's listing of the HFS+ tree; it shows the volume as a top folder.
Tree sevenZipHfsPlusListing(const std::string &listing)
{
    Tree tree;
    size_t at = listing.find("\n----------\n");
    if (at == std::string::npos)
        return tree;
    std::string path, mode;
    bool folder = false;
    uint64_t size = 0;
    auto flush = [&] {
        const size_t slash = path.find('/');
        path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        if (!path.empty())
            tree.add(path, TreeEntry{folder ? 'd' : !mode.empty() && mode[0] == 'l' ? 'l' : 'f', size, {}, false});
        path.clear();
        mode.clear();
        folder = false;
        size = 0;
    };
    // Line by line in place: the listing of 100,000 files is some 24 MB.
    for (size_t start = at + 12; start < listing.size();) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        const std::string_view l(listing.data() + start, end - start);
        start = end + 1;
        if (l.empty())
            flush();
        else if (l.starts_with("Path = "))
            path.assign(l.substr(7));
        else if (l.starts_with("Folder = "))
            folder = l.substr(9, 1) == "+";
        else if (l.starts_with("Size = "))
            size = std::strtoull(l.data() + 7, nullptr, 10);
        else if (l.starts_with("Mode = "))
            mode.assign(l.substr(7));
    }
    flush();
    return tree;
}

Command hfsCommand(const std::string &, const std::string &scratch) { return {{"hls", "-1aRF"}, scratch, {}}; }

void hfsMount(const std::string &iso, const std::string &scratch)
{
    int status = 0;
    captureOutput({"hmount", iso}, &status, scratch);
}

void hfsUnmount(const std::string &scratch)
{
    int status = 0;
    captureOutput({"humount"}, &status, scratch);
}

// The HFS tree's paths as hfsutils list them (a folder ends in ':').
Tree hfsListing(const std::string &listing)
{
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
        tree.add(folder.empty() ? l : folder + "/" + l, TreeEntry{isFolder ? 'd' : 'f', 0, {}, false});
    }
    return tree;
}

void compareTree(const TreeRule &rule, const Tree &tree, const SourceFacts &facts, const std::string &src,
                 bool besideJoliet)
{
    const std::string name = rule.name;
    auto fail = [&](const std::string &path, const std::string &what) {
        throw ToolError{EIO, "the " + name + " tree of the image " + what + " \"" + shownPath(src + "/" + path)
                                 + "\": the writer did not store it as it is"};
    };
    uint64_t wantBytes = 0;
    bool countable = true;
    // HFS and HFS+ fold case: of names alike but for case, the writer renames all but one.
    std::map<std::string, int> folded;
    const bool foldsCase = rule.asked == Asked::Hfs;
    auto fold = [](std::string p) {
        std::transform(p.begin(), p.end(), p.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
        return p;
    };
    if (foldsCase) {
        for (const SourceEntry &e : facts.entries)
            ++folded[fold(e.path)];
    }
    auto shownAsIs = [&](const std::string &path) {
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            if (!rule.nameShown(path.substr(start, end - start), besideJoliet))
                return false;
            start = end + 1;
        }
        return true;
    };
    for (const SourceEntry &e : facts.entries) {
        const char kind = e.kind == 'l' && !rule.holdsLinks ? 'f' : e.kind;
        if (kind == 'f')
            wantBytes += e.size;
        if (!shownAsIs(e.path) || (foldsCase && folded[fold(e.path)] > 1)) {
            countable = countable && rule.countsRenamed;
            continue;
        }
        const auto found = tree.entries.find(e.path);
        if (found == tree.entries.end())
            fail(e.path, "lacks");
        const TreeEntry &t = found->second;
        if (t.kind != kind)
            fail(e.path, std::string("holds as ") + (t.kind == 'd' ? "a folder" : t.kind == 'l' ? "a link" : "a file"));
        if (rule.readsSizes && kind == 'f' && t.size != e.size)
            fail(e.path, "holds " + std::to_string(t.size) + " of " + std::to_string(e.size) + " bytes of");
        // xorriso writes "/media/usb/Photos/" as "/media/usb/Photos", and readers show
        // repeated slashes each their own way: a target leading to the same place is the same.
        if (kind == 'l' && t.hasLink && tidyPath(t.link) != tidyPath(e.link))
            fail(e.path, "holds another target for the link");
    }
    if (countable && tree.count() > facts.entries.size()) {
        // The entry the walk never met nearest the root (a folder that came brings its
        // own): one that came while the writer ran, and may be gone again, is the source's
        // change, not the writer's.
        std::unordered_set<std::string_view> walked;
        for (const SourceEntry &e : facts.entries)
            walked.insert(e.path);
        const std::string *extra = nullptr;
        for (const auto &[path, entry] : tree.entries) {
            if (walked.count(path))
                continue;
            const auto depth = std::count(path.begin(), path.end(), '/');
            if (!extra || depth < std::count(extra->begin(), extra->end(), '/')
                || (depth == std::count(extra->begin(), extra->end(), '/') && path < *extra))
                extra = &path;
        }
        if (extra) {
            if (std::optional<ToolError> came = cameDuringRun(facts, src, *extra))
                throw *came;
        }
    }
    if (countable && tree.count() != facts.entries.size())
        throw ToolError{EIO, "the " + name + " tree of the image holds " + std::to_string(tree.count())
                                 + " entries where \"" + shownPath(src) + "\" holds "
                                 + std::to_string(facts.entries.size())
                                 + ": the writer did not store every entry as it is"};
    if (rule.readsSizes && tree.fileBytes != wantBytes)
        throw ToolError{EIO, "the " + name + " tree of the image holds " + std::to_string(tree.fileBytes)
                                 + " bytes of files where \"" + shownPath(src) + "\" holds "
                                 + std::to_string(wantBytes)};
}

void readBackTrees(const std::string &iso, const std::string &scratch, const std::vector<const TreeRule *> &rules,
                   const SourceFacts &facts, const std::vector<Sample> &samples, const std::string &src)
{
    auto unreadable = [](const TreeRule &rule, const std::string &why) {
        return ToolError{EIO, "the " + std::string(rule.name) + " tree of the image could not be read back: " + why};
    };
    // Each tree read here is read on a thread of its own while the programs list theirs.
    // It is compared there too; what each read and compare ended with is kept for its
    // turn, so the first tree in the row's order is the one named.
    const bool joliet = std::any_of(rules.begin(), rules.end(),
                                    [](const TreeRule *t) { return t->asked == Asked::Joliet; });
    std::vector<std::string> failures(rules.size());
    std::vector<std::exception_ptr> differs(rules.size());
    std::vector<Tree> trees(rules.size());
    std::vector<std::jthread> own;
    for (size_t i = 0; i < rules.size(); ++i) {
        if (!rules[i]->read)
            continue;
        own.emplace_back([&, i] {
            try {
                trees[i] = rules[i]->read(iso);
                compareTree(*rules[i], trees[i], facts, src, joliet);
            } catch (const UnreadableTree &e) {
                failures[i] = e.what();
            } catch (...) {
                differs[i] = std::current_exception();
            }
        });
    }

    std::vector<const TreeRule *> listed;
    std::vector<Command> commands;
    for (const TreeRule *t : rules) {
        if (t->command) {
            listed.push_back(t);
            commands.push_back(t->command(iso, scratch));
            // The listings' dates are never compared; with TZ unset, the C library looks at
            // /etc/localtime again for each date a reader shows (7-Zip: 600,000 times for
            // 100,000 files, two thirds of its time).
            commands.back().env.push_back("TZ=UTC");
        }
    }
    const bool mounts = std::any_of(listed.begin(), listed.end(),
                                    [](const TreeRule *t) { return t->command == hfsCommand; });
    std::vector<Captured> listings;
    if (!commands.empty()) {
        if (mounts)
            hfsMount(iso, scratch);
        try {
            listings = captureAll(commands);
        } catch (...) {
            if (mounts)
                hfsUnmount(scratch);
            throw;
        }
        if (mounts)
            hfsUnmount(scratch);
    }
    for (std::jthread &t : own)
        t.join();

    size_t program = 0;
    const Tree *compared = nullptr;
    for (size_t i = 0; i < rules.size(); ++i) {
        if (rules[i]->read) {
            if (!failures[i].empty())
                throw unreadable(*rules[i], failures[i]);
            if (differs[i])
                std::rethrow_exception(differs[i]);
            // The trees share the files' bytes: each file's are read once, and again only
            // where another tree points elsewhere.
            compareContents(*rules[i], trees[i], compared, facts, samples, iso, src);
            compared = &trees[i];
            continue;
        }
        // A reader that fails reads nothing: its empty tree would name the wrong entry as
        // missing. (7-Zip also ends with 2 on some images it lists whole.)
        const Captured &c = listings[program];
        const Tree tree = rules[i]->listing(c.out);
        if (c.status != 0 && tree.entries.empty() && !facts.entries.empty())
            throw unreadable(*rules[i],
                             commands[program].args.front() + " ended with status " + std::to_string(c.status));
        ++program;
        compareTree(*rules[i], tree, facts, src, joliet);
    }
}
