/* The File Manager's result codes for the errno values the folder-item routines meet. */
#ifndef QUILLOW_MACERRORS_H
#define QUILLOW_MACERRORS_H

#include <errno.h>

/* Maps errno values onto negative result codes: the enum holds the codes, and osErrFromErrno turns
   each listed errno into one of them. */
enum {
    kNoErr = 0,
    kDskFulErr = -34,
    kIoErr = -36,
    kBdNamErr = -37,
    kEofErr = -39,
    kTmfoErr = -42,
    kFnfErr = -43,
    kWPrErr = -44,
    kFBsyErr = -47,
    kDupFNErr = -48,
    kParamErr = -50,
    kPermErr = -54
};

static inline int osErrFromErrno(int e)
{
    switch (e) {
    case 0: return kNoErr;
    case ENOENT:
    case ENOTDIR: return kFnfErr;
    case EACCES:
    case EPERM: return kPermErr;
    case EROFS: return kWPrErr;
    case ENOSPC:
    case EDQUOT: return kDskFulErr;
    /* An existing name and a non-empty directory both give kDupFNErr. */
    case EEXIST:
    case ENOTEMPTY: return kDupFNErr;
    case ENAMETOOLONG: return kBdNamErr;
    case EMFILE:
    case ENFILE: return kTmfoErr;
    case EBUSY: return kFBsyErr;
    case EINVAL: return kParamErr;
    /* Any errno not listed above, EIO for one, becomes kIoErr (-36). */
    default: return kIoErr;
    }
}

#endif
