#pragma once
// An alert presenter for tests: records every alert and answers with a preset button.
// Installed while it lives.

#include "Alerts.h"
#include "InstalledFake.h"

#include <QList>
#include <QMutex>

class RecordingAlerts : public InstalledFake<AlertPresenter>
{
public:
    int present(const AlertRequest &request) override
    {
        QMutexLocker l(&lock);
        alerts << request;
        return answer;
    }

    QList<AlertRequest> taken()
    {
        QMutexLocker l(&lock);
        QList<AlertRequest> a = alerts;
        alerts.clear();
        return a;
    }

    int count()
    {
        QMutexLocker l(&lock);
        return int(alerts.size());
    }

    int answer = 1;

private:
    QMutex lock;
    QList<AlertRequest> alerts;
};
