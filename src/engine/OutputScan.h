#pragma once
// The scans every job shares while the tool runs: chunk to lines, the kept log, the
// texts of the result codes and the error-list entry. Plain functions, cheap enough
// for every poll. The progress scan itself is DMGModule::GetProgPos.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The program's own result codes (the tool's exit status stays below them).
enum ResultCode : int {
    kFileNotFound = 25001,
    kCantAcquireFilePath = 25002,
    kUserCancelled = 25003,
    kCantGenerateFile = 25004,
    kInternetEnabledError = 25005,
    kGzipCompError = 25006,
    kBzip2CompError = 25007,
    kSegmentSizeError = 25008,
    kSegmentNumError = 25009,
    kResizeError = 25010,
    kRuntimeError = 25999,
};

// Lines of one chunk, split at every carriage return; the text after the last one is a
// line of its own (empty when the chunk ends with one).
QStringList SplitLines(const QString &chunk);

// Appends to `log` every line that is not empty and does not contain "Total written".
void AddhdiutilLog(const QStringList &lines, QStringList &log);

// Text of a result code 25001..25010 from the "Global" table; "" for every other code.
QString GetErrorString(int code);

// The error-list text of a failed item: for a result above 25000 its text; otherwise the
// detail code in decimal, two blanks and the message ("0  " when the scan found neither).
QString ErrorEntryText(int result, int detailCode, const QString &message);
