#pragma once
// The main window.

#include <QWidget>

class wind_Main : public QWidget
{
    Q_OBJECT
public:
    wind_Main();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SetLocalizedText();
};

// The single main window; created and constructed on first use.
wind_Main *MainWindow();
// True once the main window exists (the accessor creates it).
bool MainWindowExists();
