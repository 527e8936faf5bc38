#pragma once
// Worker threads and the two ways a worker reaches the GUI thread.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <type_traits>

// A thread whose work is a handler set by its owner (the batch, resize and verify threads).
class ThreadClass : public QThread
{
    Q_OBJECT
public:
    explicit ThreadClass(QObject *parent = nullptr) : QThread(parent) {}
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

protected:
    void run() override
    {
        if (m_handler)
            m_handler();
    }

private:
    std::function<void()> m_handler;
};

inline bool onGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Posts fn to the GUI thread; calls from one thread run in the order they were posted.
// On the GUI thread it runs fn at once.
inline void runOnGui(std::function<void()> fn)
{
    if (onGuiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Runs fn on the GUI thread and waits for its result (a question the job must wait for).
template <typename F>
auto askOnGui(F fn) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if (onGuiThread())
        return fn();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { result = fn(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}
