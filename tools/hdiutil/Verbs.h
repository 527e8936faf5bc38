#pragma once
// Steps the verbs share (Verbs.cpp) beside the make-hybrid verb's files.

#include "Image.h"
#include "Tool.h"

#include <cstdint>
#include <string>

// The one positional argument of a verb (`what` names it in the failure).
std::string onlySource(Run &r, const char *what);
// Fails unless `out` is given and nothing is at that path yet.
void needFreeOutput(const std::string &out);
uint64_t sizeOf(const std::string &path);
std::string megabytes(uint64_t bytes);
// What the larger and no-output scenarios do to a finished output.
void finishOutput(Run &r, const std::string &out, uint64_t sourceBytes);
// The image's volume name, or its file name without the suffix.
std::string volumeNameOf(const img::Image &image);
// The first `limit` bytes of a UTF-8 text, not cutting a character in two.
std::string cutUtf8(const std::string &s, size_t limit);
