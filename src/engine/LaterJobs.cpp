// Jobs that arrive with their own issue: until then they do the least the present code
// allows and report that the output could not be made.

#include "JobEngine.h"

int JobEngine::ConvertDMG(const FolderItem &source, QString &, int &)
{
    return source.exists() ? JobCantGenerateFile : JobFileNotFound;   // convert job comes later
}
int JobEngine::SegmentDMG(const FolderItem &source, QString &, int &)
{
    return source.exists() ? JobCantGenerateFile : JobFileNotFound;   // segment job comes later
}
int JobEngine::CreateISO(const FolderItem &source, QString &, int &)
{
    return source.exists() ? JobCantGenerateFile : JobFileNotFound;   // folder-to-ISO job comes later
}
int JobEngine::ConvertISO(const FolderItem &source, QString &, int &)
{
    return source.exists() ? JobCantGenerateFile : JobFileNotFound;   // image-to-ISO job comes later
}
int JobEngine::ResizeDMG(const FolderItem &image, int, int)
{
    return image.exists() ? -9999 : -1000;   // resize step comes later
}
int JobEngine::GZComp(const FolderItem &) { return 99; }    // compression comes later
int JobEngine::BZ2Comp(const FolderItem &) { return 99; }   // compression comes later
