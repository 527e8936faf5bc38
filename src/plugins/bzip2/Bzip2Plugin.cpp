// vqbzip2: a bzip2 file stream class over libbzip2's file interface.
//
// As in vqzlib, `bz2Ref` holds a handle number into this library's table of open
// streams (4 bytes of instance data cannot hold a pointer), and a stream belongs to
// the object that opened it. WriteClose and ReadClose clear the handle and close the
// file under the stream; after WriteClose `bz2Ref` reads back the status of the whole
// write: 0 when the stream's end reached the file, else the first failing libbzip2
// status (BZ_IO_ERROR, -6, for a full disk). WriteClose() has no result in the
// declarations, so this is how that failure reaches the caller.
//
// Writing compresses on every core (Bzip2Writer): the file is a row of complete bzip2
// streams. Reading goes through libbzip2's file interface and reads every stream of a
// file, one after the other, as the bzip2 tool does.

#include "Bzip2Writer.h"
#include "PluginInterface.h"

#include "ItemPath.h"
#include "StreamTable.h"

#include <bzlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

REALServiceResolver gResolver = nullptr;

namespace {

const int32_t kNotOpen = -255;
const char kReadError[] = "!!!!ERROR!!!!";
const size_t kFileBuffer = 1024 * 1024;

struct InstanceData
{
    int32_t bz2Ref;
};

struct Stream
{
    BZFILE *bz = nullptr;   // reading
    FILE *file = nullptr;
    std::unique_ptr<Bzip2Writer> writer;
    REALobject owner = nullptr;
    bool writing = false;
    bool atEnd = false;
    bool laterStream = false;   // past the file's first bzip2 stream
};

StreamTable<Stream> gStreams;

extern REALclassDefinition vqbzip2Class;

InstanceData *data(REALobject self) { return static_cast<InstanceData *>(REALGetClassData(self, &vqbzip2Class)); }

Stream take(int32_t handle)
{
    Stream s;
    gStreams.take(handle, s);
    return s;
}

// Finishes a write stream and closes its file, giving the status of the whole write;
// with abandon, drops what is not yet written.
int endWrite(Stream &s, bool abandon)
{
    if (abandon) {
        s.writer.reset();
        return BZ_OK;
    }
    return s.writer->close();
}

void endRead(Stream &s)
{
    int err = BZ_OK;
    if (s.bz)
        BZ2_bzReadClose(&err, s.bz);
    std::fclose(s.file);
}

// At the end of one bzip2 stream, starts reading the next one of the file; false at
// the end of the file.
bool nextStream(Stream &s)
{
    int err = BZ_OK;
    void *unused = nullptr;
    int count = 0;
    BZ2_bzReadGetUnused(&err, s.bz, &unused, &count);
    if (err != BZ_OK)
        return false;
    // The bytes read ahead belong to the library's handle: kept before it goes.
    char ahead[BZ_MAX_UNUSED];
    count = count < 0 ? 0 : (count > BZ_MAX_UNUSED ? BZ_MAX_UNUSED : count);
    std::memcpy(ahead, unused, size_t(count));
    BZ2_bzReadClose(&err, s.bz);
    s.bz = nullptr;
    if (count == 0) {
        const int c = std::fgetc(s.file);
        if (c == EOF)
            return false;
        std::ungetc(c, s.file);
    }
    s.bz = BZ2_bzReadOpen(&err, s.file, 0, 0, ahead, count);
    if (err != BZ_OK) {
        BZ2_bzReadClose(&err, s.bz);
        s.bz = nullptr;
        return false;
    }
    s.laterStream = true;
    return true;
}

FILE *openForReading(REALfolderItem item)
{
    std::string path;
    if (!itemPath(item, &path))
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE *f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(f, nullptr, _IOFBF, kFileBuffer);
    return f;
}

void closeHeld(REALobject self, InstanceData *d)
{
    if (d->bz2Ref <= 0 || !gStreams.of(self, d->bz2Ref))
        return;
    Stream s = take(d->bz2Ref);
    if (s.writing)
        endWrite(s, true);
    else
        endRead(s);
    d->bz2Ref = 0;
}

void vqbzip2Constructor(REALobject) {}

// Releasing an object drops any stream it still holds, so no descriptor is left open.
void vqbzip2Destructor(REALobject self)
{
    for (Stream &s : gStreams.takeAllOf(self)) {
        if (s.writing)
            endWrite(s, true);
        else
            endRead(s);
    }
}

void vqbzip2Init(REALobject) {}

REALboolean vqbzip2WriteOpenItem(REALobject self, REALfolderItem item, int32_t compLevel)
{
    InstanceData *d = data(self);
    // libbzip2 takes block sizes 1 to 9; refuse others before the file is touched.
    std::string path;
    if (!d || compLevel < 1 || compLevel > 9 || !itemPath(item, &path))
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    Stream s;
    try {
        s.writer = std::make_unique<Bzip2Writer>(fd, compLevel);
    } catch (...) {
        ::close(fd);
        return false;
    }
    closeHeld(self, d);
    s.owner = self;
    s.writing = true;
    d->bz2Ref = gStreams.add(std::move(s));
    return true;
}

int32_t vqbzip2Write(REALobject self, REALstring bytes)
{
    InstanceData *d = data(self);
    Stream *s = d ? gStreams.of(self, d->bz2Ref) : nullptr;
    if (!s)
        return kNotOpen;
    if (!s->writing)
        return BZ_SEQUENCE_ERROR;
    return s->writer->write(REALCString(bytes), REALLength(bytes));
}

void vqbzip2WriteClose(REALobject self)
{
    InstanceData *d = data(self);
    if (!d || d->bz2Ref <= 0)
        return;
    Stream *held = gStreams.of(self, d->bz2Ref);
    if (!held) {
        d->bz2Ref = 0;
        return;
    }
    if (!held->writing)
        return;
    Stream s = take(d->bz2Ref);
    d->bz2Ref = endWrite(s, false);
}

REALboolean vqbzip2ReadOpenItem(REALobject self, REALfolderItem item)
{
    InstanceData *d = data(self);
    if (!d)
        return false;
    FILE *f = openForReading(item);
    if (!f)
        return false;
    int err = BZ_OK;
    BZFILE *bz = BZ2_bzReadOpen(&err, f, 0, 0, nullptr, 0);
    if (err != BZ_OK || !bz) {
        int ignored;
        BZ2_bzReadClose(&ignored, bz);
        std::fclose(f);
        return false;
    }
    closeHeld(self, d);
    Stream s;
    s.bz = bz;
    s.file = f;
    s.owner = self;
    d->bz2Ref = gStreams.add(std::move(s));
    return true;
}

// isEOF arrives by value, as declared; the end shows as an empty result. A read goes
// on across the end of one stream into the next, so only the file's end gives less.
REALstring vqbzip2Read(REALobject self, int32_t size, REALboolean)
{
    InstanceData *d = data(self);
    Stream *s = d ? gStreams.of(self, d->bz2Ref) : nullptr;
    if (!s || s->writing || s->atEnd || size <= 0)
        return nullptr;
    char *buf = static_cast<char *>(std::malloc(size_t(size)));
    if (!buf)
        return nullptr;
    int got = 0;
    bool failed = false;
    while (got < size && !s->atEnd) {
        int err = BZ_OK;
        const int n = BZ2_bzRead(&err, s->bz, buf + got, size - got);
        if (err == BZ_OK || err == BZ_STREAM_END)
            got += n;
        if (err == BZ_STREAM_END) {
            if (!nextStream(*s))
                s->atEnd = true;
        } else if (err == BZ_DATA_ERROR_MAGIC && s->laterStream) {
            // Bytes after the last stream that are no stream: ignored, as the bzip2 tool does.
            s->atEnd = true;
        } else if (err != BZ_OK) {
            failed = true;
            break;
        }
    }
    REALstring out = nullptr;
    if (failed)
        out = REALBuildString(kReadError, int32_t(sizeof kReadError - 1));
    else if (got > 0)
        out = REALBuildString(buf, got);
    std::free(buf);
    return out;
}

void vqbzip2ReadClose(REALobject self)
{
    InstanceData *d = data(self);
    if (!d || d->bz2Ref <= 0)
        return;
    Stream *held = gStreams.of(self, d->bz2Ref);
    if (held && held->writing)
        return;
    if (held) {
        Stream s = take(d->bz2Ref);
        endRead(s);
    }
    d->bz2Ref = 0;
}

int32_t vqbzip2RefGetter(REALobject self)
{
    InstanceData *d = data(self);
    return d ? d->bz2Ref : 0;
}

void vqbzip2RefSetter(REALobject self, int32_t value)
{
    if (InstanceData *d = data(self))
        d->bz2Ref = value;
}

REALstring PluginInfo()
{
    static const char notice[] = "vqbzip2 1.0, Varnelt VQ Plug-ins. Copyright (c) Varnelt. All rights reserved.";
    char buf[256] = {};
    std::memcpy(buf, notice, sizeof notice - 1);
    return REALBuildString(buf, sizeof buf);
}

// ---- registration ----

REALproperty vqbzip2Properties[] = {
    {"", "bz2Ref", "Integer", 0, reinterpret_cast<REALproc>(vqbzip2RefGetter),
     reinterpret_cast<REALproc>(vqbzip2RefSetter), 0},
};

REALmethodDefinition vqbzip2Methods[] = {
    {reinterpret_cast<REALproc>(vqbzip2Init), nullptr, "Init()", 0},
    {reinterpret_cast<REALproc>(vqbzip2WriteOpenItem), nullptr,
     "WriteOpen(item As FolderItem, compLevel As Integer) As Boolean", 0},
    {reinterpret_cast<REALproc>(vqbzip2Write), nullptr, "Write(data As String) As Integer", 0},
    {reinterpret_cast<REALproc>(vqbzip2WriteClose), nullptr, "WriteClose()", 0},
    {reinterpret_cast<REALproc>(vqbzip2ReadOpenItem), nullptr, "ReadOpen(item As FolderItem) As Boolean", 0},
    {reinterpret_cast<REALproc>(vqbzip2Read), nullptr, "Read(size As Integer, isEOF as Boolean) As String", 0},
    {reinterpret_cast<REALproc>(vqbzip2ReadClose), nullptr, "ReadClose()", 0},
};

REALclassDefinition vqbzip2Class = {
    kREALPluginVersion,
    "vqbzip2",
    nullptr,
    sizeof(InstanceData),
    0,
    reinterpret_cast<REALproc>(vqbzip2Constructor),
    reinterpret_cast<REALproc>(vqbzip2Destructor),
    vqbzip2Properties,
    1,
    vqbzip2Methods,
    sizeof vqbzip2Methods / sizeof vqbzip2Methods[0],
};

REALmethodDefinition pluginMethodArray[] = {
    {reinterpret_cast<REALproc>(PluginInfo), nullptr, "vqPluginVers() as String", 0},
};

}   // namespace

REAL_EXPORT void PluginEntry(void)
{
    REALRegisterClass(&vqbzip2Class);
    for (auto &m : pluginMethodArray)
        REALRegisterMethod(&m);
}

REAL_EXPORT void REALPluginMain(REALServiceResolver resolver)
{
    gResolver = resolver;
    REALRegisterPluginVersion(kREALPluginVersion);
    PluginEntry();
}
