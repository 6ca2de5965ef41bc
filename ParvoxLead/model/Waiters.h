#pragma once
// Coroutines parked until something happens, each resumed exactly once by the next wakeAll,
// from the event loop. A signal awaiter can be resumed a second time by an emission already
// queued; this cannot.

#include <QList>
#include <QObject>
#include <coroutine>
#include <utility>

namespace ParvoxLead {

class Waiters {
public:
    struct Awaiter {
        Waiters& waiters;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { waiters.m_handles.append(handle); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{*this}; }

    // The waiters parked now go on once the event loop is back; later ones wait for the next call.
    void wakeAll(QObject* context)
    {
        if (m_handles.isEmpty())
            return;
        QMetaObject::invokeMethod(
            context,
            [handles = std::exchange(m_handles, {})] {
                for (std::coroutine_handle<> handle : handles)
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

private:
    QList<std::coroutine_handle<>> m_handles;
};

} // namespace ParvoxLead
