#include "ReadBack.h"

#include "IsoDirectory.h"
#include "IsoSource.h"
#include "IsoWriters.h"
#include "Tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

Command sevenZipHfsPlusCommand(const std::string &iso, const std::string &)
{
    return {{"7zz", "l", "-slt", "-thfs", iso}, {}, {}};
}

// 7-Zip's listing of the HFS+ tree; it shows the volume as a top folder.
Tree sevenZipHfsPlusListing(const std::string &listing)
{
    Tree tree;
    size_t at = listing.find("\n----------\n");
    if (at == std::string::npos)
        return tree;
    std::string path, mode;
    bool folder = false;
    uint64_t size = 0;
    auto flush = [&] {
        const size_t slash = path.find('/');
        path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        if (!path.empty())
            tree.add(path, TreeEntry{folder ? 'd' : !mode.empty() && mode[0] == 'l' ? 'l' : 'f', size, {}, false});
        path.clear();
        mode.clear();
        folder = false;
        size = 0;
    };
    // Line by line in place: the listing of 100,000 files is some 24 MB.
    for (size_t start = at + 12; start < listing.size();) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        const std::string_view l(listing.data() + start, end - start);
        start = end + 1;
        if (l.empty())
            flush();
        else if (l.starts_with("Path = "))
            path.assign(l.substr(7));
        else if (l.starts_with("Folder = "))
            folder = l.substr(9, 1) == "+";
        else if (l.starts_with("Size = "))
            size = std::strtoull(l.data() + 7, nullptr, 10);
        else if (l.starts_with("Mode = "))
            mode.assign(l.substr(7));
    }
    flush();
    return tree;
}

Command hfsCommand(const std::string &, const std::string &scratch) { return {{"hls", "-1aRF"}, scratch, {}}; }

void hfsMount(const std::string &iso, const std::string &scratch)
{
    int status = 0;
    captureOutput({"hmount", iso}, &status, scratch);
}

void hfsUnmount(const std::string &scratch)
{
    int status = 0;
    captureOutput({"humount"}, &status, scratch);
}

// The HFS tree's paths as hfsutils list them (a folder ends in ':').
Tree hfsListing(const std::string &listing)
{
    Tree tree;
    std::istringstream lines(listing);
    std::string l, folder;
    while (std::getline(lines, l)) {
        if (l.empty())
            continue;
        if (l.front() == ':' && l.back() == ':') {
            folder = l.substr(1, l.size() - 2);
            std::replace(folder.begin(), folder.end(), ':', '/');
            continue;
        }
        const bool isFolder = l.back() == ':';
        if (isFolder || l.back() == '*')
            l.pop_back();
        tree.add(folder.empty() ? l : folder + "/" + l, TreeEntry{isFolder ? 'd' : 'f', 0, {}, false});
    }
    return tree;
}

void compareTree(const TreeRule &rule, const Tree &tree, const SourceFacts &facts, const std::string &src,
                 bool besideJoliet)
{
    const std::string name = rule.name;
    auto fail = [&](const std::string &path, const std::string &what) {
        throw ToolError{EIO, "the " + name + " tree of the image " + what + " \"" + shownPath(src + "/" + path)
                                 + "\": the writer did not store it as it is"};
    };
    uint64_t wantBytes = 0;
    bool countable = true;
    // HFS and HFS+ fold case: of names alike but for case, the writer renames all but one.
    std::map<std::string, int> folded;
    const bool foldsCase = rule.asked == Asked::Hfs;
    auto fold = [](std::string p) {
        std::transform(p.begin(), p.end(), p.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
        return p;
    };
    if (foldsCase) {
        for (const SourceEntry &e : facts.entries)
            ++folded[fold(e.path)];
    }
    auto shownAsIs = [&](const std::string &path) {
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            if (!rule.nameShown(path.substr(start, end - start), besideJoliet))
                return false;
            start = end + 1;
        }
        return true;
    };
    for (const SourceEntry &e : facts.entries) {
        const char kind = e.kind == 'l' && !rule.holdsLinks ? 'f' : e.kind;
        if (kind == 'f')
            wantBytes += e.size;
        if (!shownAsIs(e.path) || (foldsCase && folded[fold(e.path)] > 1)) {
            countable = countable && rule.countsRenamed;
            continue;
        }
        const auto found = tree.entries.find(e.path);
        if (found == tree.entries.end())
            fail(e.path, "lacks");
        const TreeEntry &t = found->second;
        if (t.kind != kind)
            fail(e.path, std::string("holds as ") + (t.kind == 'd' ? "a folder" : t.kind == 'l' ? "a link" : "a file"));
        if (rule.readsSizes && kind == 'f' && t.size != e.size)
            fail(e.path, "holds " + std::to_string(t.size) + " of " + std::to_string(e.size) + " bytes of");
        // xorriso writes "/media/usb/Photos/" as "/media/usb/Photos", and readers show
        // repeated slashes each their own way: a target leading to the same place is the same.
        if (kind == 'l' && t.hasLink && tidyPath(t.link) != tidyPath(e.link))
            fail(e.path, "holds another target for the link");
    }
    if (countable && tree.entries.size() != facts.entries.size())
        throw ToolError{EIO, "the " + name + " tree of the image holds " + std::to_string(tree.entries.size())
                                 + " entries where \"" + shownPath(src) + "\" holds "
                                 + std::to_string(facts.entries.size())
                                 + ": the writer did not store every entry as it is"};
    if (rule.readsSizes && tree.fileBytes != wantBytes)
        throw ToolError{EIO, "the " + name + " tree of the image holds " + std::to_string(tree.fileBytes)
                                 + " bytes of files where \"" + shownPath(src) + "\" holds "
                                 + std::to_string(wantBytes)};
}

