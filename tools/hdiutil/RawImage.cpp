#include "RawImage.h"
#include "Utf8.h"

#include "Bytes.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace img {

namespace {

constexpr uint64_t kSector = 512;
constexpr uint64_t kCdSector = 2048;
constexpr uint64_t kVolumeDescriptors = 16 * kCdSector;   // ISO 9660 and UDF alike

class Bytes
{
public:
    Bytes(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t size() const { return m_size; }

    // `n` bytes at `at`; shorter (or empty) where the file ends.
    std::string at(uint64_t at, size_t n) const
    {
        return at >= m_size ? std::string() : readAt(m_fd, at, size_t(std::min<uint64_t>(n, m_size - at)));
    }
    bool holds(uint64_t at, const char *text) const
    {
        const size_t n = std::strlen(text);
        return this->at(at, n) == std::string(text, n);
    }

private:
    int m_fd;
    uint64_t m_size;
};

uint32_t le16(const std::string &s, size_t at) { return uint8_t(s[at]) | uint32_t(uint8_t(s[at + 1])) << 8; }
uint32_t be16(const std::string &s, size_t at) { return uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); }
uint32_t be32(const std::string &s, size_t at) { return be16(s, at) << 16 | be16(s, at + 2); }
bool powerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }

// A label field: cut at the first NUL, blanks trimmed, read as UTF-8 where it is, else as Latin-1.
std::string labelText(std::string s)
{
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    if (img::isUtf8(s))
        return s;
    std::string out;
    for (char c : s)
        putUtf8(out, uint8_t(c));
    return out;
}

std::string utf16beText(const std::string &s) { return labelText(img::fromUtf16be(s)); }

// A dstring: compression code, characters, and its used length in the last byte.
std::string udfName(const std::string &id)
{
    const size_t used = std::min<size_t>(uint8_t(id[127]), 127);
    if (used < 1)
        return {};
    if (uint8_t(id[0]) == 16)
        return utf16beText(id.substr(1, used - 1));
    if (uint8_t(id[0]) != 8)
        return {};
    std::string out;
    for (char c : id.substr(1, used - 1))
        putUtf8(out, uint8_t(c));
    return labelText(out);
}

// A UDF descriptor tag: its identifier, the block it says it stands at, and its checksum.
bool udfTag(const std::string &d, uint32_t id, uint64_t block)
{
    if (d.size() < 16 || le16(d, 0) != id || getU32(d, 12) != uint32_t(block))
        return false;
    uint8_t sum = 0;
    for (size_t i = 0; i < 16; ++i)
        if (i != 4)
            sum = uint8_t(sum + uint8_t(d[i]));
    return sum == uint8_t(d[4]);
}

// What UDF's descriptors record: the volume's name and where its partition ends.
struct UdfVolume
{
    uint64_t block = 0;   // 0 when no anchor was found
    std::string label;
    uint64_t length = 0;
};

// The anchor stands at block 256 of the volume's own block size (512 to 4096 bytes, as
// the medium's sectors are); it leads to the volume descriptors.
UdfVolume udfVolume(const Bytes &b)
{
    UdfVolume v;
    for (uint64_t block : {2048, 512, 1024, 4096}) {
        const std::string anchor = b.at(256 * block, 32);
        if (udfTag(anchor, 2, 256)) {
            v.block = block;
            v.length = 257 * block;
            const uint64_t count = std::min<uint64_t>(getU32(anchor, 16) / block, 64);
            const uint64_t start = getU32(anchor, 20);
            v.length = std::max(v.length, (start + count) * block);
            for (uint64_t n = start; n < start + count; ++n) {
                const std::string d = b.at(n * block, 212);
                if (d.size() < 212 || le16(d, 0) == 8)
                    break;
                if (udfTag(d, 5, n))   // a partition: its first block and its length
                    v.length = std::max(v.length, (uint64_t(getU32(d, 188)) + getU32(d, 192)) * block);
                if (udfTag(d, 6, n) && v.label.empty())
                    v.label = udfName(d.substr(84, 128));
            }
            break;
        }
    }
    // No anchor where the file holds one: it ends before the anchor of any block size.
    if (v.block == 0)
        for (uint64_t block : {512, 1024, 2048, 4096})
            if (v.length == 0 && 257 * block > b.size())
                v.length = 257 * block;
    return v;
}

