#pragma once
// What the main window and the preferences window share when they show the settings
// records in their controls and store them back: the popup rows and how a row is shown
// and read. Which row a stored value reads as is the records' rule (SettingsRecords.h,
// DMGModule.h); the text conversions are there too.

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLineEdit;

namespace RecordBinding {

// Row keys of the popups whose rows belong to no engine table ("popm_SizeMode.KB", ...).
QStringList compLevelKeys();
QStringList sizeUnitKeys();
QStringList cryptoMethodKeys();
QStringList compressAfterConvertKeys();
QStringList startupTabKeys();

// Fills a popup with the texts of `keys` from `table`; an empty key is a separator row,
// which counts in the row index and cannot be chosen. No row is selected and no change
// handler runs: reading the records chooses the row.
void fillPopup(QComboBox *popup, const QStringList &keys, const QString &table);

// Shows `row`; a value that names no row of the popup leaves it without a selection.
void showRow(QComboBox *popup, int row);

// The popup's row, or `current` when no row is selected.
int rowOr(const QComboBox *popup, int current);
// A popup's row as read before (-1 for none), or `current` when none was selected.
inline int rowOr(int row, int current) { return row >= 0 ? row : current; }

// Shows the records' `password` in `field`. While the stored password is still on its way
// from the secret store (PasswordPending), an empty one is not it: the field says so and is
// filled once it arrives, unless the person has typed into it meanwhile; `arrived` then gets
// what was filled in.
void showPassword(QLineEdit *field, const QString &password, std::function<void(const QString &)> arrived = {});

}   // namespace RecordBinding
