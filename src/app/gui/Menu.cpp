/*
 * Builds the one shared menu bar of Edit, Tool and Help menus, keyed by item name, and lends its
 * menus to every other window's bar through barFor. Items go in through add, each title before its
 * items. Handlers attach by name, and actsOn ties an item to a window so that a sheet over it
 * disables the item. updateEnabling resets each item to its AutoEnable flag, enables the Edit
 * items from the focused text field, turns off items whose window is held, and lets
 * EnableMenuItems adjust the rest. FieldBeforeBar remembers the field a keyboard-opened bar took
 * the focus from, so the Edit items still reach that field.
 */
#include "Menu.h"

#include "SheetModality.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcutEvent>
#include <QTextEdit>
#include <QVBoxLayout>

// The role is the hint Qt uses to move an item into a platform's application menu; NoRole keeps
// every other kind where add puts it.
MenuItem::MenuItem(MenuItemKind kind, const QString &name, QObject *parent) : QAction(parent), m_kind(kind)
{
    setObjectName(name);
    switch (kind) {
    case MenuItemKind::PrefsMenuItem: setMenuRole(QAction::PreferencesRole); break;
    case MenuItemKind::QuitMenuItem: setMenuRole(QAction::QuitRole); break;
    case MenuItemKind::AppleMenuItem: setMenuRole(QAction::AboutRole); break;
    default: setMenuRole(QAction::NoRole); break;
    }
}

namespace {

// F10 opens a bar's first menu, as the desktop's other applications do; Alt with a title's
// marked letter is the bar's own. Taken by the bar itself, so that it counts as the bar's
// input wherever the menus must stay in reach.
class OpenFirstMenuKey : public QObject
{
public:
    // grabShortcut registers F10 on the bar as a window shortcut, and the id it returns is how
    // eventFilter tells this shortcut's event apart; as the bar's child, the object goes with the
    // bar.
    explicit OpenFirstMenuKey(QMenuBar *bar) : QObject(bar), m_bar(bar)
    {
        m_id = bar->grabShortcut(QKeySequence(Qt::Key_F10), Qt::WindowShortcut);
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only this bar's Shortcut event carrying this id is taken; every other event passes on
        // untouched.
        if (watched != m_bar || event->type() != QEvent::Shortcut
            || static_cast<QShortcutEvent *>(event)->shortcutId() != m_id)
            return false;
        OpenBarMenuByKey(m_bar, QKeyCombination(Qt::Key_F10));
        return true;
    }

private:
    QMenuBar *m_bar;
    int m_id = 0;
};

}   // namespace

// Any key other than F10 counts only with Alt alone, so Alt+Shift+E fails the modifier check and
// returns false. Titles are scanned in bar order, skipping hidden, disabled or menuless ones. F10
// therefore opens the first usable title, and a letter opens the first title whose mnemonic
// matches.
bool OpenBarMenuByKey(QMenuBar *bar, QKeyCombination key)
{
    const bool first = key == QKeyCombination(Qt::Key_F10);
    if (!bar || (!first && key.keyboardModifiers() != Qt::AltModifier))
        return false;
    const auto titles = bar->actions();
    for (QAction *title : titles) {
        if (!title->menu() || !title->isVisible() || !title->isEnabled())
            continue;
        // QKeySequence::mnemonic gives Alt plus the letter after the '&' in a caption, e.g. Alt+E
        // for "&Edit", which equals a pressed Alt+E.
        if (first || QKeySequence::mnemonic(title->text()) == QKeySequence(key)) {
            // setActiveAction on a menu bar highlights that title and pops its menu up, as the
            // bar's own mnemonic would.
            bar->setActiveAction(title);
            return true;
        }
    }
    return false;
}

// Opened from the keyboard, a bar takes the focus from its window's field until its menu
// closes. The Edit items go on serving that field, and a line edit keeps its selection,
// which it would drop as the bar takes the focus.
class FieldBeforeBar : public QObject
{
public:
    // Filters every object's events application-wide, so it sees the FocusOut a field gets when a
    // bar takes the focus; the destructor removes the filter again.
    explicit FieldBeforeBar(QObject *parent) : QObject(parent) { qApp->installEventFilter(this); }
    ~FieldBeforeBar() override { qApp->removeEventFilter(this); }

    // The field `bar` took the focus from, while it has the focus.
    QWidget *field(const QMenuBar *bar) const
    {
        // Only a field in the bar's own window counts, so one window's bar never edits another
        // window's field. The QPointer reads null once the field is deleted.
        return m_field && m_field->window() == bar->window() ? m_field.data() : nullptr;
    }

