#pragma once
// How a test puts a fake in place of an installed interface: the fake derives from
// InstalledFake<Interface>, is installed while it lives and gives the place back to the
// one installed before it.

#include "Installed.h"

template <class Interface>
class InstalledFake : public Interface
{
public:
    InstalledFake() : m_previous(install<Interface>(this)) {}
    ~InstalledFake() override
    {
        if (installed<Interface>() == this)
            install<Interface>(m_previous);
    }
    InstalledFake(const InstalledFake &) = delete;
    InstalledFake &operator=(const InstalledFake &) = delete;

    // Installs this fake again (after something else took its place).
    void reinstall() { install<Interface>(this); }

private:
    Interface *m_previous;
};
