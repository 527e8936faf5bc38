#pragma once
// The application object as the windows reach it: its SavePrefs writes the four records
// to the preferences file and hands the password to the secret store, waiting for neither
// its answer nor its turn. The application object installs itself when it is created
// (install<AppPrefs>), so no window depends on its caller.

#include <functional>

class AppPrefs
{
public:
    virtual ~AppPrefs() = default;
    virtual void SavePrefs() = 0;
    // SavePrefs without waiting for the secret store (a keyring waiting to be unlocked):
    // `done` runs once it has answered.
    virtual void SavePrefsThen(std::function<void()> done)
    {
        SavePrefs();
        done();
    }
};