    // Runs on each application focus change, after the FocusOut the filter saw. Any change other
    // than the remembered field handing the focus to a bar in its own window forgets the field, so
    // the Edit items' reach to it ends when the focus moves anywhere else.
    void focusChanged(QWidget *old, QWidget *now)
    {
        if (!qobject_cast<QMenuBar *>(now) || !old || old != m_field || old->window() != now->window()) {
            m_field = nullptr;
            return;
        }
        // The saved selection is put back on the line edit. When the cursor sat at its start, a
        // negative length selects backwards so the cursor lands there again: start 2, length 3
        // gives setSelection(5, -3).
        if (auto *line = qobject_cast<QLineEdit *>(old); line && m_selection.length > 0) {
            if (m_selection.cursorAtStart)
                line->setSelection(m_selection.start + m_selection.length, -m_selection.length);
            else
                line->setSelection(m_selection.start, m_selection.length);
        }
    }

protected:
    // Records the widget losing the focus to a menu bar, with its selection as it was then. The
    // event always passes on, so the focus change itself is not disturbed.
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::FocusOut || static_cast<QFocusEvent *>(event)->reason() != Qt::MenuBarFocusReason
            || !receiver->isWidgetType())
            return false;
        m_field = static_cast<QWidget *>(receiver);
        m_selection = {};
        if (auto *line = qobject_cast<QLineEdit *>(receiver); line && line->hasSelectedText()) {
            m_selection.start = line->selectionStart();
            m_selection.length = line->selectionLength();
            // A cursor at the selection's start means the selection was made backwards.
            m_selection.cursorAtStart = line->cursorPosition() == m_selection.start;
        }
        return false;
    }

private:
    QPointer<QWidget> m_field;
    struct
    {
        int start = 0;
        int length = 0;
        bool cursorAtStart = false;
    } m_selection;
};

// The three menus are built before anything looks up their items. On each focus change the
// remembered field is brought up to date before the enabling is refreshed, because updateEnabling
// reads that field through editTarget.
Menu::Menu()
{
    setObjectName(QStringLiteral("Menu"));
    Untitled1();
    Untitled2();
    Untitled3();
    // The main bar gets its own F10 key, as barFor gives every other bar.
    new OpenFirstMenuKey(this);
    m_fieldBeforeBar = new FieldBeforeBar(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        m_fieldBeforeBar->focusChanged(old, now);
        // Enabled states follow every focus change, not only a menu's opening. A disabled action's
        // shortcut does not fire, so the Edit shortcuts are off while no field has the focus.
        updateEnabling();
    });
}

// When name equals titleName this adds a title: its MenuItem is kept in m_items, but the bar shows
// a QMenu made from it. Every other item goes into the menu already registered under titleName, so
// a title must be added before its items.
MenuItem *Menu::add(MenuItemKind kind, const QString &name, const QString &text, const QString &shortcut,
                    bool autoEnable, const QString &titleName)
{
    auto *item = new MenuItem(kind, name, this);
    item->AutoEnable = autoEnable;
    // A separator carries no text: the desktop's style would draw it beside the line.
    if (text == QLatin1String("-"))
        item->setSeparator(true);
    else
        item->setText(text);
    if (!item->isSeparator() && !shortcut.isEmpty()) {
        item->KeyboardShortcut = shortcut;
        QString seq = shortcut;
        // Shortcuts are written with Cmd, so "Cmd+Z" becomes Ctrl+Z here, while KeyboardShortcut
        // keeps the text as given.
        seq.replace(QLatin1String("Cmd+"), QLatin1String("Ctrl+"));
        item->setShortcut(QKeySequence(seq));
        // Every window but the progress windows shows these menus; the shortcuts serve every
        // window of the application. A focused text field still takes its own editing keys first.
        item->setShortcutContext(Qt::ApplicationShortcut);
    }
    // An item starts in the state its AutoEnable flag gives, the same state updateEnabling resets
    // it to.
    item->setEnabled(autoEnable);
    // m_items keeps one item per name, and a repeated name replaces the earlier entry there;
    // m_order keeps every item in the order added.
    m_items.insert(name, item);
    m_order << item;
    if (name == titleName) {
        QMenu *menu = addMenu(text);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name + QStringLiteral(".title"));
        m_menus.insert(name, menu);
        // Enabled states are refreshed just before the menu shows.
        connect(menu, &QMenu::aboutToShow, this, &Menu::updateEnabling);
        // The menu's own title follows the item's caption.
        connect(item, &QAction::changed, menu, [menu, item] { menu->setTitle(item->text()); });
    } else {
        m_menus.value(titleName)->addAction(item);
    }
    return item;
}

