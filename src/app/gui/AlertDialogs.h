#pragma once
// The alerts as message dialogs on the GUI thread.

#include "Alerts.h"

class MessageBoxPresenter : public AlertPresenter
{
public:
    int present(const AlertRequest &request) override;
    // A window-modal message box (application-modal without a parent) that answers
    // through its finished signal.
    void open(const AlertRequest &request, std::function<void(int)> answered) override;
    void beep() override;
};
