#pragma once
// The preferences file: where the four settings records live between runs, under
// which keys, and the start-up load and the save that the application object runs as
// its ReadPrefs and SavePrefs.
//
// Files, in the Preferences folder (the XDG configuration folder):
//   current: "com.varnelt.quillow5.plist", written by every save (atomically, mode 0600);
//   legacy:  "Varnelt/Quillow/com.varnelt.quillow.plist", read only while no current
//            file exists; never written, moved or deleted.
//
// The password is not kept in the file: "kxApp.Pass" is always written empty and the
// password goes to the desktop's secret store (SecretStore.h). A file that still holds
// an encoded password has it decoded and moved to the secret store on load. With no
// secret store the password lives for the current run only.

#include "FolderItem.h"

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace PrefsFile {
QString identifier();       // "com.varnelt.quillow"
FolderItem currentFile();   // whether or not it exists
FolderItem legacyFile();    // whether or not it exists
// The keys in the order the load reads them and the save writes them.
QStringList keys();
}   // namespace PrefsFile

struct PrefsLoadResult
{
    enum Status {
        Loaded,         // the current file was read
        LoadedLegacy,   // the legacy file was read (the next save creates the current one)
        FirstStart,     // neither file exists: the zero-valued records were saved
        Unreadable      // a file exists but could not be read: the records keep their values
    };
    Status status = FirstStart;
    FolderItem file;   // the file read or found unreadable; nil at a first start
    // Unreadable current file: the name it was set aside under, so the next save does
    // not overwrite it. Nil for an unreadable legacy file (left where it is) and when
    // the rename failed (later saves then leave the current file alone for this run).
    FolderItem setAsideAs;
    bool saved = true;   // FirstStart: whether that first save succeeded
};

// AppClass.ReadPrefs: call once at start-up, after LoadSettingsRecords and with
// gIsSys1050 set. Reads the current file, or failing that the legacy file, into every
// keyed field of the four records (a missing key, or one holding another kind of value,
// gives that key's default); kxApp.CryptoMethod becomes 0 when gIsSys1050 is false.
// The password comes from the secret store without waiting for it (PasswordPending).
// With neither file it calls SavePrefs and sets no field. A file that cannot be read
// sets no field; a current one is set aside under a new name (see PrefsLoadResult).
// The application goes on in every case; errors are reported only through the result.
// Throws RuntimeError only when the records do not exist.
PrefsLoadResult ReadPrefs();

// AppClass.SavePrefs: replaces the current file whole with the keyed fields of the
// four records (kxApp.CryptoMethod written as 0 when gIsSys1050 is false, kxApp.Pass
// written empty) and brings the password in the secret store up to date: stored when
// set; deleted when cleared after this run had one there. Returns false when the file
// could not be written (locked, folder not writable, or an unreadable file that could
// not be set aside); the records are unchanged and the application goes on.
// Throws RuntimeError, before anything is written, when the records do not exist.
bool SavePrefs();

// SavePrefs without waiting for the secret store: the file is written at once, and `done`
// runs with whether it was once the store has answered (on the application's thread). The
// store's calls keep their order, so a later SavePrefs still leaves its password there.
void SavePrefsThen(std::function<void(bool written)> done);

// Whether the password ReadPrefs asked the secret store for is still on its way (a keyring
// waiting to be unlocked): until it arrives the records' password is empty without being
// the stored one, and a save leaves the store alone for want of a password.
bool PasswordPending();
// Runs `then` on the application's thread once that password has arrived in the records (or
// the store could not give it), at once when none is on its way; nothing when `context` is
// gone by then.
void AfterPasswordRead(QObject *context, std::function<void()> then);

// At the end of the run, the windows gone: waits as long as one call of the secret store may
// take for it to answer what it was asked, and asks again with the records' password when a
// call failed late (the store may or may not have carried it out).
void FinishSecretStore();
