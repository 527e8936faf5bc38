#include "Image.h"

#include "Archive.h"
#include "Bytes.h"
#include "RawImage.h"

#include <algorithm>
#include <bzlib.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

namespace img {

namespace {

const char kMagic[8] = {'Q', 'L', 'W', 'D', 'I', 'M', 'G', '1'};
constexpr uint64_t kBandSize = 8 * kMiB;

const FormatInfo kFormats[] = {
    {"UDRW", "UDIF read/write", Compression::None, 0, Kind::File, true, ""},
    {"UDRO", "UDIF read-only", Compression::None, 0, Kind::File, false, ""},
    {"UDCO", "UDIF ADC-compressed", Compression::Zlib, 1, Kind::File, false, ""},
    {"UDZO", "UDIF zlib-compressed", Compression::Zlib, 1, Kind::File, false, ""},
    {"UDBZ", "UDIF bzip2-compressed", Compression::Bzip2, 9, Kind::File, false, ""},
    {"UDTO", "DVD/CD-R master", Compression::None, 0, Kind::Raw, false, ""},
    {"UDSP", "sparse image", Compression::None, 0, Kind::File, true, "SPARSE"},
    {"UDSB", "sparse bundle", Compression::None, 0, Kind::Bundle, true, "SPARSEBUNDLE"},
    {"UDRo", "UDIF read-only (older systems)", Compression::None, 0, Kind::File, false, ""},
    {"UDCo", "UDIF ADC-compressed (older systems)", Compression::Zlib, 1, Kind::File, false, ""},
    {"IPOD", "iPod image", Compression::None, 0, Kind::File, false, ""},
};

void putText(std::string &s, size_t at, size_t room, const std::string &t)
{
    const size_t n = std::min(room - 1, t.size());
    std::memcpy(&s[at], t.data(), n);
}
std::string getText(const std::string &s, size_t at, size_t room)
{
    const std::string field = s.substr(at, room);
    return field.substr(0, field.find('\0'));
}

// Header layout: magic 0..8, format 8..24, flags 24, checksum 28, dataSize 32, storedSize 40,
// capacity 48, compression 56, content 60, file system 64..120, segments 120, stored checksum 124,
// volume name 128..512.
enum { kFlagEncrypted = 1, kFlagInternet = 2, kFlagNoChecksum = 4, kFlagStoredChecksum = 8 };

int createExclusive(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw sysError(errno);
    return fd;
}

uint64_t fileSize(const std::string &path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

}   // namespace

ToolError truncatedImage(const std::string &path)
{
    return ToolError{5, "the image \"" + shownPath(path) + "\" is truncated; verify finds it INVALID"};
}

void Reader::skip(uint64_t n)
{
    std::vector<char> buf(size_t(std::min<uint64_t>(n, kChunk)));
    while (n > 0) {
        const size_t got = read(buf.data(), size_t(std::min<uint64_t>(n, buf.size())));
        if (got == 0)
            return;
        n -= got;
    }
}

namespace {

class MultiFileReader : public Reader
{
public:
    MultiFileReader(std::vector<std::string> files, uint64_t skip) : m_files(std::move(files)), m_skip(skip) {}
    ~MultiFileReader() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    size_t read(char *buf, size_t n) override
    {
        while (true) {
            if (m_fd < 0) {
                if (m_next >= m_files.size())
                    return 0;
                m_fd = ::open(m_files[m_next++].c_str(), O_RDONLY | O_CLOEXEC);
                if (m_fd < 0)
                    throw sysError(errno);
            }
            if (m_skip > 0) {
                const uint64_t at = uint64_t(::lseek(m_fd, 0, SEEK_CUR));
                const uint64_t size = uint64_t(::lseek(m_fd, 0, SEEK_END));
                const uint64_t here = std::min(size - std::min(size, at), m_skip);
                ::lseek(m_fd, off_t(at + here), SEEK_SET);
                m_skip -= here;
                if (m_skip > 0) {
                    ::close(m_fd);
                    m_fd = -1;
                    continue;
                }
            }
            const ssize_t got = ::read(m_fd, buf, n);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw sysError(errno);
            }
            if (got > 0)
                return size_t(got);
            ::close(m_fd);
            m_fd = -1;
        }
    }

