#pragma once
// Module globals shared by every window, thread and job.

#include "SettingsRecords.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <stdexcept>

class Bundle;

extern bool gIsSys1050;
extern std::atomic<bool> gUserCancel;

extern std::unique_ptr<MakeDMGData> kxMake;
extern std::unique_ptr<ConvertDMGData> kxConv;
extern std::unique_ptr<SegmentImgData> kxSegm;
extern std::unique_ptr<ApplicationData> kxApp;

extern Bundle *kxBndl;
extern QString gPopupMenuFont;
extern int gPopupMenuSize;

// gErrName / gErrNum: the failed items of a batch and their error texts, always
// appended in pairs.
namespace ErrorLists {
void append(const QString &name, const QString &text);
int count();
// Both lists as they are, then empties them.
void take(QStringList *names, QStringList *texts);
void snapshot(QStringList *names, QStringList *texts);
void clear();
}   // namespace ErrorLists

// A runtime error of the kind the application's own handlers catch.
class RuntimeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What raising a nil-object error stands for: a missing object, or a step's own failure path.
class NilObjectException : public RuntimeError
{
public:
    NilObjectException() : RuntimeError("nil object") {}
    explicit NilObjectException(const char *what) : RuntimeError(what) {}
};

// Creates the four records, every field zero-valued (done once at start-up).
void LoadSettingsRecords();
// Releases the records (tests and module finalisation).
void ReleaseSettingsRecords();
