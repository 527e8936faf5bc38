#include "IsoSource.h"

#include "Tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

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

// The words for an entry that came into the source after the walk: `still` while it is
// there, else it came and went again (a lock file) while a writer or a reader met it.
ToolError cameWhileRead(const std::string &shown, bool still)
{
    return ToolError{EIO, "\"" + shownPath(shown)
                              + "\" was added while the source was read (it was not there when "
                                "the run began"
                              + (still ? ")" : ", nor is it now)")};
}

ToolError removedWhileRead(const std::string &shown)
{
    return ToolError{EIO, "\"" + shownPath(shown)
                              + "\" was removed while the source was read (it was there when the run began)"};
}

// The words for the folder `path` (named `shown`) that is no longer one: none while it is
// one, or when it is gone.
std::optional<ToolError> folderBecame(const std::string &path, const std::string &shown)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    const char *what = S_ISREG(st.st_mode) ? "a file" : S_ISLNK(st.st_mode) ? "a symbolic link" : "a special file";
    return ToolError{EIO, "the folder \"" + shownPath(shown) + "\" changed while the source was read (it became " + what
                              + ")"};
}

// The first folder on the path of the folder `rel` below the source (`path`, named `shown`),
// from the source down, that is gone or no longer a folder: one changed since its parent was
// listed. None while each is a folder.
std::optional<ToolError> changedOnTheWay(const std::string &path, const std::string &shown, const std::string &rel)
{
    const std::string base = path.substr(0, path.size() - rel.size());
    const std::string shownBase = shown.substr(0, shown.size() - rel.size());
    for (size_t end = rel.find('/');; end = rel.find('/', end + 1)) {
        const std::string part = rel.substr(0, end);
        struct stat st = {};
        if (::lstat((base + part).c_str(), &st) != 0 && errno == ENOENT)
            return removedWhileRead(shownBase + part);
        if (std::optional<ToolError> became = folderBecame(base + part, shownBase + part))
            return became;
        if (end == std::string::npos)
            return std::nullopt;
    }
}

// The failure `err` met on the folder `path` (named `shown`) as the walk goes into it. A
// folder its parent listed (`rel` not empty) that is no longer one, or a folder above it, was
// changed meanwhile: that is said rather than the error it makes (a file cannot be searched:
// "Permission denied").
ToolError folderError(int err, const std::string &path, const std::string &shown, const std::string &rel)
{
    if (rel.empty())
        return pathError(err, shown);
    if (std::optional<ToolError> changed = changedOnTheWay(path, shown, rel))
        return *changed;
    return pathError(err, shown);
}

// The folder `rel` below the source, opened by its path, is not the one its parent listed:
// a folder on its path was replaced meanwhile (by a link, which the path then followed out
// of the source).
ToolError replacedFolder(const std::string &path, const std::string &shown, const std::string &rel)
{
    if (std::optional<ToolError> changed = changedOnTheWay(path, shown, rel))
        return *changed;
    return ToolError{EIO, "the folder \"" + shownPath(shown)
                              + "\" changed while the source was read (another folder took its place)"};
}