// The volume recognition area: ISO 9660 descriptors, then UDF's. Each descriptor takes a
// 2048-byte sector, or a block of a UDF volume with larger blocks.
bool volumeDescriptors(const Bytes &b, RawFacts *facts)
{
    bool iso = false, udf = false;
    std::string primary, joliet;
    uint64_t isoLength = 0;
    for (uint64_t step : {kCdSector, 2 * kCdSector}) {
        for (uint64_t at = kVolumeDescriptors; at < kVolumeDescriptors + 64 * kCdSector; at += step) {
            const std::string d = b.at(at, 2048);
            if (d.size() < 7)
                break;
            const std::string id = d.substr(1, 5);
            if (id == "CD001") {
                iso = true;
                if (uint8_t(d[0]) == 1 && d.size() >= 130) {
                    primary = labelText(d.substr(40, 32));
                    // The volume space size, in logical blocks of the size beside it.
                    isoLength = uint64_t(getU32(d, 80)) * le16(d, 128);
                } else if (uint8_t(d[0]) == 2 && d.size() >= 91 && d[88] == '%' && d[89] == '/'
                           && (d[90] == '@' || d[90] == 'C' || d[90] == 'E')) {
                    joliet = utf16beText(d.substr(40, 32));
                }
            } else if (id == "NSR02" || id == "NSR03") {
                udf = true;
            } else if (id != "BEA01" && id != "TEA01" && id != "BOOT2" && id != "CDW02") {
                break;
            }
        }
        if (iso || udf)
            break;
    }
    if (!iso && !udf)
        return false;
    const UdfVolume volume = udf ? udfVolume(b) : UdfVolume();
    facts->kind = iso && udf ? "ISO 9660 + UDF" : iso ? "ISO 9660" : "UDF";
    facts->length = std::max(isoLength, volume.length);
    facts->lengthAtLeast = udf && volume.block == 0;
    // UDF holds the longest name and every character; Joliet is Unicode but short, and
    // shows the name as other systems do unless it is the ISO 9660 one cut to its room.
    facts->label = volume.label;
    const bool jolietCut = !primary.empty() && primary.size() > joliet.size() && primary.rfind(joliet, 0) == 0;
    if (facts->label.empty())
        facts->label = !joliet.empty() && !jolietCut ? joliet : primary;
    return true;
}

// The label in a FAT root folder's volume entry, "" when it holds none. Systems that
// relabel a volume write it there, and some leave the boot sector's copy as it was.
std::string fatRootLabel(const Bytes &b, uint64_t rootAt, uint64_t rootBytes)
{
    const std::string dir = b.at(rootAt, size_t(std::min<uint64_t>(rootBytes, 1 << 20)));
    for (size_t at = 0; at + 32 <= dir.size(); at += 32) {
        const uint8_t first = uint8_t(dir[at]), attributes = uint8_t(dir[at + 11]);
        if (first == 0)
            break;
        // Deleted entries and long-name pieces (which carry the volume bit too) are passed.
        if (first == 0xE5 || (attributes & 0x3F) == 0x0F || (attributes & 0x18) != 0x08)
            continue;
        std::string name = dir.substr(at, 11);
        if (first == 0x05)
            name[0] = char(0xE5);
        return labelText(name);
    }
    return {};
}

