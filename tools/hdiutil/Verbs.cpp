// The verbs of the stand-in tool.

#include "Verbs.h"
#include "Archive.h"
#include "Image.h"
#include "Tool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

extern char **environ;

using namespace img;

namespace {

const char *const kFileSystems[] = {"Case-sensitive HFS+",
                                    "HFS+",
                                    "Case-sensitive Journaled HFS+",
                                    "Journaled HFS+",
                                    "UFS",
                                    "MS-DOS FAT32",
                                    "MS-DOS FAT16",
                                    "MS-DOS FAT12",
                                    "MS-DOS",
                                    "UDF",
                                    "HFS",
                                    "ExFAT"};

}   // namespace

// Returns the one positional argument or ends the verb with code 22: none gives "no <what> given",
// and two or more name the second one as unexpected, so with `a b c` the message is "unexpected
// argument b".
std::string onlySource(Run &r, const char *what)
{
    if (r.opt.positional.empty())
        throw ToolError{22, std::string("no ") + what + " given"};
    if (r.opt.positional.size() > 1)
        throw ToolError{22, "unexpected argument " + r.opt.positional[1]};
    return r.opt.positional.front();
}

// Only checks and creates nothing; each verb calls it before `begin()`, so a taken output name
// ends the run before any output is written.
void needFreeOutput(const std::string &out)
{
    if (out.empty())
        throw ToolError{22, "no output given (use -o)"};
    // Never replace anything: an existing file, folder or link at the output path is an error.
    if (pathExists(out))
        throw sysError(EEXIST);
}

// Takes the size that stat reports, following links; a path that cannot be stat'd gives 0, the
// same as an empty file.
uint64_t sizeOf(const std::string &path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Divides the byte count by kMiB and prints it with one decimal and the unit "MB".
std::string megabytes(uint64_t bytes)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / double(kMiB));
    return buf;
}

namespace {

// `bytes` in whole KB, MB or GB (of 1024), rounded up: the least a size so said holds.
std::string sizeText(uint64_t bytes)
{
    // The unit moves up only while `bytes` is more than 1024 of the current unit, and TB is the
    // largest. For example, 1536 gives (1536+1023)/1024 = 2 "2 KB", 1048576 stays "1024 KB", and
    // 3000000 moves to MB and gives 3 "3 MB".
    const char *const units[] = {"KB", "MB", "GB", "TB"};
    uint64_t unit = 1024;
    size_t i = 0;
    while (i + 1 < std::size(units) && bytes > unit * 1024) {
        unit *= 1024;
        ++i;
    }
    return std::to_string((bytes + unit - 1) / unit) + " " + units[i];
}

// Moves data from `in` to `sink`, printing progress and giving the scenario its chances.
void pump(Run &r, Reader &in, uint64_t total, const std::function<void(const char *, size_t)> &sink)
{
    // Without the slow scenario, chunks are 256 KiB. With it, a 1000-byte total gives 51-byte
    // chunks, so about twenty steps with a percent line and a pause each.
    const bool slow = r.scenario.kind == Scenario::Slow;
    // The slow scenario takes about twenty steps, however small the data.
    const size_t chunk = slow ? size_t(std::clamp<uint64_t>(total / 20 + 1, 1, 256 * 1024)) : 256 * 1024;
    std::vector<char> buf(chunk);
    uint64_t done = 0;
    double shown = 0;
    r.percent(0);
    while (true) {
        size_t n = 0;
        // Fills the whole chunk before handing it on, because a short read from `in` does not mean
        // the end. Only a read of 0 ends the chunk, and a chunk of 0 bytes ends the data.
        while (n < buf.size()) {
            const size_t k = in.read(buf.data() + n, buf.size() - n);
            if (k == 0)
                break;
            n += k;
        }
        if (n == 0)
            break;
        sink(buf.data(), n);
        done += n;
        // An unknown or zero `total` counts as complete. Otherwise a new percent line is printed
        // only after a rise of at least half a point, or at the end, so large inputs print at most
        // about 200 lines.
        const double fraction = total ? std::min(1.0, double(done) / double(total)) : 1.0;
        if (slow || fraction - shown >= 0.005 || fraction >= 1.0) {
            r.percent(fraction * 100.0);
            shown = fraction;
        }
        r.checkpoint(fraction);
        r.pause();
    }
    // This last call is made even when no bytes came, so the scenarios that wait for the final
    // checkpoint still get it.
    r.checkpoint(1.0, true);
}

void checkEncryption(Run &r, const FormatInfo &f)
{
    // A raw (UDTO) image is refused when encryption is asked for. Otherwise, if no method was
    // given, the -verbose line names AES-128.
    if (r.opt.encryption && f.kind == Kind::Raw)
        throw ToolError{22, "a UDTO image cannot be encrypted"};
    if (r.opt.encryption)
        r.info("Encrypting with " + (r.opt.encryptionMethod.empty() ? std::string("AES-128") : r.opt.encryptionMethod));
}

// An empty code and a code that `findFormat` does not know both end the verb with 22. The
// reference returned is to the entry that `findFormat` found.
const FormatInfo &formatFor(const std::string &code)
{
    if (code.empty())
        throw ToolError{22, "no format given (use -format)"};
    const FormatInfo *f = findFormat(code);
    if (!f)
        throw ToolError{22, "unknown image format \"" + code + "\""};
    return *f;
}

// A level given with -imagekey zlib-level=N takes precedence over the format's default level.
int zlibLevel(Run &r, const FormatInfo &f) { return r.opt.zlibLevel.value_or(f.defaultLevel); }

// Escapes only &, < and >, which is enough for element text. The plist lines put every escaped
// value between tags, never inside an attribute.
std::string xmlEscape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

}   // namespace

