#pragma once
// The Rock Ridge, Joliet and UDF trees of an ISO image, read from the image's own
// directory records and file entries. Only the folders and entries are read (a few
// megabytes for 100,000 files), where a program that lists the tree would take seconds to
// build and print it.

#include "ReadBack.h"

#include <stdexcept>
#include <string>

// A tree that cannot be read: what is wrong with the image, in plain words.
struct UnreadableTree : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The ISO 9660 tree with its Rock Ridge names, kinds and link targets (relocated folders
// shown where they belong).
Tree readRockRidgeTree(const std::string &iso);
// The Joliet tree: folders and files, names as UTF-8 without their version.
Tree readJolietTree(const std::string &iso);
// The UDF tree: folders, files and special files, names as UTF-8.
Tree readUdfTree(const std::string &iso);
