#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "components/ComPortLock.h"

class TComPort;

// The open terminal device behind a TComPort, and the thread that watches it.
// The thread only waits and looks: it hands each event to the port's thread
// and waits there until the event has been handled, so events are handled one
// at a time. Everything but the thread runs on the port's thread.
class ComPortDevice {
public:
    enum Event { Received, ModemChange, Lost };

    explicit ComPortDevice(quint64 session)
        : m_session(session)
    {
    }
    ~ComPortDevice(); // stops watching, discards what is queued, closes
    ComPortDevice(const ComPortDevice &) = delete;
    ComPortDevice &operator=(const ComPortDevice &) = delete;

    // Opens the terminal device for this program alone: lock file, flock,
    // TIOCEXCL. Returns 0 or the errno (EBUSY when another program holds it).
    int open(const QString &path);
    int fd() const { return m_fd; }
    quint64 session() const { return m_session; }

    // Events go to port's deviceEvent() on its thread.
    void startWatching(TComPort *port);
    void stopWatching();
    // The port's thread has handled the event handed over last.
    void done(bool keepWatching);

    // Kept by the port's thread.
    bool lost = false;     // a hang-up was found and reported
    bool handling = false; // a received block is being handed on
    bool lsrUnsupported = false;
    uint32_t rate = 0; // baud, for estimating how long the queue takes

private:
    void watch(TComPort *port);
    bool handOver(TComPort *port, Event event, int value);

    const quint64 m_session;
    int m_fd = -1;
    int m_wake = -1;
    bool m_exclusive = false;
    ComPortLock m_lock;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_pending = false;
    bool m_keep = true;
};
