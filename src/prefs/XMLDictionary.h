#pragma once
// XML property lists: the writer that lays a dictionary out as the system's plist text,
// and the lenient reader that merges such a text into a dictionary.

#include "FolderItem.h"
#include "PlistValue.h"

#include <QByteArray>
#include <QString>

namespace XMLDictionary {

// The complete file text: XML declaration, document type line, the "plist" element
// holding one "dict", tab-indented, "\n" line ends. Texts are escaped so the result is
// always well-formed: "&", "<", ">" as entities, a carriage return as "&#13;", and other
// characters that XML 1.0 cannot carry are left out. A container met a second time in
// one export (shared or self-containing) is written empty.
QString ExportXMLString(const PlistDict &dict);

// Writes ExportXMLString to the file atomically (a temporary file renamed over it) with
// mode 0600. False, with the former contents kept, when the file is locked (see
// FileLock.h) or cannot be written. A nil file raises NilObjectException.
bool SaveXML(const PlistDict &dict, const FolderItem &file);

// Parses the whole text first, then merges its top-level entries into the target; the
// target is never cleared. False, with nothing added, for malformed XML (nesting deeper
// than maxNestingDepth() included), a root element other than a "plist" holding a
// "dict" first (version at most 1.0) or another root with version at most 1.1.
bool LoadXML(PlistDict &target, const QByteArray &text);
// Reads the file whole and hands it to the text form; false when it cannot be opened,
// is no regular file (a FIFO or a device is never read, nor waited for) or holds more
// than maxFileSize() bytes. A nil file raises NilObjectException.
bool LoadXML(PlistDict &target, const FolderItem &file);

// Elements nested deeper than this make the text count as malformed.
constexpr int maxNestingDepth() { return 256; }
// The largest file LoadXML reads; the system's property lists are a few kilobytes.
constexpr qint64 maxFileSize() { return qint64(16) << 20; }

// The numeric conversion of the reader: the leading decimal number of the text
// (surrounding blanks allowed, anything after it ignored), 0 when there is none;
// overflow gives an infinity.
double textToDouble(const QString &text);
// The conversion of "integer" elements and of the update check's version text: the
// optional sign and the digits at the start of the text (surrounding blanks allowed,
// anything after them ignored), saturated to the 32-bit range; 0 when there are none.
qint32 textToInt32(const QString &text);
// The text form of "real" elements: a minus sign for negative values, the integer part
// without a leading zero, then a point and 1 to 15 fraction digits (2 -> "2.0",
// 0.25 -> ".25", -0.5 -> "-.5").
QString formatReal(double value);

}   // namespace XMLDictionary
