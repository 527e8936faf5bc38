#pragma once
// The source of an ISO image walked once: every entry as the trees must show it, and what
// the pre-checks need to know before any writer runs.

#include "Tool.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// One entry of the source: its path below the source, 'd', 'f', 'l' or 's' (a special
// file), a file's size, a link's target or what a special file is.
struct SourceEntry
{
    std::string path;
    char kind;
    uint64_t size;
    std::string link;
    int64_t mtime = 0, mtimeNs = 0;   // a file's or a folder's, when the walk met it
    // The last part of the path.
    std::string name() const { return path.substr(path.rfind('/') + 1); }
};

struct SourceFacts
{
    std::string root;   // the source folder's real path, which links must stay inside
    int64_t rootMtime = 0, rootMtimeNs = 0;
    std::string link;                   // the first symbolic link
    std::string linkAway;               // the first link that leads out of the source, nowhere, or to a folder
    std::string crowded;                // the folder of the most entries
    size_t crowdedCount = 0;            // and their number
    bool followLinks = false;           // links are stored as the files they lead to
    std::vector<SourceEntry> entries;   // the walk, which every tree is compared with
    // Entries the run makes itself (its output, its working folder) when the source holds
    // them: never part of the image.
    std::vector<std::pair<dev_t, ino_t>> ownEntries;
    std::vector<std::string> skipped;   // their paths below the source
};

// The folders of the walk's files below `base`, each opened once for the files of it that
// follow one another in the walk, so that a file is looked up by its name in its folder.
class FolderOf
{
public:
    explicit FolderOf(std::string base) : m_base(std::move(base)) {}
    ~FolderOf();
    FolderOf(const FolderOf &) = delete;
    FolderOf &operator=(const FolderOf &) = delete;
    // The folder of `path` (below the base) opened for look-ups, or -1; `name` is then the
    // last part of `path`.
    int open(const std::string &path, const char **name);

private:
    std::string m_base, m_folder;
    int m_dir = -1;
};

// Walks the folder `path` (named `shown` in messages) in name order. Whatever cannot be
// read ends the run naming it: the ISO writers would leave it out with only a warning.
void scanSource(const std::string &path, const std::string &shown, const std::string &rel, SourceFacts &facts);

// Fails naming the first folder of the walk that is no longer one (a link to a folder out of
// the source in its place), then the first file of the walk that changed since (a log
// appended to while the writer read it): the image holds it with bytes it never held together.
void needUnchangedFiles(const SourceFacts &facts, const std::string &src);

// needUnchangedFiles, then fails naming the first entry that came into a folder of the walk
// since (a file created while the writer ran), which one tree may hold and another not, or
// went from it (an empty folder removed), which the trees then lack.
void needUnchangedSource(const SourceFacts &facts, const std::string &src);

// The failure for the entry `path` (below the source) that a tree of the image holds and
// the walk did not meet: an entry that came into its folder while the source was read (and
// went again, a lock file), when that folder changed since the walk; none otherwise.
std::optional<ToolError> cameDuringRun(const SourceFacts &facts, const std::string &src, const std::string &path);

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string> &items);
bool isAscii(const std::string &s);
