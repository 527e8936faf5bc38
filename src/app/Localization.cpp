/*
 * Looks up localized text through the bundle held in kxBndl; BindMainBundle must run first, or
 * GetStr throws NilObjectException.
 */
#include "Localization.h"

#include "Bundle.h"
#include "GlobalModule.h"

QString GetStr(const QString &key, const QString &table)
{
    if (!kxBndl)
        throw NilObjectException("no bundle bound");
    return kxBndl->localizedString(key, table);
}

void BindMainBundle()
{
    Bundle *b = &Bundle::main();
    if (!b->isValid())
        throw NilObjectException("main bundle has no Resources");
    kxBndl = b;
}
