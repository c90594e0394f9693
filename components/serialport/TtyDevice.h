#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <mutex>
#include <termios.h>
#include <thread>

#include "components/serialport/ComDevice.h"
#include "components/serialport/ComPortLock.h"

// A terminal device, and the thread that watches it. The thread reads what
// arrives into a queue of its own (bounded, so a far end faster than the
// window is held back by the driver's flow control, not by dropped bytes) and
// tells the port when it has found something: bytes, a change of CTS, a
// hang-up after them. It tells again only after that has been handled.
class TtyDevice final : public ComDevice {
public:
    TtyDevice() = default;
    ~TtyDevice() override;
    TtyDevice(const TtyDevice &) = delete;
    TtyDevice &operator=(const TtyDevice &) = delete;

    // Lock file, flock, TIOCEXCL; only terminal devices.
    int open(const QString &portName, Deadline deadline) override;
    int applyLine(const ComLine &line) override;
    int readLine(ComLine &inEffect) override;
    int modemLines(unsigned &lines) override;
    int setModemLine(ModemLine line, bool on) override;

    void startWatching(Notify notify) override;
    Events take() override;
    void handled(QByteArray &&spent) override;
    // Those being moved from the driver to the queue at that moment are missed.
    qsizetype waiting() override;
    // Asking the driver would hold up the reading thread: the last read tells.
    bool nothingWaiting() override;

    Written write(const char *data, qsizetype size, Deadline deadline) override;
    int drain(Deadline deadline) override;
    int purge() override;

private:
    void stopWatching();
    void watch();
    // Reads what the driver holds into the queue; false when the device is gone.
    bool readWaiting(QByteArray &buffer);
    // Records a finding and tells the port unless it has not handled the last.
    template <typename Change> void found(Change change);
    void post(); // with m_mutex held; when there is news and none is on its way
    void wake();
    // Bytes the driver still holds; -1 when it cannot tell.
    int queuedBytes() const;
    // Until the descriptor (or only the time, -1) is ready, at most `most`
    // (negative: no bound) and the deadline; 0, ETIMEDOUT, EINTR or errno.
    int waitUntil(int fd, Deadline deadline, std::chrono::microseconds most) const;

    int m_fd = -1;
    int m_wake = -1;
    bool m_exclusive = false;
    bool m_pseudo = false;  // a pseudo-terminal: no character framing of its own
    tcflag_t m_framing = 0; // the character size and parity given last
    uint32_t m_rate = 0;    // baud, for estimating how long the queue takes
    bool m_lsrUnsupported = false;
    ComPortLock m_lock;
    Notify m_notify;

    std::thread m_thread;
    std::mutex m_mutex;
    bool m_stop = false;
    bool m_posted = false;     // the port has been told and not yet handled it
    bool m_full = false;       // the reader waits for room in the queue
    bool m_driverEmpty = true; // the last read found nothing more
    Events m_found;
    QByteArray m_spare; // memory for the next batch's bytes
};
