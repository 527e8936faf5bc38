#pragma once
// Reading each tree of a made ISO image back with a reader of its own, and comparing it
// with the walk of the source: nothing counts as made before every tree holds what the
// source held.

#include "Children.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

struct SourceFacts;
struct TreeRule;

// An entry of a tree as its reader shows it.
struct TreeEntry
{
    char kind;   // 'd', 'f', 'l'
    uint64_t size;
    std::string link;
    bool hasLink;
    // Where a file's bytes begin in the image (UINT64_MAX: its reader does not tell), and
    // whether they lie there in one piece.
    uint64_t dataAt = UINT64_MAX;
    bool inOnePiece = true;
};

struct Tree
{
    std::unordered_map<std::string, TreeEntry> entries;   // by path below the root
    uint64_t fileBytes = 0;                               // the sizes of its files, added up
    // Entries its reader shows under a path shown before: 7-Zip shows HFS+'s ':' as '_', so
    // "10:30" and "10_30" are two entries listed alike.
    size_t shownAlike = 0;
    size_t count() const { return entries.size() + shownAlike; }
    void add(const std::string &path, const TreeEntry &e)
    {
        if (e.kind == 'f')
            fileBytes += e.size;
        const auto [it, fresh] = entries.try_emplace(path, e);
        if (!fresh) {
            it->second = e;
            ++shownAlike;
        }
    }
};

// The command that lists a tree, and how to read its listing (the readers' own words);
// Rock Ridge, Joliet and UDF are read in this process (IsoDirectory.h).
Command sevenZipHfsPlusCommand(const std::string &iso, const std::string &scratch);
Tree sevenZipHfsPlusListing(const std::string &listing);
// hfsutils list the volume mounted first (state kept in `scratch`), unmounted after.
Command hfsCommand(const std::string &iso, const std::string &scratch);
Tree hfsListing(const std::string &listing);
void hfsMount(const std::string &iso, const std::string &scratch);
void hfsUnmount(const std::string &scratch);

// A hash of a file's first 2 KiB and of its last 2 KiB after those, for the read-back to
// compare with the image's.
struct Sample
{
    uint64_t first = 0, last = 0;
    bool read = false;   // the source's file could be read for it
};

// The samples of each file of the walk (by the walk's index), read from the source below
// `base` (its real path): taken while the writer works, which reads the same files. Ends
// early, leaving the rest unread, once `stop` is asked.
std::vector<Sample> sourceSamples(const SourceFacts &facts, const std::string &base, std::stop_token stop = {});

// Reads every tree of `rules` at once (those the tool reads itself on a thread of its own,
// the others each by a program of its own, each listing read in one pass) and compares
// each with the source; the first difference ends the run naming its entry, and a tree that
// cannot be read ends it as that tree not read back.
void readBackTrees(const std::string &iso, const std::string &scratch, const std::vector<const TreeRule *> &rules,
                   const SourceFacts &facts, const std::vector<Sample> &samples, const std::string &src);

// Compares one tree read back with the walk of the source.
void compareTree(const TreeRule &rule, const Tree &tree, const SourceFacts &facts, const std::string &src,
                 bool besideJoliet);