    void skip(uint64_t n) override { m_skip += n; }
    bool seeks() const override { return true; }

private:
    std::vector<std::string> m_files;
    uint64_t m_skip;
    size_t m_next = 0;
    int m_fd = -1;
};

class LimitReader : public Reader
{
public:
    // `image`: the path named when the `limit` bytes are not all there.
    LimitReader(std::unique_ptr<Reader> in, uint64_t limit, const std::string &image)
        : m_in(std::move(in)), m_left(limit), m_image(image)
    {
    }
    size_t read(char *buf, size_t n) override
    {
        if (m_left == 0)
            return 0;
        const size_t got = m_in->read(buf, size_t(std::min<uint64_t>(n, m_left)));
        if (got == 0)
            throw truncatedImage(m_image);
        m_left -= got;
        return got;
    }
    void skip(uint64_t n) override
    {
        const uint64_t here = std::min(n, m_left);
        m_in->skip(here);
        m_left -= here;
    }
    bool seeks() const override { return m_in->seeks(); }

private:
    std::unique_ptr<Reader> m_in;
    uint64_t m_left;
    std::string m_image;
};

// zlib or bzip2 decompression, fed as the compressed bytes come.
class Inflater
{
public:
    // `image`: the path its damage names.
    Inflater(Compression c, const std::string &image) : m_c(c), m_image(image)
    {
        if (m_c == Compression::Zlib) {
            std::memset(&m_z, 0, sizeof m_z);
            inflateInit(&m_z);
        } else {
            std::memset(&m_b, 0, sizeof m_b);
            BZ2_bzDecompressInit(&m_b, 0, 0);
        }
    }
    ~Inflater()
    {
        if (m_c == Compression::Zlib)
            inflateEnd(&m_z);
        else
            BZ2_bzDecompressEnd(&m_b);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Decompresses from `in` (`inN` bytes) into `out` (room for `outN`); `used` and `made`
    // say how far each went. True once the stream has ended.
    bool step(const char *in, size_t inN, size_t *used, char *out, size_t outN, size_t *made)
    {
        if (m_done) {
            *used = *made = 0;
            return true;
        }
        if (m_c == Compression::Zlib) {
            m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
            m_z.avail_in = uInt(inN);
            m_z.next_out = reinterpret_cast<Bytef *>(out);
            m_z.avail_out = uInt(outN);
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            *used = inN - m_z.avail_in;
            *made = outN - m_z.avail_out;
            if (rc == Z_STREAM_END)
                m_done = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                throw damaged();
        } else {
            m_b.next_in = const_cast<char *>(in);
            m_b.avail_in = unsigned(inN);
            m_b.next_out = out;
            m_b.avail_out = unsigned(outN);
            const int rc = BZ2_bzDecompress(&m_b);
            *used = inN - m_b.avail_in;
            *made = outN - m_b.avail_out;
            if (rc == BZ_STREAM_END)
                m_done = true;
            else if (rc != BZ_OK)
                throw damaged();
        }
        return m_done;
    }

private:
    ToolError damaged() const
    {
        return ToolError{5, "the image \"" + shownPath(m_image)
                                + "\" is damaged: its compressed data no longer decompresses; verify finds it INVALID"};
    }

    Compression m_c;
    std::string m_image;
    bool m_done = false;
    z_stream m_z;
    bz_stream m_b;
};

class InflateReader : public Reader
{
public:
    InflateReader(std::unique_ptr<Reader> in, Compression c, const std::string &image)
        : m_in(std::move(in)), m_inflater(c, image), m_buf(kChunk), m_image(image)
    {
    }
    size_t read(char *out, size_t n) override
    {
        while (!m_done) {
            if (m_avail == 0 && !m_eof) {
                m_avail = m_in->read(m_buf.data(), m_buf.size());
                m_pos = 0;
                m_eof = (m_avail == 0);
            }
            size_t used = 0, produced = 0;
            m_done = m_inflater.step(m_buf.data() + m_pos, m_avail, &used, out, n, &produced);
            m_pos += used;
            m_avail -= used;
            if (produced > 0)
                return produced;
            if (m_eof && !m_done)
                throw truncatedImage(m_image);
        }
        return 0;
    }

private:
    std::unique_ptr<Reader> m_in;
    Inflater m_inflater;
    std::vector<char> m_buf;
    std::string m_image;
    size_t m_pos = 0, m_avail = 0;
    bool m_eof = false, m_done = false;
};

// The disk data read to its end, its CRC32 taken on the way: data that does not match the
// checksum its image records fails there, before the reader's caller counts it as read.
class ChecksumReader : public Reader
{
public:
    ChecksumReader(std::unique_ptr<Reader> in, const Image &image)
        : m_in(std::move(in)), m_path(image.path), m_checksum(image.header.checksum)
    {
    }
    size_t read(char *buf, size_t n) override
    {
        const size_t got = m_in->read(buf, n);
        m_crc = Writer::crc(m_crc, buf, got);
        if (got == 0 && n > 0 && !m_passedOver && !m_ended) {
            m_ended = true;
            if (m_crc != m_checksum)
                throw damagedImage(m_path, m_checksum, m_crc);
        }
        return got;
    }
    // What is passed over is not read: the data is not checked then.
    void skip(uint64_t n) override
    {
        m_passedOver = m_passedOver || n > 0;
        m_in->skip(n);
    }
    bool seeks() const override { return m_in->seeks(); }

private:
    std::unique_ptr<Reader> m_in;
    std::string m_path;
    uint32_t m_checksum, m_crc = 0;
    bool m_passedOver = false, m_ended = false;
};

std::vector<std::string> bandFiles(const std::string &bundle)
{
    std::vector<std::pair<unsigned long, std::string>> bands;
    const std::string dir = bundle + "/bands";
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            char *end = nullptr;
            const unsigned long n = std::strtoul(e->d_name, &end, 16);
            if (e->d_name[0] != '.' && end && *end == '\0')
                bands.emplace_back(n, dir + "/" + e->d_name);
        }
        ::closedir(d);
    }
    std::sort(bands.begin(), bands.end());
    std::vector<std::string> out;
    for (auto &b : bands)
        out.push_back(b.second);
    return out;
}

std::string readPrefix(Reader &r, size_t n)
{
    std::string s(n, '\0');
    size_t got = 0;
    while (got < n) {
        const size_t k = r.read(&s[got], n - got);
        if (k == 0)
            break;
        got += k;
    }
    s.resize(got);
    return s;
}

// A download cut short, or a piece or band missing: the data the header (or the file
// system's own records) promises is not all there. `atLeast`: the records end in the part
// that is missing, so its whole length is not known.
void needWholeData(uint64_t held, uint64_t wanted, bool atLeast = false, const std::string &orElse = {})
{
    if (held < wanted)
        throw ToolError{22, "image not recognized: it is cut short (it holds " + std::to_string(held) + " of its "
                                + (atLeast ? "at least " : "") + std::to_string(wanted) + " bytes)" + orElse};
}

// A piece of a segmented image or a band of a sparse bundle that is not there: named, as
// the file named to the tool may be whole.
[[noreturn]] void missingPart(const char *what, const std::string &name)
{
    throw ToolError{22, std::string("image not recognized: its ") + what + " \"" + name + "\" is missing"};
}

// A folder laid out as a sparse bundle (its bands, and beside them only a bundle's own
// files) whose Info.header is missing: an image that cannot be read, not a folder of files.
bool bundleWithoutHeader(const std::string &path)
{
    const std::string info = path + "/Info.header";
    struct stat st = {};
    if (::lstat(info.c_str(), &st) == 0 || ::lstat((path + "/bands").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const std::vector<std::string> bands = bandFiles(path);
    if (bands.empty())
        return false;
    size_t entries = 0;
    if (DIR *d = ::opendir((path + "/bands").c_str())) {
        while (dirent *e = ::readdir(d))
            entries += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
        ::closedir(d);
    }
    if (entries != bands.size())
        return false;
    static const char *const kBundleFiles[] = {"bands", "Info.plist", "Info.bckup", "token", "lock", "mapped"};
    bool others = false;
    if (DIR *d = ::opendir(path.c_str())) {
        while (dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            others = others
                     || (n != "." && n != ".."
                         && std::none_of(std::begin(kBundleFiles), std::end(kBundleFiles),
                                         [&](const char *f) { return n == f; }));
        }
        ::closedir(d);
    }
    return !others;
}

}   // namespace

const FormatInfo *findFormat(const std::string &code)
{
    for (const FormatInfo &f : kFormats) {
        if (code == f.code)
            return &f;
        std::string aliases = f.aliases;
        size_t start = 0;
        while (!aliases.empty() && start <= aliases.size()) {
            const size_t bar = aliases.find('|', start);
            if (aliases.substr(start, bar - start) == code)
                return &f;
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
    }
    return nullptr;
}

std::string hex8(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

std::string encodeHeader(const Header &h)
{
    std::string s(kHeaderSize, '\0');
    std::memcpy(&s[0], kMagic, 8);
    putText(s, 8, 16, h.format);
    putU32(s, 24,
           (h.encrypted ? kFlagEncrypted : 0) | (h.internetEnabled ? kFlagInternet : 0)
               | (h.hasChecksum ? 0 : kFlagNoChecksum) | (h.hasStoredChecksum ? kFlagStoredChecksum : 0));
    putU32(s, 28, h.checksum);
    putU64(s, 32, h.dataSize);
    putU64(s, 40, h.storedSize);
    putU64(s, 48, h.capacity);
    putU32(s, 56, uint32_t(h.compression));
    putU32(s, 60, uint32_t(h.content));
    putText(s, 64, 56, h.filesystem);
    putU32(s, 120, h.segments);
    putU32(s, 124, h.storedChecksum);
    // Names longer than the field are cut at a character boundary.
    std::string vol = h.volname.substr(0, 383);
    while (!vol.empty() && vol.size() < h.volname.size() && (uint8_t(h.volname[vol.size()]) & 0xC0) == 0x80)
        vol.pop_back();
    putText(s, 128, 384, vol);
    return s;
}

bool decodeHeader(const std::string &s, Header *h)
{
    if (s.size() < kHeaderSize || std::memcmp(s.data(), kMagic, 8) != 0)
        return false;
    h->format = getText(s, 8, 16);
    const uint32_t flags = getU32(s, 24);
    h->encrypted = flags & kFlagEncrypted;
    h->internetEnabled = flags & kFlagInternet;
    h->hasChecksum = !(flags & kFlagNoChecksum);
    h->checksum = getU32(s, 28);
    h->dataSize = getU64(s, 32);
    h->storedSize = getU64(s, 40);
    h->capacity = getU64(s, 48);
    h->compression = Compression(getU32(s, 56));
    h->content = Content(getU32(s, 60));
    h->filesystem = getText(s, 64, 56);
    h->segments = getU32(s, 120);
    h->hasStoredChecksum = flags & kFlagStoredChecksum;
    h->storedChecksum = getU32(s, 124);
    h->volname = getText(s, 128, 384);
    return h->compression <= Compression::Bzip2 && h->segments <= 999 && findFormat(h->format);
}

std::string piecePath(const std::string &first, int n)
{
    const std::string dir = dirName(first);
    std::string name = baseName(first);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    char num[16];
    std::snprintf(num, sizeof num, ".%03d", n);
    return (dir.empty() ? std::string() : dir + "/") + name + num + ".dmgpart";
}

Image openImage(const std::string &path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        throw sysError(errno);
    Image image;
    image.path = path;
    if (S_ISDIR(st.st_mode)) {
        const std::string info = path + "/Info.header";
        MultiFileReader r({info}, 0);
        if (bundleWithoutHeader(path))
            throw ToolError{22, "image not recognized: the sparse bundle \"" + shownPath(path)
                                    + "\" has no Info.header, without which its bands cannot be read"};
        if (::access(info.c_str(), R_OK) != 0 || !decodeHeader(readPrefix(r, kHeaderSize), &image.header))
            throw ToolError{22, "image not recognized"};
        image.kind = Kind::Bundle;
        image.pieces = bandFiles(path);
        // Bands are written in order, each full but the last: all up to the last the data
        // needs must be there, as the data is read from them joined.
        for (uint64_t n = 0; n < (image.header.storedSize + kBandSize - 1) / kBandSize; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "bands/%llx", static_cast<unsigned long long>(n));
            if (!pathExists(path + "/" + name))
                missingPart("band", name);
        }
        for (const std::string &b : image.pieces)
            image.fileBytes += fileSize(b);
        needWholeData(image.fileBytes, image.header.storedSize);
        image.fileBytes += fileSize(info);
        return image;
    }
    if (!S_ISREG(st.st_mode))
        throw ToolError{22, "image not recognized"};

    image.pieces = {path};
    const uint64_t firstSize = uint64_t(st.st_size);
    std::string head = readPrefix(*std::make_unique<MultiFileReader>(image.pieces, 0), kHeaderSize);
    // The next names in turn, until they hold `needed` bytes (or the last of `most`, or the
    // first missing name). `alike`: pieces are cut alike but the last, so one shorter than
    // the first is the last there is. A file after them bearing the next name is none of them.
    auto gatherPieces = [&](uint64_t needed, int most, bool alike) {
        uint64_t held = firstSize;
        image.pieces = {path};
        for (int n = 2; n <= most && held < needed && pathExists(piecePath(path, n)); ++n) {
            image.pieces.push_back(piecePath(path, n));
            const uint64_t size = fileSize(image.pieces.back());
            held += size;
            if (alike && size < firstSize)
                break;
        }
    };
    // A first piece shorter than the header (an image cut into many small pieces) holds the
    // header's start; the pieces after it hold the rest.
    if (!head.empty() && head.size() < kHeaderSize
        && std::memcmp(head.data(), kMagic, std::min<size_t>(head.size(), sizeof kMagic)) == 0) {
        gatherPieces(kHeaderSize, 999, false);
        head = readPrefix(*std::make_unique<MultiFileReader>(image.pieces, 0), kHeaderSize);
    }
    if (decodeHeader(head, &image.header)) {
        image.kind = Kind::File;
        // A read/write image holds its room after its data: its pieces hold that too.
        const Header &h = image.header;
        const uint64_t needed = kHeaderSize + (h.format == "UDRW" ? std::max(h.storedSize, h.capacity) : h.storedSize);
        if (h.segments > 0) {
            // The header records how many pieces there are: each is missing when it is not
            // there, even where the data is held by fewer (a read/write image's room). No piece
            // comes after the one that holds the image's last byte, though: a count damaged
            // upwards takes no other file bearing a later piece's name as one.
            gatherPieces(needed, int(h.segments), false);
            const int next = int(image.pieces.size()) + 1;
            if (next <= int(h.segments) && !pathExists(piecePath(path, next)))
                missingPart("piece", baseName(piecePath(path, next)));
        } else {
            gatherPieces(needed, 999, true);
        }
    } else if (head.size() >= 8 && std::memcmp(head.data(), kMagic, 8) == 0) {
        // One of ours whose header is cut short or damaged: its data cannot be found.
        throw ToolError{22, "image not recognized"};
    } else {
        image.kind = Kind::Raw;
        Header &h = image.header;
        h.format = "UDTO";
        h.hasChecksum = false;
        h.dataSize = h.storedSize = h.capacity = firstSize;
        // A master made from a folder keeps its volume name in the folder's archive.
        if (isFolderArchive(head, &h.volname)) {
            h.content = Content::Folder;
            const uint64_t length = archiveLength(path, firstSize);
            needWholeData(firstSize, length, true);
        } else {
            RawFacts facts;
            if (!probeRawImage(path, firstSize, &facts))
                throw ToolError{22, "image not recognized"};
            // Padding after the volume is common (a disc's last sectors): only less counts.
            needWholeData(firstSize, facts.length, facts.lengthAtLeast);
            h.content = Content::Raw;
            h.volname = facts.label;
            if (facts.kind.find("partition map") == std::string::npos)
                h.filesystem = facts.kind;
            image.rawKind = facts.kind;
        }
    }
    for (const std::string &p : image.pieces)
        image.fileBytes += fileSize(p);
    if (image.kind == Kind::File) {
        // Pieces are cut alike, none shorter than the first but the last: of pieces that hold
        // less than the image, the first shorter than the first piece, else the last, is cut
        // short (an image that records no count ends at such a piece, or where the next
        // name is missing).
        const uint64_t wanted = kHeaderSize + image.header.storedSize;
        const std::vector<std::string> &pieces = image.pieces;
        if (image.fileBytes < wanted && pieces.size() > 1) {
            std::string cut = pieces.back();
            for (size_t i = 1; i + 1 < pieces.size(); ++i) {
                if (fileSize(pieces[i]) < firstSize) {
                    cut = pieces[i];
                    break;
                }
            }
            // Full pieces of an image that records no count may lack the ones after them instead.
            if (image.header.segments > 0 || fileSize(cut) < firstSize)
                throw ToolError{22, "image not recognized: its piece \"" + baseName(cut)
                                        + "\" is cut short (the pieces hold " + std::to_string(image.fileBytes)
                                        + " of the image's " + std::to_string(wanted) + " bytes)"};
        }
        // A piece after a missing one shows the image was segmented.
        if (image.header.segments == 0 && image.fileBytes < wanted) {
            const int next = int(pieces.size()) + 1;
            bool segmented = next > 2;
            for (int n = next + 1; !segmented && n <= 999; ++n)
                segmented = pathExists(piecePath(path, n));
            if (segmented)
                missingPart("piece", baseName(piecePath(path, next)));
            // Alone, the first piece of such an image is a file cut short: both are said.
            needWholeData(image.fileBytes, wanted, false,
                          ", or its piece \"" + baseName(piecePath(path, 2)) + "\" is missing");
        }
        needWholeData(image.fileBytes, wanted);
    }
    return image;
}

std::string foreignKindText(const Image &image)
{
    if (image.kind == Kind::Bundle)
        return "a sparse bundle";
    if (image.kind == Kind::File)
        return image.header.content == Content::Folder ? "a " + image.header.format + " image"
                                                       : "a " + image.header.format + " copy of another image";
    const std::string &k = image.rawKind;
    if (k.empty())
        return "a DVD/CD master (UDTO)";
    if (k.rfind("ISO 9660", 0) == 0)
        return "an " + k + " image";
    if (k == "UDF")
        return "a UDF image";
    // "an MBR ...", "an Apple ...", "a GPT ...".
    if (k.find("partition map") != std::string::npos)
        return "a raw disk image with " + std::string(k[0] == 'A' || k[0] == 'M' ? "an " : "a ") + k;
    return "a raw " + k + " image";
}

bool isBundleImage(const std::string &path)
{
    const std::string info = path + "/Info.header";
    struct stat st = {};
    if (::stat(info.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(info.c_str(), R_OK) == 0) {
        MultiFileReader r({info}, 0);
        Header h;
        if (decodeHeader(readPrefix(r, kHeaderSize), &h))
            return true;
    }
    return bundleWithoutHeader(path);
}

std::unique_ptr<Reader> Image::bytes() const { return std::make_unique<MultiFileReader>(pieces, 0); }

std::unique_ptr<Reader> Image::data(bool checked) const
{
    if (kind == Kind::Raw)
        return std::make_unique<MultiFileReader>(pieces, 0);
    std::unique_ptr<Reader> in;
    if (kind == Kind::Bundle) {
        in = std::make_unique<LimitReader>(std::make_unique<MultiFileReader>(pieces, 0), header.dataSize, path);
    } else {
        in = std::make_unique<LimitReader>(std::make_unique<MultiFileReader>(pieces, kHeaderSize), header.storedSize,
                                           path);
        if (header.compression != Compression::None)
            in = std::make_unique<LimitReader>(std::make_unique<InflateReader>(std::move(in), header.compression, path),
                                               header.dataSize, path);
    }
    if (checked && header.hasChecksum)
        in = std::make_unique<ChecksumReader>(std::move(in), *this);
    return in;
}

ImageDamaged damagedImage(const std::string &path, uint32_t recorded, uint32_t read)
{
    return ImageDamaged{{5, "the image \"" + shownPath(path)
                                + "\" is damaged: its data does not match its checksum (CRC32 $" + hex8(recorded)
                                + " recorded, $" + hex8(read) + " read); verify finds it INVALID"}};
}

void needIntactData(const Image &image)
{
    if (!image.header.hasChecksum)
        return;
    std::unique_ptr<Reader> in = image.data();
    std::vector<char> buf(kChunk);
    while (in->read(buf.data(), buf.size()) > 0)
        run().stopIfTerminated();
}

StoredCheck::StoredCheck(const Image &image) : m_image(image)
{
    const Header &h = image.header;
    if (image.kind != Kind::File || !h.hasChecksum)
        return;
    m_checks = h.hasStoredChecksum || h.compression == Compression::None;
    m_expected = h.compression == Compression::None ? h.checksum : h.storedChecksum;
}

void StoredCheck::feed(const char *p, size_t n)
{
    if (!m_checks)
        return;
    // Only the stored data counts: not the header before it, nor a read/write image's room after it.
    const uint64_t begin = kHeaderSize, end = kHeaderSize + m_image.header.storedSize;
    const uint64_t from = std::clamp(m_at, begin, end), to = std::clamp(m_at + n, begin, end);
    const uint64_t at = m_at;
    m_at += n;
    if (to == from)
        return;
    m_crc = Writer::crc(m_crc, p + (from - at), size_t(to - from));
    m_bytes += to - from;
}

void StoredCheck::finish()
{
    if (!m_checks || (m_bytes == m_image.header.storedSize && m_crc == m_expected))
        return;
    if (m_image.header.compression == Compression::None)
        throw damagedImage(m_image.path, m_image.header.checksum, m_crc);
    // Its disk data tells whether the image is damaged or only this checksum is.
    needIntactData(m_image);
}

void rewriteHeader(const Image &image)
{
    const std::string h = encodeHeader(image.header);
    // The header spans the first pieces where they are shorter than it: each takes back the
    // part it held, and none grows.
    const std::vector<std::string> targets = image.kind == Kind::Bundle
                                                 ? std::vector<std::string>{image.path + "/Info.header"}
                                                 : image.pieces;
    size_t done = 0;
    for (size_t i = 0; i < targets.size() && done < h.size(); ++i) {
        const size_t n = i + 1 == targets.size() ? h.size() - done
                                                 : size_t(std::min<uint64_t>(fileSize(targets[i]), h.size() - done));
        const int fd = ::open(targets[i].c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            throw sysError(errno);
        const ssize_t w = ::pwrite(fd, h.data() + done, n, 0);
        const int err = errno;
        ::close(fd);
        if (w != ssize_t(n))
            throw sysError(w < 0 ? err : EIO);
        done += n;
    }
}

// ---- writer ----

struct Writer::Impl
{
    int fd = -1;
    uint32_t crc = 0, storedCrc = 0;
    uint64_t dataBytes = 0;
    uint64_t storedBytes = 0;
    bool zInit = false, bInit = false;
    z_stream z{};
    bz_stream b{};
    std::vector<char> out = std::vector<char>(kChunk);
    // sparse bundle
    int bandFd = -1;
    unsigned long band = 0;
    uint64_t bandFill = 0;
    bool finished = false;
};

Writer::Writer(Run &run, const std::string &path, const FormatInfo &format, Header base, int level)
    : d(std::make_unique<Impl>()), m_run(run), m_path(path), m_format(format), m_header(std::move(base))
{
    m_header.format = format.code;
    m_header.compression = format.compression;
    d->crc = d->storedCrc = uint32_t(crc32(0, nullptr, 0));
    if (format.kind == Kind::Bundle) {
        if (::mkdir(path.c_str(), 0755) != 0)
            throw sysError(errno);
        run.created(path);
        if (::mkdir((path + "/bands").c_str(), 0755) != 0)
            throw sysError(errno);
        return;
    }
    d->fd = createExclusive(path);
    run.created(path);
    if (format.kind == Kind::File) {
        const std::string placeholder(kHeaderSize, '\0');
        writeAll(d->fd, placeholder.data(), placeholder.size());
    }
    if (format.compression == Compression::Zlib) {
        if (deflateInit(&d->z, std::clamp(level, 1, 9)) != Z_OK)
            throw ToolError{12, "Cannot allocate memory"};
        d->zInit = true;
    } else if (format.compression == Compression::Bzip2) {
        if (BZ2_bzCompressInit(&d->b, 9, 0, 0) != BZ_OK)
            throw ToolError{12, "Cannot allocate memory"};
        d->bInit = true;
    }
}

Writer::~Writer()
{
    if (d->zInit)
        deflateEnd(&d->z);
    if (d->bInit)
        BZ2_bzCompressEnd(&d->b);
    if (d->fd >= 0)
        ::close(d->fd);
    if (d->bandFd >= 0)
        ::close(d->bandFd);
}

void Writer::put(const char *data, size_t n)
{
    if (m_format.kind == Kind::Bundle)
        putBand(data, n);
    else
        writeAll(d->fd, data, n);
    // Plain data is stored as it is written: its checksum is the disk data's.
    if (m_format.compression != Compression::None)
        d->storedCrc = crc(d->storedCrc, data, n);
    d->storedBytes += n;
}

void Writer::putBand(const char *data, size_t n)
{
    while (n > 0) {
        if (d->bandFd < 0) {
            char name[32];
            std::snprintf(name, sizeof name, "/bands/%lx", d->band);
            d->bandFd = createExclusive(m_path + name);
            d->bandFill = 0;
        }
        const size_t k = size_t(std::min<uint64_t>(n, kBandSize - d->bandFill));
        writeAll(d->bandFd, data, k);
        d->bandFill += k;
        data += k;
        n -= k;
        if (d->bandFill == kBandSize) {
            ::close(d->bandFd);
            d->bandFd = -1;
            ++d->band;
        }
    }
}

void Writer::write(const char *data, size_t n)
{
    d->crc = uint32_t(crc32(d->crc, reinterpret_cast<const Bytef *>(data), uInt(n)));
    d->dataBytes += n;
    if (m_format.compression == Compression::None) {
        put(data, n);
        return;
    }
    if (m_format.compression == Compression::Zlib) {
        d->z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        d->z.avail_in = uInt(n);
        while (d->z.avail_in > 0) {
            d->z.next_out = reinterpret_cast<Bytef *>(d->out.data());
            d->z.avail_out = uInt(d->out.size());
            deflate(&d->z, Z_NO_FLUSH);
            put(d->out.data(), d->out.size() - d->z.avail_out);
        }
    } else {
        d->b.next_in = const_cast<char *>(data);
        d->b.avail_in = unsigned(n);
        while (d->b.avail_in > 0) {
            d->b.next_out = d->out.data();
            d->b.avail_out = unsigned(d->out.size());
            BZ2_bzCompress(&d->b, BZ_RUN);
            put(d->out.data(), d->out.size() - d->b.avail_out);
        }
    }
}

void Writer::finish()
{
    if (m_format.compression == Compression::Zlib) {
        int rc;
        do {
            d->z.next_out = reinterpret_cast<Bytef *>(d->out.data());
            d->z.avail_out = uInt(d->out.size());
            rc = deflate(&d->z, Z_FINISH);
            put(d->out.data(), d->out.size() - d->z.avail_out);
        } while (rc == Z_OK);
    } else if (m_format.compression == Compression::Bzip2) {
        int rc;
        do {
            d->b.next_out = d->out.data();
            d->b.avail_out = unsigned(d->out.size());
            rc = BZ2_bzCompress(&d->b, BZ_FINISH);
            put(d->out.data(), d->out.size() - d->b.avail_out);
        } while (rc == BZ_FINISH_OK);
    }
    m_header.checksum = d->crc;
    m_header.hasStoredChecksum = true;
    m_header.storedChecksum = m_format.compression == Compression::None ? d->crc : d->storedCrc;
    m_header.dataSize = d->dataBytes;
    m_header.storedSize = d->storedBytes;
    if (m_format.resizable) {
        // Room beyond the data, as a freshly made writable image has.
        const uint64_t wanted = (d->dataBytes + kMiB - 1) / kMiB * kMiB + kMiB;
        m_header.capacity = std::max(m_header.capacity, wanted);
    } else {
        m_header.capacity = d->dataBytes;
    }
    if (m_format.kind == Kind::Raw) {
        // no header
    } else if (m_format.kind == Kind::Bundle) {
        if (d->bandFd >= 0) {
            ::close(d->bandFd);
            d->bandFd = -1;
        }
        const int fd = createExclusive(m_path + "/Info.header");
        const std::string h = encodeHeader(m_header);
        writeAll(fd, h.data(), h.size());
        ::close(fd);
    } else {
        const std::string h = encodeHeader(m_header);
        if (::pwrite(d->fd, h.data(), h.size(), 0) != ssize_t(h.size()))
            throw sysError(errno);
        if (m_format.code == std::string("UDRW")) {
            // A read/write image occupies its whole capacity.
            if (::ftruncate(d->fd, off_t(kHeaderSize + m_header.capacity)) != 0)
                throw sysError(errno);
        }
    }
    if (d->fd >= 0 && ::fsync(d->fd) != 0 && errno != EINVAL)
        throw sysError(errno);
    d->finished = true;
}

uint32_t Writer::crc(uint32_t crc, const char *data, size_t n)
{
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(n)));
}

uint64_t Writer::outputBytes() const
{
    if (m_format.kind == Kind::Bundle)
        return d->storedBytes + (d->finished ? kHeaderSize : 0);
    struct stat st = {};
    return ::fstat(d->fd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

}   // namespace img
