#pragma once
// The small window that spins while dropped items are collected. There is at most one:
// wind_FileProgress() returns it, creating (and showing) it when there is none; closing it
// destroys it, and the next call makes a new one. It belongs to the window whose drop it
// collects, as that window's progress sheet does: it stays over it, moves with it, and
// hands a drop that lands on it to that window.

#include <QPointer>
#include <QWidget>

class uxStaticText;

// No Q_OBJECT: the accessor below shares the class's name, as the other windows' code
// expects, and so the type is spelled "class wind_FileProgress" outside this header.
class wind_FileProgress : public QWidget
{
public:
    static constexpr int Width = 350;
    static constexpr int Height = 40;

    // Shown over `over` (its window) when one is given.
    explicit wind_FileProgress(QWidget *over = nullptr);
    ~wind_FileProgress() override;

    // The open instance, or null; never creates one.
    static wind_FileProgress *current();

    // A handler's use of the window while it collects: the window shows while any use
    // lasts, so that a handler closes only what it opened and never another's.
    class Use
    {
    public:
        // `over`: the window whose drop is collected, which a new window shows over.
        explicit Use(QWidget *over = nullptr);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        QPointer<wind_FileProgress> m_window;
    };

    QWidget *ChasingArrows1 = nullptr;
    uxStaticText *sttx_ProgressInfo = nullptr;

    // Where a window whose content is `size` has its content for `owner`: its frame always
    // on the screen, and beside `owner` rather than over what it shows where the screen has
    // room for that.
    static QRect placeNear(const QWidget *owner, QSize size);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Event_Open();
    void SetLocalizedText();

    int m_uses = 0;
};

// The single collecting window; created and shown (over `over`, when given) on first use
// after each close.
wind_FileProgress *wind_FileProgress(QWidget *over = nullptr);
