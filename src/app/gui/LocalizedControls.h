#pragma once
// Controls that take their caption (and help tag) from a string table when they open.
// The caption in a window's layout is only a placeholder. A caption too long for its
// control is drawn elided and shown whole as a tooltip (TextFit.h).

#include "TextFit.h"

#include <QGroupBox>
#include <QToolBar>

// What the six label controls share.
class LocalizedTexts
{
public:
    virtual ~LocalizedTexts() = default;
    QString CaptionKey;
    QString HelpTagKey;   // empty: no help tag is set
    QString TableName;

    void setKeys(const QString &captionKey, const QString &tableName)
    {
        CaptionKey = captionKey;
        TableName = tableName;
    }
};

// A control that runs its Open step once, when its window opens it.
class OpensWithWindow
{
public:
    virtual ~OpensWithWindow() = default;
    virtual void open() = 0;
};

// Opens every such control inside `window`, in creation order.
void openLocalizedControls(QWidget *window);

class uxBevelButton : public FitToolButton, public LocalizedTexts, public OpensWithWindow
{
    Q_OBJECT
public:
    explicit uxBevelButton(QWidget *parent = nullptr) : FitToolButton(parent) {}
    void open() override;
Q_SIGNALS:
    void Open();   // the window's own handler; runs before the caption is looked up
};

class uxCheckBox : public FitCheckBox, public LocalizedTexts, public OpensWithWindow
{
    Q_OBJECT
public:
    explicit uxCheckBox(QWidget *parent = nullptr) : FitCheckBox(parent) {}
    void open() override;
Q_SIGNALS:
    void Open();   // the window's own handler; runs before the caption is looked up
};

class uxGroupBox : public QGroupBox, public LocalizedTexts, public OpensWithWindow
{
    Q_OBJECT
public:
    explicit uxGroupBox(QWidget *parent = nullptr) : QGroupBox(parent) {}
    void open() override;
Q_SIGNALS:
    void Open();   // the window's own handler; runs before the caption is looked up
};

class uxPushButton : public FitPushButton, public LocalizedTexts, public OpensWithWindow
{
    Q_OBJECT
public:
    explicit uxPushButton(QWidget *parent = nullptr) : FitPushButton(parent) {}
    void open() override;
Q_SIGNALS:
    void Open();   // the window's own handler; runs before the caption is looked up
};

class uxRadioButton : public FitRadioButton, public LocalizedTexts, public OpensWithWindow
{
    Q_OBJECT
public:
    explicit uxRadioButton(QWidget *parent = nullptr) : FitRadioButton(parent) {}
    void open() override;
Q_SIGNALS:
    void Open();   // the window's own handler; runs before the caption is looked up
};

class uxStaticText : public FitLabel, public LocalizedTexts, public OpensWithWindow
{
    Q_OBJECT
public:
    explicit uxStaticText(QWidget *parent = nullptr) : FitLabel(parent) {}
    void open() override;
Q_SIGNALS:
    void Open();   // the window's own handler; runs before the caption is looked up
};

// Popup menus of the preferences and resize windows: the font comes from the "Global"
// table, its size taken as pixels like every layout size (layoutFont).
class uxPopupMenu : public FitComboBox, public OpensWithWindow
{
    Q_OBJECT
public:
    explicit uxPopupMenu(QWidget *parent = nullptr) : FitComboBox(parent) {}
    void open() override;
Q_SIGNALS:
    void Open();   // the window fills the rows here, after the font is set
};

class StdToolbar : public QToolBar
{
    Q_OBJECT
public:
    explicit StdToolbar(QWidget *parent = nullptr) : QToolBar(parent) {}
};
