#pragma once
// The alerts as message dialogs on the GUI thread.

#include "Alerts.h"

class MessageBoxPresenter : public AlertPresenter
{
public:
    int present(const AlertRequest &request) override;
    void beep() override;
};

// Installs the dialog presenter and the quit handler of the running application.
void installGuiAlerts();
