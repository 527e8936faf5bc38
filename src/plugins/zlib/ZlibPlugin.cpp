// vqzlib: a gzip file stream class over zlib, and buffer compression.
//
// The instance data is 4 bytes, too small for a pointer: `gzref` holds a handle
// number that indexes this library's table of open streams, and a stream belongs to
// the object that opened it. After Close the handle is cleared: `gzref` then reads
// back the status of the close, 0 when every byte reached the file, else the
// (negative) zlib error number of the first failed write or of the close itself.
// Close() has no result in the declarations, so this is how a full disk at the final
// flush reaches the caller. A negative `gzref` is no stream: Write gives -255.
//
// A stream opened for writing compresses on every core (GzipWriter); reading, and the
// modes that writer does not take, go through zlib's own gzip file functions.

#include "GzipWriter.h"
#include "PluginInterface.h"

#include "ItemPath.h"
#include "StreamTable.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

REALServiceResolver gResolver = nullptr;

namespace {

const int32_t kNotOpen = -255;
const char kReadError[] = "!!!!ERROR!!!!";
// zlib's own buffer; larger than its 8 KiB default, for fewer system calls.
const unsigned kStreamBuffer = 256 * 1024;   // for reading

struct InstanceData
{
    int32_t gzref;
};

struct Stream
{
    gzFile file = nullptr;                // reading, or a mode the writer does not take
    std::unique_ptr<GzipWriter> writer;   // writing
    REALobject owner = nullptr;
    int firstError = Z_OK;
    bool transparent = false;   // written as it is ("wT"): zlib keeps no deflate stream
};

StreamTable<Stream> gStreams;

extern REALclassDefinition vqzlibClass;

InstanceData *data(REALobject self) { return static_cast<InstanceData *>(REALGetClassData(self, &vqzlibClass)); }

// Ends a stream (the writer waits for its threads and writes the trailer) and gives
// the status of the whole write: the first error seen, else the close's own.
int end(Stream &s)
{
    const int closed = s.writer ? s.writer->close() : gzclose(s.file);
    return s.firstError != Z_OK ? s.firstError : closed;
}

int finish(int32_t handle)
{
    Stream s;
    return gStreams.take(handle, s) ? end(s) : Z_OK;
}

void vqzlibConstructor(REALobject) {}

// Releasing an object ends any stream it still holds, so no descriptor is left open.
void vqzlibDestructor(REALobject self)
{
    for (Stream &s : gStreams.takeAllOf(self))
        end(s);
}

void vqzlibInit(REALobject) {}

void vqzlibClose(REALobject self)
{
    InstanceData *d = data(self);
    if (!d || d->gzref <= 0)
        return;
    d->gzref = gStreams.of(self, d->gzref) ? finish(d->gzref) : 0;
}

// What zlib's gzopen makes of a mode text: the last of r, w and a gives the direction,
// a digit the level, f, h, R and F the strategy. The writer takes the plain write
// modes; '+' and 'T' (no compression) stay zlib's.
struct WriteMode
{
    bool ours = false;
    bool transparent = false;
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;
};

WriteMode parseMode(const std::string &mode)
{
    WriteMode m;
    bool writing = false;
    bool plain = true;
    for (char c : mode) {
        if (c >= '0' && c <= '9')
            m.level = c - '0';
        else if (c == 'r')
            writing = false;
        else if (c == 'w' || c == 'a')
            writing = true;
        else if (c == '+')
            plain = false;
        else if (c == 'T') {
            plain = false;
            m.transparent = true;
        } else if (c == 'f')
            m.strategy = Z_FILTERED;
        else if (c == 'h')
            m.strategy = Z_HUFFMAN_ONLY;
        else if (c == 'R')
            m.strategy = Z_RLE;
        else if (c == 'F')
            m.strategy = Z_FIXED;
    }
    m.ours = writing && plain;
    return m;
}

bool openStream(REALobject self, REALfolderItem item, REALstring mode, bool writing)
{
    InstanceData *d = data(self);
    std::string path;
    if (!d || !itemPath(item, &path) || REALLength(mode) == 0)
        return false;
    // Cut to nothing below, once a stream this object still holds has been finished: its
    // last blocks may go to the same file.
    const int fd = writing ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)
                           : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string m(REALCString(mode), REALLength(mode));
    Stream s;
    s.owner = self;
    const WriteMode w = writing ? parseMode(m) : WriteMode();
    if (w.ours) {
        try {
            s.writer = std::make_unique<GzipWriter>(fd, w.level, w.strategy);
        } catch (...) {
            ::close(fd);
            return false;
        }
    } else {
        s.transparent = w.transparent;
        s.file = gzdopen(fd, m.c_str());
        if (!s.file) {
            ::close(fd);
            return false;
        }
        gzbuffer(s.file, kStreamBuffer);
    }
    // A stream this object still holds would otherwise stay open for good.
    if (d->gzref > 0 && gStreams.of(self, d->gzref)) {
        finish(d->gzref);
        d->gzref = 0;
    }
    struct stat st;
    if (writing && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        end(s);
        return false;
    }
    d->gzref = gStreams.add(std::move(s));
    return true;
}

