#pragma once
// The GUI side's part of every installed interface (see Installed.h): alerts as message
// dialogs, the quit of the running application, the attention request on its window, the
// desktop's dialogs and URL handler, and the update check's release shown in its folder.

// Installs them all; called once at start-up, after the application object exists.
void installGuiServices();
