/*
 * Reads the folder trees of an ISO image straight from its bytes, without listing them through
 * another program. A local Image class holds a read-only descriptor and checks each read against
 * the file's size. findRoot finds the root folder in the volume descriptors, and walk descends
 * folder by folder, turning each directory record into a TreeEntry: Rock Ridge entries supply
 * names, kinds and link targets, while Joliet supplies UTF-16 names. The Udf class follows the
 * anchor to the partition and file set, then walks file identifiers and file entries the same way.
 * Both walks remember the folders they entered, so a folder that holds itself fails rather than
 * recursing forever.
 */
#include "IsoDirectory.h"

#include "Bytes.h"
#include "Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The ISO 9660 block size: extents, descriptor sectors and the UDF blocks accepted here are all
// counted in units of it.
constexpr uint64_t kSector = 2048;
// More than any folder the writers make; a record that claims more is damage.
constexpr uint64_t kMostFolderBytes = 256ull << 20;

// Owns the image's descriptor. The file's size is taken once, when it is opened, and bounds every
// later read.
class Image
{
public:
    // If open fails, m_fd is negative and fstat is never reached, so errno still holds open's
    // error for the message.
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

    // Returns `bytes` bytes from sector `block` on. The checks come in this order so that m_size -
    // at cannot wrap: in a 1 MiB image (512 sectors), block 600 gives at = 1228800, which is past
    // the size, so it throws. Errors from readAt are rethrown as UnreadableTree, so callers catch
    // only one type.
    std::string read(uint64_t block, uint64_t bytes) const
    {
        const uint64_t at = block * kSector;
        if (bytes > kMostFolderBytes || at > m_size || bytes > m_size - at)
            throw UnreadableTree("the image ends before the records it points to (it holds " + std::to_string(m_size)
                                 + " bytes)");
        std::string out;
        try {
            out = img::readAt(m_fd, at, size_t(bytes));
        } catch (const ToolError &e) {
            throw UnreadableTree(e.message);
        }
        if (out.size() < bytes)
            throw UnreadableTree("the image ends early");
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
    // Volume descriptors start at sector 16. The scan ends at the terminator (type 255), at a
    // sector without the "CD001" identifier, or after 64 sectors. The root directory record is
    // embedded at byte 156: its extent is at +2 and its length at +10.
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
    // Only a ';' followed by at least one digit and nothing else is removed. "README.TXT;1"
    // becomes "README.TXT", while "a;b" and "name;" are kept as they are.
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
    // Each entry has a two-letter signature and its length at byte 2. A length below 4, or one
    // running past the area, ends the area just as ST does. At most 64 areas are read, so a CE
    // chain that points back to itself still ends. NM pieces are joined across entries, and
    // rec.name is replaced only when at least one NM was seen.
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
            // CE gives a continuation area's block at +4, its offset at +12 and its length at +20.
            // The bytes are read from the block's start and then cut at the offset.
            if (sig == "CE" && len >= 28)
                next = image.read(img::getU32(e, 4), img::getU32(e, 12) + uint64_t(img::getU32(e, 20)))
                           .substr(img::getU32(e, 12));
            else if (sig == "NM" && len >= 5 && !(uint8_t(e[4]) & 0x06)) {
                name += e.substr(5);
                named = true;
            } else if (sig == "PX" && len >= 8) {
                // The file-type bits of the POSIX mode: folder, regular file and symbolic link are
                // told apart, and every other type becomes 's'.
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
                // Component flags: 0x01 means the component continues in the next one, 0x02 is
                // ".", 0x04 is ".." and 0x08 is the root. Whole components "usr" and "lib" give
                // "usr/lib". A root component followed by "etc" gives "/etc", because no '/' is
                // added after one that is already there.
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
                // Carried into the next SL entry, so a component split across entries is joined
                // without a '/'.
                linkContinues = lastContinues;
            } else if (sig == "RE") {
                // This is the record at the folder's actual place. walk skips it, because the
                // folder is listed where its CL entry stands.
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
    // A whole folder extent is read at once and its records are parsed in memory.
    const std::string d = image.read(extent, size);
    std::vector<Record> out;
    for (size_t at = 0; at < d.size();) {
        const size_t len = uint8_t(d[at]);
        if (len == 0) {
            // A zero length byte means the rest of the sector is padding. For example, a record
            // ending at 2100 resumes the scan at 4096.
            at = (at / kSector + 1) * kSector;   // records never cross a sector
            continue;
        }
        // 33 bytes of fixed fields plus at least one name byte. A shorter record, or one
        // overrunning the extent, stops the whole tree.
        if (len < 34 || at + len > d.size())
            throw UnreadableTree("a directory record is damaged");
        const std::string r = d.substr(at, len);
        at += len;
        const size_t nameLen = uint8_t(r[32]);
        if (33 + nameLen > len)
            throw UnreadableTree("a directory record is damaged");
        // A one-byte name of 0 or 1 is the "." or ".." record.
        if (nameLen == 1 && uint8_t(r[33]) <= 1)
            continue;
        const uint8_t flags = uint8_t(r[25]);
        if (flags & 0x04)   // an associated file, no entry of its own
            continue;
        Record rec;
        rec.extent = img::getU32(r, 2);
        rec.size = img::getU32(r, 10);
        rec.kind = flags & 0x02 ? 'd' : 'f';
        // Flag 0x80: the file continues in the next record's extent.
        rec.multiExtent = flags & 0x80;
        const std::string raw = r.substr(33, nameLen);
        if (joliet) {
            rec.name = withoutVersion(img::fromUtf16be(raw));
        } else {
            rec.name = withoutVersion(raw);
            // The version is removed first, so "FILE.;1" becomes "FILE." and then "FILE".
            if (!rec.name.empty() && rec.name.back() == '.')
                rec.name.pop_back();
            // The system use area follows the name, after one pad byte when the name's length is
            // even.
            readRockRidge(image, r.substr(33 + nameLen + (nameLen % 2 == 0 ? 1 : 0)), rec);
        }
        out.push_back(std::move(rec));
    }
    return out;
}

void walk(const Image &image, uint32_t extent, uint64_t size, const std::string &prefix, bool joliet, Tree &tree,
          std::set<uint32_t> &seen)
{
    // Folders are identified by extent. A second visit to the same extent means a loop in the
    // image.
    if (!seen.insert(extent).second)
        throw UnreadableTree("a folder of the image holds itself");
    std::string last;
    bool continuing = false;
    // `last` and `continuing` join a multi-extent file. Every record after one flagged 0x80 adds
    // its size to the entry already added under `last`, and to tree.fileBytes, instead of becoming
    // an entry of its own.
    for (Record &rec : readFolder(image, extent, size, joliet)) {
        const std::string path = prefix.empty() ? rec.name : prefix + "/" + rec.name;
        // A file over one extent's size continues in the records that follow (a writer may
        // give them no Rock Ridge name of their own).
        if (continuing) {
            auto it = tree.entries.find(last);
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
        // A size of 0 on a folder comes from a CL entry. The "." record opens the folder's own
        // extent, and its length field at +10 gives the size.
        if (rec.kind == 'd' && rec.size == 0) {
            // A relocated folder: its size is that of its own "." record.
            const std::string self = image.read(rec.extent, kSector);
            rec.size = img::getU32(self, 10);
        }
        TreeEntry t{rec.kind, rec.kind == 'f' ? rec.size : 0, rec.link, rec.hasLink};
        if (rec.kind == 'f') {
            // The byte offset of the first extent. inOnePiece is false when more extents follow.
            t.dataAt = uint64_t(rec.extent) * kSector;
            t.inOnePiece = !rec.multiExtent;
        }
        tree.add(path, t);
        if (rec.kind == 'd')
            walk(image, rec.extent, rec.size, path, joliet, tree, seen);
    }
}

// UDF as genisoimage writes it: one partition, blocks of 2048 bytes, file entries with
// short or long allocation descriptors or their data embedded.
class Udf
{
public:
    explicit Udf(const Image &image) : m_image(image)
    {
        // The anchor volume descriptor pointer (tag 2) is at sector 256. It gives the main
        // descriptor sequence's length at 16 and its sector at 20.
        const std::string anchor = m_image.read(256, kSector);
        if (tag(anchor) != 2)
            throw UnreadableTree("the image holds no UDF anchor");
        const uint32_t length = img::getU32(anchor, 16), start = img::getU32(anchor, 20);
        std::string fsd;
        bool partition = false, volume = false;
        // At most 64 descriptors are read, stopping at the terminator (tag 8). A partition
        // descriptor (tag 5) and a logical volume descriptor (tag 6) must both be found.
        for (uint32_t b = 0; b < length / kSector && b < 64; ++b) {
            const std::string d = m_image.read(start + b, kSector);
            if (tag(d) == 5) {
                m_partition = img::getU32(d, 188);
                partition = true;
            } else if (tag(d) == 6) {
                if (img::getU32(d, 212) != kSector)
                    throw UnreadableTree("its blocks are not of 2048 bytes");
                // The file set descriptor's long allocation descriptor. Its block, at +4, is
                // counted from the partition's start.
                m_fsd = d.substr(248, 16);
                volume = true;
            } else if (tag(d) == 8) {
                break;
            }
        }
        if (!partition || !volume)
            throw UnreadableTree("the image holds no UDF partition or logical volume");
    }

    Tree tree()
    {
        // The file set descriptor's tag is 256. Its root folder's allocation descriptor is at 400,
        // with the block at +4.
        const std::string fsd = m_image.read(m_partition + img::getU32(m_fsd, 4), kSector);
        if (tag(fsd) != 256)
            throw UnreadableTree("the image holds no UDF file set");
        Tree tree;
        walk(img::getU32(fsd, 400 + 4), {}, tree);
        return tree;
    }

private:
    // The tag identifier: the first two bytes, little-endian.
    static uint16_t tag(const std::string &d) { return uint16_t(uint8_t(d[0]) | uint8_t(d[1]) << 8); }

    struct Entry
    {
        char kind;
        uint64_t size;
        std::string data;   // a folder's, read whole
        uint64_t dataAt = UINT64_MAX;
        bool inOnePiece = true;
    };

    Entry entry(uint32_t block, bool readData)
    {
        const std::string fe = m_image.read(m_partition + block, kSector);
        const uint16_t id = tag(fe);
        // 261 is a file entry and 266 an extended file entry. Their fields sit at different
        // offsets, which `extended` selects.
        if (id != 261 && id != 266)
            throw UnreadableTree("a UDF file entry is damaged");
        const bool extended = id == 266;
        const uint8_t type = uint8_t(fe[16 + 11]);
        Entry e{type == 4                                             ? 'd'
                : type == 12                                          ? 'l'
                : (type == 6 || type == 7 || type == 9 || type == 10) ? 's'
                                                                      : 'f',
                img::getU64(fe, 56),
                {}};
        const size_t eaLen = img::getU32(fe, extended ? 208 : 168), adLen = img::getU32(fe, extended ? 212 : 172);
        const size_t ads = (extended ? 216 : 176) + eaLen;
        if (ads + adLen > fe.size())
            throw UnreadableTree("a UDF file entry is damaged");
        // The allocation descriptor type, in the low three bits of the ICB flags: 0 is short, 1 is
        // long and 3 is data embedded in the entry.
        const int adType = uint8_t(fe[16 + 18]) & 7;
        if (adType == 3) {
            e.dataAt = (m_partition + uint64_t(block)) * kSector + ads;
        } else if ((adType == 0 || adType == 1) && adLen >= 8) {
            e.dataAt = (m_partition + uint64_t(img::getU32(fe, ads + 4))) * kSector;
            // The top two bits of an extent length give its type, not its size. With a size of
            // 10000 and a first extent of 8192, the file is not in one piece.
            e.inOnePiece = (img::getU32(fe, ads) & 0x3FFFFFFF) >= e.size;
        }
        if (!readData)
            return e;
        if (adType == 3) {
            e.data = fe.substr(ads, adLen);
            return e;
        }
        // Any other descriptor type can still be placed when no data is needed, but reading a
        // folder's data through it fails.
        const size_t step = adType == 0 ? 8 : adType == 1 ? 16 : 0;
        if (step == 0)
            throw UnreadableTree("a UDF file entry is damaged");
        // Extents are appended until the recorded size is reached or a zero-length descriptor ends
        // the list. The last extent's padding is then cut off by the resize.
        for (size_t at = ads; at + step <= ads + adLen && e.data.size() < e.size; at += step) {
            const uint32_t len = img::getU32(fe, at) & 0x3FFFFFFF;
            if (len == 0)
                break;
            e.data += m_image.read(m_partition + img::getU32(fe, at + 4), len);
        }
        e.data.resize(std::min<uint64_t>(e.data.size(), e.size));
        return e;
    }

    void walk(uint32_t block, const std::string &prefix, Tree &tree)
    {
        if (!m_seen.insert(block).second)
            throw UnreadableTree("a folder of the image holds itself");
        const std::string d = entry(block, true).data;
        // File identifier descriptors: tag 257, traits at 18, name length at 19, the child's block
        // at 24, and the implementation-use length at 36. Each descriptor is padded to a multiple
        // of 4: with no implementation use and a 9-byte name, 47 rounds up to 48.
        for (size_t at = 0; at + 38 <= d.size();) {
            if (tag(d.substr(at, 2)) != 257)
                throw UnreadableTree("a UDF folder is damaged");
            const uint8_t traits = uint8_t(d[at + 18]);
            const size_t nameLen = uint8_t(d[at + 19]);
            const size_t useLen = uint16_t(uint8_t(d[at + 36]) | uint8_t(d[at + 37]) << 8);
            const size_t nameAt = at + 38 + useLen;
            if (nameAt + nameLen > d.size())
                throw UnreadableTree("a UDF folder is damaged");
            const uint32_t child = img::getU32(d, at + 20 + 4);
            const std::string raw = d.substr(nameAt, nameLen);
            at += (38 + useLen + nameLen + 3) & ~size_t(3);
            if (traits & 0x0C)   // the parent, or an entry deleted
                continue;
            std::string name;
            // The first byte of a name is its compression ID. 16 means UTF-16BE, and 8 means one
            // byte per character, each widened to UTF-8.
            if (!raw.empty() && uint8_t(raw[0]) == 16) {
                name = img::fromUtf16be(raw.substr(1));
            } else if (!raw.empty() && uint8_t(raw[0]) == 8) {
                for (char c : raw.substr(1))
                    img::putUtf8(name, uint8_t(c));
            } else {
                throw UnreadableTree("a UDF name is damaged");
            }
            const std::string path = prefix.empty() ? name : prefix + "/" + name;
            // Only the child's entry is read here. A folder's data is read when walk enters it.
            const Entry e = entry(child, false);
            TreeEntry t{e.kind, e.kind == 'f' ? e.size : 0, {}, false};
            if (e.kind == 'f') {
                t.dataAt = e.dataAt;
                t.inOnePiece = e.inOnePiece;
            }
            tree.add(path, t);
            if (e.kind == 'd')
                walk(child, path, tree);
        }
    }

    const Image &m_image;
    uint32_t m_partition = 0;
    std::string m_fsd;
    std::set<uint32_t> m_seen;
};

Tree readTree(const std::string &iso, bool joliet)
{
    const Image image(iso);
    // The primary descriptor (type 1) serves the Rock Ridge tree.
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
Tree readUdfTree(const std::string &iso)
{
    // Udf keeps a reference to `image`, so the image must stay alive for the whole of the tree()
    // call.
    const Image image(iso);
    return Udf(image).tree();
}
