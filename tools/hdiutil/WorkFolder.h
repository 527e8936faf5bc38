#pragma once
// The tool's side of its working folder (WorkFolderRules.h has the rules).

#include "WorkFolderRules.h"

#include <string>

namespace img {

// Makes the folder for `output` (already reserved by this run) and holds it until the
// process ends; returns its path.
std::string makeWorkFolder(const std::string &output);

}   // namespace img
