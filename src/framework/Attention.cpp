/*
 * Counts the standing attention requests in one locked set and calls the installed presenter only
 * when the set goes from empty to one and back to empty.
 */
#include "Attention.h"

#include "Installed.h"

#include <QMutex>
#include <QSet>

namespace {
QMutex gLock;
QSet<int> gActive;
int gNextId = 1;
}   // namespace

namespace Attention {

int request()
{
    AttentionPresenter *presenter = nullptr;
    int id;
    {
        QMutexLocker l(&gLock);
        id = gNextId++;
        if (gNextId <= 0)
            gNextId = 1;
        gActive.insert(id);
        // Later requests while one already stands leave the presenter untouched.
        if (gActive.size() == 1)
            presenter = installed<AttentionPresenter>();
    }
    // Outside the lock: the presenter may hand work to the GUI thread and wait.
    if (presenter)
        presenter->attentionChanged(true);
    return id;
}

void cancel(int id)
{
    AttentionPresenter *presenter = nullptr;
    {
        QMutexLocker l(&gLock);
        // Unknown or already withdrawn ids end here, so a second cancel cannot lower the attention
        // twice.
        if (!gActive.remove(id))
            return;
        if (gActive.isEmpty())
            presenter = installed<AttentionPresenter>();
    }
    if (presenter)
        presenter->attentionChanged(false);
}

int activeCount()
{
    QMutexLocker l(&gLock);
    return int(gActive.size());
}

}   // namespace Attention