bool fatBootSector(const Bytes &b, const std::string &s, RawFacts *facts)
{
    if (s.size() < kSector || !((uint8_t(s[0]) == 0xEB && uint8_t(s[2]) == 0x90) || uint8_t(s[0]) == 0xE9))
        return false;
    const uint32_t bytesPerSector = le16(s, 11), perCluster = uint8_t(s[13]), reserved = le16(s, 14);
    const uint32_t fats = uint8_t(s[16]), media = uint8_t(s[21]);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !powerOfTwo(bytesPerSector) || !powerOfTwo(perCluster)
        || reserved < 1 || fats < 1 || fats > 2 || (media != 0xF0 && media < 0xF8))
        return false;
    const uint32_t fatSectors = le16(s, 22);
    const uint64_t total = le16(s, 19) ? le16(s, 19) : getU32(s, 32);
    facts->length = total * bytesPerSector;
    size_t labelAt = 43, signatureAt = 38;
    std::string rootLabel;
    if (fatSectors == 0) {
        facts->kind = "FAT32";
        labelAt = 71;
        signatureAt = 66;
        // The root folder's first cluster; the data area follows the FATs.
        const uint64_t data = reserved + uint64_t(fats) * getU32(s, 36), root = getU32(s, 44);
        if (root >= 2)
            rootLabel = fatRootLabel(b, (data + (root - 2) * perCluster) * bytesPerSector,
                                     uint64_t(perCluster) * bytesPerSector);
    } else {
        const uint64_t rootSectors = (uint64_t(le16(s, 17)) * 32 + bytesPerSector - 1) / bytesPerSector;
        const uint64_t rootAt = reserved + uint64_t(fats) * fatSectors;
        const uint64_t meta = rootAt + rootSectors;
        const uint64_t clusters = total > meta ? (total - meta) / perCluster : 0;
        facts->kind = clusters < 4085 ? "FAT12" : "FAT16";
        rootLabel = fatRootLabel(b, rootAt * bytesPerSector, rootSectors * bytesPerSector);
    }
    if (!rootLabel.empty() && rootLabel != "NO NAME")
        facts->label = rootLabel;
    else if (rootLabel.empty() && uint8_t(s[signatureAt]) == 0x29) {
        const std::string label = labelText(s.substr(labelAt, 11));
        if (label != "NO NAME")
            facts->label = label;
    }
    return true;
}

bool extSuperblock(const Bytes &b, RawFacts *facts)
{
    const std::string s = b.at(1024, 0x158);
    if (s.size() < 0x158 || le16(s, 56) != 0xEF53 || getU32(s, 0) == 0 || getU32(s, 24) > 6 || getU32(s, 76) > 1)
        return false;
    const uint32_t compat = getU32(s, 92), incompat = getU32(s, 96);
    facts->kind = (incompat & (0x40 | 0x80 | 0x200)) ? "ext4" : (compat & 0x4) ? "ext3" : "ext2";
    facts->label = labelText(s.substr(120, 16));
    // Its block count (the high half only on a 64-bit file system) in blocks of 1024 << n.
    const uint64_t blocks = getU32(s, 4) | ((incompat & 0x80) ? uint64_t(getU32(s, 0x150)) << 32 : 0);
    facts->length = blocks * (uint64_t(1024) << getU32(s, 24));
    return true;
}

bool hfsVolume(const Bytes &b, RawFacts *facts)
{
    const std::string s = b.at(1024, 128);
    if (s.size() < 128)
        return false;
    if (((s[0] == 'H' && s[1] == '+' && be16(s, 2) == 4) || (s[0] == 'H' && s[1] == 'X' && be16(s, 2) == 5))
        && be32(s, 40) >= 512 && powerOfTwo(be32(s, 40))) {
        facts->kind = s[1] == '+' ? "HFS+" : "HFSX";
        facts->length = uint64_t(be32(s, 40)) * be32(s, 44);
        return true;
    }
    if (s[0] != 'B' || s[1] != 'D' || be16(s, 18) == 0 || be32(s, 20) == 0 || be32(s, 20) % 512 != 0)
        return false;
    // An HFS wrapper around HFS+ carries the embedded volume's signature.
    facts->kind = (s[124] == 'H' && s[125] == '+') ? "HFS+" : "HFS";
    // The allocation blocks follow their first sector; the alternate record follows them.
    facts->length = uint64_t(be16(s, 28)) * 512 + uint64_t(be16(s, 18)) * be32(s, 20);
    const size_t n = std::min<size_t>(uint8_t(s[36]), 27);
    const std::string name = s.substr(37, n);
    // Its name is Mac Roman: taken only where it is plain ASCII.
    if (std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; }))
        facts->label = labelText(name);
    return true;
}

