/*
 * Starts helper programs with their output on a pipe and collects that output. startChild finds
 * the program and builds argv and the environment before forking. It then learns through a
 * close-on-exec pipe whether exec succeeded, so a failed start is thrown in the parent. readAll
 * polls every child's pipe, passes each chunk to that child's callback, and reaps a child once its
 * pipe ends. readChild and captureAll are built on readAll, and captureOutput on captureAll.
 */
#include "Children.h"

#include "Tool.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The program `name` names, found as execvp would find it; "" when there is none.
std::string programPath(const std::string &name)
{
    // A name with a slash is used as given; execve reports it if it cannot run.
    if (name.find('/') != std::string::npos)
        return name;
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos)
            colon = dirs.size();
        // An empty PATH part means the current folder: "/bin:" searches /bin, then ".".
        const std::string dir = colon > start ? dirs.substr(start, colon - start) : std::string(".");
        const std::string full = dir + "/" + name;
        struct stat st = {};
        // Only a regular file the tool may execute matches, so a folder of that name earlier in
        // PATH is passed over.
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
            return full;
        start = colon + 1;
    }
    return {};
}

}   // namespace

// The child's stdin is /dev/null, its stdout is the pipe whose read end goes to *fd, and its
// stderr is that pipe or /dev/null, as withErrors says. On success the caller owns *fd and reads
// it to its end and reaps the child, as readChild does.
pid_t startChild(std::vector<std::string> args, bool withErrors, int *fd, const std::string &home,
                 const std::vector<std::string> &env)
{
    // Everything the child needs is made before the fork: after it, only calls that are
    // safe in a forked child.
    const std::string program = programPath(args.front());
    if (program.empty())
        throw ToolError{ENOENT, args.front() + " cannot be started: " + std::string(std::strerror(ENOENT))};
    // args is taken by value so these pointers stay valid in the child until exec.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> own = env;
    if (!home.empty())
        own.push_back("HOME=" + home);
    // A variable of the child's own replaces the tool's of that name.
    auto ownName = [&own](const char *e) {
        const char *eq = std::strchr(e, '=');
        // The length includes the '=', so PATH=x replaces PATH but not PATHS; an entry without '='
        // is compared whole.
        const size_t len = eq ? size_t(eq - e) + 1 : std::strlen(e);
        return std::any_of(own.begin(), own.end(),
                           [&](const std::string &o) { return o.compare(0, len, e, len) == 0; });
    };
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e) {
        if (!ownName(*e))
            envText.emplace_back(*e);
    }
    envText.insert(envText.end(), own.begin(), own.end());
    std::vector<char *> envp;
    for (std::string &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0)
        throw sysError(errno);
    // Tells the parent why the program could not be started; closed by a successful exec.
    int execFd[2];
    if (::pipe2(execFd, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        throw sysError(err);
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // A child must not outlive this run: killed, the tool takes its writer with it,
        // so that nothing writes to the output's name once the caller has given it back.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the child already has a new parent, so it
        // stops.
        if (::getppid() != parent)
            ::_exit(127);
        const int devNull = ::open("/dev/null", O_RDWR);
        int err = devNull < 0 ? errno : 0;
        // dup2 clears close-on-exec on the new descriptors, so they survive exec while the pipes'
        // original ends close.
        if (err == 0
            && (::dup2(devNull, STDIN_FILENO) < 0 || ::dup2(pipeFd[1], STDOUT_FILENO) < 0
                || ::dup2(withErrors ? pipeFd[1] : devNull, STDERR_FILENO) < 0))
            err = errno;
        if (err == 0) {
            ::execve(program.c_str(), argv.data(), envp.data());
            err = errno;
        }
        // Reached only when setup or execve failed; the error number is the parent's signal.
        [[maybe_unused]] const ssize_t n = ::write(execFd[1], &err, sizeof err);
        ::_exit(127);
    }
    const int forkErr = child < 0 ? errno : 0;
    ::close(pipeFd[1]);
    ::close(execFd[1]);
    int execErr = forkErr;
    if (child > 0) {
        ssize_t n;
        // A successful exec closes the write end with nothing written, so read sees 0 bytes. Only
        // a whole error number counts as a failure, and that child, which exits at once, is reaped
        // here.
        while ((n = ::read(execFd[0], &execErr, sizeof execErr)) < 0 && errno == EINTR) {
        }
        if (n != ssize_t(sizeof execErr))
            execErr = 0;
        else
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    ::close(execFd[0]);
    // A failed fork ends here too, with fork's error.
    if (execErr != 0) {
        ::close(pipeFd[0]);
        throw ToolError{execErr, args.front() + " cannot be started: " + std::string(std::strerror(execErr))};
    }
    *fd = pipeFd[0];
    return child;
}

namespace {

int waitFor(pid_t child)
{
    int wstatus = 0;
    while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    return wstatus;
}

// One running child; fd is -1 once its output has ended and it has been reaped into wstatus.
struct Running
{
    pid_t pid;
    int fd;
    std::function<void(const char *, size_t)> chunk;
    int wstatus = 0;
};

// Reads every child's output as it comes until all have ended; a termination of this run
// ends them first.
void readAll(std::vector<Running> &children)
{
    size_t open = children.size();
    while (open > 0) {
        // Each child whose pipe is still open gets SIGTERM, is waited for and has its pipe closed
        // before stopIfTerminated.
        if (gTerminate) {
            for (Running &c : children) {
                if (c.fd < 0)
                    continue;
                ::kill(c.pid, SIGTERM);
                ::waitpid(c.pid, nullptr, 0);
                ::close(c.fd);
            }
            run().stopIfTerminated();
        }
        std::vector<pollfd> polled;
        std::vector<Running *> whose;
        for (Running &c : children) {
            if (c.fd >= 0) {
                polled.push_back({c.fd, POLLIN, 0});
                whose.push_back(&c);
            }
        }
        // The 100 ms timeout limits how long a termination goes unnoticed while the children are
        // silent.
        if (::poll(polled.data(), polled.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < polled.size(); ++i) {
            if (!polled[i].revents)
                continue;
            Running &c = *whose[i];
            char buf[65536];
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            // An interrupted read is tried again on a later poll.
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0) {
                c.chunk(buf, size_t(n));
                continue;
            }
            ::close(c.fd);
            // At end of output or on a read error the pipe is closed and the child reaped, which
            // blocks until it exits.
            c.fd = -1;
            c.wstatus = waitFor(c.pid);
            --open;
        }
    }
}

}   // namespace

// Drains a child started by startChild and returns its raw wait status.
int readChild(pid_t child, int fd, const std::function<void(const char *, size_t)> &chunk)
{
    std::vector<Running> one{{child, fd, chunk}};
    readAll(one);
    return one.front().wstatus;
}

// Starts every command before reading any, then reads all their pipes together, so no child stalls
// on a full pipe; their stderr goes to /dev/null.
std::vector<Captured> captureAll(const std::vector<Command> &commands)
{
    std::vector<Captured> results(commands.size());
    std::vector<Running> children;
    try {
        for (size_t i = 0; i < commands.size(); ++i) {
            int fd = -1;
            const pid_t pid = startChild(commands[i].args, false, &fd, commands[i].home, commands[i].env);
            // results is sized beforehand and never grows, so the reference and index the callback
            // holds stay valid.
            children.push_back({pid, fd, [&results, i](const char *p, size_t n) { results[i].out.append(p, n); }});
        }
    } catch (...) {
        // If a start fails, the children already started are stopped and reaped before the error
        // is passed on.
        for (Running &c : children) {
            ::kill(c.pid, SIGTERM);
            ::close(c.fd);
            waitFor(c.pid);
        }
        throw;
    }
    readAll(children);
    for (size_t i = 0; i < children.size(); ++i) {
        const int w = children[i].wstatus;
        // A child ended by a signal reports -1.
        results[i].status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    }
    return results;
}

std::string captureOutput(std::vector<std::string> args, int *status, const std::string &home)
{
    std::vector<Captured> one = captureAll({{std::move(args), home, {}}});
    *status = one.front().status;
    return std::move(one.front().out);
}
