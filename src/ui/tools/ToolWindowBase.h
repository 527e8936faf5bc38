#pragma once
// The frame the image tool windows share: an optional toolbar above a content area
// whose coordinates are the window coordinates of the layouts, and a drop target that
// hands the dragged local files to the window's drop event.

#include "FolderItem.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;
class StdToolbar;

class ToolWindowBase : public QWidget
{
    Q_OBJECT
public:
    // The drop event: the dragged items, in the drag's order. Tests call it directly.
    virtual void Event_DropObject(const QList<FolderItem> &dropped) = 0;

    QWidget *contentArea() const { return m_content; }

protected:
    // `toolbar` makes a StdToolbar above the content area, named `toolbarName`.
    ToolWindowBase(QSize contentSize, const QString &toolbarName);

    // Sizes the window for its content size and limits (the toolbar, once its buttons
    // are in, is added to them) and centres it on the main screen.
    void fitWindow(QSize minimum, QSize maximum);

    // Runs a drop, or keeps it for when the drop being worked through has ended.
    void takeDrop(const QList<FolderItem> &dropped);

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    StdToolbar *m_toolbar = nullptr;

private:
    int chromeHeight() const;

    QSize m_contentSize;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    bool m_dropping = false;
    QList<QList<FolderItem>> m_waitingDrops;
};
