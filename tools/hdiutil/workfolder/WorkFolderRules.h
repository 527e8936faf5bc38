#pragma once
// The hidden folder a make-hybrid run works in, beside its output:
// ".<output name>.hdiutil-XXXXXX", the name cut at 200 bytes. The run holds a lock on the
// folder while it lives and leaves a record there that marks the folder as its own and
// says which file its output is, so a later run at the same place, or the application
// after a killed run, tells a killed run's folder (and the output it had begun) from one
// at work, and both from a folder of the person's that only looks alike. Every removal
// takes the record last, so a folder whose clearing was cut short (SIGKILL while gigabytes
// go) is still known as a run's.
//
// One home for these rules: the tool makes the folders, the tool and the application clear
// what a killed run left.

#include <string>

namespace img {

// Makes the folder for `output` (already reserved by this run), locks it and writes its
// record; the lock is held until the process ends. Returns 0 and the folder in `path`, or
// the errno of the step that failed (with `path` the folder it was at), leaving nothing.
int createWorkFolder(const std::string &output, std::string &path);
// Removes the folder `path` that this run made, its record last.
void removeWorkFolder(const std::string &path);
// Removes the folders of `output`'s name that a run of the tool made and no live run
// holds, and the output one of them had begun. Anything else of that name stays.
void removeLeftOverWork(const std::string &output);

}   // namespace img
