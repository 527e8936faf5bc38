#pragma once
// Facts about this build that code without windows needs too: the version, its release
// number and the maker's web host.

#include <QString>

// The maker's web host; every address of ours (home page, version file) lies under it.
inline constexpr char kMakerHost[] = "https://quillow.varnelt.example/";

// The version shown to the user and the release number the update check compares.
inline constexpr char kAppVersionText[] = "5.2.0.6";
inline constexpr qint32 kAppReleaseNumber = 5206;

// An address under the maker's host; `path` has no leading "/".
inline QString makerUrl(const char *path) { return QString::fromLatin1(kMakerHost) + QString::fromLatin1(path); }
