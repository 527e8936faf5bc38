#include "WorkFolder.h"

#include "Tool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace img {

namespace {

const char kSuffix[] = ".hdiutil-";
const char kRecord[] = ".output";

// "." and the output's name, cut at 200 bytes without splitting a character.
std::string hiddenName(const std::string &output)
{
    std::string name = baseName(output);
    if (name.size() > 200) {
        size_t n = 200;
        while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80)
            --n;
        name.resize(n);
    }
    return "." + name + kSuffix;
}

// Device, inode and birth time (where the file system keeps one): an inode number alone is
// given again to the next file made once the first is gone.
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

}   // namespace

std::string makeWorkFolder(const std::string &output)
{
    const std::string dir = dirName(output).empty() ? std::string(".") : dirName(output);
    std::string path = dir + "/" + hiddenName(output) + "XXXXXX";
    if (!::mkdtemp(path.data()))
        throw pathError(errno, path);
    // Held open (and locked) until the process ends, however it ends.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw pathError(errno, path);
    const std::string record = fileId(output);
    if (!record.empty()) {
        const int rec = ::openat(fd, kRecord, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (rec < 0 || ::write(rec, record.data(), record.size()) != ssize_t(record.size()))
            throw pathError(errno, path);
        ::close(rec);
    }
    return path;
}

void removeLeftOverWork(const std::string &output)
{
    const std::string dir = dirName(output).empty() ? std::string(".") : dirName(output);
    const std::string prefix = hiddenName(output);
    std::vector<std::string> names;
    try {
        names = folderEntries(dir, dir);
    } catch (const ToolError &) {
        return;   // the run fails on the folder itself, in its own words
    }
    for (const std::string &name : names) {
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = dir + "/" + name;
        struct stat st = {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);   // a run at work
            continue;
        }
        std::string record(128, '\0');
        const int rec = ::openat(fd, kRecord, O_RDONLY | O_CLOEXEC);
        const ssize_t n = rec >= 0 ? ::read(rec, record.data(), record.size()) : -1;
        if (rec >= 0)
            ::close(rec);
        if (n > 0 && record.substr(0, size_t(n)) == fileId(output))
            ::unlink(output.c_str());
        removeTree(path);
        ::close(fd);
    }
}

}   // namespace img
