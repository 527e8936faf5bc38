#pragma once
// The menu bar: Edit, Tool and Help menus. Items are found by name; the application
// object and the main window attach their handlers to those names. From the keyboard, Alt
// with a title's marked letter (its caption's "&") opens that menu and F10 the first one, in
// the window whose bar it is.

#include <QAction>
#include <QHash>
#include <QMenuBar>
#include <QPointer>
#include <functional>

class FieldBeforeBar;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTextEdit;

enum class MenuItemKind { MenuItem, PrefsMenuItem, AppleMenuItem, QuitMenuItem };

class MenuItem : public QAction
{
    Q_OBJECT
public:
    MenuItem(MenuItemKind kind, const QString &name, QObject *parent);
    QString Name() const { return objectName(); }
    MenuItemKind kind() const { return m_kind; }
    bool AutoEnable = false;
    QString KeyboardShortcut;   // "Cmd+Q" as given; Cmd is Ctrl here

private:
    MenuItemKind m_kind;
};

class Menu : public QMenuBar
{
    Q_OBJECT
public:
    Menu();
    void Untitled1();   // Edit
    void Untitled2();   // Tool
    void Untitled3();   // Help

    // The item of that name, or nullptr.
    MenuItem *item(const QString &name) const;
    QList<MenuItem *> items() const { return m_order; }
    QMenu *menuNamed(const QString &titleName) const { return m_menus.value(titleName); }

    // Attaches a handler to the item of that name (its return value is the "handled" flag).
    bool addMenuHandler(const QString &name, std::function<bool()> handler);

    // A menu bar for another window of the application, showing these menus: the same items,
    // shortcuts, handlers and enabled states as the main window's. Linux has no bar of the
    // application's own, and a window over the main window would hide its bar. A child of
    // `window`; the caller puts it in the window's layout.
    QMenuBar *barFor(QWidget *window) const;

    // The item of that name changes `window`'s content: it is off, and does nothing, while a
    // sheet holds that window (HoldWindowForSheet).
    void actsOn(const QString &name, QWidget *window);

    // Brings the enabled states up to date, as before the menus are shown.
    void updateEnabling();
    // Called during updateEnabling after the AutoEnable flags are applied.
    std::function<void()> EnableMenuItems;

private:
    // The text field the Edit items act on.
    struct EditTarget
    {
        QLineEdit *line = nullptr;
        QTextEdit *text = nullptr;
        QPlainTextEdit *plain = nullptr;
    };
    EditTarget editTarget() const;
    bool actsOnHeldWindow(MenuItem *item) const;
    MenuItem *add(MenuItemKind kind, const QString &name, const QString &text, const QString &shortcut, bool autoEnable,
                  const QString &titleName);
    void editAction(const QString &name);

    QHash<QString, MenuItem *> m_items;
    QHash<QString, QMenu *> m_menus;
    QList<MenuItem *> m_order;
    FieldBeforeBar *m_fieldBeforeBar = nullptr;
    QHash<MenuItem *, QPointer<QWidget>> m_targets;   // actsOn
};

// Lays out `window` as the application's menus (Menu::barFor) above a body, which it gives:
// the window's controls go in the body, at the places of the window's layout. `menuHeight`
// takes the menus' height, by which the window is higher than its body.
QWidget *BodyBelowMenus(QWidget *window, int *menuHeight);

// Opens the menu of `bar` that `key` names, as the bar's own keys do: F10 the first, Alt with a
// title's marked letter that title's. False when it names none.
bool OpenBarMenuByKey(QMenuBar *bar, QKeyCombination key);

// The single menu bar of the run; created and built on first use.
Menu *MenuBarInstance();
void ReleaseMenuBar();

// The keys of the "Menu" table, in the order the captions are set.
struct MenuKey
{
    const char *name;
    const char *key;
};
const QList<MenuKey> &menuCaptionKeys();
