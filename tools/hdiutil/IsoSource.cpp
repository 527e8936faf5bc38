#include "IsoSource.h"

#include "Tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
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

}   // namespace

bool isAscii(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
}

void scanSource(const std::string &path, const std::string &shown, const std::string &rel, SourceFacts &facts)
{
    if (::access(path.c_str(), R_OK | X_OK) != 0)
        throw pathError(errno, shown);
    const std::vector<std::string> names = folderEntries(path, shown);
    if (names.size() > facts.crowdedCount) {
        facts.crowded = shown;
        facts.crowdedCount = names.size();
    }
    for (const std::string &name : names) {
        const std::string full = path + "/" + name;
        const std::string entry = shown + "/" + name;
        const std::string relPath = rel.empty() ? name : rel + "/" + name;
        struct stat st = {};
        if (::lstat(full.c_str(), &st) != 0)
            throw pathError(errno, entry);
        // The run's own output and working folder are never part of the image.
        if (std::find(facts.ownEntries.begin(), facts.ownEntries.end(), std::make_pair(st.st_dev, st.st_ino))
            != facts.ownEntries.end()) {
            facts.skipped.push_back(relPath);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            facts.entries.push_back({relPath, 'd', 0, {}});
            scanSource(full, entry, relPath, facts);
        } else if (S_ISREG(st.st_mode)) {
            SourceEntry e{relPath, 'f', uint64_t(st.st_size), {}};
            e.mtime = st.st_mtim.tv_sec;
            e.mtimeNs = st.st_mtim.tv_nsec;
            facts.entries.push_back(e);
            const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                throw pathError(errno, entry);
            ::close(fd);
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

void needUnchangedFiles(const SourceFacts &facts, const std::string &src)
{
    const std::string base = facts.root.empty() ? src : facts.root;
    for (const SourceEntry &e : facts.entries) {
        if (e.kind != 'f')
            continue;
        struct stat st = {};
        const bool gone = ::lstat((base + "/" + e.path).c_str(), &st) != 0;
        if (!gone && uint64_t(st.st_size) == e.size && st.st_mtim.tv_sec == e.mtime && st.st_mtim.tv_nsec == e.mtimeNs)
            continue;
        const std::string how = gone ? std::string("it is gone")
                                : uint64_t(st.st_size) != e.size
                                    ? "it held " + std::to_string(e.size) + " bytes when the run began, "
                                          + std::to_string(st.st_size) + " now"
                                    : std::string("it was rewritten during the run");
        throw ToolError{EIO,
                        "the file \"" + shownPath(src + "/" + e.path) + "\" changed while it was read (" + how + ")"};
    }
}

std::string listed(const std::vector<std::string> &items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}
