#pragma once
// The alerts as message dialogs on the GUI thread.

#include "Alerts.h"

class MessageBoxPresenter : public AlertPresenter
{
public:
    int present(const AlertRequest &request) override;
    void beep() override;
};