bool otherFileSystem(const Bytes &b, const std::string &head, RawFacts *facts)
{
    if (head.size() >= 11 && head.compare(3, 8, "NTFS    ") == 0) {
        facts->kind = "NTFS";
        if (head.size() >= 0x30)
            facts->length = getU64(head, 0x28) * le16(head, 11);
        return true;
    }
    if (head.size() >= 11 && head.compare(3, 8, "EXFAT   ") == 0) {
        facts->kind = "exFAT";
        if (head.size() >= 110 && uint8_t(head[108]) <= 12)
            facts->length = getU64(head, 72) << uint8_t(head[108]);
        return true;
    }
    if (head.size() >= 120 && head.compare(0, 4, "XFSB") == 0 && be32(head, 4) >= 512 && be32(head, 4) <= 65536
        && powerOfTwo(be32(head, 4))) {
        facts->kind = "XFS";
        facts->length = (uint64_t(be32(head, 8)) << 32 | be32(head, 12)) * be32(head, 4);
        facts->label = labelText(head.substr(108, 12));
        return true;
    }
    if (head.size() >= 30 && head.compare(0, 4, "hsqs") == 0 && le16(head, 28) == 4) {
        facts->kind = "SquashFS";
        if (head.size() >= 48)
            facts->length = getU64(head, 40);
        return true;
    }
    if (b.holds(65536 + 64, "_BHRfS_M")) {
        facts->kind = "Btrfs";
        facts->label = labelText(b.at(65536 + 0x12B, 256));
        return true;
    }
    return false;
}

// `a` * `b`, or the largest length where that does not fit: a record that far out is past
// the end of any file.
uint64_t times(uint64_t a, uint64_t b) { return b && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// The end of sector `last` (its index) in sectors of `size` bytes.
uint64_t sectorEnd(uint64_t last, uint64_t size) { return last == UINT64_MAX ? UINT64_MAX : times(last + 1, size); }

// Takes `end` as where the image ends when it ends later than what was known so far.
void reaches(RawFacts *facts, uint64_t end, bool atLeast = false)
{
    if (end > facts->length) {
        facts->length = end;
        facts->lengthAtLeast = atLeast;
    }
}

// A GPT header at sector `lba`: its signature, a size it can hold, its own place and the
// CRC32 it records of itself (taken with that field as zero).
bool gptHeaderAt(const Bytes &b, uint64_t sector, uint64_t lba, std::string *h)
{
    *h = b.at(times(lba, sector), size_t(sector));
    if (h->size() < 92 || h->compare(0, 8, "EFI PART") != 0)
        return false;
    const uint32_t size = getU32(*h, 12);
    if (size < 92 || size > h->size() || getU64(*h, 24) != lba)
        return false;
    std::string self = h->substr(0, size);
    putU32(self, 16, 0);
    return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(self.data()), uInt(self.size()))) == getU32(*h, 16);
}

