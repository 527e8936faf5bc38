#pragma once
// Every window and page the screenshots show, filled with sample content (long names
// and paths included). The screenshot tool renders them; the text-fit test walks them.

#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace Screenshots {

// Makes the window, filled and laid out, not yet shown; the caller shows and closes it.
using Maker = std::function<QWidget *()>;

// Binds the build's bundle and creates the settings records; release() drops them.
void prepare();
void release();

// By name, as `screenshots --list` prints them.
const std::map<QString, Maker> &windows();

}   // namespace Screenshots
