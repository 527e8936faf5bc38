#pragma once
// The alerts as message dialogs on the GUI thread.

#include "Alerts.h"

class QMessageBox;

class MessageBoxPresenter : public AlertPresenter
{
public:
    int present(const AlertRequest &request) override;
    // A window-modal message box (application-modal without a parent) that answers
    // through its finished signal.
    void open(const AlertRequest &request, std::function<void(int)> answered) override;
    void beep() override;
};

// Fills `box` with the request's texts, names and buttons as the presenter shows them (the
// names below the explanation, in a box that scrolls once they would take the alert past the
// screen's foot), for a picture of an alert to compare with.
void FillAlertBox(QMessageBox &box, const AlertRequest &request);
