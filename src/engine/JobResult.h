#pragma once
// The jobs' result codes and the texts the error list shows for them.

#include <QString>

// Result codes of the jobs: 0, the tool's exit status (below 25000), or one of these.
enum JobResult : int {
    JobOK = 0,
    JobFileNotFound = 25001,
    JobCantAcquirePath = 25002,
    JobUserCancelled = 25003,
    JobCantGenerateFile = 25004,
    JobInternetEnableError = 25005,
    JobGzipError = 25006,
    JobBzip2Error = 25007,
    JobSegmentSizeError = 25008,
    JobSegmentNumError = 25009,
    JobResizeError = 25010,
    JobEncryptionError = 25011,      // encryption asked for, but no encryption option could be built
    JobIsoEncryptionError = 25012,   // encryption asked for an ISO image, which cannot be encrypted
    JobNoFormatError = 25013,        // the format row names no format (a separator, or a value read as one)
    JobNoPasswordError = 25014,      // encryption asked for, but there is no password to give the tool
    JobRuntimeError = 25999,
};

// Text of a result code of this list from the "Global" table (JobRuntimeError has none);
// "" for every other code.
QString GetErrorString(int code);

// The error-list text of a failed item: for a result above 25000 its text; otherwise the
// detail code in decimal, two blanks and the message ("0  " when the scan found neither).
QString ErrorEntryText(int result, int detailCode, const QString &message);
