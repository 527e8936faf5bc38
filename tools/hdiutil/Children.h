#pragma once
// Programs the tool runs (the ISO writers and the readers that check their images), each
// with an argument list, never through a shell.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts `args` (its program first) reading nothing, its output on a pipe whose reading end
// goes to `fd`; its errors too with `withErrors`, else nowhere. `home`, when given, is its
// HOME (hfsutils keep their mounted volume in a file there).
pid_t startChild(std::vector<std::string> args, bool withErrors, int *fd, const std::string &home = {});

// Hands over what `child` writes to `fd` until it ends, and returns its wait status. A
// termination of this run ends the child first.
int readChild(pid_t child, int fd, const std::function<void(const char *, size_t)> &chunk);

// A program's standard output once it has ended, and its exit status (-1 when it did not
// end normally).
struct Captured
{
    std::string out;
    int status = -1;
};

// Runs every command of `commands` at once (each its program first, a HOME of its own
// when given) and returns what each wrote, in their order.
struct Command
{
    std::vector<std::string> args;
    std::string home;
};
std::vector<Captured> captureAll(const std::vector<Command> &commands);

// The standard output of one command; its exit status goes to `status`.
std::string captureOutput(std::vector<std::string> args, int *status, const std::string &home = {});
