/*
 * Creates the working folder for an output path and turns a failure code into an error naming the
 * folder's path.
 */
#include "WorkFolder.h"

#include "Tool.h"

namespace img {

std::string makeWorkFolder(const std::string &output)
{
    std::string path;
    if (const int err = createWorkFolder(output, path))
        throw pathError(err, path);
    return path;
}

}   // namespace img
