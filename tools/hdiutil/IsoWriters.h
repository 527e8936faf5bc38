#pragma once
// The ISO writers make-hybrid runs and what each can hold: one row a writer, one rule a
// tree it makes. The pre-checks, the command line, the warning check and the read-back all
// read these rows, so a new tree or a new writer rule is one entry here.

#include "IsoSource.h"
#include "ReadBack.h"

#include <cstdint>
#include <string>
#include <vector>

class Run;

// The trees the verb's options ask for (-iso, -joliet, -udf, -hfs; none of them: all).
enum class Asked { Iso, Joliet, Udf, Hfs };

struct TreeRule
{
    Asked asked;
    const char *name;           // as messages name it
    const char *limitName;      // as the file-size failure names it; nullptr: no limit below the writer's
    bool holdsLinks;            // keeps a symbolic link as a link
    bool holdsSpecial;          // keeps a named pipe, socket or device as it is
    bool needsUtf8;             // keeps a name's bytes only when they are UTF-8 text
    bool basicPlaneOnly;        // cannot hold a character beyond U+FFFF
    bool asciiOnly;             // this writer gets only ASCII names right in it
    bool noControl;             // cannot hold a tab, a line break or another control character
    const char *refusedChars;   // characters the writer changes in a name: refused before writing
    // Whether a name is short enough to be written readably (nullptr: any the system takes;
    // `besideJoliet`: a Joliet tree is in the same image), and that length as the failure
    // says it.
    bool (*nameFits)(const std::string &name, bool besideJoliet);
    const char *nameLimit;
    size_t sameStart;     // names in one folder alike in this many first characters
                          // make the writer fail; 0: it tells them apart
    bool readsSizes;      // its reader shows files' sizes
    bool countsRenamed;   // its entries are counted though the reader shows some names
                          // otherwise than the source
    // Its reader: read in this process from the image's own records, else a program's
    // listing (`command`, read by `listing`).
    Tree (*read)(const std::string &iso);
    Command (*command)(const std::string &iso, const std::string &scratch);
    Tree (*listing)(const std::string &out);
    // Whether its reader shows `name` as it is (names beyond the format's limits are left
    // to the count of entries); `besideJoliet`: a Joliet tree is in the same image.
    bool (*nameShown)(const std::string &name, bool besideJoliet);
    // Characters the writer stores as '_' in this tree without telling the names apart that
    // then come out alike (with sameStart: within its first characters).
    const char *underscored = "";
};

// What one run writes: the row's trees, the source, the output.
struct WriterJob
{
    std::vector<const TreeRule *> trees;
    std::string root;       // the folder written
    std::string shown;      // the source as messages name it
    std::string out;        // the image
    std::string scratch;    // the run's working folder
    std::string volumeId;   // cut to the format's 32 bytes
    const SourceFacts *facts;
    bool asked(Asked a) const;
};

struct WriterRow
{
    const char *program;
    bool writesUdf;                   // chosen for rows with UDF; the other for the rest
    uint64_t fileLimit;               // the largest file in the trees with a limit
    const char *fileLimitText;        // how the failure says that limit
    bool plainIsoAlways;              // writes an ISO 9660 tree (with its limit) though Rock Ridge is not asked
    std::vector<TreeRule> trees;      // the trees it can make
    std::vector<const char *> loss;   // words with which it goes on after leaving something out
    std::vector<std::string> (*args)(const WriterJob &job);
    // Whether it lays the source's trees out right, found before writing in `scratch` (the
    // run's working folder); nullptr: it always does.
    bool (*laysOut)(const WriterJob &job, const std::string &scratch);
    // Whether the 4,095 bytes it takes of a path count the source folder's own path (it walks
    // the source itself), or only the path in the image.
    bool pathsFromDisk;
};

// The writer for the trees asked.
const WriterRow &writerFor(bool udf);

// The writer that lays out the trees of `job` right: `writer`, or the other one with its own
// rules for the trees (in `job`) where `writer` would miscount them and the other writes them
// all; neither: the run ends before writing, naming the folder.
const WriterRow &writerLayingOut(const WriterRow &writer, WriterJob &job, const std::string &scratch,
                                 const std::string &src);

// The refusal of a source that writerLayingOut gave to the other writer for a folder of long
// names, which then meets `limit`, a limit of that writer's: both causes, each with its way out.
ToolError otherWriterRefused(const SourceFacts &facts, const std::string &src, const ToolError &limit);

// Ends the run before writing when the HFS writer beside UDF could not give each file of
// the source that holds data allocation blocks of its own, or would never finish reckoning
// how large they must be. `allMet`: `facts` holds every entry of the source, not only those
// of an image met so far, whose count the failure then gives as "at least".
void needHfsRoom(const SourceFacts &facts, const std::string &src, bool allMet = true);

// Ends the run before writing when the image the HFS writer beside UDF would make of the
// source is larger than the free space of `outDir`, the folder of the output.
void needDiskRoomForHfs(const SourceFacts &facts, const std::string &outDir);

// Ends the run before writing when an entry's path is longer than the writer of `job` takes.
void needReachablePaths(const WriterRow &writer, const WriterJob &job);

// Ends the run before writing when genisoimage would run out of ISO 9660 short names for a
// folder of many names alike.
void needShortNames(const SourceFacts &facts, const std::string &src);

// Runs the writer of `job`, showing its progress; a failure ends the run with the writer's
// own words, or with ours where its words would mislead.
void runWriter(Run &r, const WriterRow &writer, const WriterJob &job);