REALboolean vqzlibWriteOpen(REALobject self, REALfolderItem item, REALstring mode)
{
    return openStream(self, item, mode, true);
}

REALboolean vqzlibReadOpen(REALobject self, REALfolderItem item, REALstring mode)
{
    return openStream(self, item, mode, false);
}

REALboolean vqzlibSetParams(REALobject self, int32_t level, int32_t strategy)
{
    InstanceData *d = data(self);
    Stream *s = d ? gStreams.of(self, d->gzref) : nullptr;
    if (s && s->writer)
        return s->writer->setParams(level, strategy);
    // zlib before 1.3.1 changes the parameters of the deflate stream a transparent
    // writer never made, and crashes; later versions refuse, as this does.
    return s && !s->transparent && gzsetparams(s->file, level, strategy) == Z_OK;
}

REALstring vqzlibRead(REALobject self, int32_t size)
{
    InstanceData *d = data(self);
    Stream *s = d ? gStreams.of(self, d->gzref) : nullptr;
    if (!s || !s->file || size <= 0)
        return nullptr;
    char *buf = static_cast<char *>(std::malloc(size_t(size)));
    if (!buf)
        return nullptr;
    const int n = gzread(s->file, buf, unsigned(size));
    REALstring out = nullptr;
    if (n < 0)
        out = REALBuildString(kReadError, int32_t(sizeof kReadError - 1));
    else if (n > 0)
        out = REALBuildString(buf, n);
    std::free(buf);
    return out;
}

// zlib's error number after the write: 0 when every byte was taken.
int32_t vqzlibWrite(REALobject self, REALstring bytes)
{
    InstanceData *d = data(self);
    Stream *s = d ? gStreams.of(self, d->gzref) : nullptr;
    if (!s)
        return kNotOpen;
    const unsigned len = REALLength(bytes);
    if (s->writer)
        return s->writer->write(REALCString(bytes), len);
    const int written = len ? gzwrite(s->file, REALCString(bytes), len) : 0;
    int errnum = Z_OK;
    gzerror(s->file, &errnum);
    // gzwrite on a stream opened for reading takes nothing and sets no error.
    if (errnum == Z_OK && unsigned(written) != len)
        errnum = Z_STREAM_ERROR;
    if (errnum != Z_OK && s->firstError == Z_OK)
        s->firstError = errnum;
    return errnum;
}

REALboolean vqzlibEOF(REALobject self)
{
    InstanceData *d = data(self);
    Stream *s = d ? gStreams.of(self, d->gzref) : nullptr;
    return s && s->file && gzeof(s->file);
}

int32_t vqzlibGzRefGetter(REALobject self)
{
    InstanceData *d = data(self);
    return d ? d->gzref : 0;
}

void vqzlibGzRefSetter(REALobject self, int32_t value)
{
    if (InstanceData *d = data(self))
        d->gzref = value;
}

