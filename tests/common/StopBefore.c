// Stops a program at the step a test must catch it at, in the call that takes the step:
// before it removes its first entry under a path, or before it opens a folder. A watcher
// that wakes on the step and stops the program from outside comes too late on a busy
// machine, where the program can finish its work before the watcher runs; here nothing
// runs past the step. See StopBefore.h for the tests' side.
//
// Built twice. Preloaded (LD_PRELOAD) into a program a test starts, it reads what to stop
// before from the environment and stops the whole process (SIGSTOP), after making a note
// that says where:
//   QUILLOW_STOP_BEFORE  "remove:PREFIX"  the first removal (unlink, unlinkat, rmdir,
//                                         remove) of an entry whose path begins with PREFIX
//                                         (its folder's canonical path and its name)
//                        "open:DEV:INO"   the first opening of that folder (open with
//                                         O_DIRECTORY, opendir)
//   QUILLOW_STOP_NOTE    the note, made with O_EXCL: once it exists no process stops again.
// Linked into a test program (QUILLOW_STOP_BEFORE_IN_PROCESS), it reads no environment: the
// test arms it through the functions below and the thread that takes the step waits until
// the test lets it go on.

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kNothing, kRemove, kOpen };

static struct
{
    int step;
    char prefix[PATH_MAX];
    dev_t dev;
    ino_t ino;
    char note[PATH_MAX];
} what;

static atomic_int armed;   // cleared by the first call that takes the step

// The next definition of `name`, libc's (or a sanitizer's before it), looked up once.
#define REAL(name)                                                                                                     \
    ({                                                                                                                 \
        static __typeof__(&name) _Atomic real;                                                                         \
        if (!real)                                                                                                     \
            real = (__typeof__(&name))realFunction(#name);                                                             \
        real;                                                                                                          \
    })

static void *realFunction(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f)
        abort();   // a libc without it: nothing can be forwarded
    return f;
}

#ifdef QUILLOW_STOP_BEFORE_IN_PROCESS

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int held;
static int released;

static int isArmed(void) { return atomic_load(&armed); }

// Holds the thread until the test lets it go on.
static void arrive(const char *where)
{
    (void)where;
    if (!atomic_exchange(&armed, 0))
        return;
    pthread_mutex_lock(&lock);
    held = 1;
    pthread_cond_broadcast(&changed);
    while (!released)
        pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
}

void quillowHoldBeforeOpening(dev_t dev, ino_t ino)
{
    pthread_mutex_lock(&lock);
    what.step = kOpen;
    what.dev = dev;
    what.ino = ino;
    held = 0;
    released = 0;
    atomic_store(&armed, 1);
    pthread_mutex_unlock(&lock);
}

int quillowWaitHeld(int msec)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += msec / 1000;
    until.tv_nsec += (long)(msec % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&lock);
    int waited = 0;
    while (!held && waited == 0)
        waited = pthread_cond_timedwait(&changed, &lock, &until);
    const int now = held;
    pthread_mutex_unlock(&lock);
    return now;
}

void quillowRelease(void)
{
    atomic_store(&armed, 0);
    pthread_mutex_lock(&lock);
    released = 1;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
}

#else

static pthread_once_t readOnce = PTHREAD_ONCE_INIT;

static void readEnvironment(void)
{
    const char *step = getenv("QUILLOW_STOP_BEFORE");
    const char *note = getenv("QUILLOW_STOP_NOTE");
    if (!step || !note || strlen(note) >= sizeof what.note)
        return;
    unsigned long long dev = 0, ino = 0;
    if (strncmp(step, "remove:", 7) == 0 && strlen(step + 7) < sizeof what.prefix) {
        what.step = kRemove;
        strcpy(what.prefix, step + 7);
    } else if (sscanf(step, "open:%llu:%llu", &dev, &ino) == 2) {
        what.step = kOpen;
        what.dev = (dev_t)dev;
        what.ino = (ino_t)ino;
    } else {
        return;
    }
    strcpy(what.note, note);
    atomic_store(&armed, 1);
}

static int isArmed(void)
{
    pthread_once(&readOnce, readEnvironment);
    return atomic_load(&armed);
}

