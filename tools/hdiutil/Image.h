#pragma once
// The tool's own image container and the streams that read and write it.
//
// A file image is a 512-byte header (magic, format code, volume name, file system,
// flags, sizes, CRC32 of the disk data and of the bytes stored, the number of pieces it
// was segmented into)
// followed by the disk data, stored plain or
// compressed with zlib or bzip2. A UDTO image is the disk data alone, with no header,
// as a CD/DVD master is. A sparse bundle is a folder: "Info.header" plus the data in
// 8 MiB band files under "bands/". The disk data of an image made from a folder is the
// folder's archive (Archive.h); a foreign file opens as a raw image whose data is the file
// itself, when it holds an image's structures (RawImage.h).

#include "Tool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace img {

constexpr size_t kHeaderSize = 512;
constexpr uint64_t kMiB = 1024 * 1024;

enum class Compression : uint32_t { None = 0, Zlib = 1, Bzip2 = 2 };
enum class Content : uint32_t { Raw = 0, Folder = 1 };
enum class Kind { File, Bundle, Raw };

struct FormatInfo
{
    const char *code;   // canonical code, as imageinfo -format prints it
    const char *description;
    Compression compression;
    int defaultLevel;
    Kind kind;
    bool resizable;
    const char *aliases;   // other -format spellings, separated by '|'
};

const FormatInfo *findFormat(const std::string &code);

struct Header
{
    std::string format;
    std::string volname;
    std::string filesystem;
    bool encrypted = false;
    bool internetEnabled = false;
    bool hasChecksum = true;
    uint32_t checksum = 0;   // CRC32 of the disk data
    uint64_t dataSize = 0;
    uint64_t storedSize = 0;
    uint64_t capacity = 0;
    Compression compression = Compression::None;
    Content content = Content::Raw;
    uint32_t segments = 0;   // pieces a segmented image is in (its first among them); 0 when not recorded
    // CRC32 of the data as stored (compressed or not), which images made before it was
    // recorded lack: what copies the bytes checks them without decompressing them.
    bool hasStoredChecksum = false;
    uint32_t storedChecksum = 0;
};

std::string encodeHeader(const Header &h);
bool decodeHeader(const std::string &bytes, Header *h);

class Reader
{
public:
    virtual ~Reader() = default;
    virtual size_t read(char *buf, size_t n) = 0;   // 0 at the end; throws ToolError
    // Passes over `n` bytes; a read after the end finds it.
    virtual void skip(uint64_t n);
    // True when skip() moves without reading what it passes (stored data, not compressed).
    virtual bool seeks() const { return false; }
};

// An image opened for reading: segment pieces are joined, sparse bundles read band by band.
struct Image
{
    Kind kind = Kind::File;
    std::string path;
    std::vector<std::string> pieces;   // file image: the first piece and its .NNN.dmgpart pieces
    Header header;
    uint64_t fileBytes = 0;   // bytes on disk, every piece or band counted
    std::string rawKind;      // a raw image: what makes it one ("ISO 9660", "ext4", ...)

    // The disk data, decompressed. `checked`: read to its end, it fails with ImageDamaged
    // where it does not match the checksum the image records (unless a part was passed over).
    std::unique_ptr<Reader> data(bool checked = true) const;
    std::unique_ptr<Reader> bytes() const;   // a file image's bytes as stored, pieces joined
};

// The data of an image does not match the checksum it records: a piece or band swapped or
// replaced, bytes overwritten. No verb carries such data into what it makes.
struct ImageDamaged : ToolError
{
};
ImageDamaged damagedImage(const std::string &path, uint32_t recorded, uint32_t read);
// The data of the image `path` ends before what its header records: a piece or a file cut
// short since it was opened, or compressed data whose stream ends early.
ToolError truncatedImage(const std::string &path);
// Reads the whole data of `image`: throws ImageDamaged where it does not match its checksum.
void needIntactData(const Image &image);

// Checks a file image's bytes as stored (header first), given in order as they are copied,
// against the checksum of its stored bytes, which plain data shares with the disk data.
// Compressed data is never decompressed here: an older compressed image that records no
// checksum of its stored bytes is copied as it is, its pieces keeping the disk data's
// checksum, which verify then finds INVALID if they are damaged.
class StoredCheck
{
public:
    explicit StoredCheck(const Image &image);
    void feed(const char *p, size_t n);
    // Throws ImageDamaged (or the damage that decompressing finds) when what was fed does not
    // match; a compressed image's stored checksum that does not match is confirmed by
    // reading its disk data, so damage to that field alone never fails a sound image.
    void finish();

private:
    const Image &m_image;
    bool m_checks = false;
    uint32_t m_expected = 0;
    uint64_t m_at = 0, m_bytes = 0;
    uint32_t m_crc = 0;
};

// Throws ToolError: "image not recognized" (code 22) for a file that holds no image, one of
// ours cut short among them.
Image openImage(const std::string &path);
// The words that say what a foreign image is ("an ISO 9660 image", "a raw ext4 image").
std::string foreignKindText(const Image &image);
// True when the folder `path` is a sparse bundle: its Info.header is one of ours, or it is
// laid out as one but has lost its Info.header (which openImage then refuses).
bool isBundleImage(const std::string &path);

// Rewrites the header of a file image in place (internet-enable, resize).
void rewriteHeader(const Image &image);

// "<dir>/<name without its suffix>.NNN.dmgpart" for piece number n (2, 3, ...).
std::string piecePath(const std::string &first, int n);

// Writes one image of `format` at `path`, which must not exist yet.
class Writer
{
public:
    Writer(Run &run, const std::string &path, const FormatInfo &format, Header base, int level);
    ~Writer();
    void write(const char *data, size_t n);
    void finish();
    uint64_t outputBytes() const;
    static uint32_t crc(uint32_t crc, const char *data, size_t n);
    const std::string &path() const { return m_path; }

private:
    void put(const char *data, size_t n);
    void putBand(const char *data, size_t n);
    struct Impl;
    std::unique_ptr<Impl> d;
    Run &m_run;
    std::string m_path;
    const FormatInfo &m_format;
    Header m_header;
};

std::string hex8(uint32_t v);

}   // namespace img