REALstring vqzlibCompress(REALstring bytes, int32_t level)
{
    const uLong len = REALLength(bytes);
    uLongf capacity = compressBound(len);
    Bytef *buf = static_cast<Bytef *>(std::malloc(capacity));
    if (!buf)
        return nullptr;
    REALstring out = nullptr;
    if (compress2(buf, &capacity, reinterpret_cast<const Bytef *>(REALCString(bytes)), len, level) == Z_OK)
        out = REALBuildString(buf, int32_t(capacity));
    std::free(buf);
    return out;
}

REALstring vqzlibUncompress(REALstring bytes, uint32_t size)
{
    Bytef *buf = static_cast<Bytef *>(std::malloc(size ? size : 1));
    if (!buf)
        return nullptr;
    uLongf got = size;
    REALstring out = nullptr;
    if (uncompress(buf, &got, reinterpret_cast<const Bytef *>(REALCString(bytes)), REALLength(bytes)) == Z_OK
        && got > 0)
        out = REALBuildString(buf, int32_t(got));
    std::free(buf);
    return out;
}

REALstring PluginInfo()
{
    static const char notice[] = "vqzlib 1.0, Varnelt VQ Plug-ins. Copyright (c) Varnelt. All rights reserved.";
    char buf[256] = {};
    std::memcpy(buf, notice, sizeof notice - 1);
    return REALBuildString(buf, sizeof buf);
}

// ---- registration ----

REALproperty vqzlibProperties[] = {
    {"", "gzref", "Integer", 0, reinterpret_cast<REALproc>(vqzlibGzRefGetter),
     reinterpret_cast<REALproc>(vqzlibGzRefSetter), 0},
};

REALmethodDefinition vqzlibMethods[] = {
    {reinterpret_cast<REALproc>(vqzlibInit), nullptr, "Init()", 0},
    {reinterpret_cast<REALproc>(vqzlibClose), nullptr, "Close()", 0},
    {reinterpret_cast<REALproc>(vqzlibWriteOpen), nullptr, "WriteOpen(item As FolderItem, mode As String) As Boolean",
     0},
    {reinterpret_cast<REALproc>(vqzlibReadOpen), nullptr, "ReadOpen(item As FolderItem, mode As String) As Boolean", 0},
    {reinterpret_cast<REALproc>(vqzlibSetParams), nullptr,
     "SetParams(level As Integer, strategy As Integer) As Boolean", 0},
    {reinterpret_cast<REALproc>(vqzlibRead), nullptr, "Read(size As Integer) As String", 0},
    {reinterpret_cast<REALproc>(vqzlibWrite), nullptr, "Write(data As String) As Integer", 0},
    {reinterpret_cast<REALproc>(vqzlibEOF), nullptr, "GetEOF() As Boolean", 0},
};

REALclassDefinition vqzlibClass = {
    kREALPluginVersion,
    "vqzlib",
    nullptr,
    sizeof(InstanceData),
    0,
    reinterpret_cast<REALproc>(vqzlibConstructor),
    reinterpret_cast<REALproc>(vqzlibDestructor),
    vqzlibProperties,
    1,
    vqzlibMethods,
    sizeof vqzlibMethods / sizeof vqzlibMethods[0],
};

REALmethodDefinition pluginMethodArray[] = {
    {reinterpret_cast<REALproc>(vqzlibCompress), nullptr, "vqzlibCompress(data as String, level As Integer) as String",
     0},
    {reinterpret_cast<REALproc>(vqzlibUncompress), nullptr,
     "vqzlibUncompress(data as String, size As UInt32) as String", 0},
    {reinterpret_cast<REALproc>(PluginInfo), nullptr, "vqPluginVers() as String", 0},
};

}   // namespace

REAL_EXPORT void PluginEntry(void)
{
    REALRegisterClass(&vqzlibClass);
    for (auto &m : pluginMethodArray)
        REALRegisterMethod(&m);
}

REAL_EXPORT void REALPluginMain(REALServiceResolver resolver)
{
    gResolver = resolver;
    REALRegisterPluginVersion(kREALPluginVersion);
    PluginEntry();
}
