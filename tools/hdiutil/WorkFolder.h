#pragma once
// The hidden folder a make-hybrid run works in, beside its output:
// ".<output name>.hdiutil-XXXXXX", the name cut at 200 bytes. The run holds a lock on the
// folder while it lives and records there which file its output is, so a later run at the
// same place tells a killed run's folder (and the output it had begun) from one at work.

#include <string>

namespace img {

// Makes the folder for `output` (already reserved by this run) and holds it until the
// process ends; returns its path.
std::string makeWorkFolder(const std::string &output);
// Removes the folders of `output`'s name that no live run holds, and the output one of
// them had begun.
void removeLeftOverWork(const std::string &output);

}   // namespace img
