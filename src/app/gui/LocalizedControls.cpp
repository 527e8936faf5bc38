/*
 * Gives each opening control its captions from a string table. A label control first emits its
 * Open signal for the window's own handler, then looks up its caption and help tag; the popup menu
 * sets its font from globals before emitting Open. openLocalizedControls walks a window's widget
 * descendants and opens each one that implements OpensWithWindow.
 */
#include "LocalizedControls.h"

#include "GlobalModule.h"
#include "Localization.h"

#include <QFont>

namespace {

template <typename Control, typename Setter>
void openLabel(Control *c, Setter setCaption, bool onlyWithKey)
{
    Q_EMIT c->Open();
    // With onlyWithKey, which only the group box passes, an empty CaptionKey leaves the layout's
    // caption in place; the other controls look up even an empty key.
    if (!onlyWithKey || !c->CaptionKey.isEmpty())
        setCaption(GetStr(c->CaptionKey, c->TableName));
    if (!c->HelpTagKey.isEmpty())
        c->setToolTip(GetStr(c->HelpTagKey, c->TableName));
}

}   // namespace

// clang-format off
void uxBevelButton::open() { openLabel(this, [this](const QString &t) { setText(t); }, false); }
void uxCheckBox::open() { openLabel(this, [this](const QString &t) { setText(t); }, false); }
void uxGroupBox::open() { openLabel(this, [this](const QString &t) { setTitle(t); }, true); }
void uxPushButton::open() { openLabel(this, [this](const QString &t) { setText(t); }, false); }
void uxRadioButton::open() { openLabel(this, [this](const QString &t) { setText(t); }, false); }
void uxStaticText::open() { openLabel(this, [this](const QString &t) { setText(t); }, false); }
// clang-format on

void uxPopupMenu::open()
{
    QFont f = font();
    f.setFamily(gPopupMenuFont);
    // A size of 0 or less (a missing key) keeps the size the window gave.
    if (gPopupMenuSize > 0)
        f.setPixelSize(gPopupMenuSize);
    setFont(f);
    Q_EMIT Open();
}

void openLocalizedControls(QWidget *window)
{
    if (!window)
        return;
    // findChildren searches recursively, so controls inside group boxes and other containers are
    // opened as well.
    const auto children = window->findChildren<QWidget *>();
    for (QWidget *w : children) {
        if (auto *c = dynamic_cast<OpensWithWindow *>(w))
            c->open();
    }
}
