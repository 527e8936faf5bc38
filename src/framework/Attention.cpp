#include "Attention.h"

#include <QMutex>
#include <QSet>

namespace {
QMutex gLock;
Attention::Hook gHook;
QSet<int> gActive;
int gNextId = 1;
} // namespace

namespace Attention {

void setHook(Hook hook)
{
    QMutexLocker l(&gLock);
    gHook = std::move(hook);
}

int request()
{
    Hook hook;
    int id;
    {
        QMutexLocker l(&gLock);
        id = gNextId++;
        if (gNextId <= 0)
            gNextId = 1;
        gActive.insert(id);
        if (gActive.size() == 1)
            hook = gHook;
    }
    // Outside the lock: the hook may hand work to the GUI thread and wait.
    if (hook)
        hook(true);
    return id;
}

void cancel(int id)
{
    Hook hook;
    {
        QMutexLocker l(&gLock);
        if (!gActive.remove(id))
            return;
        if (gActive.isEmpty())
            hook = gHook;
    }
    if (hook)
        hook(false);
}

int activeCount()
{
    QMutexLocker l(&gLock);
    return int(gActive.size());
}

} // namespace Attention
