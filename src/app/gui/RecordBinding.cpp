/*
 * Binds popup menus and the password field to string tables and stored settings. It builds the key
 * list for each popup, fills popups and shows their rows, reads a row back with a fallback, and
 * shows a password field that waits for the stored password to arrive.
 */
#include "RecordBinding.h"

#include "GlobalModule.h"
#include "Localization.h"
#include "PrefsFile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

namespace RecordBinding {

namespace {
// Joins the prefix to each name, e.g. "popm_SizeMode." and "KB" give "popm_SizeMode.KB". The list
// keeps the order given, which becomes the popup's row order.
QStringList prefixed(const char *prefix, std::initializer_list<const char *> names)
{
    QStringList keys;
    for (const char *n : names)
        keys << QLatin1String(prefix) + QLatin1String(n);
    return keys;
}
}   // namespace

QStringList compLevelKeys() { return prefixed("popm_CompLevel.", {"Faster", "Normal", "Better"}); }
QStringList sizeUnitKeys() { return prefixed("popm_SizeMode.", {"KB", "MB", "GB"}); }
QStringList cryptoMethodKeys() { return prefixed("popm_CryptoMethod.", {"128", "256"}); }
QStringList compressAfterConvertKeys() { return prefixed("popm_CompAtterConvert.", {"None", "gzip", "bzip2"}); }
QStringList startupTabKeys() { return prefixed("popm_ShowStartup.", {"NewImage", "Convert", "Segment"}); }

// Signals are blocked while rows go in, and the popup ends with no row chosen. An empty key
// becomes a separator, which still takes a row index.
void fillPopup(QComboBox *popup, const QStringList &keys, const QString &table)
{
    const QSignalBlocker quiet(popup);
    for (const QString &key : keys) {
        if (key.isEmpty())
            popup->insertSeparator(popup->count());
        else
            popup->addItem(GetStr(key, table));
    }
    popup->setCurrentIndex(-1);
}

// A row outside 0 to count-1 shows no row rather than a wrong one.
void showRow(QComboBox *popup, int row) { popup->setCurrentIndex(row >= 0 && row < popup->count() ? row : -1); }

int rowOr(const QComboBox *popup, int current) { return rowOr(popup->currentIndex(), current); }

void showPassword(QLineEdit *field, const QString &password, std::function<void(const QString &)> arrived)
{
    field->setText(password);
    field->setPlaceholderText(QString());
    // A field waits only when the password is empty and a read is still pending. It then shows a
    // pending placeholder, and when the read ends the stored value fills the field unless the user
    // has typed something meanwhile; arrived receives that value.
    if (!password.isEmpty() || !PasswordPending())
        return;
    field->setPlaceholderText(GetStr(QStringLiteral("String.PasswordPending"), QStringLiteral("Global")));
    QPointer<QLineEdit> shown(field);
    AfterPasswordRead(field, [shown, arrived = std::move(arrived)] {
        shown->setPlaceholderText(QString());
        if (!shown->text().isEmpty())
            return;
        // With no application object, an empty password is taken.
        const QString stored = sharedSettingsValue([] { return kxApp ? kxApp->Pass : QString(); });
        shown->setText(stored);
        if (arrived)
            arrived(stored);
    });
}

}   // namespace RecordBinding
