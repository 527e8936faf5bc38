#pragma once
// A kill between the steps of a deletion, as a crash or a power cut makes it: once armed,
// the process ends at once (SIGKILL) at the `step`-th change inside a hidden deletion folder
// (".deleting-XXXXXX"), an entry moved into it or removed from it, its record aside. Arm it
// in a child process only. 0 disarms. It defines the process's rename and unlink: include
// it in one source file of a test.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

int gKillAt = 0;
int gSteps = 0;

// Whether `path` names an entry of a hidden deletion folder other than its record.
bool inDeletingFolder(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return false;
    const std::string_view name = path.substr(slash + 1);
    const std::string_view folder = path.substr(0, slash);
    const std::string_view folderName = folder.substr(folder.rfind('/') + 1);
    return folderName.substr(0, 10) == ".deleting-" && name.substr(0, 17) != ".quillow-deleting";
}

void step(const char *path)
{
    if (gKillAt > 0 && inDeletingFolder(path) && ++gSteps == gKillAt)
        ::raise(SIGKILL);
}

}   // namespace

inline void killAtDeletionStep(int step)
{
    gKillAt = step;
    gSteps = 0;
}

// The two calls the application moves and removes files with, counted on their way.
extern "C" int rename(const char *from, const char *to)
{
    step(to);
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int unlink(const char *path)
{
    step(path);
    return ::unlinkat(AT_FDCWD, path, 0);
}
