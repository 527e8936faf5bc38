#pragma once
// The few control kinds of the main window that Qt has no exact match for: a drawing
// area, a disclosure triangle and a tab panel whose page placement is known before it
// is shown.

#include <QAbstractButton>
#include <QPixmap>
#include <QTabWidget>
#include <functional>

class QPainter;

// A drawing area with an optional backdrop picture and an optional paint handler.
class Canvas : public QWidget
{
    Q_OBJECT
public:
    explicit Canvas(QWidget *parent = nullptr);

    void setBackdrop(const QPixmap &picture);
    QPixmap backdrop() const { return m_backdrop; }

    // Runs after the backdrop is drawn, with the canvas's own coordinates.
    std::function<void(QPainter &painter)> onPaint;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_backdrop;
};

// Closed it points right, open it points down. A click toggles it and emits clicked().
class DisclosureTriangle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit DisclosureTriangle(QWidget *parent = nullptr);

    bool isOpen() const { return isChecked(); }
    void setOpen(bool open) { setChecked(open); }
    QSize sizeHint() const override { return {10, 10}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A tab panel with its tabs centred. pageRect() is where the pages lie inside the panel
// for its current size, also while the panel has not been shown yet.
class TabPanel : public QTabWidget
{
    Q_OBJECT
public:
    explicit TabPanel(QWidget *parent = nullptr);
    QRect pageRect() const;
};