// Edit items start off (AutoEnable false) and are turned on only by updateEnabling for a focused
// text field; Preferences and Special Characters are AutoEnable and stay on.
void Menu::Untitled1()
{
    const QString m = QStringLiteral("EditMenu");
    // clang-format off
    add(MenuItemKind::MenuItem, m, QStringLiteral("Edit"), {}, false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("EditUndo"), QStringLiteral("Undo"), QStringLiteral("Cmd+Z"), false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("UntitledMenu3"), QStringLiteral("-"), {}, false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("EditCut"), QStringLiteral("Cut"), QStringLiteral("Cmd+X"), false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("EditCopy"), QStringLiteral("Copy"), QStringLiteral("Cmd+C"), false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("EditPaste"), QStringLiteral("Paste"), QStringLiteral("Cmd+V"), false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("EditClear"), QStringLiteral("Clear"), {}, false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("UntitledMenu2"), QStringLiteral("-"), {}, false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("EditSelectAll"), QStringLiteral("Select All"), QStringLiteral("Cmd+A"), false, m);
    add(MenuItemKind::PrefsMenuItem, QStringLiteral("MenuShowPrefs"), QStringLiteral("Preferences..."), QStringLiteral("Cmd+;"), true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("UntitledMenu1"), QStringLiteral("-"), {}, false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("MenuCharPalette"), QStringLiteral("Special Characters..."), {}, true, m);
    // clang-format on
    for (const char *n : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}) {
        // Each of the six editing items acts on the focused field through editAction, and each
        // lambda captures its own name.
        const QString name = QLatin1String(n);
        connect(m_items.value(name), &QAction::triggered, this, [this, name] { editAction(name); });
    }
}