// Walks the folder `path` as scanSource does; `listed`: the folder as its parent's entries
// showed it (none for the source itself), which the folder opened must be.
void walkFolder(const std::string &path, const std::string &shown, const std::string &rel, SourceFacts &facts,
                const struct stat *listed)
{
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        throw folderError(errno, path, shown, rel);
    // A folder's time is taken before its names are read, so a name that comes later shows.
    struct stat self = {};
    if (rel.empty() && ::stat(path.c_str(), &self) == 0) {
        facts.rootMtime = self.st_mtim.tv_sec;
        facts.rootMtimeNs = self.st_mtim.tv_nsec;
    }
    // Each entry is looked up by its name in the open folder, not by its whole path again,
    // and a large folder's entries are looked up by a few threads at once: three calls a
    // file (its kind and size, and an open that shows it can be read) are most of the walk's
    // time. What each look-up found, or the error it met, is kept and taken in name order
    // below, the folder closed first, so a deep tree holds one folder open at a time.
    struct Met
    {
        std::string name;
        struct stat st;
        int statError, openError;
    };
    std::vector<Met> met;
    {
        DIR *d = ::opendir(path.c_str());
        if (!d)
            throw folderError(errno, path, shown, rel);
        // The path is followed anew: a folder replaced since its parent was listed (by a link
        // to a folder outside the source) is not the one opened, and nothing of it is taken.
        struct stat opened = {};
        if (listed
            && (::fstat(::dirfd(d), &opened) != 0 || opened.st_dev != listed->st_dev
                || opened.st_ino != listed->st_ino)) {
            ::closedir(d);
            throw replacedFolder(path, shown, rel);
        }
        while (dirent *e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                met.push_back({e->d_name, {}, 0, 0});
        }
        std::sort(met.begin(), met.end(), [](const Met &a, const Met &b) { return a.name < b.name; });
        const int dir = ::dirfd(d);
        auto look = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                Met &m = met[i];
                if (::fstatat(dir, m.name.c_str(), &m.st, AT_SYMLINK_NOFOLLOW) != 0) {
                    m.statError = errno;
                } else if (S_ISREG(m.st.st_mode)) {
                    const int fd = ::openat(dir, m.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                    if (fd < 0)
                        m.openError = errno;
                    else
                        ::close(fd);
                }
            }
        };
        const size_t n = met.size();
        const size_t workers = n < 512 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
        {
            std::vector<std::jthread> helpers;
            for (size_t w = 1; w < workers; ++w)
                helpers.emplace_back(look, n * w / workers, n * (w + 1) / workers);
            look(0, n / workers);
        }
        ::closedir(d);
    }
    if (met.size() > facts.crowdedCount) {
        facts.crowded = shown;
        facts.crowdedCount = met.size();
    }
    for (const Met &m : met) {
        const std::string &name = m.name;
        const struct stat &st = m.st;
        const std::string full = path + "/" + name;
        const std::string entry = shown + "/" + name;
        const std::string relPath = rel.empty() ? name : rel + "/" + name;
        if (m.statError)
            throw pathError(m.statError, entry);
        // The run's own output and working folder are never part of the image.
        if (std::find(facts.ownEntries.begin(), facts.ownEntries.end(), std::make_pair(st.st_dev, st.st_ino))
            != facts.ownEntries.end()) {
            facts.skipped.push_back(relPath);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            SourceEntry e{relPath, 'd', 0, {}};
            e.mtime = st.st_mtim.tv_sec;
            e.mtimeNs = st.st_mtim.tv_nsec;
            facts.entries.push_back(e);
            walkFolder(full, entry, relPath, facts, &st);
        } else if (S_ISREG(st.st_mode)) {
            if (m.openError)
                throw pathError(m.openError, entry);
            SourceEntry e{relPath, 'f', uint64_t(st.st_size), {}};
            e.mtime = st.st_mtim.tv_sec;
            e.mtimeNs = st.st_mtim.tv_nsec;
            facts.entries.push_back(std::move(e));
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
        } else {
            const char *what = S_ISFIFO(st.st_mode) ? "a named pipe" : S_ISSOCK(st.st_mode) ? "a socket" : "a device";
            facts.entries.push_back({relPath, 's', 0, what});
        }
        run().stopIfTerminated();
    }
}

}   // namespace