void readBackTrees(const std::string &iso, const std::string &scratch, const std::vector<const TreeRule *> &rules,
                   const SourceFacts &facts, const std::string &src)
{
    auto unreadable = [](const TreeRule &rule, const std::string &why) {
        return ToolError{EIO, "the " + std::string(rule.name) + " tree of the image could not be read back: " + why};
    };
    // The trees read here are read on a thread of their own while the programs list theirs.
    // They are compared there too; what each read and compare ended with is kept for its
    // turn, so the first tree in the row's order is the one named.
    const bool joliet = std::any_of(rules.begin(), rules.end(),
                                    [](const TreeRule *t) { return t->asked == Asked::Joliet; });
    std::vector<std::string> failures(rules.size());
    std::vector<std::exception_ptr> differs(rules.size());
    std::jthread own([&] {
        for (size_t i = 0; i < rules.size(); ++i) {
            if (!rules[i]->read)
                continue;
            try {
                compareTree(*rules[i], rules[i]->read(iso), facts, src, joliet);
            } catch (const UnreadableTree &e) {
                failures[i] = e.what();
            } catch (...) {
                differs[i] = std::current_exception();
            }
        }
    });

    std::vector<const TreeRule *> listed;
    std::vector<Command> commands;
    for (const TreeRule *t : rules) {
        if (t->command) {
            listed.push_back(t);
            commands.push_back(t->command(iso, scratch));
            // The listings' dates are never compared; with TZ unset, the C library looks at
            // /etc/localtime again for each date a reader shows (7-Zip: 600,000 times for
            // 100,000 files, two thirds of its time).
            commands.back().env.push_back("TZ=UTC");
        }
    }
    const bool mounts = std::any_of(listed.begin(), listed.end(),
                                    [](const TreeRule *t) { return t->command == hfsCommand; });
    std::vector<Captured> listings;
    if (!commands.empty()) {
        if (mounts)
            hfsMount(iso, scratch);
        try {
            listings = captureAll(commands);
        } catch (...) {
            if (mounts)
                hfsUnmount(scratch);
            throw;
        }
        if (mounts)
            hfsUnmount(scratch);
    }
    own.join();

    size_t program = 0;
    for (size_t i = 0; i < rules.size(); ++i) {
        if (rules[i]->read) {
            if (!failures[i].empty())
                throw unreadable(*rules[i], failures[i]);
            if (differs[i])
                std::rethrow_exception(differs[i]);
            continue;
        }
        // A reader that fails reads nothing: its empty tree would name the wrong entry as
        // missing. (7-Zip also ends with 2 on some images it lists whole.)
        const Captured &c = listings[program];
        const Tree tree = rules[i]->listing(c.out);
        if (c.status != 0 && tree.entries.empty() && !facts.entries.empty())
            throw unreadable(*rules[i],
                             commands[program].args.front() + " ended with status " + std::to_string(c.status));
        ++program;
        compareTree(*rules[i], tree, facts, src, joliet);
    }
}
