/* BinHex 4.0 header reader: decodes only the header and returns the file name. */
#define _GNU_SOURCE
#include "BinHex.h"
#include "MacErrors.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

/* The published BinHex 4.0 alphabet; a character's value is its position. */
static const char encodingtable[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
_Static_assert(sizeof encodingtable == 65, "the alphabet has 64 characters");

enum { kMaxNameLength = 63, kFixedHeaderBytes = 19, kStartSearchBytes = 4096 };

typedef struct DecodingState
{
    unsigned char carry; /* bits carried over into the next byte */
    int position;        /* 0 to 3 in the current group of four characters */
} DecodingState;

typedef struct DecodingFileState
{
    uint32_t crc;
    int fd;       /* -1 when none is open */
    int runState; /* 0 normal, 1 run marker seen, 2 emitting copies */
    unsigned char lastByte;
    uint32_t copies; /* copies of lastByte still to emit */
    DecodingState *decoder;
} DecodingFileState;

/* The decoded header: name length, up to 63 name bytes, the 19 fixed bytes. */
typedef struct HQXHeader
{
    unsigned char nameLength;
    unsigned char rest[kMaxNameLength + kFixedHeaderBytes];
} HQXHeader;

static int readError(ssize_t n) { return n == 0 ? kEofErr : osErrFromErrno(errno); }

static void comp_q_crc_out(DecodingFileState *st, unsigned char byte)
{
    uint32_t crc = st->crc & 0xFFFF;
    int i;
    for (i = 7; i >= 0; --i) {
        const int top = (crc & 0x8000) != 0;
        crc = (crc << 1) & 0xFFFF;
        if (top)
            crc ^= 0x1021;
        crc ^= (uint32_t)((byte >> i) & 1);
    }
    st->crc = crc;
}

static unsigned char ctoi6(unsigned char c)
{
    const char *p = c ? strchr(encodingtable, (char)c) : NULL;
    return p ? (unsigned char)(p - encodingtable) : 0;
}

/* Feeds one character; returns 1 with *out set when it completes a byte. */
static int DecodeCharacter(DecodingState *d, unsigned char c, unsigned char *out)
{
    const unsigned char v = ctoi6(c);
    switch (d->position) {
    case 0:
        d->carry = (unsigned char)(v << 2);
        d->position = 1;
        return 0;
    case 1:
        *out = (unsigned char)(d->carry | (v >> 4));
        d->carry = (unsigned char)((v & 0x0F) << 4);
        d->position = 2;
        return 1;
    case 2:
        *out = (unsigned char)(d->carry | (v >> 2));
        d->carry = (unsigned char)((v & 0x03) << 6);
        d->position = 3;
        return 1;
    default:
        *out = (unsigned char)(d->carry | v);
        d->position = 0;
        return 1;
    }
}

/* Positions the file just after the first ":" of its first block. */
static int FindHQXStart(DecodingFileState *st)
{
    unsigned char block[kStartSearchBytes];
    size_t got = 0;
    size_t i;
    if (lseek(st->fd, 0, SEEK_SET) < 0)
        return osErrFromErrno(errno);
    while (got < sizeof block) {
        const ssize_t n = read(st->fd, block + got, sizeof block - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return osErrFromErrno(errno);
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    for (i = 0; i < got; ++i) {
        if (block[i] == ':') {
            if (lseek(st->fd, (off_t)(i + 1), SEEK_SET) < 0)
                return osErrFromErrno(errno);
            return 0;
        }
        if (block[i] >= 0x80)
            return formaterror;
    }
    return formaterror;
}

/* Emits exactly `count` decoded, run-length expanded bytes into out. */
static int DecodeToBuffer(DecodingFileState *st, unsigned char *out, uint32_t count)
{
    uint32_t emitted = 0;
    while (emitted < count) {
        unsigned char c, b;
        ssize_t n;
        if (st->runState == 2) {
            out[emitted++] = st->lastByte;
            comp_q_crc_out(st, st->lastByte);
            if (--st->copies == 0)
                st->runState = 0;
            continue;
        }
        n = read(st->fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return readError(n);
        if (c == ':')
            return formaterror;
        if (c <= 26 || c >= 128)
            continue;
        if (!DecodeCharacter(st->decoder, c, &b))
            continue;
        if (st->runState == 0) {
            if (b == 0x90) {
                st->runState = 1;
            } else {
                out[emitted++] = b;
                st->lastByte = b;
                comp_q_crc_out(st, b);
            }
        } else if (b == 0) {
            out[emitted++] = 0x90;
            st->lastByte = 0x90;
            comp_q_crc_out(st, 0x90);
            st->runState = 0;
        } else {
            st->copies = (uint32_t)b - 1;
            st->runState = st->copies ? 2 : 0;
        }
    }
    return 0;
}

static int DecodeHeader(DecodingFileState *st, HQXHeader *header)
{
    unsigned char crcBytes[2];
    DecodingFileState copy;
    uint32_t computed, stored;
    int err;

    st->crc = 0;
    err = DecodeToBuffer(st, &header->nameLength, 1);
    if (err)
        return err;
    /* BinHex 4.0 names have 1 to 63 bytes; anything else cannot be this format, and
       a longer name would not fit the record. */
    if (header->nameLength == 0 || header->nameLength > kMaxNameLength)
        return formaterror;
    err = DecodeToBuffer(st, header->rest, (uint32_t)header->nameLength + kFixedHeaderBytes);
    if (err)
        return err;
    copy = *st;
    comp_q_crc_out(&copy, 0);
    comp_q_crc_out(&copy, 0);
    computed = copy.crc & 0xFFFF;
    err = DecodeToBuffer(st, crcBytes, 2);
    if (err)
        return err;
    stored = ((uint32_t)crcBytes[0] << 8) | crcBytes[1];
    return stored == computed ? 0 : crcerror;
}

int32_t GetBinHexHeader(const char *path, unsigned char *name, uint32_t nameSize)
{
    DecodingState decoder;
    DecodingFileState st;
    HQXHeader header;
    int err;

    if (!path || !name)
        return kParamErr;
    memset(&decoder, 0, sizeof decoder);
    memset(&st, 0, sizeof st);
    memset(&header, 0, sizeof header);
    st.decoder = &decoder;
    st.fd = open(path, O_RDONLY | O_CLOEXEC);
    if (st.fd < 0)
        return osErrFromErrno(errno);

    err = FindHQXStart(&st);
    if (!err)
        err = DecodeHeader(&st, &header);
    if (!err) {
        if ((uint32_t)header.nameLength + 1 > nameSize) {
            err = kParamErr;
        } else {
            name[0] = header.nameLength;
            memcpy(name + 1, header.rest, header.nameLength);
        }
    }
    close(st.fd);
    return err;
}
