#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <termios.h>

#include "components/serialport/ComPortLock.h"
#include "components/serialport/WatchedDevice.h"

// A terminal device, and the thread that watches it. The thread reads what
// arrives into a queue of its own (bounded, so a far end faster than the
// window is held back by the driver's flow control, not by dropped bytes) and
// tells the port when it has found something: bytes, a change of CTS, a
// hang-up after them. It tells again only after that has been handled.
class TtyDevice final : public WatchedDevice {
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

    Written write(const char *data, qsizetype size, Deadline deadline) override;
    Written offer(const char *data, qsizetype size) override;
    int drain(Deadline deadline) override;
    int purge() override;

private:
    void watch() override;
    // Reads what the driver holds into the queue; false when the device is gone.
    bool readWaiting(QByteArray &buffer);
    // Bytes the driver still holds; -1 when it cannot tell.
    int queuedBytes() const;

    bool m_exclusive = false;
    bool m_pseudo = false;  // a pseudo-terminal: no character framing of its own
    tcflag_t m_framing = 0; // the character size and parity given last
    uint32_t m_rate = 0;    // baud, for estimating how long the queue takes
    bool m_lsrUnsupported = false;
    ComPortLock m_lock;
};
