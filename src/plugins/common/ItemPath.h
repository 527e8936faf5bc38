// The path of a framework file item, shared by the plug-ins that open or name files.
// Include after PluginInterface.h.

#pragma once

#include <cstdint>
#include <string>

// The item's path, or false for a nil item or one whose path cannot be had.
inline bool itemPath(REALfolderItem item, std::string *out)
{
    if (!item)
        return false;
    for (uint32_t size = 4096; size <= (1u << 20); size *= 4) {
        std::string buf(size, '\0');
        const int32_t n = REALPathFromFolderItem(item, buf.data(), size);
        if (n >= 0) {
            buf.resize(size_t(n));
            *out = std::move(buf);
            return true;
        }
    }
    return false;
}
