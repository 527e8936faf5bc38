/* The BinHex 4.0 header reader of the folder-item library. */
#ifndef QUILLOW_BINHEX_H
#define QUILLOW_BINHEX_H

#include "PluginInterface.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    formaterror = 32073, /* not BinHex 4.0 as the reader expects it */
    crcerror = 32173     /* the header CRC does not match */
};

/*
 * Reads the header of the BinHex 4.0 file at `path` and puts its file name, as a
 * length-prefixed string (one length byte, then the name), into `name`, which holds
 * `nameSize` bytes. Returns 0 on success; -50 for a null argument or a buffer too
 * small for the name; an OS file error (-43 not found, -39 when the file ends inside
 * the header, ...); formaterror; crcerror. `name` is written only on success, and
 * never past `nameSize` bytes. Names of 1 to 63 bytes are accepted (BinHex 4.0's
 * range), so 64 bytes always suffice.
 */
REAL_EXPORT int32_t GetBinHexHeader(const char *path, unsigned char *name, uint32_t nameSize);

#ifdef __cplusplus
}
#endif

#endif
