#include "WaitTurns.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

namespace WaitTurns {

namespace {

struct Waiting
{
    QPointer<QObject> context;
    std::function<void()> handler;
};

int gHolds = 0;
bool gPosted = false;
QList<Waiting> &waiting()
{
    static QList<Waiting> list;
    return list;
}

void startNext();

// The next one starts from the event loop, not from the end of the wait before it, which
// may itself lie inside another step.
void postNext()
{
    if (gPosted || gHolds > 0 || waiting().isEmpty() || !qApp)
        return;
    gPosted = true;
    QMetaObject::invokeMethod(qApp, &startNext, Qt::QueuedConnection);
}

void startNext()
{
    gPosted = false;
    while (gHolds == 0 && !waiting().isEmpty()) {
        const Waiting next = waiting().takeFirst();
        if (!next.context)
            continue;
        const Hold hold;
        next.handler();
        return;
    }
}

}   // namespace

void run(QObject *context, std::function<void()> handler)
{
    if (gHolds == 0 && waiting().isEmpty()) {
        const Hold hold;
        handler();
        return;
    }
    waiting().append({context, std::move(handler)});
    postNext();
}

Hold::Hold() { ++gHolds; }

Hold::~Hold()
{
    if (--gHolds == 0)
        postNext();
}

}   // namespace WaitTurns
