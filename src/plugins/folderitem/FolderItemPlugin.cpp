// vqfolderItem: POSIX path, short name, rename, alias record, special folders and the
// BinHex file name for the framework's file items.

#include "BinHex.h"
#include "MacErrors.h"
#include "PluginInterface.h"

#include "ItemPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

REALServiceResolver gResolver = nullptr;

namespace {

// Distinct strings returned in place of a result so callers can tell failures apart: 01 no path
// could be had, or an unusable short name; 02 not absolute; 03 not valid UTF-8; 04 the string
// could not be built.
const char kError01[] = "!!ERROR:01";
const char kError02[] = "!!ERROR:02";
const char kError03[] = "!!ERROR:03";
const char kError04[] = "!!ERROR:04";

REALstring sentinel(const char *text) { return REALBuildString(text, int32_t(std::strlen(text))); }

// lstat does not follow a final symlink, so a dangling link counts as existing.
bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Text after the last slash: "/a/b" gives "b", "/a/" gives "", and a path with no slash comes back
// whole.
std::string lastComponent(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Rejects truncated sequences, stray continuation bytes, lead bytes F8 to FF, overlong forms,
// surrogates and values above U+10FFFF. Example: C0 80 decodes to 0, below the minimum 0x80, so it
// fails; ED A0 80 decodes to 0xD800, a surrogate, so it fails.
bool isValidUtf8(const std::string &s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const auto *end = p + s.size();
    while (p < end) {
        const unsigned char c = *p++;
        int more;
        uint32_t cp;
        if (c < 0x80)
            continue;
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence runs past the end of the string.
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += more;
        // Indexed by the count of continuation bytes: the smallest value that needs that length.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
    }
    return true;
}

// ---- FolderItem methods ----

// The absolute POSIX path as UTF-8: "" for an item that does not exist, a sentinel
// on the other failures. The path is the one the framework holds for the item.
REALstring FolderItemCreateXPath(REALfolderItem self)
{
    // A nil item gives nil, not a sentinel; a missing item is detected before the absolute-path
    // test.
    if (!self)
        return nullptr;
    std::string path;
    if (!itemPath(self, &path))
        return sentinel(kError01);
    if (!exists(path))
        return nullptr;
    if (path.empty() || path[0] != '/')
        return sentinel(kError02);
    if (!isValidUtf8(path))
        return sentinel(kError03);
    REALstring s = REALBuildString(path.data(), int32_t(path.size()));
    if (!s)
        return sentinel(kError04);
    // Marked UTF-8 only after the bytes were checked to be valid UTF-8.
    REALSetStringEncoding(s, kREALTextEncodingUTF8);
    return s;
}

// Linux keeps no separate short name: the item's own name stands for it when it has
// 1 to 31 bytes.
REALstring FolderItemRealNameGetter(REALfolderItem self)
{
    // A nil item makes itemPath fail, so it gets sentinel 01.
    std::string path;
    if (!itemPath(self, &path))
        return sentinel(kError01);
    const std::string name = lastComponent(path);
    // A 32-byte name, or a path ending in '/', gives the sentinel.
    if (name.empty() || name.size() > 31)
        return sentinel(kError01);
    return REALBuildString(name.data(), int32_t(name.size()));
}

// Renames in place; never replaces an item that has the new name already.
int32_t FolderItemFSRename(REALfolderItem self, REALstring newName)
{
    // The Pascal string holds a length byte and at most 255 name bytes.
    unsigned char pname[256];
    REALPString(newName, pname);
    const std::string name(reinterpret_cast<const char *>(pname + 1), pname[0]);
    // These names would escape the directory, name it or its parent, or be cut short at a NUL by
    // the system calls.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos)
        return kBdNamErr;
    std::string path;
    if (!itemPath(self, &path) || !exists(path))
        return kFnfErr;
    const size_t slash = path.rfind('/');
    // The root has no parent to rename within.
    if (slash == std::string::npos || path == "/")
        return kParamErr;
    const std::string target = path.substr(0, slash + 1) + name;
    // Renaming to the current name succeeds without touching the file.
    if (target == path)
        return kNoErr;
    // With RENAME_NOREPLACE an existing target makes the call fail with EEXIST, which
    // osErrFromErrno translates.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return kNoErr;
    // EINVAL or ENOSYS mean the flag or the call is not supported there, so the plain rename below
    // is used.
    if (errno != EINVAL && errno != ENOSYS)
        return osErrFromErrno(errno);
    // A file system without the no-replace flag: test, then rename.
    if (exists(target))
        return kDupFNErr;
    return std::rename(path.c_str(), target.c_str()) == 0 ? kNoErr : osErrFromErrno(errno);
}

// Our alias record: "vqAL", a version (2 bytes), 2 reserved bytes, the path's length
// (4 bytes, high byte first), the path's bytes.
const char kAliasMagic[4] = {'v', 'q', 'A', 'L'};
const unsigned kAliasVersion = 1;
// 4 magic bytes, 2 version bytes, 2 reserved bytes, 4 length bytes.
const size_t kAliasHeader = 12;

// Nil for a path that is not absolute or does not exist. Example: "/tmp/a" gives an 18-byte record
// whose length field is 00 00 00 06.
REALstring FolderItemMakeAliasHandle(REALfolderItem self)
{
    std::string path;
    if (!itemPath(self, &path) || path.empty() || path[0] != '/' || !exists(path))
        return nullptr;
    std::string rec(kAliasMagic, 4);
    rec += char(kAliasVersion >> 8);
    rec += char(kAliasVersion & 0xFF);
    rec += '\0';
    rec += '\0';
    const uint32_t n = uint32_t(path.size());
    rec += char(n >> 24);
    rec += char((n >> 16) & 0xFF);
    rec += char((n >> 8) & 0xFF);
    rec += char(n & 0xFF);
    rec += path;
    // The record contains NUL bytes, so its length is passed rather than found.
    return REALBuildString(rec.data(), int32_t(rec.size()));
}

REALstring FolderItemGetHqxName(REALfolderItem self)
{
    std::string path;
    if (!itemPath(self, &path))
        return nullptr;
    // Names are at most 63 bytes plus the length byte, so 256 bytes always suffice; any reader
    // error gives nil.
    unsigned char name[256];
    if (GetBinHexHeader(path.c_str(), name, sizeof name) != 0)
        return nullptr;
    return REALBuildString(name + 1, name[0]);
}

// ---- module functions ----

REALfolderItem ResolveAliasHandle(REALstring handle)
{
    const uint32_t len = REALLength(handle);
    const auto *p = reinterpret_cast<const unsigned char *>(REALCString(handle));
    // The length test comes first, so the 12 header bytes are never read past a shorter string.
    if (len < kAliasHeader || std::memcmp(p, kAliasMagic, 4) != 0)
        return nullptr;
    if (((unsigned(p[4]) << 8) | p[5]) != kAliasVersion)
        return nullptr;
    const uint32_t n = (uint32_t(p[8]) << 24) | (uint32_t(p[9]) << 16) | (uint32_t(p[10]) << 8) | p[11];
    // The length must match the rest of the record exactly: trailing or missing bytes and an empty
    // path are rejected. The reserved bytes are not checked.
    if (n != len - kAliasHeader || n == 0)
        return nullptr;
    const std::string path(reinterpret_cast<const char *>(p + kAliasHeader), n);
    // A NUL inside would cut the path short once passed as a C string.
    if (path[0] != '/' || path.find('\0') != std::string::npos || !exists(path))
        return nullptr;
    return REALFolderItemFromPath(path.c_str());
}

// Packs the four characters big-endian, the first in the top byte; the fifth element is the
// literal's terminator and is ignored.
constexpr uint32_t osType(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8)
           | uint32_t(uint8_t(c[3]));
}

// The special folders that have a counterpart among the desktop's standard folders.
REALfolderItem FindExtFolder(REALstring kind)
{
    static const struct
    {
        uint32_t code;
        const char *folder;
    } kinds[] = {
        {osType("desk"), "desktop"},
        {osType("docs"), "documents"},
        {osType("pref"), "config"},
        {osType("asup"), "data"},
        {osType("cach"), "cache"},
        {osType("temp"), "temp"},
        {osType("trsh"), "trash"},
        {osType("empt"), "trash"},
        {osType("cusr"), "home"},
        {osType("down"), "downloads"},
        {osType("pdoc"), "pictures"},
        {osType("mdoc"), "movies"},
        {0xB5646F63u /* 'µdoc' */, "music"},
        {osType("apps"), "applications"},
        {osType("font"), "fonts"},
    };
    // An unknown code gives nil; "trsh" and "empt" both give the trash folder.
    const uint32_t code = REALstringToOSType(kind);
    for (const auto &k : kinds) {
        if (k.code == code)
            return REALStandardFolder(k.folder);
    }
    return nullptr;
}

REALstring PluginInfo()
{
    static const char notice[] = "Copyright (c) Varnelt. All rights reserved.";
    // The result is always 256 bytes: the notice followed by zero padding.
    char buf[256] = {};
    std::memcpy(buf, notice, sizeof notice - 1);
    return REALBuildString(buf, sizeof buf);
}

// ---- registration ----

REALmethodDefinition folderItemClassMethods[] = {
    {reinterpret_cast<REALproc>(FolderItemGetHqxName), nullptr, "GetHqxName() as String", 0},
    {reinterpret_cast<REALproc>(FolderItemCreateXPath), nullptr, "GetXPath() as String", 0},
    {reinterpret_cast<REALproc>(FolderItemRealNameGetter), nullptr, "GetFSName() as String", 0},
    {reinterpret_cast<REALproc>(FolderItemFSRename), nullptr, "FSRename(Name As String) As Integer", 0},
    {reinterpret_cast<REALproc>(FolderItemMakeAliasHandle), nullptr, "GetAlias() as String", 0},
};

// Extends the framework's FolderItem with the methods above; their count is the array's size
// divided by one entry's.
REALclassDefinition folderItemClass = {
    kREALPluginVersion,
    "FolderItem",
    nullptr,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    0,
    folderItemClassMethods,
    sizeof folderItemClassMethods / sizeof folderItemClassMethods[0],
};

// Module-level functions, registered one at a time in PluginEntry.
REALmethodDefinition pluginMethodArray[] = {
    {reinterpret_cast<REALproc>(ResolveAliasHandle), nullptr, "vqResolveAliasHandle(handle as String) as FolderItem",
     0},
    {reinterpret_cast<REALproc>(FindExtFolder), nullptr, "vqFindFolder(kind as String) as FolderItem", 0},
    {reinterpret_cast<REALproc>(PluginInfo), nullptr, "vqPluginVers() as String", 0},
};

}   // namespace

REAL_EXPORT void PluginEntry(void)
{
    REALRegisterClassExtension(&folderItemClass);
    for (auto &m : pluginMethodArray)
        REALRegisterMethod(&m);
}

REAL_EXPORT void REALPluginMain(REALServiceResolver resolver)
{
    // The resolver is stored and the plugin version registered before any class or method is
    // registered.
    gResolver = resolver;
    REALRegisterPluginVersion(kREALPluginVersion);
    PluginEntry();
}
