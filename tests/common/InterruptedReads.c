// Interrupts the reads of the stand-in tool it is preloaded into (LD_PRELOAD), as a signal
// does on a network or FUSE file system: every other pread fails with EINTR, and the others
// read 64 bytes at most. A reader that takes an interrupted read up again and reads on until
// the file ends sees the file whole. Only the tool is touched: the programs it starts (the
// ISO writers and readers) inherit the preload and read as usual.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef ssize_t (*Pread)(int, void *, size_t, off_t);

static atomic_int calls;
static atomic_int inTool = -1;

static int isTool(void)
{
    if (atomic_load(&inTool) < 0) {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        exe[n > 0 ? n : 0] = '\0';
        const char *slash = strrchr(exe, '/');
        atomic_store(&inTool, strcmp(slash ? slash + 1 : exe, "hdiutil") == 0);
    }
    return atomic_load(&inTool);
}

static ssize_t interrupted(const char *name, int fd, void *buf, size_t n, off_t at)
{
    const Pread real = (Pread)dlsym(RTLD_NEXT, name);
    if (!real)
        abort();   // a libc without it: nothing can be forwarded
    if (!isTool() || n == 0)
        return real(fd, buf, n, at);
    if (atomic_fetch_add(&calls, 1) % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return real(fd, buf, n < 64 ? n : 64, at);
}

ssize_t pread(int fd, void *buf, size_t n, off_t at) { return interrupted("pread", fd, buf, n, at); }
ssize_t pread64(int fd, void *buf, size_t n, off_t at) { return interrupted("pread64", fd, buf, n, at); }