// Every Tool item is AutoEnable, so after each reset it is on unless a held window (actsOn) or
// EnableMenuItems turns it off.
void Menu::Untitled2()
{
    const QString m = QStringLiteral("ToolMenu");
    // clang-format off
    add(MenuItemKind::MenuItem, m, QStringLiteral("Tool"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("ToolNewImagefromfolder"), QStringLiteral("New Image from folder"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("ToolConvert"), QStringLiteral("Convert Image"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("ToolSegment"), QStringLiteral("Segment Image"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("UntitledSeparator2"), QStringLiteral("-"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("ToolResizeImage"), QStringLiteral("Resize Image"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("UntitledSeparator1"), QStringLiteral("-"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("ToolShowInfo"), QStringLiteral("Show Image information"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("ToolShowChecksum"), QStringLiteral("Show Image checksum information"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("ToolShowFormat"), QStringLiteral("Show Image format information"), {}, true, m);
    // clang-format on
}

// The Help menu also carries the About and Quit items, whose roles may move them on a platform
// with an application menu; the ReadMe item starts off.
void Menu::Untitled3()
{
    const QString m = QStringLiteral("Help");
    // clang-format off
    add(MenuItemKind::MenuItem, m, QStringLiteral("Help"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("HelpReadme"), QStringLiteral("Quillow ReadMe"), {}, false, m);
    add(MenuItemKind::MenuItem, QStringLiteral("UntitledSeparator"), QStringLiteral("-"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("HelpOpenUrl"), QStringLiteral("Varnelt Web Site"), {}, true, m);
    add(MenuItemKind::MenuItem, QStringLiteral("HelpVersCheck"), QStringLiteral("Check for update..."), {}, true, m);
    add(MenuItemKind::AppleMenuItem, QStringLiteral("MenuAbout"), QStringLiteral("About Quillow..."), {}, true, m);
    add(MenuItemKind::AppleMenuItem, QStringLiteral("UntitledSeparator0"), QStringLiteral("-"), {}, true, m);
    add(MenuItemKind::QuitMenuItem, QStringLiteral("MenuQuit"), QStringLiteral("Quit"), QStringLiteral("Cmd+Q"), true, m);
    // clang-format on
    connect(
        m_items.value(QStringLiteral("MenuQuit")), &QAction::triggered, qApp,
        [] {
            // The connection is queued, so the quit runs after the menu or shortcut that triggered
            // it has returned: the windows are closed first, then the event loop is told to end.
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

MenuItem *Menu::item(const QString &name) const { return m_items.value(name); }

// Each bar is a child of window and goes with it. The actions stay owned by the Menu, so they
// outlive any window's bar.
QMenuBar *Menu::barFor(QWidget *window) const
{
    auto *bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("Menu"));
    // The menus themselves, not copies: an item is one action wherever it shows, so its shortcut
    // is taken once (copies would make every shortcut ambiguous) and its state is the same in
    // every window.
    const auto titles = actions();
    for (QAction *title : titles)
        bar->addAction(title);
    // Each bar grabs its own F10, because a window shortcut only fires in the window that holds
    // the bar.
    new OpenFirstMenuKey(bar);
    return bar;
}

// Returns false when no item has that name. The handler's bool result is not used. While actsOn's
// target window is held, a trigger runs nothing. Calling this again for the same name connects
// another handler, and the handlers run in the order connected.
bool Menu::addMenuHandler(const QString &name, std::function<bool()> handler)
{
    MenuItem *it = item(name);
    if (!it)
        return false;
    connect(it, &QAction::triggered, this, [this, it, handler] {
        if (!actsOnHeldWindow(it))
            handler();
    });
    return true;
}

// Each item has one target: a second call for the same name replaces the first, and an unknown
// name is ignored.
void Menu::actsOn(const QString &name, QWidget *window)
{
    if (MenuItem *it = item(name))
        m_targets.insert(it, window);
}

bool Menu::actsOnHeldWindow(MenuItem *item) const
{
    // A target window that has been deleted reads as null, so the item then counts as not held.
    const QPointer<QWidget> target = m_targets.value(item);
    return target && IsHeldBySheet(target);
}

// All three pointers stay null when no field qualifies. At most one is set, because a single
// widget is cast to three unrelated classes.
Menu::EditTarget Menu::editTarget() const
{
    EditTarget t;
    QWidget *w = QApplication::focusWidget();
    // When a bar has the focus because it was opened from the keyboard, the field it took the
    // focus from stands in; if FieldBeforeBar has none for that window, w becomes null.
    if (auto *bar = qobject_cast<QMenuBar *>(w))
        w = m_fieldBeforeBar->field(bar);
    // A field under a sheet takes nothing from the menus, as from the keyboard.
    if (IsHeldBySheet(w))
        return t;
    t.line = qobject_cast<QLineEdit *>(w);
    t.text = qobject_cast<QTextEdit *>(w);
    t.plain = qobject_cast<QPlainTextEdit *>(w);
    return t;
}

// A QLineEdit runs each command directly. The two text edit classes run undo, cut, copy, paste and
// selectAll by name through the meta-object, since these are slots of both, and Clear removes the
// selection through the text cursor. A name outside the six does nothing. The states are refreshed
// afterwards because the command changes the selection and the undo history.
void Menu::editAction(const QString &name)
{
    const EditTarget t = editTarget();
    // clang-format off
    if (t.line) {
        if (name == QLatin1String("EditUndo")) t.line->undo();
        else if (name == QLatin1String("EditCut")) t.line->cut();
        else if (name == QLatin1String("EditCopy")) t.line->copy();
        else if (name == QLatin1String("EditPaste")) t.line->paste();
        else if (name == QLatin1String("EditClear")) t.line->del();
        else if (name == QLatin1String("EditSelectAll")) t.line->selectAll();
    } else if (t.text || t.plain) {
        // At most one of the two is set, so w is whichever text edit has the focus.
        QWidget *w = t.text ? static_cast<QWidget *>(t.text) : static_cast<QWidget *>(t.plain);
        if (name == QLatin1String("EditUndo")) QMetaObject::invokeMethod(w, "undo");
        else if (name == QLatin1String("EditCut")) QMetaObject::invokeMethod(w, "cut");
        else if (name == QLatin1String("EditCopy")) QMetaObject::invokeMethod(w, "copy");
        else if (name == QLatin1String("EditPaste")) QMetaObject::invokeMethod(w, "paste");
        else if (name == QLatin1String("EditClear")) {
            // textCursor returns a copy of the cursor, but removing its selected text still edits
            // the shared document.
            if (t.text) t.text->textCursor().removeSelectedText();
            else t.plain->textCursor().removeSelectedText();
        } else if (name == QLatin1String("EditSelectAll")) QMetaObject::invokeMethod(w, "selectAll");
    }
    // clang-format on
    updateEnabling();
}

// The order matters, because each step overrides the ones before it: first the AutoEnable reset,
// then the Edit items for a field, then the held windows, then EnableMenuItems, and last the Edit
// title.
void Menu::updateEnabling()
{
    for (MenuItem *it : std::as_const(m_order)) {
        if (!it->isSeparator())
            it->setEnabled(it->AutoEnable);
    }
    // The platform's text editing enables the Edit items for a focused text field.
    const EditTarget t = editTarget();
    if (t.line || t.text || t.plain) {
        bool hasSel = false, canUndo = false, readOnly = false;
        if (t.line) {
            hasSel = t.line->hasSelectedText();
            canUndo = t.line->isUndoAvailable();
            readOnly = t.line->isReadOnly();
        } else if (t.text) {
            hasSel = t.text->textCursor().hasSelection();
            canUndo = t.text->document()->isUndoAvailable();
            readOnly = t.text->isReadOnly();
        } else {
            hasSel = t.plain->textCursor().hasSelection();
            canUndo = t.plain->document()->isUndoAvailable();
            readOnly = t.plain->isReadOnly();
        }
        // For example, a read-only field with a selection gets Copy and Select All on, and Undo,
        // Cut, Paste and Clear off.
        m_items.value(QStringLiteral("EditUndo"))->setEnabled(canUndo && !readOnly);
        m_items.value(QStringLiteral("EditCut"))->setEnabled(hasSel && !readOnly);
        m_items.value(QStringLiteral("EditCopy"))->setEnabled(hasSel);
        m_items.value(QStringLiteral("EditPaste"))->setEnabled(!readOnly);
        m_items.value(QStringLiteral("EditClear"))->setEnabled(hasSel && !readOnly);
        m_items.value(QStringLiteral("EditSelectAll"))->setEnabled(true);
    }
    // Items whose target window a sheet holds are turned off after the Edit logic, so neither
    // AutoEnable nor a focused field turns them back on; EnableMenuItems still runs after this
    // step.
    for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it) {
        if (actsOnHeldWindow(it.key()))
            it.key()->setEnabled(false);
    }
    if (EnableMenuItems)
        EnableMenuItems();
    // The Edit title carries no enabling of its own; its menu stays reachable for
    // Preferences and Special Characters.
    if (QMenu *edit = m_menus.value(QStringLiteral("EditMenu")))
        edit->menuAction()->setEnabled(true);
}

namespace {
// Guarded, so a Menu deleted elsewhere reads as null and MenuBarInstance then builds a new one.
QPointer<Menu> gMenu;
}

// Gives window a margin-free vertical layout, with the shared menus as its menu bar and a body
// under them that takes all the stretch. The height written is the bar's size hint at this point,
// before the window is shown.
QWidget *BodyBelowMenus(QWidget *window, int *menuHeight)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QMenuBar *bar = MenuBarInstance()->barFor(window);
    // setMenuBar places the bar at the top, outside the layout's own items, so the body fills
    // everything beneath it.
    layout->setMenuBar(bar);
    auto *body = new QWidget(window);
    body->setObjectName(QStringLiteral("content"));
    layout->addWidget(body, 1);
    *menuHeight = bar->sizeHint().height();
    return body;
}

Menu *MenuBarInstance()
{
    if (!gMenu)
        gMenu = new Menu();
    return gMenu;
}

void ReleaseMenuBar()
{
    // Deleting a null pointer does nothing, so a second call leaves nothing to undo.
    delete gMenu.data();
    gMenu = nullptr;
}

const QList<MenuKey> &menuCaptionKeys()
{
    // Pairs each item or title name with its caption key, built once on the first call. Every
    // non-separator item added above has an entry, and separators have none. A title's caption set
    // through its item also renames its menu, through the changed connection made in add.
    static const QList<MenuKey> keys = {
        {"MenuQuit", "Menu.Quit"},
        {"EditMenu", "Menu.Edit"},
        {"EditUndo", "Menu.Undo"},
        {"EditCut", "Menu.Cut"},
        {"EditCopy", "Menu.Copy"},
        {"EditPaste", "Menu.Paste"},
        {"EditClear", "Menu.Clear"},
        {"EditSelectAll", "Menu.SelectAll"},
        {"MenuCharPalette", "Menu.SpecialChar"},
        {"MenuShowPrefs", "Menu.Prefs"},
        {"ToolMenu", "Menubar.Tool"},
        {"ToolNewImagefromfolder", "Menu.NewImage"},
        {"ToolConvert", "Menu.Convert"},
        {"ToolSegment", "Menu.Segment"},
        {"ToolResizeImage", "Menu.Resize"},
        {"ToolShowInfo", "Menu.ShowImageInfo"},
        {"ToolShowChecksum", "Menu.ShowImageChecksumInfo"},
        {"ToolShowFormat", "Menu.ShowImageFormatInfo"},
        {"Help", "Menubar.Help"},
        {"HelpReadme", "Menu.Readme"},
        {"MenuAbout", "Menu.About"},
        {"HelpOpenUrl", "Menu.OpenUrl"},
        {"HelpVersCheck", "Menu.Update"},
    };
    return keys;
}
