#include "Children.h"

#include "Tool.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

pid_t startChild(std::vector<std::string> args, bool withErrors, int *fd, const std::string &home)
{
    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0)
        throw sysError(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    if (withErrors)
        posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e) {
        if (home.empty() || std::strncmp(*e, "HOME=", 5) != 0)
            envText.emplace_back(*e);
    }
    if (!home.empty())
        envText.push_back("HOME=" + home);
    std::vector<char *> envp;
    for (std::string &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawnErr = ::posix_spawnp(&child, args.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFd[1]);
    if (spawnErr != 0) {
        ::close(pipeFd[0]);
        throw ToolError{spawnErr, args.front() + " cannot be started: " + std::string(std::strerror(spawnErr))};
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
        if (::poll(polled.data(), polled.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < polled.size(); ++i) {
            if (!polled[i].revents)
                continue;
            Running &c = *whose[i];
            char buf[65536];
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0) {
                c.chunk(buf, size_t(n));
                continue;
            }
            ::close(c.fd);
            c.fd = -1;
            c.wstatus = waitFor(c.pid);
            --open;
        }
    }
}

}   // namespace

int readChild(pid_t child, int fd, const std::function<void(const char *, size_t)> &chunk)
{
    std::vector<Running> one{{child, fd, chunk}};
    readAll(one);
    return one.front().wstatus;
}

std::vector<Captured> captureAll(const std::vector<Command> &commands)
{
    std::vector<Captured> results(commands.size());
    std::vector<Running> children;
    try {
        for (size_t i = 0; i < commands.size(); ++i) {
            int fd = -1;
            const pid_t pid = startChild(commands[i].args, false, &fd, commands[i].home);
            children.push_back({pid, fd, [&results, i](const char *p, size_t n) { results[i].out.append(p, n); }});
        }
    } catch (...) {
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
        results[i].status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    }
    return results;
}

std::string captureOutput(std::vector<std::string> args, int *status, const std::string &home)
{
    std::vector<Captured> one = captureAll({{std::move(args), home}});
    *status = one.front().status;
    return std::move(one.front().out);
}
