#pragma once
// The update check's host for tests: the options it hands to checks that start, and the
// releases it is asked to show (through `revealer`). Installed while it lives.

#include "InstalledFake.h"
#include "VersCheck.h"

#include <functional>

class FakeVersCheckHost : public InstalledFake<VersCheckHost>
{
public:
    VersCheckOptions checkOptions;
    std::function<void(const FolderItem &release)> revealer;

    VersCheckOptions options() override { return checkOptions; }
    void revealRelease(const FolderItem &release) override
    {
        if (revealer)
            revealer(release);
    }
};