bool isAscii(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

void scanSource(const std::string &path, const std::string &shown, const std::string &rel, SourceFacts &facts)
{
    walkFolder(path, shown, rel, facts, nullptr);
}

void needUnchangedFiles(const SourceFacts &facts, const std::string &src)
{
    const std::string base = facts.root.empty() ? src : facts.root;
    // A folder replaced meanwhile (by a link to one outside the source, which the writer
    // then followed) is named first: a file's path below it no longer leads to that file.
    for (const SourceEntry &e : facts.entries) {
        if (e.kind != 'd')
            continue;
        if (std::optional<ToolError> became = folderBecame(base + "/" + e.path, src + "/" + e.path))
            throw *became;
    }
    // A file that differs is looked at again by its path, whose words say how it changed.
    FolderOf folders(base);
    for (const SourceEntry &e : facts.entries) {
        if (e.kind != 'f')
            continue;
        const char *name = nullptr;
        const int dir = folders.open(e.path, &name);
        struct stat st = {};
        if (dir >= 0 && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && uint64_t(st.st_size) == e.size
            && st.st_mtim.tv_sec == e.mtime && st.st_mtim.tv_nsec == e.mtimeNs)
            continue;
        std::optional<ToolError> changed = fileChanged(base + "/" + e.path, e.size, e.mtime, e.mtimeNs, -1,
                                                       src + "/" + e.path);
        if (changed)
            throw *changed;
    }
}

FolderOf::~FolderOf()
{
    if (m_dir >= 0)
        ::close(m_dir);
}

int FolderOf::open(const std::string &path, const char **name)
{
    const size_t slash = path.rfind('/');
    *name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const std::string in = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (m_dir < 0 || in != m_folder) {
        if (m_dir >= 0)
            ::close(m_dir);
        m_folder = in;
        m_dir = ::open((in.empty() ? m_base : m_base + "/" + in).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return m_dir;
}

void needUnchangedSource(const SourceFacts &facts, const std::string &src)
{
    needUnchangedFiles(facts, src);
    const std::string base = facts.root.empty() ? src : facts.root;
    // Only folders whose time moved are read again; most runs read none.
    std::map<std::string, std::set<std::string>> walked;
    auto moved = [&](const std::string &rel, int64_t sec, int64_t ns) {
        struct stat st = {};
        if (::stat((rel.empty() ? base : base + "/" + rel).c_str(), &st) == 0
            && (st.st_mtim.tv_sec != sec || st.st_mtim.tv_nsec != ns))
            walked[rel];
    };
    moved({}, facts.rootMtime, facts.rootMtimeNs);
    for (const SourceEntry &e : facts.entries) {
        if (e.kind == 'd')
            moved(e.path, e.mtime, e.mtimeNs);
    }
    if (walked.empty())
        return;
    auto take = [&](const std::string &path) {
        const size_t slash = path.rfind('/');
        const auto folder = walked.find(slash == std::string::npos ? std::string() : path.substr(0, slash));
        if (folder != walked.end())
            folder->second.insert(path.substr(slash + 1));
    };
    for (const SourceEntry &e : facts.entries)
        take(e.path);
    for (const std::string &own : facts.skipped)
        take(own);
    for (const auto &[rel, names] : walked) {
        const std::string shown = rel.empty() ? src : src + "/" + rel;
        std::vector<std::string> now;
        try {
            now = folderEntries(rel.empty() ? base : base + "/" + rel, shown);
        } catch (const ToolError &) {
            continue;   // gone since: what it held is named as gone above
        }
        for (const std::string &name : now) {
            if (!names.count(name))
                throw cameWhileRead(shown + "/" + name, true);
        }
        // A folder, link or special file gone since (a file gone is named above).
        for (const std::string &name : names) {
            if (!std::binary_search(now.begin(), now.end(), name))
                throw removedWhileRead(shown + "/" + name);
        }
    }
}

std::optional<ToolError> cameDuringRun(const SourceFacts &facts, const std::string &src, const std::string &path)
{
    const std::string base = facts.root.empty() ? src : facts.root;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    int64_t sec = facts.rootMtime, ns = facts.rootMtimeNs;
    if (!folder.empty()) {
        const auto walked = std::find_if(facts.entries.begin(), facts.entries.end(),
                                         [&](const SourceEntry &e) { return e.kind == 'd' && e.path == folder; });
        if (walked == facts.entries.end())
            return std::nullopt;
        sec = walked->mtime;
        ns = walked->mtimeNs;
    }
    struct stat st = {};
    const bool folderThere = ::stat((folder.empty() ? base : base + "/" + folder).c_str(), &st) == 0;
    if (folderThere && st.st_mtim.tv_sec == sec && st.st_mtim.tv_nsec == ns)
        return std::nullopt;
    return cameWhileRead(src + "/" + path, ::lstat((base + "/" + path).c_str(), &st) == 0);
}

std::string listed(const std::vector<std::string> &items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}
