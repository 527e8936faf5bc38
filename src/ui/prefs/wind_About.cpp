/*
 * Builds and shows the about window: a fixed-size window whose body, below the application's
 * menus, holds the icon, the name, a version line, a localized info text, ten credit lines from a
 * table and a localized thanks text. Construction runs in a fixed order: the body is created
 * first, since every control is parented to it, then the controls, their localized texts, the
 * version line and the title. One instance is kept behind a guarded pointer. A closed or deleted
 * window is replaced on the next request, and only a newly made window is placed on the screen
 * before it is brought to the front.
 */
#include "wind_About.h"

#include "Alerts.h"
#include "AppResources.h"
#include "Localization.h"
#include "Menu.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <iterator>
#include <type_traits>

namespace {

// The string table that every localized lookup here uses, both through GetStr and through setKeys.
const QString kTable = QStringLiteral("AboutWindow");
// Becomes null once the window is deleted after closing; together with isClosed it decides when a
// new window is made.
QPointer<wind_About> gAbout;

// One credit line, placed in body coordinates with its point size; bold lines are headings.
struct Credit
{
    int left, top, size;
    bool bold;
    const char *text;
};

// The credit lines are part of the window, not of the string tables.
const Credit kCredits[] = {
    {15, 141, 9, false, "Copyright \u00a9 Varnelt. All rights reserved."},
    {15, 165, 9, true, "zlib"},
    {15, 177, 9, false, "Copyright \u00a9 Jean-loup Gailly and Mark Adler"},
    {14, 197, 9, true, "libbzip2"},
    {14, 209, 9, false, "Copyright \u00a9 Julian Seward"},
    {15, 229, 9, true, "Core Foundation class"},
    {15, 241, 9, false, "Wrapper classes for bundles and localized strings"},
    {15, 261, 9, true, "XMLdictionary"},
    {15, 273, 9, false, "Property-list reader and writer class"},
    {15, 293, 9, true, "Special thanks"},
};

// Every label made here is 256 wide and centered, with the height it is given; wrapping depends on
// the bold flag.
QLabel *makeText(QWidget *parent, const QString &name, int left, int top, int width, int height, int size, bool bold)
{
    auto *l = new FitLabel(parent);
    l->setObjectName(name);
    l->setFont(layoutFont(size, bold));
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Plain texts wrap; the bold headings stay on one line.
    l->setWordWrap(!bold);
    l->setGeometry(left, top, width, height);
    return l;
}

}   // namespace

wind_About::wind_About()
{
    Layout();
    CreateControls();
    openLocalizedControls(this);
    sttx_VersInfo_Open();
    Event_Open();
}

void wind_About::Layout()
{
    setObjectName(QStringLiteral("wind_About"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint);
    // The application's menus above the window's body, which holds the layout's controls at
    // their places.
    int menuHeight = 0;
    m_body = BodyBelowMenus(this, &menuHeight);
    // The body is 365 high below the menus: with 22 for the menus the window is 387. The thanks
    // text ends at 305 + 47 = 352.
    setFixedSize(286, menuHeight + 365);
}

void wind_About::CreateControls()
{
    iconPict = new picc_IconPict(m_body);
    iconPict->setObjectName(QStringLiteral("picc_IconPict"));
    iconPict->setFocusPolicy(Qt::NoFocus);
    iconPict->setGeometry(111, 14, 64, 64);

    sttx_AppName = makeText(m_body, QStringLiteral("sttx_AppName"), 15, 82, 256, 20, 16, true);
    sttx_AppName->setText(QStringLiteral("Quillow"));
    sttx_VersInfo = makeText(m_body, QStringLiteral("sttx_VersInfo"), 15, 103, 256, 12, 10, false);

    sttx_AppInfo = new uxStaticText(m_body);
    sttx_AppInfo->setObjectName(QStringLiteral("sttx_AppInfo"));
    sttx_AppInfo->setKeys(QStringLiteral("sttx_AppInfo"), kTable);
    sttx_AppInfo->setFont(layoutFont(10, false));
    sttx_AppInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    sttx_AppInfo->setWordWrap(true);
    sttx_AppInfo->setGeometry(15, 117, 256, 12);

    // Adding a credit without enlarging sttx_Text stops the build instead of writing past the
    // array.
    static_assert(std::size(kCredits) == std::extent_v<decltype(sttx_Text)>,
                  "kCredits: one credit line a sttx_Text label; a new line needs a label");
    for (int i = 0; i < int(std::size(kCredits)); ++i) {
        const Credit &c = kCredits[i];
        sttx_Text[i] = makeText(m_body, QStringLiteral("sttx_Text(%1)").arg(i), c.left, c.top, 256, 12, c.size, c.bold);
        sttx_Text[i]->setText(QString::fromUtf8(c.text));
    }

    sttx_SpecialThanks = new uxStaticText(m_body);
    sttx_SpecialThanks->setObjectName(QStringLiteral("sttx_SpecialThanks"));
    sttx_SpecialThanks->setKeys(QStringLiteral("sttx_SpecialThanks"), kTable);
    sttx_SpecialThanks->setFont(layoutFont(9, false));
    sttx_SpecialThanks->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    sttx_SpecialThanks->setWordWrap(true);
    sttx_SpecialThanks->setGeometry(15, 305, 256, 47);
}

// The localized prefix comes first, then the version and then the fixed suffix.
QString wind_About::versionLine()
{
    // Any separator after the prefix belongs to the localized text.
    return GetStr(QStringLiteral("sttx_VersInfo"), kTable) + AppVersion() + QStringLiteral("\uFF08Carbon Mach-O\uFF09");
}

void wind_About::sttx_VersInfo_Open() { sttx_VersInfo->setText(versionLine()); }

void wind_About::Event_Open() { SetLocalizedMenu(); }

void wind_About::SetLocalizedMenu()
{
    // A failed lookup is reported through ExceptionError and leaves the title as it was.
    try {
        setWindowTitle(GetStr(QStringLiteral("WindowTitle"), kTable));
    } catch (...) {
        ExceptionError();
    }
}

void wind_About::closeEvent(QCloseEvent *event)
{
    // The flag is set before the window is deleted, so a request that comes in meanwhile already
    // gets a new window.
    m_closed = true;
    event->accept();
}

void wind_About::mousePressEvent(QMouseEvent *event)
{
    // A click in the window body is taken and does nothing.
    event->accept();
}

void picc_IconPict::paintEvent(QPaintEvent *)
{
    // The masked icon is scaled into the whole 64 by 64 control; with no icon, nothing is painted.
    const QPixmap icon = GetPictureWithMask(AppIcon());
    if (icon.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(0, 0, width(), height()), icon);
}

wind_About *AboutWindow()
{
    if (!gAbout || gAbout->isClosed())
        gAbout = new wind_About();
    return gAbout;
}

bool AboutWindowExists() { return gAbout && !gAbout->isClosed(); }

void ShowAboutWindow()
{
    // Only a newly made window is placed; one that is already open keeps its place.
    const bool fresh = !AboutWindowExists();
    wind_About *w = AboutWindow();
    if (fresh) {
        // On the main screen, a little above its middle.
        if (QScreen *s = QGuiApplication::primaryScreen()) {
            const QRect screen = s->availableGeometry();
            // For a 1920 by 1080 area at the origin and a 286 by 387 window: x = 960 - 143 = 817,
            // y = (1080 - 387) / 3 = 231. A window taller than the area gets y = top.
            w->move(screen.center().x() - w->width() / 2, screen.top() + qMax(0, (screen.height() - w->height()) / 3));
        }
    }
    ShowInFront(w);
}