// Notes where, then stops the whole process; SIGCONT or SIGKILL ends the stop.
static void arrive(const char *where)
{
    if (!atomic_exchange(&armed, 0))
        return;
    const int fd = REAL(open)(what.note, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;   // another process of the run stopped there first
    ssize_t written = write(fd, where, strlen(where));
    (void)written;
    close(fd);
    kill(getpid(), SIGSTOP);
}

#endif

// --- removals ---

static void beforeRemoving(int dirFd, const char *path)
{
    if (!path || !isArmed() || what.step != kRemove)
        return;
    char folder[PATH_MAX];
    const char *name = path;
    const char *slash = strrchr(path, '/');
    if (slash) {
        // The folder named in the path, below the descriptor's folder when the path is relative.
        char given[2 * PATH_MAX];
        size_t at = 0;
        const size_t length = (size_t)(slash - path);
        if (path[0] != '/' && dirFd != AT_FDCWD) {
            char proc[64];
            snprintf(proc, sizeof proc, "/proc/self/fd/%d", dirFd);
            const ssize_t n = readlink(proc, given, PATH_MAX - 1);
            if (n < 0)
                return;
            at = (size_t)n;
            given[at++] = '/';
        }
        if (at + length + 1 > sizeof given)
            return;
        memcpy(given + at, path, length);
        given[at + length] = '\0';
        if (!realpath(given[0] ? given : "/", folder))
            return;
        name = slash + 1;
    } else if (dirFd == AT_FDCWD) {
        if (!getcwd(folder, sizeof folder))
            return;
    } else {
        char proc[64];
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", dirFd);
        const ssize_t n = readlink(proc, folder, sizeof folder - 1);
        if (n < 0)
            return;
        folder[n] = '\0';
    }
    char full[2 * PATH_MAX + 2];
    snprintf(full, sizeof full, "%s/%s", folder, name);
    if (strncmp(full, what.prefix, strlen(what.prefix)) == 0)
        arrive(full);
}

int unlink(const char *path)
{
    beforeRemoving(AT_FDCWD, path);
    return REAL(unlink)(path);
}

int unlinkat(int dirFd, const char *path, int flags)
{
    beforeRemoving(dirFd, path);
    return REAL(unlinkat)(dirFd, path, flags);
}

int rmdir(const char *path)
{
    beforeRemoving(AT_FDCWD, path);
    return REAL(rmdir)(path);
}

int remove(const char *path)
{
    beforeRemoving(AT_FDCWD, path);
    return REAL(remove)(path);
}

// --- openings of a folder ---

static void beforeOpening(int dirFd, const char *path, int flags, int folderOnly)
{
    // O_TMPFILE holds O_DIRECTORY's bit: it makes a file, it opens no folder.
    if (!path || !isArmed() || what.step != kOpen || (folderOnly && !(flags & O_DIRECTORY))
        || (flags & O_TMPFILE) == O_TMPFILE)
        return;
    struct stat st;
    if (fstatat(dirFd, path, &st, (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) == 0 && st.st_dev == what.dev
        && st.st_ino == what.ino)
        arrive(path);
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

// open, open64, openat and openat64: the mode is there only when the flags make a file.
#define OPENING(name, parameters, dirFd, arguments)                                                                    \
    int name parameters                                                                                                \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeOf(flags, args);                                                                       \
        va_end(args);                                                                                                  \
        beforeOpening(dirFd, path, flags, 1);                                                                          \
        return REAL(name) arguments;                                                                                   \
    }

OPENING(open, (const char *path, int flags, ...), AT_FDCWD, (path, flags, mode))
OPENING(open64, (const char *path, int flags, ...), AT_FDCWD, (path, flags, mode))
OPENING(openat, (int dirFd, const char *path, int flags, ...), dirFd, (dirFd, path, flags, mode))
OPENING(openat64, (int dirFd, const char *path, int flags, ...), dirFd, (dirFd, path, flags, mode))

DIR *opendir(const char *path)
{
    beforeOpening(AT_FDCWD, path, 0, 0);
    return REAL(opendir)(path);
}
