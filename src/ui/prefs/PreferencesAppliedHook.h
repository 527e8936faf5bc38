#pragma once
// The window that takes the settings the preferences window applies: the main window
// installs itself (install<PreferencesAppliedHook>) while it exists. The preferences window
// opens over it while it shows, and when it closes (the records updated, the preferences
// file written, the application not quitting) has it reload, unless it is closed.

class QWidget;

class PreferencesAppliedHook
{
public:
    virtual ~PreferencesAppliedHook() = default;
    // The window while it shows, else null.
    virtual QWidget *shownWindow() = 0;
    // Stores what it shows into the records, before the preferences window stores only the
    // fields changed there: a field changed in neither keeps what was shown last.
    virtual void PreferencesApplying() = 0;
    // Reloads its controls from the records (its ReadPrefs), lays out its current tab
    // again and starts its 200 ms redraw timer.
    virtual void PreferencesApplied() = 0;
};
