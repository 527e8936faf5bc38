/* vqMenu: sends an HI command. The one command with a counterpart here is "chrp"
   (the Character Palette): it starts the desktop's character map program. */
#include "PluginInterface.h"

#include <stdlib.h>
#include <string.h>

REALServiceResolver gResolver = 0;

enum { kEventNotHandledErr = -9874 };

#define OSTYPE(a, b, c, d) (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))

/* The first character map program that starts; KDE's own first on a KDE desktop. */
static int32_t ShowCharacterMap(void)
{
    static const char *const gnomeFirst[] = {"gnome-characters", "gucharmap", "kcharselect"};
    static const char *const kdeFirst[] = {"kcharselect", "gnome-characters", "gucharmap"};
    const char *desktop = getenv("XDG_CURRENT_DESKTOP");
    const char *const *order = (desktop && strstr(desktop, "KDE")) ? kdeFirst : gnomeFirst;
    size_t i;
    for (i = 0; i < 3; ++i) {
        const char *argv[2];
        argv[0] = order[i];
        argv[1] = 0;
        if (REALStartProgram(argv) == 0)
            return 0;
    }
    return kEventNotHandledErr;
}

/* 0 when the command was handled, an OS error otherwise. */
static int32_t ProcHICmd(REALstring type)
{
    const uint32_t command = REALstringToOSType(type);
    if (command == OSTYPE('c', 'h', 'r', 'p'))
        return ShowCharacterMap();
    return kEventNotHandledErr;
}

static REALstring PluginInfo(void)
{
    static const char notice[] = "vqMenu 1.0, Varnelt VQ Plug-ins. Copyright (c) Varnelt. All rights reserved.";
    char buf[256];
    memset(buf, 0, sizeof buf);
    memcpy(buf, notice, sizeof notice - 1);
    return REALBuildString(buf, (int32_t)sizeof buf);
}

static REALmethodDefinition pluginMethodArray[] = {
    {(REALproc)ProcHICmd, 0, "vqProcHICmd(type as String) as Integer", 0},
    {(REALproc)PluginInfo, 0, "vqPluginVers() as String", 0},
};

REAL_EXPORT void PluginEntry(void)
{
    size_t i;
    for (i = 0; i < sizeof pluginMethodArray / sizeof pluginMethodArray[0]; ++i)
        REALRegisterMethod(&pluginMethodArray[i]);
}

REAL_EXPORT void REALPluginMain(REALServiceResolver resolver)
{
    gResolver = resolver;
    REALRegisterPluginVersion(kREALPluginVersion);
    PluginEntry();
}
