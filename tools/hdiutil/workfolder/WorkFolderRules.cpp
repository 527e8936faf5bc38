#include "WorkFolderRules.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace img {

namespace {

const char kSuffix[] = ".hdiutil-";
const size_t kUniqueChars = 6;   // mkdtemp's XXXXXX
const char kRecord[] = ".output";
// The record's first line: a file of that name that does not begin so is not ours.
const char kMark[] = "hdiutil work folder\n";
const size_t kRecordMax = 256;

// The folder `output` lands in ("." for a bare name) and its name.
std::pair<std::string, std::string> splitOutput(std::string output)
{
    while (output.size() > 1 && output.back() == '/')
        output.pop_back();
    const size_t slash = output.rfind('/');
    if (slash == std::string::npos)
        return {".", output};
    return {slash == 0 ? std::string("/") : output.substr(0, slash), output.substr(slash + 1)};
}

// "." and the output's name, cut at 200 bytes without splitting a character.
std::string hiddenPrefix(std::string name)
{
    if (name.size() > 200) {
        size_t n = 200;
        while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80)
            --n;
        name.resize(n);
    }
    return "." + name + kSuffix;
}

// Device, inode and birth time (where the file system keeps one): an inode number alone is
// given again to the next file made once the first is gone. "" for anything but a regular
// file.
std::string fileId(const std::string &path)
{
    struct statx st = {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_TYPE | STATX_BTIME, &st) != 0
        || !S_ISREG(st.stx_mode))
        return {};
    const bool born = st.stx_mask & STATX_BTIME;
    return std::to_string(makedev(st.stx_dev_major, st.stx_dev_minor)) + " " + std::to_string(st.stx_ino) + " "
           + std::to_string(born ? st.stx_btime.tv_sec : 0) + "." + std::to_string(born ? st.stx_btime.tv_nsec : 0)
           + "\n";
}

// The record in the folder open at `fd`, when it is a regular file of a record's size;
// "" otherwise. Never waits on a pipe put in its place.
std::string readRecord(int fd)
{
    const int rec = ::openat(fd, kRecord, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (rec < 0)
        return {};
    std::string text;
    struct stat st = {};
    if (::fstat(rec, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kRecordMax) {
        text.resize(kRecordMax + 1);
        const ssize_t n = ::read(rec, text.data(), text.size());
        text.resize(n > 0 ? size_t(n) : 0);
    }
    ::close(rec);
    return text;
}

// The names in the folder open at `fd`, "." and ".." left out.
std::vector<std::string> entriesAt(int fd)
{
    std::vector<std::string> names;
    const int listFd = ::dup(fd);
    DIR *d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    ::rewinddir(d);   // the copy shares its place with `fd`
    while (const dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// Removes everything in the folder open at `fd` but `kept`, read-only folders too (an image
// unpacked as it was), never following a link.
void removeEntries(int fd, const char *kept = nullptr)
{
    const std::vector<std::string> names = entriesAt(fd);
    for (const std::string &name : names) {
        if (kept && name == kept)
            continue;
        struct stat st = {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(fd, name.c_str(), 0);
            continue;
        }
        if ((st.st_mode & 0700) != 0700)
            ::fchmodat(fd, name.c_str(), (st.st_mode & 07777) | 0700, 0);
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
            removeEntries(child);
            ::close(child);
        }
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
}

// Takes away the folder `name` of a run, open at `fd`, in the folder open at `dirFd`. Its
// record goes after everything else: a run, or a clearing, ended at any moment (SIGKILL
// while it clears gigabytes) leaves a folder still marked as a run's, which the next
// clearing takes away whole.
void clearWorkFolder(int dirFd, const std::string &name, int fd)
{
    removeEntries(fd, kRecord);
    ::unlinkat(fd, kRecord, 0);
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

}   // namespace

int createWorkFolder(const std::string &output, std::string &path)
{
    const auto [dir, name] = splitOutput(output);
    path = dir + "/" + hiddenPrefix(name) + std::string(kUniqueChars, 'X');
    if (!::mkdtemp(path.data()))
        return errno;
    // Held open (and locked) until the process ends, however it ends. A remover holds the
    // lock only for a moment, and lets a folder without a record be: so wait for it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    if (!err) {
        int locked;
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        err = locked != 0 ? errno : 0;
    }
    if (!err) {
        const std::string record = kMark + fileId(output);
        const int rec = ::openat(fd, kRecord, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        errno = EIO;   // what a short write without an errno of its own reads as
        if (rec < 0 || ::write(rec, record.data(), record.size()) != ssize_t(record.size()))
            err = errno;
        if (rec >= 0 && ::close(rec) != 0 && !err)
            err = errno;
    }
    if (err) {
        if (fd >= 0) {
            ::unlinkat(fd, kRecord, 0);
            ::close(fd);
        }
        ::rmdir(path.c_str());
    }
    return err;
}

void removeLeftOverWork(const std::string &output)
{
    const auto [dir, name] = splitOutput(output);
    const std::string prefix = hiddenPrefix(name);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;   // the run fails on the folder itself, in its own words
    std::vector<std::string> found;
    for (const std::string &entry : entriesAt(dirFd)) {
        if (entry.size() == prefix.size() + kUniqueChars && entry.compare(0, prefix.size(), prefix) == 0)
            found.push_back(entry);
    }
    for (const std::string &entry : found) {
        const int fd = ::openat(dirFd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st = {};
        // Only our own folder, no live run's (it holds the lock), and only one a run marked.
        if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        const std::string record = readRecord(fd);
        if (record.compare(0, std::strlen(kMark), kMark) != 0) {
            ::close(fd);
            continue;
        }
        const std::string id = record.substr(std::strlen(kMark));
        if (!id.empty() && id == fileId(output))
            ::unlink(output.c_str());
        if ((st.st_mode & 0700) != 0700)
            ::fchmod(fd, (st.st_mode & 07777) | 0700);
        clearWorkFolder(dirFd, entry, fd);
        ::close(fd);
    }
    ::close(dirFd);
}

void removeWorkFolder(const std::string &path)
{
    const auto [dir, name] = splitOutput(path);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = dirFd < 0 ? -1 : ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        clearWorkFolder(dirFd, name, fd);
        ::close(fd);
    }
    if (dirFd >= 0)
        ::close(dirFd);
}

}   // namespace img
