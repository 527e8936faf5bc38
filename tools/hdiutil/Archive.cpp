/*
 * Packs a folder tree into one byte stream and unpacks it again. folderArchive walks the whole
 * tree first, sums the stream's length, and returns an ArchiveReader that writes out the header,
 * then each entry's record, link text or file bytes, then the end mark, opening one file at a
 * time. extractArchive reads the same records back and checks each one before it makes anything
 * below its root. isFolderArchive and archiveLength look at an archive without unpacking it.
 */
#include "Archive.h"

#include "Bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace img {

namespace {

// Every archive starts with these four bytes; extractArchive and isFolderArchive refuse data
// without them.
const char kArchiveMagic[4] = {'Q', 'F', 'S', '1'};

// One item that walk found: rel is the path written into the record, full is the path opened on
// this system.
struct Entry
{
    char type;   // 'D' folder, 'F' file, 'L' symbolic link
    std::string rel;
    std::string full;
    // Permission bits only (07777); the kind of entry is kept in type.
    uint32_t mode;
    int64_t mtime;
    // Only needUnchanged uses this, to compare times to the nanosecond; the record stores whole
    // seconds.
    long mtimeNs;
    uint64_t size;
    std::string link;
};

// Appends the entries below root/rel depth first, with each folder before its contents, so a
// parent entry always comes before the entries below it. lstat records a symbolic link as a link
// and does not follow it.
void walk(const std::string &root, const std::string &rel, std::vector<Entry> &out)
{
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    for (const std::string &name : folderEntries(dir, dir)) {
        Entry e;
        e.rel = rel.empty() ? name : rel + "/" + name;
        e.full = root + "/" + e.rel;
        struct stat st = {};
        if (::lstat(e.full.c_str(), &st) != 0)
            throw pathError(errno, e.full);
        e.mode = st.st_mode & 07777;
        e.mtime = st.st_mtime;
        e.mtimeNs = st.st_mtim.tv_nsec;
        if (S_ISDIR(st.st_mode)) {
            e.type = 'D';
            e.size = 0;
            out.push_back(e);
            walk(root, e.rel, out);
        } else if (S_ISREG(st.st_mode)) {
            e.type = 'F';
            e.size = uint64_t(st.st_size);
            out.push_back(e);
        } else if (S_ISLNK(st.st_mode)) {
            e.type = 'L';
            std::string target(4096, '\0');
            const ssize_t n = ::readlink(e.full.c_str(), &target[0], target.size());
            if (n < 0)
                throw pathError(errno, e.full);
            target.resize(size_t(n));
            e.link = target;
            // A link's size is its target's length, the bytes that follow its record in the
            // stream.
            e.size = target.size();
            out.push_back(e);
        }
        // Devices, pipes and sockets have no place on a disk image.
    }
}

// One entry's record: a type byte, the name's length, the name, then mode, time and size, all
// little-endian. For rel "a/b" that is 1+4+3+4+8+8 = 28 bytes, with mode at 8, time at 12 and size
// at 20.
std::string entryHead(const Entry &e)
{
    std::string s(1 + 4 + e.rel.size() + 4 + 8 + 8, '\0');
    s[0] = e.type;
    putU32(s, 1, uint32_t(e.rel.size()));
    std::memcpy(&s[5], e.rel.data(), e.rel.size());
    size_t at = 5 + e.rel.size();
    putU32(s, at, e.mode);
    putU64(s, at + 4, uint64_t(e.mtime));
    putU64(s, at + 12, e.size);
    return s;
}

// The archive holds a file as the walk found it, or the run fails.
void needUnchanged(const Entry &e, int fd)
{
    // fd is the open file whose bytes were just read, or -1 for an empty file that was never
    // opened.
    if (std::optional<ToolError> changed = fileChanged(e.full, e.size, e.mtime, e.mtimeNs, fd))
        throw *changed;
}

// m_pending holds the header, a record or the end mark still to hand out, and m_fd with m_fileLeft
// is the file whose bytes come next. Each read returns bytes from only one of these, so it may
// return fewer than n.
class ArchiveReader : public Reader
{
public:
    ArchiveReader(std::vector<Entry> entries, const std::string &head) : m_entries(std::move(entries))
    {
        m_pending = head;
    }
    ~ArchiveReader() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    size_t read(char *buf, size_t n) override
    {
        while (true) {
            if (m_pendingPos < m_pending.size()) {
                const size_t k = std::min(n, m_pending.size() - m_pendingPos);
                std::memcpy(buf, m_pending.data() + m_pendingPos, k);
                m_pendingPos += k;
                return k;
            }
            if (m_fileLeft > 0) {
                // Asks for no more than the file has left, so the read cannot run into the next
                // record.
                ssize_t got = ::read(m_fd, buf, size_t(std::min<uint64_t>(n, m_fileLeft)));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    throw pathError(errno, m_entries[m_next - 1].full);
                // The file ended before the size the walk recorded.
                if (got == 0)
                    throw changedWhileRead(m_entries[m_next - 1].full, m_entries[m_next - 1].size, m_fd);
                m_fileLeft -= uint64_t(got);
                if (m_fileLeft == 0) {
                    // Checked against the walk after its last byte, while the file is still open.
                    needUnchanged(m_entries[m_next - 1], m_fd);
                    ::close(m_fd);
                    m_fd = -1;
                }
                return size_t(got);
            }
            // At entries.size() the end mark is still to come; past it the stream has ended.
            if (m_next > m_entries.size())
                return 0;
            m_pending.clear();
            m_pendingPos = 0;
            if (m_next == m_entries.size()) {
                m_pending.assign(1, 'E');
                ++m_next;
                continue;
            }
            // The record goes out before the body; a file with bytes is opened now and read on
            // later calls.
            const Entry &e = m_entries[m_next++];
            m_pending = entryHead(e);
            if (e.type == 'L') {
                m_pending += e.link;
            } else if (e.type == 'F' && e.size > 0) {
                m_fd = ::open(e.full.c_str(), O_RDONLY | O_CLOEXEC);
                if (m_fd < 0)
                    throw pathError(errno, e.full);
                m_fileLeft = e.size;
            } else if (e.type == 'F') {
                needUnchanged(e, -1);
            }
        }
    }

private:
    std::vector<Entry> m_entries;
    // The number of entries started; the file being read from m_fd is entry m_next - 1.
    size_t m_next = 0;
    std::string m_pending;
    size_t m_pendingPos = 0;
    int m_fd = -1;
    uint64_t m_fileLeft = 0;
};

// Fills all n bytes or throws, so an archive cut short is reported as damaged.
void readExact(Reader &in, char *buf, size_t n)
{
    while (n > 0) {
        const size_t k = in.read(buf, n);
        if (k == 0)
            throw ToolError{5, "the image's file system is damaged"};
        buf += k;
        n -= k;
    }
}

// Accepts a relative path only when every part is a real name. "a//b" fails at its empty middle
// part, and "a/" fails at its empty last part.
bool safeRelative(const std::string &rel)
{
    if (rel.empty() || rel[0] == '/')
        return false;
    size_t start = 0;
    while (start <= rel.size()) {
        const size_t slash = rel.find('/', start);
        const std::string part = rel.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

}   // namespace

// The walk finishes before any byte is read, so *totalBytes (written every time) is exact: the
// header and name, each record and body, and the one-byte end mark. The volume name is cut to 255
// bytes, the most the readers accept.
std::unique_ptr<Reader> folderArchive(const std::string &root, const std::string &volname, uint64_t *totalBytes)
{
    std::vector<Entry> entries;
    walk(root, std::string(), entries);
    const std::string name = volname.substr(0, 255);
    std::string head(12, '\0');
    std::memcpy(&head[0], kArchiveMagic, 4);
    // Format version 1, which isFolderArchive requires.
    putU32(head, 4, 1);
    putU32(head, 8, uint32_t(name.size()));
    head += name;
    uint64_t total = head.size() + 1;
    for (const Entry &e : entries)
        total += entryHead(e).size() + e.size;
    *totalBytes = total;
    return std::make_unique<ArchiveReader>(std::move(entries), head);
}

void extractArchive(Reader &in, const std::string &root, const std::function<void(const ArchiveEntry &)> &meet)
{
    std::string head(12, '\0');
    readExact(in, head.data(), head.size());
    if (std::memcmp(head.data(), kArchiveMagic, 4) != 0)
        throw ToolError{22, "the image holds no file system that can be read"};
    // Matches folderArchive's 255-byte cut, so a damaged header cannot ask for a huge name.
    if (getU32(head, 8) > 255)
        throw ToolError{22, "the image's file system is damaged"};
    std::string volname(getU32(head, 8), '\0');
    readExact(in, volname.data(), volname.size());
    std::vector<char> buf(kChunk);
    // Folders get their modes and times once filled: a read-only one could not take its entries.
    struct Folder
    {
        std::string path;
        uint32_t mode;
        int64_t mtime;
    };
    // Filled in stream order, so each parent comes before its children.
    std::vector<Folder> folders;
    while (true) {
        char type;
        readExact(in, &type, 1);
        if (type == 'E')
            break;
        std::string fixed(4, '\0');
        readExact(in, &fixed[0], 4);
        // A path below the root is shorter than any path the system takes: a longer one is
        // damaged data, not a name to make room for.
        if (getU32(fixed, 0) > 65536)
            throw ToolError{22, "the image's file system is damaged"};
        std::string rel(getU32(fixed, 0), '\0');
        readExact(in, rel.data(), rel.size());
        std::string rest(20, '\0');
        readExact(in, &rest[0], 20);
        const uint32_t mode = getU32(rest, 0);
        const int64_t mtime = int64_t(getU64(rest, 4));
        uint64_t size = getU64(rest, 12);
        // Link targets are held to the 4096 bytes that walk reads them with. A file longer than
        // the data left fails in readExact.
        if (!safeRelative(rel) || (type != 'D' && type != 'F' && type != 'L') || (type == 'L' && size > 4096))
            throw ToolError{22, "the image's file system is damaged"};
        std::string target;
        if (type == 'L') {
            target.resize(size);
            readExact(in, target.data(), target.size());
        }
        if (meet)
            meet(ArchiveEntry{type, rel, size, target});
        // With no root, an entry is only shown: a file's body is skipped and nothing is made.
        if (root.empty()) {
            if (type == 'F')
                in.skip(size);
            run().stopIfTerminated();
            continue;
        }
        const std::string full = root + "/" + rel;
        if (type == 'D') {
            // mkdir fails on a name that already exists. 0700 lets the folder take its entries
            // until its own mode is set at the end.
            if (::mkdir(full.c_str(), 0700) != 0)
                throw sysError(errno);
            folders.push_back({full, mode, mtime});
        } else if (type == 'L') {
            if (::symlink(target.c_str(), full.c_str()) != 0)
                throw sysError(errno);
        } else if (type == 'F') {
            // O_EXCL refuses any existing name, an earlier entry's link included, and 0600 keeps
            // the file writable until its bytes are in.
            const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                throw sysError(errno);
            while (size > 0) {
                const size_t k = size_t(std::min<uint64_t>(size, buf.size()));
                readExact(in, buf.data(), k);
                writeAll(fd, buf.data(), k);
                size -= k;
            }
            // The whole mode as the image holds it: set-user-ID, set-group-ID and sticky too.
            ::fchmod(fd, mode & 07777);
            const timespec times[2] = {{mtime, 0}, {mtime, 0}};
            ::futimens(fd, times);
            ::close(fd);
        }
        run().stopIfTerminated();
    }
    // Goes backwards so each child is done before its parent; a parent whose mode lacks search
    // permission would block calls on the paths below it.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const timespec times[2] = {{it->mtime, 0}, {it->mtime, 0}};
        ::utimensat(AT_FDCWD, it->path.c_str(), times, 0);
        ::chmod(it->path.c_str(), it->mode & 07777);
    }
}

// A head too short for the whole name still counts as an archive, and volname is left as it was.
bool isFolderArchive(const std::string &head, std::string *volname)
{
    if (head.size() < 12 || std::memcmp(head.data(), kArchiveMagic, 4) != 0 || getU32(head, 4) != 1
        || getU32(head, 8) > 255)
        return false;
    if (12 + uint64_t(getU32(head, 8)) <= head.size())
        *volname = head.substr(12, getU32(head, 8));
    return true;
}

// Follows the records by their length fields alone. Where the file is cut, the end lies past size:
// a missing type adds 1 byte, a cut record head 5, a cut fixed part 20. With size 100 and a record
// at 90 whose name is 20 bytes, the fixed part would start at 115, is missing, and 135 is
// returned.
uint64_t archiveLength(const std::string &path, uint64_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw pathError(errno, path);
    const OwnedFd closed{fd};
    // The `n` bytes at `at`, "" where the file ends before them.
    auto field = [&](uint64_t at, size_t n) {
        std::string s = at + n > size ? std::string() : readAt(fd, at, n);
        return s.size() == n ? s : std::string();
    };
    // The entries' records: a type and the name's length, the name, its mode, time and size.
    const std::string head = field(0, 12);
    uint64_t at = 12 + (head.empty() ? 0 : uint64_t(getU32(head, 8)));
    uint64_t end = 0;
    while (true) {
        const std::string type = field(at, 1), record = field(at, 5);
        if (type.empty() || type[0] == 'E' || record.empty()) {
            end = at + (type.empty() || type[0] == 'E' ? 1 : 5);
            break;
        }
        at += 5 + uint64_t(getU32(record, 1));
        const std::string rest = field(at, 20);
        if (rest.empty()) {
            end = at + 20;
            break;
        }
        // Each kind of entry's body is its size field: 0 for a folder, the bytes of a file, the
        // target of a link.
        at += 20 + getU64(rest, 12);
    }
    return end;
}

}   // namespace img
