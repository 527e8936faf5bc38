#pragma once
// Programs the tool runs (the ISO writers and the readers that check their images), each
// with an argument list, never through a shell.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts `args` (its program first) reading nothing, its output on a pipe whose reading end
// goes to `fd`; its errors too with `withErrors`, else nowhere. `home`, when given, is its
// HOME (hfsutils keep their mounted volume in a file there); `env` ("NAME=value") sets
// further variables of its own. The tool's own environment is never changed for a child:
// other threads of the run may be reading it.
pid_t startChild(std::vector<std::string> args, bool withErrors, int *fd, const std::string &home = {},
                 const std::vector<std::string> &env = {});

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

// Runs every command of `commands` at once (each its program first, a HOME and further
// variables of its own when given) and returns what each wrote, in their order.
struct Command
{
    std::vector<std::string> args;
    std::string home;
    std::vector<std::string> env;   // "NAME=value"
};
std::vector<Captured> captureAll(const std::vector<Command> &commands);

// The standard output of one command; its exit status goes to `status`.
std::string captureOutput(std::vector<std::string> args, int *status, const std::string &home = {});