// Runs after the output is written in full. With NoOutput, every output the run created is
// removed, yet the verb still succeeds. With Larger, the output is padded to the source bytes plus
// 64 KiB.
void finishOutput(Run &r, const std::string &out, uint64_t sourceBytes)
{
    if (r.scenario.kind == Scenario::NoOutput) {
        r.removeCreated();
    } else if (r.scenario.kind == Scenario::Larger) {
        // If the output cannot be stat'd, it is left as it is and no error is raised.
        struct stat st = {};
        if (::stat(out.c_str(), &st) != 0)
            return;
        const uint64_t target = sourceBytes + 64 * 1024;
        if (S_ISDIR(st.st_mode)) {
            // A folder output gets a new bands/padding file of the target size. O_EXCL leaves an
            // existing padding file untouched. A failure here prints only a -verbose line, while a
            // plain file that cannot be grown ends the verb.
            const int fd = ::open((out + "/bands/padding").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (::ftruncate(fd, off_t(target)) != 0)
                    r.info("hdiutil: could not enlarge the output");
                ::close(fd);
            }
        } else if (uint64_t(st.st_size) < target) {
            if (::truncate(out.c_str(), off_t(target)) != 0)
                throw sysError(errno);
        }
    }
}

// Uses the volume name from the header, or else the image's base name with its last extension
// removed: "Backup.v2.dmg" gives "Backup.v2". A name that starts with its only dot, such as
// ".hidden", stays whole.
std::string volumeNameOf(const Image &image)
{
    if (!image.header.volname.empty())
        return image.header.volname;
    std::string name = baseName(image.path);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// Cuts `s` to at most `limit` bytes. If the byte at `limit` continues a character, the cut moves
// back to that character's first byte. For example, "aé" (61 C3 A9) with limit 2 gives "a", not a
// broken "a\xC3".
std::string cutUtf8(const std::string &s, size_t limit)
{
    if (s.size() <= limit)
        return s;
    size_t n = limit;
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

int verbCreate(Run &r)
{
    // Every argument check comes before `begin()`, so a bad argument is reported instead of a fail
    // or delay scenario.
    if (r.opt.srcfolder.empty())
        throw ToolError{22, "no source folder given (use -srcfolder)"};
    std::string out = r.opt.out;
    // The output comes from -o or from a single positional argument. If -o is given together with
    // any positional argument, the verb fails and names that argument.
    if (out.empty() && r.opt.positional.size() == 1)
        out = r.opt.positional.front();
    else if (!r.opt.positional.empty())
        throw ToolError{22, "unexpected argument " + r.opt.positional.front()};
    const FormatInfo &f = formatFor(r.opt.format.empty() ? std::string("UDZO") : r.opt.format);
    std::string fs = r.opt.fs;
    // The match is exact and case-sensitive. An empty -fs matches no name, so create fails with
    // `unknown file system ""` unless -fs is given.
    if (!std::any_of(std::begin(kFileSystems), std::end(kFileSystems), [&](const char *n) { return fs == n; }))
        throw ToolError{22, "unknown file system \"" + fs + "\""};
    struct stat st = {};
    if (::stat(r.opt.srcfolder.c_str(), &st) != 0)
        throw sysError(errno);
    if (!S_ISDIR(st.st_mode))
        throw sysError(ENOTDIR);
    needFreeOutput(out);
    checkEncryption(r, f);

    r.percent(-1);
    r.info("Preparing imaging engine...");
    r.info("Reading folder \"" + r.opt.srcfolder + "\"");
    r.begin();

    Header base;
    base.volname = r.opt.volname.value_or(std::string());
    // An empty -volname counts as none, and the volume is then named after the source folder.
    if (base.volname.empty())
        base.volname = folderName(r.opt.srcfolder);
    uint64_t total = 0;
    // Streams the folder as one archive and sets `total` to its length, which is then used both
    // for progress and as the source size for the Larger scenario.
    std::unique_ptr<Reader> archive = folderArchive(r.opt.srcfolder, base.volname, &total);
    base.filesystem = fs;
    base.encrypted = r.opt.encryption;
    base.content = Content::Folder;
    Writer w(r, out, f, base, zlibLevel(r, f));
    r.info("Creating " + std::string(f.code) + " image \"" + out + "\"");
    pump(r, *archive, total, [&](const char *p, size_t n) { w.write(p, n); });
    w.finish();
    r.line("Total written: " + megabytes(w.outputBytes()));
    finishOutput(r, out, total);
    r.resultLine(0);
    r.line("created: " + out);
    return 0;
}

int verbConvert(Run &r)
{
    const std::string src = onlySource(r, "source image");
    const FormatInfo &f = formatFor(r.opt.format);
    // The source image is opened before the output name is checked, so a source that cannot be
    // read is reported first.
    const Image image = openImage(src);
    needFreeOutput(r.opt.out);
    checkEncryption(r, f);

    r.percent(-1);
    r.info("Reading " + std::string(image.header.format) + " image \"" + src + "\"");
    r.begin();

    Header base;
    base.volname = volumeNameOf(image);
    base.filesystem = image.header.filesystem;
    base.content = image.header.content;
    base.encrypted = r.opt.encryption;
    Writer w(r, r.opt.out, f, base, zlibLevel(r, f));
    r.info("Writing " + std::string(f.code) + " image \"" + r.opt.out + "\"");
    std::unique_ptr<Reader> in = image.data();
    pump(r, *in, image.header.dataSize, [&](const char *p, size_t n) { w.write(p, n); });
    w.finish();
    r.line("Total written: " + megabytes(w.outputBytes()));
    // The Larger padding is measured from the size of the source image file, not from its data
    // bytes.
    finishOutput(r, r.opt.out, image.fileBytes);
    r.resultLine(0);
    r.line("created: " + r.opt.out);
    return 0;
}

int verbSegment(Run &r)
{
    const std::string src = onlySource(r, "source image");
    if (r.opt.out.empty())
        throw ToolError{22, "no output given (use -o)"};
    const Image image = openImage(src);
    // Only this tool's own images are accepted here, because the pieces are raw slices of the
    // stored file.
    if (image.kind != Kind::File)
        throw ToolError{22, "only this tool's own images can be segmented, not its DVD/CD masters or sparse bundles; \""
                                + shownPath(src) + "\" is " + foreignKindText(image)};
    // Pieces are cut from the stored bytes, header included, so `total` is the size of the image
    // file.
    const uint64_t total = image.fileBytes;
    constexpr uint64_t kMostPieces = 999;
    // Pieces of a size are all of it but the last. Pieces by count share the bytes out, the
    // last ones a byte longer where they do not come out even, so that there are as many as
    // asked (each of a byte at least) and none is shorter than the first.
    uint64_t pieceSize = 0, pieces = 0, longer = 0;
    if (!r.opt.segmentSize.empty()) {
        if (!parseSize(r.opt.segmentSize, &pieceSize) || pieceSize == 0)
            throw ToolError{22, "invalid segment size \"" + r.opt.segmentSize + "\""};
        // A size of 1000 on 2500 bytes gives 3 pieces of 1000, 1000 and 500. An empty image still
        // gives 1 piece.
        pieces = std::max<uint64_t>(1, (total + pieceSize - 1) / pieceSize);
        if (pieces > kMostPieces) {
            // Suggests the smallest size that still fits in 999 pieces, rounded up by `sizeText`.
            // For example, 10000 bytes give a least size of 11 bytes, shown as "1 KB".
            const uint64_t least = (total + kMostPieces - 1) / kMostPieces;
            throw ToolError{22, "too many segments (" + std::to_string(pieces) + "): an image is cut into at most "
                                    + std::to_string(kMostPieces) + " pieces; choose a segment size of at least "
                                    + sizeText(least)};
        }
    } else if (!r.opt.segmentCount.empty()) {
        char *end = nullptr;
        const long count = std::strtol(r.opt.segmentCount.c_str(), &end, 10);
        // `*end` rejects trailing characters such as "3x", and any count below 1 is refused.
        if (*end || count < 1)
            throw ToolError{22, "invalid segment count \"" + r.opt.segmentCount + "\""};
        if (uint64_t(count) > kMostPieces)
            throw ToolError{22, "too many segments (" + std::to_string(count) + "): an image is cut into at most "
                                    + std::to_string(kMostPieces) + " pieces"};
        // A count larger than the byte total is lowered to the total, so each piece holds at least
        // one byte. For example, 10 bytes in 4 pieces gives a piece size of 2 with 2 longer
        // pieces: 2, 2, 3, 3.
        pieces = std::max<uint64_t>(1, std::min<uint64_t>(uint64_t(count), total));
        pieceSize = total / pieces;
        longer = total % pieces;
    } else {
        throw ToolError{22, "no segment size or count given"};
    }
    // The first piece keeps the -o name, and pieces 2 onward take the names from `piecePath`.
    // Every name is checked before anything is written.
    std::vector<std::string> names{r.opt.out};
    for (uint64_t i = 2; i <= pieces; ++i)
        names.push_back(piecePath(r.opt.out, int(i)));
    for (const std::string &n : names)
        needFreeOutput(n);

    r.percent(-1);
    r.info("Segmenting \"" + src + "\" into " + std::to_string(pieces) + " pieces");
    r.begin();

    std::unique_ptr<Reader> in = image.bytes();
    // The first bytes are the header: it records the encryption the pieces now carry, and
    // how many there are, so that the image is whole only with all of them.
    std::string head(kHeaderSize, '\0');
    size_t got = 0;
    // Reads the whole header first; a stream that ends inside it is reported as a truncated image.
    while (got < head.size()) {
        const size_t k = in->read(&head[got], head.size() - got);
        if (k == 0)
            throw truncatedImage(src);
        got += k;
    }
    Header h;
    decodeHeader(head, &h);
    h.encrypted = h.encrypted || r.opt.encryption;
    h.segments = uint32_t(pieces);
    head = encodeHeader(h);

    // `piece` counts the pieces opened so far, so while writing the k-th piece it equals k.
    // `pieceBytes` relies on this: with 4 pieces and 2 longer, pieces 3 and 4 are the ones longer
    // by one byte.
    size_t piece = 0;
    uint64_t inPiece = 0;
    int fd = -1;
    // The bytes of the piece being written, the `piece`th.
    auto pieceBytes = [&] { return pieceSize + (piece > pieces - longer ? 1 : 0); };
    // Splits a chunk across piece boundaries. The next piece is opened only when bytes remain for
    // it. O_EXCL makes a name taken since the check fail instead of being overwritten, and each
    // piece is registered with `created` as it opens.
    auto writeOut = [&](const char *p, size_t n) {
        while (n > 0) {
            if (fd < 0 || inPiece == pieceBytes()) {
                if (fd >= 0)
                    ::close(fd);
                fd = ::open(names[piece].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd < 0)
                    throw sysError(errno);
                r.created(names[piece]);
                ++piece;
                inPiece = 0;
            }
            const size_t k = size_t(std::min<uint64_t>(n, pieceBytes() - inPiece));
            const ssize_t w = ::write(fd, p, k);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                throw sysError(errno);
            }
            inPiece += uint64_t(w);
            p += w;
            n -= size_t(w);
        }
    };
    // Supplies the rewritten header first, then continues from `in`, which has already gone past
    // the original header. The pieces therefore receive the new header followed by the remaining
    // stored bytes.
    struct Prefixed : Reader
    {
        std::string head;
        size_t at = 0;
        Reader *rest;
        size_t read(char *buf, size_t n) override
        {
            if (at < head.size()) {
                const size_t k = std::min(n, head.size() - at);
                std::memcpy(buf, head.data() + at, k);
                at += k;
                return k;
            }
            return rest->read(buf, n);
        }
    } joined;
    joined.head = head;
    joined.rest = in.get();
    // The pieces carry the bytes as stored, checksums and all: they are checked on the way,
    // not decompressed, so segmenting costs what copying does, and damage is not copied on.
    StoredCheck check(image);
    // The open piece is closed before the error is passed on, so that the failed run can remove
    // its created pieces.
    try {
        pump(r, joined, total, [&](const char *p, size_t n) {
            check.feed(p, n);
            writeOut(p, n);
        });
        check.finish();
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        throw;
    }
    if (fd >= 0)
        ::close(fd);
    r.line("Total written: " + megabytes(total));
    // Under NoOutput the pieces are removed, yet the result and "created" lines are still printed.
    if (r.scenario.kind == Scenario::NoOutput)
        r.removeCreated();
    r.resultLine(0);
    for (size_t i = 0; i < piece; ++i)
        r.line("created: " + names[i]);
    return 0;
}

int verbResize(Run &r)
{
    uint64_t bytes = 0;
    // The size is parsed before the image is opened, so a bad -size is reported first.
    if (!parseSize(r.opt.size, &bytes))
        throw ToolError{22, "invalid size \"" + r.opt.size + "\""};
    const std::string path = onlySource(r, "image");
    Image image = openImage(path);
    const FormatInfo *f = findFormat(image.header.format);
    if (image.kind == Kind::Raw || !f || !f->resizable)
        throw ToolError{22, "an image of format " + image.header.format + " cannot be resized"};
    // A file image in more than one piece is refused. Only the header's capacity changes; the data
    // is not moved.
    if (image.pieces.size() > 1 && image.kind == Kind::File)
        throw ToolError{22, "a segmented image cannot be resized"};
    if (bytes < image.header.dataSize)
        throw ToolError{22, "the new size is smaller than the data on the image"};
    r.percent(-1);
    r.begin();
    // Gives the hang, crash and half-write scenarios their chance before the header is rewritten.
    r.checkpoint(0.5);
    image.header.capacity = bytes;
    rewriteHeader(image);
    // For UDRW only, the file itself is truncated to the header plus the new capacity.
    if (std::string(f->code) == "UDRW" && ::truncate(path.c_str(), off_t(kHeaderSize + bytes)) != 0)
        throw sysError(errno);
    r.checkpoint(1.0, true);
    r.percent(100);
    r.resultLine(0);
    r.line("hdiutil: resize: new size " + megabytes(bytes));
    return 0;
}

int verbInternetEnable(Run &r)
{
    const std::string path = onlySource(r, "image");
    Image image = openImage(path);
    if (image.kind != Kind::File || image.header.format == "UDSP")
        throw ToolError{22, "only UDIF images can be internet-enabled"};
    r.begin();
    // Without -yes or -no, the verb only reports the current state and succeeds with no result
    // line. If both are given, -yes takes effect.
    if (!r.opt.yes && !r.opt.no) {
        r.line(std::string("internet-enable: ") + (image.header.internetEnabled ? "enabled" : "disabled"));
        return 0;
    }
    image.header.internetEnabled = r.opt.yes;
    rewriteHeader(image);
    r.checkpoint(1.0, true);
    r.resultLine(0);
    r.line(std::string("hdiutil: internet-enable: ") + (r.opt.yes ? "enable" : "disable") + " succeeded");
    return 0;
}

int verbImageinfo(Run &r)
{
    const std::string path = onlySource(r, "image");
    const Image image = openImage(path);
    r.begin();
    const Header &h = image.header;
    const FormatInfo *f = findFormat(h.format);
    const std::string checksum = h.hasChecksum ? "$" + hex8(h.checksum) : std::string();
    // The -format and -checksum queries print only the lines they ask for, and nothing else.
    if (r.opt.formatQuery || r.opt.checksumQuery) {
        if (r.opt.formatQuery)
            r.line(h.format);
        if (r.opt.checksumQuery)
            r.line(h.hasChecksum ? "CRC32 " + checksum : std::string("Checksum Type: none"));
        r.checkpoint(1.0, true);
        return 0;
    }
    const bool compressed = h.compression != Compression::None;
    const std::string volume = volumeNameOf(image);
    if (r.opt.plist) {
        auto key = [&](const std::string &k, const std::string &v) {
            r.line("\t<key>" + xmlEscape(k) + "</key>");
            r.line("\t" + v);
        };
        auto str = [](const std::string &s) { return "<string>" + xmlEscape(s) + "</string>"; };
        auto num = [](uint64_t n) { return "<integer>" + std::to_string(n) + "</integer>"; };
        auto boolean = [](bool b) { return std::string(b ? "<true/>" : "<false/>"); };
        r.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        r.line("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">");
        r.line("<plist version=\"1.0\">");
        r.line("<dict>");
        key("Format", str(h.format));
        key("Format Description", str(f ? f->description : "unknown"));
        key("Volume Name", str(volume));
        key("File System", str(h.filesystem));
        key("Encrypted", boolean(h.encrypted));
        key("Internet Enabled", boolean(h.internetEnabled));
        key("Compressed", boolean(compressed));
        key("Checksum Type", str(h.hasChecksum ? "CRC32" : "none"));
        if (h.hasChecksum)
            key("Checksum Value", str(checksum));
        key("Data Bytes", num(h.dataSize));
        key("Capacity", num(h.capacity));
        key("Image Bytes", num(image.fileBytes));
        // In the plist, Segments is 1 for any kind other than File, and the File System key is
        // always present. The text form leaves out both lines in those cases.
        key("Segments", num(image.kind == Kind::File ? image.pieces.size() : 1));
        r.line("</dict>");
        r.line("</plist>");
    } else {
        r.line("Format: " + h.format);
        r.line(std::string("Format Description: ") + (f ? f->description : "unknown"));
        r.line("Volume Name: " + volume);
        if (!h.filesystem.empty())
            r.line("File System: " + h.filesystem);
        r.line(std::string("Encrypted: ") + (h.encrypted ? "true" : "false"));
        r.line(std::string("Internet Enabled: ") + (h.internetEnabled ? "true" : "false"));
        r.line(std::string("Compressed: ") + (compressed ? "true" : "false"));
        r.line(std::string("Checksum Type: ") + (h.hasChecksum ? "CRC32" : "none"));
        if (h.hasChecksum)
            r.line("Checksum Value: " + checksum);
        r.line("Data Bytes: " + std::to_string(h.dataSize));
        r.line("Capacity: " + std::to_string(h.capacity));
        r.line("Image Bytes: " + std::to_string(image.fileBytes));
        if (image.kind == Kind::File)
            r.line("Segments: " + std::to_string(image.pieces.size()));
    }
    r.checkpoint(1.0, true);
    return 0;
}

int verbVerify(Run &r)
{
    const std::string path = onlySource(r, "image");
    const Image image = openImage(path);
    r.percent(-1);
    r.begin();
    // An image with no checksum is not read and counts as success.
    if (!image.header.hasChecksum) {
        r.line("hdiutil: verify: \"" + path + "\" carries no checksum");
        return 0;
    }
    uint32_t crc = 0;
    uint64_t length = 0;
    bool damaged = false;
    try {
        std::unique_ptr<Reader> in = image.data(false);
        // The CRC is built chunk by chunk from 0 over the data read back, and the length is
        // counted to catch data that ends short.
        pump(r, *in, image.header.dataSize, [&](const char *p, size_t n) {
            crc = img::Writer::crc(crc, p, n);
            length += n;
        });
    } catch (const ToolError &e) {
        damaged = true;
        r.info("hdiutil: reading the image: " + e.message);
    }
    const bool valid = !damaged && length == image.header.dataSize && crc == image.header.checksum;
    r.info("calculated CRC32 $" + hex8(crc));
    r.line("hdiutil: verify: checksum of \"" + path + "\" is " + (valid ? "VALID" : "INVALID"));
    return valid ? 0 : 1;
}
