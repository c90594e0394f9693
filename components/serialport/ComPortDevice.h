#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <mutex>
#include <thread>

#include "components/serialport/ComPortLock.h"

class TComPort;

// The open terminal device behind a TComPort, and the thread that watches it.
// The thread reads what arrives into a queue of its own (bounded, so a far
// end faster than the window is held back by the driver's flow control, not
// by dropped bytes) and hands what it found to the port's thread as one
// batch: all bytes queued so far, a change of CTS, a hang-up after them. The
// next batch is handed over only after that one has been handled, so batches
// are handled one at a time. Everything but the thread runs on the port's
// thread.
class ComPortDevice {
public:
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

    // Batches go to port's deviceEvent() on its thread.
    void startWatching(TComPort *port);
    void stopWatching();

    struct Batch {
        QByteArray data; // every byte received and not yet taken, in order
        int cts = -1;    // the CTS line found after a change, or -1
        int lost = 0;    // the errno of a hang-up found after data, or 0
    };
    // What has been found since the last take.
    Batch take();
    // The batch taken last has been handled: hands over the next, if any.
    // Its bytes are given back, so that their memory can be used again.
    void handled(QByteArray &&spent);
    // Bytes received and not yet taken, here and in the driver; those being
    // moved from the one to the other at that moment are missed.
    qsizetype waiting();
    // Nothing is queued, and the last read left the driver empty. Cheaper
    // than waiting(): asking the driver holds up the reading thread.
    bool nothingWaiting();

    // Kept by the port's thread.
    bool lost = false; // a hang-up was found and reported
    bool lsrUnsupported = false;
    uint32_t rate = 0; // baud, for estimating how long the queue takes

private:
    void watch();
    // Reads what the driver holds into the queue; false when the device is gone.
    bool readWaiting(QByteArray &buffer);
    // Records a finding and hands it over unless a batch is on its way.
    template <typename Change> void found(Change change);
    void post(); // with m_mutex held; when there is news and none is on its way
    void wake();

    const quint64 m_session;
    int m_fd = -1;
    int m_wake = -1;
    bool m_exclusive = false;
    ComPortLock m_lock;
    TComPort *m_port = nullptr;

    std::thread m_thread;
    std::mutex m_mutex;
    bool m_stop = false;
    bool m_posted = false;     // a batch is on its way or being handled
    bool m_full = false;       // the reader waits for room in the queue
    bool m_driverEmpty = true; // the last read found nothing more
    Batch m_found;
    QByteArray m_spare; // memory for the next batch's bytes
};
