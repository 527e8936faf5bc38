#pragma once
// Localized texts: every fixed text is looked up by key in a string table of the bundle.

#include <QString>

// Text of `key` in `table`; a missing key or table yields the key itself.
// Raises NilObjectException when no bundle is bound (kxBndl is nil).
QString GetStr(const QString &key, const QString &table);

// Binds the main bundle into kxBndl; raises NilObjectException when it has no Resources.
void BindMainBundle();
