#pragma once
// Some handlers of a window run the event loop (a query's wait, an alert, the collecting of
// a drop), so a close or the quit can come while one of them still runs. A window that has
// such handlers owns a guard: a handler holds it while it runs, and a deletion asked for
// meanwhile (a close, the quit) waits until the last holder has let go. The window's native
// side goes with it, never before.

#include <QObject>

class QWidget;

class HandlerGuard : public QObject
{
public:
    explicit HandlerGuard(QWidget *window);

    class Hold
    {
    public:
        explicit Hold(HandlerGuard *guard);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        HandlerGuard *m_guard;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    int m_holds = 0;
    bool m_deletePending = false;
};
