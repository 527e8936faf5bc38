#pragma once
// The small window that spins while dropped items are collected. There is at most one:
// wind_FileProgress() returns it, creating (and showing) it when there is none; closing it
// destroys it, and the next call makes a new one.

#include <QWidget>

class uxStaticText;

// No Q_OBJECT: the accessor below shares the class's name, as the other windows' code
// expects, and so the type is spelled "class wind_FileProgress" outside this header.
class wind_FileProgress : public QWidget
{
public:
    static constexpr int Width = 350;
    static constexpr int Height = 40;

    wind_FileProgress();
    ~wind_FileProgress() override;

    // The open instance, or null; never creates one.
    static wind_FileProgress *current();

    // Serves events until the window system shows the open instance and it has painted (a
    // second at most), so that a long step that follows, such as listing a large folder,
    // does not leave it blank. Other input waits.
    static void waitUntilPainted();

    QWidget *ChasingArrows1 = nullptr;
    uxStaticText *sttx_ProgressInfo = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Event_Open();
    void SetLocalizedText();
};

// The single collecting window; created and shown on first use after each close.
wind_FileProgress *wind_FileProgress();
