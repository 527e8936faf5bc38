#pragma once
// A quit handler for tests: records the status of every quit asked for. Installed while
// it lives.

#include "Alerts.h"
#include "InstalledFake.h"

#include <QList>

class RecordingQuits : public InstalledFake<QuitHandler>
{
public:
    void quit(int status) override { statuses << status; }
    QList<int> statuses;
};
