#pragma once

#include <QByteArray>
#include <chrono>
#include <mutex>
#include <thread>

#include "components/serialport/ComDevice.h"

// What every kind of device shares: a descriptor, a thread of the device's
// own that watches it, and the queue of what that thread found (received
// bytes, a change of CTS, the device gone), handed to the port one batch at a
// time: the port is told again only after it has handled the last batch.
class WatchedDevice : public ComDevice {
public:
    // The thread starts here unless the device started it at opening.
    void startWatching(Notify notify) override;
    Events take() override;
    void handled(QByteArray &&spent) override;
    // Those being moved to the queue at that moment are missed.
    qsizetype waiting() override;
    // Asking the descriptor would hold up the reading thread: the last read tells.
    bool nothingWaiting() override;

protected:
    WatchedDevice() = default;
    ~WatchedDevice() override; // closes the wake-up descriptor; the thread must be stopped
    WatchedDevice(const WatchedDevice &) = delete;
    WatchedDevice &operator=(const WatchedDevice &) = delete;

    // The most read ahead of the window. Beyond it the source (a driver, a
    // socket) fills and its flow control holds the far end back; a block
    // stays a size the window handles in a moment.
    static constexpr qsizetype kMaxQueued = 1 << 20;

    // The thread's body: returns when m_stop is set (a wake() tells it) or the device is gone.
    virtual void watch() = 0;
    // Makes the descriptor that wakes the thread; 0 or the errno. Before startThread().
    int makeWake();
    void startThread();
    // Stops and joins the thread; a derived destructor calls it first.
    void stopWatching();
    void wake();
    // Empties the wake-up descriptor, after a poll found it readable.
    void woken();
    // At the top of the thread's loop: false once watching is to stop; else
    // whether the queue has room (when not, only a take or the stop wakes it).
    bool keepWatching(bool &room);
    // Tells the port, with m_mutex held, when there is news and none is on its way.
    void post();
    // Notes, with m_mutex held, that the bytes just added to m_found.data were read at `at`.
    void arrivedAt(Clock::time_point at)
    {
        if (m_found.arrivals.isEmpty() || m_found.arrivals.last().end != m_found.data.size())
            m_found.arrivals.append(RxArrival{m_found.data.size(), at});
    }
    // Records a finding and tells the port.
    template <typename Change> void found(Change change)
    {
        std::lock_guard lock(m_mutex);
        change(m_found);
        post();
    }

    // Until the descriptor (or only the time, -1) shows the events, at most
    // `most` (negative: no bound) and the deadline; 0, ETIMEDOUT at the
    // deadline, EINTR when the program is asked to stop, or the errno. 0 also
    // when `most` ran out first: the caller looks again.
    static int waitUntil(int fd, short events, Deadline deadline, std::chrono::microseconds most);

    int m_fd = -1;
    int m_wake = -1;
    std::mutex m_mutex; // guards what follows
    bool m_stop = false;
    bool m_full = false;       // the reader waits for room in the queue
    bool m_sourceEmpty = true; // the last read found nothing more
    Events m_found;

private:
    Notify m_notify;
    std::thread m_thread;
    bool m_posted = false; // the port has been told and not yet handled it
    QByteArray m_spare;    // memory for the next batch's bytes
};
