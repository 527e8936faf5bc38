#pragma once
// The application object as the windows reach it: its SavePrefs writes the four records
// to the preferences file. The application object installs itself when it is created
// (install<AppPrefs>), so no window depends on its caller.

class AppPrefs
{
public:
    virtual ~AppPrefs() = default;
    virtual void SavePrefs() = 0;
};