// Where the table the GPT header `h` names and its used entries' partitions end. False when
// the table, held whole, does not match the CRC32 the header records: it says nothing sound.
bool gptTable(const Bytes &b, const std::string &h, uint64_t sector, RawFacts *facts)
{
    const uint64_t table = getU64(h, 72), count = getU32(h, 80), entry = getU32(h, 84);
    if (entry < 128 || entry > 4096 || count > 65536)
        return true;
    const uint64_t tableAt = times(table, sector), tableBytes = count * entry;
    if (tableAt >= UINT64_MAX - tableBytes)
        return true;
    // Disks hold 128 entries; a table that claims far more is read no further than 1 MiB.
    const std::string t = b.at(tableAt, size_t(std::min<uint64_t>(tableBytes, 1 << 20)));
    if (t.size() == tableBytes
        && uint32_t(crc32(0, reinterpret_cast<const Bytef *>(t.data()), uInt(t.size()))) != getU32(h, 88))
        return false;
    // Past the end of the file, the entries that would say more are missing too.
    reaches(facts, tableAt + tableBytes, tableAt + tableBytes > b.size());
    for (size_t at = 0; at + entry <= t.size(); at += entry)
        if (t.compare(at, 16, std::string(16, '\0')) != 0)
            reaches(facts, sectorEnd(getU64(t, at + 40), sector));
    return true;
}

// A GPT at the second sector (of 512 or 4096 bytes): its header names the backup header,
// which stands at the disk's last sector, and each used entry of its table names its
// partition's. A header whose CRC32 does not match is no GPT; with a backup header at the
// file's last sector that matches, the disk is read from the backup, as firmware does.
bool gptMap(const Bytes &b, RawFacts *facts)
{
    for (uint64_t sector : {kSector, uint64_t(4096)}) {
        const std::string sign = b.at(sector, 92);
        if (sign.compare(0, 8, "EFI PART") != 0)
            continue;
        if (sign.size() < 92) {
            reaches(facts, sector + 92, true);
            return true;
        }
        std::string h;
        const bool primary = gptHeaderAt(b, sector, 1, &h);
        if (!primary
            && (b.size() / sector < 3 || !gptHeaderAt(b, sector, b.size() / sector - 1, &h) || getU64(h, 32) != 1))
            continue;
        // The last sector: the backup the primary header names, or the backup itself.
        reaches(facts, sectorEnd(getU64(h, primary ? 32 : 24), sector));
        std::string backup;
        if (!gptTable(b, h, sector, facts) && primary && gptHeaderAt(b, sector, getU64(h, 32), &backup))
            gptTable(b, backup, sector, facts);
        return true;
    }
    return false;
}

// An Apple partition map: one entry a block after the first, each naming its partition's
// first block and length. The block is the one the driver descriptor at the start records
// (512 or 2048 bytes); its other fields may hold boot code on a hybrid ISO.
bool appleMap(const Bytes &b, RawFacts *facts)
{
    const std::string ddr = b.at(0, 4);
    auto entryAt = [&](uint64_t block, uint64_t n) {
        const std::string e = b.at(n * block, 16);
        return e.size() == 16 && e[0] == 'P' && e[1] == 'M' && be16(e, 2) == 0 && be32(e, 4) >= 1 && be32(e, 4) <= 256
                   ? e
                   : std::string();
    };
    uint64_t block = kSector;
    if (ddr.size() == 4 && ddr[0] == 'E' && ddr[1] == 'R' && be16(ddr, 2) > kSector && be16(ddr, 2) <= 4096
        && powerOfTwo(be16(ddr, 2)) && !entryAt(be16(ddr, 2), 1).empty())
        block = be16(ddr, 2);
    const std::string first = entryAt(block, 1);
    if (first.empty())
        return false;
    // With entries past the end of the file, partitions past those named may be missing too.
    const uint64_t entries = be32(first, 4);
    const bool cut = b.size() < (entries + 1) * block;
    uint64_t end = (entries + 1) * block;
    for (uint64_t n = 1; n <= entries; ++n) {
        const std::string e = entryAt(block, n);
        if (e.empty())
            break;
        end = std::max(end, times(uint64_t(be32(e, 8)) + be32(e, 12), block));
    }
    reaches(facts, end, cut);
    return true;
}

// The size of the disk's sectors, in which its MBR counts: 4096 bytes where a GPT header's
// signature stands in the second sector of that size, even one whose CRC32 does not match
// (a damaged header on a disk cut short before its backup), else 512.
uint64_t diskSector(const Bytes &b)
{
    return !b.holds(kSector, "EFI PART") && b.holds(4096, "EFI PART") ? 4096 : kSector;
}

