// Stops a program at the step a test must catch it at, in the call that takes the step:
// right after it has removed its first entry under a path, or before it opens a folder. A
// watcher that wakes on the step and stops the program from outside comes too late on a
// busy machine, where the program can finish its work before the watcher runs; here nothing
// runs past the step. See StopBefore.h for the tests' side.
//
// Built twice. Preloaded (LD_PRELOAD) into a program a test starts, it reads what to stop
// at from the environment and stops the whole process (SIGSTOP), after making a note that
// says where:
//   QUILLOW_STOP_BEFORE  "removed:PREFIX" once the first removal (unlink, unlinkat, rmdir,
//                                         remove) of an entry whose path begins with PREFIX
//                                         (its folder's canonical path and its name) has
//                                         succeeded: the entry is gone when it stops
//                        "open:DEV:INO"   before the first opening of that folder (open
//                                         with O_DIRECTORY, opendir)
//   QUILLOW_STOP_NOTE    the note, made with O_EXCL: once it exists no process stops again.
//   QUILLOW_STOP_WATCH   the test's process: a stopped program is killed when it ends, so
//                        that a test killed meanwhile leaves no program stopped for good.
// Linked into a test program (QUILLOW_STOP_BEFORE_IN_PROCESS), it reads no environment: the
// test arms it through the functions below and the thread that takes the step waits until
// the test lets it go on.

#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kNothing, kRemoved, kOpen };

static struct
{
    int step;
    char prefix[PATH_MAX];
    dev_t dev;
    ino_t ino;
    char note[PATH_MAX];
    pid_t watched;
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
    if (strncmp(step, "removed:", 8) == 0 && strlen(step + 8) < sizeof what.prefix) {
        what.step = kRemoved;
        strcpy(what.prefix, step + 8);
    } else if (sscanf(step, "open:%llu:%llu", &dev, &ino) == 2) {
        what.step = kOpen;
        what.dev = (dev_t)dev;
        what.ino = (ino_t)ino;
    } else {
        return;
    }
    strcpy(what.note, note);
    const char *watched = getenv("QUILLOW_STOP_WATCH");
    what.watched = watched ? (pid_t)atol(watched) : 0;
    atomic_store(&armed, 1);
}

static int isArmed(void)
{
    pthread_once(&readOnce, readEnvironment);
    return atomic_load(&armed);
}

#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)

static void closeRange(unsigned first, unsigned last)
{
    if (first > last)
        return;
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, last, 0U) == 0)
        return;
#endif
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd)
        close((int)fd);
}

static void closeAllBut(int low, int high)
{
    if (low > 0)
        closeRange(0, (unsigned)low - 1);
    closeRange((unsigned)low + 1, (unsigned)high - 1);
    closeRange((unsigned)high + 1, ~0U);
}

// A process of its own (not this one's child, so that no wait of this program meets it)
// that kills this process once the test's process has ended, and ends itself when this
// process does. A stopped process cannot watch for anything, nor can a child it forks stay
// its child without showing up in its waits. Without pidfds (Linux before 5.3) there is no
// watch.
static void killWhenTheTestEnds(void)
{
    if (what.watched <= 0)
        return;
    const int test = (int)syscall(SYS_pidfd_open, what.watched, 0);
    const int self = (int)syscall(SYS_pidfd_open, getpid(), 0);
    if (test >= 0 && self >= 0) {
        const pid_t between = fork();
        if (between == 0) {
            if (fork() != 0)
                _exit(0);
            // Holds nothing of the program's (its output pipes among them) but the two pidfds.
            closeAllBut(test < self ? test : self, test < self ? self : test);
            struct pollfd ends[2] = {{test, POLLIN, 0}, {self, POLLIN, 0}};
            while (poll(ends, 2, -1) < 0 && errno == EINTR) {
            }
            if (ends[0].revents && !ends[1].revents)
                syscall(SYS_pidfd_send_signal, self, SIGKILL, NULL, 0U);
            _exit(0);
        }
        if (between > 0) {
            while (waitpid(between, NULL, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (test >= 0)
        close(test);
    if (self >= 0)
        close(self);
}

#else

static void killWhenTheTestEnds(void) {}

#endif

// Notes where, then stops the whole process; SIGCONT or SIGKILL ends the stop, as does the
// end of the test's process.
static void arrive(const char *where)
{
    if (!atomic_exchange(&armed, 0))
        return;
    const int saved = errno;
    const int fd = REAL(open)(what.note, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {   // else another process of the run stopped there first
        ssize_t written = write(fd, where, strlen(where));
        (void)written;
        close(fd);
        killWhenTheTestEnds();
        kill(getpid(), SIGSTOP);
    }
    errno = saved;
}

#endif

// --- removals ---

// Whether removing `path` (below the folder open at `dirFd`) removes an entry under the
// prefix; its full path in `full` then. Taken before the removal, while the path still
// resolves.
static int isWatchedRemoval(int dirFd, const char *path, char *full, size_t fullSize)
{
    if (!path || !isArmed() || what.step != kRemoved)
        return 0;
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
                return 0;
            at = (size_t)n;
            given[at++] = '/';
        }
        if (at + length + 1 > sizeof given)
            return 0;
        memcpy(given + at, path, length);
        given[at + length] = '\0';
        if (!realpath(given[0] ? given : "/", folder))
            return 0;
        name = slash + 1;
    } else if (dirFd == AT_FDCWD) {
        if (!getcwd(folder, sizeof folder))
            return 0;
    } else {
        char proc[64];
        snprintf(proc, sizeof proc, "/proc/self/fd/%d", dirFd);
        const ssize_t n = readlink(proc, folder, sizeof folder - 1);
        if (n < 0)
            return 0;
        folder[n] = '\0';
    }
    snprintf(full, fullSize, "%s/%s", folder, name);
    return strncmp(full, what.prefix, strlen(what.prefix)) == 0;
}

// A removal of an entry under the prefix that succeeded stops the process right after it.
#define REMOVING(name, parameters, dirFd, path, arguments)                                                             \
    int name parameters                                                                                                \
    {                                                                                                                  \
        char full[2 * PATH_MAX + 2];                                                                                   \
        const int watched = isWatchedRemoval(dirFd, path, full, sizeof full);                                          \
        const int result = REAL(name) arguments;                                                                       \
        if (watched && result == 0)                                                                                    \
            arrive(full);                                                                                              \
        return result;                                                                                                 \
    }

REMOVING(unlink, (const char *path), AT_FDCWD, path, (path))
REMOVING(unlinkat, (int dirFd, const char *path, int flags), dirFd, path, (dirFd, path, flags))
REMOVING(rmdir, (const char *path), AT_FDCWD, path, (path))
REMOVING(remove, (const char *path), AT_FDCWD, path, (path))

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
