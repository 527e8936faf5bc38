#include "IsoDirectory.h"

#include "Bytes.h"
#include "Utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kSector = 2048;
// More than any folder the writers make; a record that claims more is damage.
constexpr uint64_t kMostFolderBytes = 256ull << 20;

class Image
{
public:
    explicit Image(const std::string &path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st = {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
            throw UnreadableTree(std::strerror(errno));
        m_size = uint64_t(st.st_size);
    }
    ~Image() { ::close(m_fd); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;

    std::string read(uint64_t block, uint64_t bytes) const
    {
        const uint64_t at = block * kSector;
        if (bytes > kMostFolderBytes || at > m_size || bytes > m_size - at)
            throw UnreadableTree("the image ends before the records it points to (it holds " + std::to_string(m_size)
                                 + " bytes)");
        std::string out(bytes, '\0');
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pread(m_fd, out.data() + done, bytes - done, off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw UnreadableTree(n < 0 ? std::strerror(errno) : "the image ends early");
            done += size_t(n);
        }
        return out;
    }

private:
    int m_fd;
    uint64_t m_size = 0;
};

// One directory record as the tree shows it.
struct Record
{
    std::string name;
    char kind = 'f';
    uint32_t extent = 0;
    uint64_t size = 0;
    std::string link;
    bool hasLink = false;
    bool relocated = false;   // Rock Ridge RE: listed where its CL entry stands
    bool multiExtent = false;
};

// The root folder's extent and size from the first volume descriptor `pick` takes.
template <typename Pick>
std::pair<uint32_t, uint32_t> findRoot(const Image &image, Pick pick)
{
    for (uint64_t sector = 16; sector < 16 + 64; ++sector) {
        const std::string d = image.read(sector, kSector);
        if (d.compare(1, 5, "CD001") != 0 || uint8_t(d[0]) == 255)
            break;
        if (pick(d))
            return {img::getU32(d, 156 + 2), img::getU32(d, 156 + 10)};
    }
    throw UnreadableTree("the image holds no volume descriptor of that tree");
}

// A name without its version (";1"), as readers show it.
std::string withoutVersion(std::string name)
{
    const size_t semi = name.rfind(';');
    if (semi != std::string::npos && semi + 1 < name.size()
        && name.find_first_not_of("0123456789", semi + 1) == std::string::npos)
        name.erase(semi);
    return name;
}

// Reads the Rock Ridge entries of a system use area (and the continuation areas it
// points to) into `rec`.
void readRockRidge(const Image &image, std::string area, Record &rec)
{
    std::string name;
    bool named = false, linkContinues = false;
    for (int continuations = 0; !area.empty() && continuations < 64; ++continuations) {
        std::string next;
        for (size_t at = 0; at + 4 <= area.size();) {
            const size_t len = uint8_t(area[at + 2]);
            if (len < 4 || at + len > area.size())
                break;
            const std::string sig = area.substr(at, 2);
            const std::string e = area.substr(at, len);
            at += len;
            if (sig == "ST")
                break;
            if (sig == "CE" && len >= 28)
                next = image.read(img::getU32(e, 4), img::getU32(e, 12) + uint64_t(img::getU32(e, 20)))
                           .substr(img::getU32(e, 12));
            else if (sig == "NM" && len >= 5 && !(uint8_t(e[4]) & 0x06)) {
                name += e.substr(5);
                named = true;
            } else if (sig == "PX" && len >= 8) {
                switch (img::getU32(e, 4) & 0170000) {
                case 0040000: rec.kind = 'd'; break;
                case 0100000: rec.kind = 'f'; break;
                case 0120000: rec.kind = 'l'; break;
                default: rec.kind = 's'; break;
                }
            } else if (sig == "SL" && len >= 5) {
                // Components, each whole or continued in the next; '/' between whole ones.
                std::string &t = rec.link;
                if (rec.hasLink && !linkContinues && !t.empty() && t.back() != '/')
                    t += '/';
                rec.hasLink = true;
                bool lastContinues = false;
                for (size_t c = 5; c + 2 <= e.size();) {
                    const uint8_t flags = uint8_t(e[c]);
                    const size_t clen = uint8_t(e[c + 1]);
                    if (c + 2 + clen > e.size())
                        break;
                    if (c > 5 && !lastContinues && !t.empty() && t.back() != '/')
                        t += '/';
                    if (flags & 0x02)
                        t += '.';
                    else if (flags & 0x04)
                        t += "..";
                    else if (flags & 0x08)
                        t += '/';
                    else
                        t += e.substr(c + 2, clen);
                    lastContinues = flags & 0x01;
                    c += 2 + clen;
                }
                linkContinues = lastContinues;
            } else if (sig == "RE") {
                rec.relocated = true;
            } else if (sig == "CL" && len >= 8) {
                rec.kind = 'd';
                rec.extent = img::getU32(e, 4);
                rec.size = 0;   // read from the folder's own "." record
            }
        }
        area = std::move(next);
    }
    if (named)
        rec.name = name;
}

// Every record of one folder's extent but "." and "..".
std::vector<Record> readFolder(const Image &image, uint32_t extent, uint64_t size, bool joliet)
{
    const std::string d = image.read(extent, size);
    std::vector<Record> out;
    for (size_t at = 0; at < d.size();) {
        const size_t len = uint8_t(d[at]);
        if (len == 0) {
            at = (at / kSector + 1) * kSector;   // records never cross a sector
            continue;
        }
        if (len < 34 || at + len > d.size())
            throw UnreadableTree("a directory record is damaged");
        const std::string r = d.substr(at, len);
        at += len;
        const size_t nameLen = uint8_t(r[32]);
        if (33 + nameLen > len)
            throw UnreadableTree("a directory record is damaged");
        if (nameLen == 1 && uint8_t(r[33]) <= 1)
            continue;
        const uint8_t flags = uint8_t(r[25]);
        if (flags & 0x04)   // an associated file, no entry of its own
            continue;
        Record rec;
        rec.extent = img::getU32(r, 2);
        rec.size = img::getU32(r, 10);
        rec.kind = flags & 0x02 ? 'd' : 'f';
        rec.multiExtent = flags & 0x80;
        const std::string raw = r.substr(33, nameLen);
        if (joliet) {
            rec.name = withoutVersion(img::fromUtf16be(raw));
        } else {
            rec.name = withoutVersion(raw);
            if (!rec.name.empty() && rec.name.back() == '.')
                rec.name.pop_back();
            readRockRidge(image, r.substr(33 + nameLen + (nameLen % 2 == 0 ? 1 : 0)), rec);
        }
        out.push_back(std::move(rec));
    }
    return out;
}

void walk(const Image &image, uint32_t extent, uint64_t size, const std::string &prefix, bool joliet, Tree &tree,
          std::set<uint32_t> &seen)
{
    if (!seen.insert(extent).second)
        throw UnreadableTree("a folder of the image holds itself");
    std::string last;
    bool continuing = false;
    for (Record &rec : readFolder(image, extent, size, joliet)) {
        const std::string path = prefix.empty() ? rec.name : prefix + "/" + rec.name;
        // A file over one extent's size continues in the next record of the same name.
        if (continuing && path == last) {
            auto it = tree.entries.find(path);
            if (it != tree.entries.end() && it->second.kind == 'f') {
                it->second.size += rec.size;
                tree.fileBytes += rec.size;
            }
            continuing = rec.multiExtent;
            continue;
        }
        continuing = rec.multiExtent;
        last = path;
        if (rec.relocated)
            continue;
        if (rec.kind == 'd' && rec.size == 0) {
            // A relocated folder: its size is that of its own "." record.
            const std::string self = image.read(rec.extent, kSector);
            rec.size = img::getU32(self, 10);
        }
        tree.add(path, TreeEntry{rec.kind, rec.kind == 'f' ? rec.size : 0, rec.link, rec.hasLink});
        if (rec.kind == 'd')
            walk(image, rec.extent, rec.size, path, joliet, tree, seen);
    }
}

Tree readTree(const std::string &iso, bool joliet)
{
    const Image image(iso);
    const auto [extent, size] = findRoot(image, [joliet](const std::string &d) {
        if (!joliet)
            return uint8_t(d[0]) == 1;
        // A supplementary descriptor with one of Joliet's three escape sequences.
        return uint8_t(d[0]) == 2 && d[88] == '%' && d[89] == '/' && (d[90] == '@' || d[90] == 'C' || d[90] == 'E');
    });
    Tree tree;
    std::set<uint32_t> seen;
    walk(image, extent, size, {}, joliet, tree, seen);
    return tree;
}

}   // namespace

Tree readRockRidgeTree(const std::string &iso) { return readTree(iso, false); }
Tree readJolietTree(const std::string &iso) { return readTree(iso, true); }