// An MBR partition table. The boot signature alone is two bytes any file may hold: the
// table must read as one, and on a disk of its own (no ISO volume beside it) one of its
// partitions must begin inside the file. `gptFound`: a GPT header matched, which tells the
// disk's length better than its protective entry, whose count tools reckon differently.
bool mbrMap(const Bytes &b, const std::string &head, bool hybrid, RawFacts *facts, bool gptFound = false)
{
    if (head.size() < kSector || uint8_t(head[510]) != 0x55 || uint8_t(head[511]) != 0xAA)
        return false;
    const uint64_t sector = diskSector(b), sectors = b.size() / sector;
    int used = 0, inside = 0, protective = 0;
    uint64_t end = 0;
    for (size_t e = 446; e < 510; e += 16) {
        const uint8_t status = uint8_t(head[e]), type = uint8_t(head[e + 4]);
        const uint64_t start = getU32(head, e + 8), count = getU32(head, e + 12);
        if (status != 0x00 && status != 0x80)
            return false;
        // An ISO's table may list the volume itself as an unused entry.
        if (type == 0 && !hybrid) {
            if (status != 0 || start != 0 || count != 0)
                return false;
            continue;
        }
        if (count == 0 && !hybrid)
            return false;
        if (type == 0 || count == 0)
            continue;
        ++used;
        inside += start < sectors;
        protective += type == 0xEE;
        // A GPT disk's protective entry spans the disk, unless the disk is too large for it to say.
        if (type != 0xEE || (count != UINT32_MAX && !gptFound))
            end = std::max(end, (start + count) * sector);
    }
    if (used == 0 || (!hybrid && inside == 0))
        return false;
    // Protective entries alone, with no GPT header that matches, describe nothing but a disk
    // cut short where they claim more than the file holds.
    if (!hybrid && protective == used && end <= b.size())
        return false;
    reaches(facts, end);
    return true;
}

// The first map found names the disk; every map it holds says how long it is at least (a
// GPT disk's hybrid MBR too).
bool partitionMap(const Bytes &b, const std::string &head, RawFacts *facts)
{
    RawFacts gpt, apple, mbr;
    const bool isGpt = gptMap(b, &gpt), isApple = appleMap(b, &apple), isMbr = mbrMap(b, head, false, &mbr, isGpt);
    if (isGpt)
        facts->kind = "GPT partition map";
    else if (isApple)
        facts->kind = "Apple partition map";
    else if (isMbr)
        facts->kind = "MBR partition map";
    else
        return false;
    for (const auto &[found, map] : {std::pair{isGpt, &gpt}, {isApple, &apple}, {isMbr, &mbr}})
        if (found)
            reaches(facts, map->length, map->lengthAtLeast);
    return true;
}

// A hybrid ISO also holds partition maps in its first sectors, and partitions (an EFI
// system partition, most often) may follow its volume: the file must hold them too.
void hybridPartitions(const Bytes &b, const std::string &head, RawFacts *facts)
{
    RawFacts maps;
    gptMap(b, &maps);
    appleMap(b, &maps);
    mbrMap(b, head, true, &maps);
    reaches(facts, maps.length, maps.lengthAtLeast);
}

}   // namespace

bool probeRawImage(const std::string &path, uint64_t size, RawFacts *facts)
{
    *facts = RawFacts();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A read that fails ends the look with its error.
    const OwnedFd closed{fd};
    const Bytes b(fd, size);
    const std::string head = b.at(0, 4096);
    // A file system's own boot sector ends in the same mark as a partition table: they
    // are told apart before the partition maps are looked at.
    bool found = volumeDescriptors(b, facts);
    if (found)
        hybridPartitions(b, head, facts);
    else
        found = fatBootSector(b, head, facts) || extSuperblock(b, facts) || hfsVolume(b, facts)
                || otherFileSystem(b, head, facts) || partitionMap(b, head, facts);
    return found;
}

}   // namespace img
