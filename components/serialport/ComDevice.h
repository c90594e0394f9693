#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>

#include "components/serialport/PortSettings.h"

// A rate read back counts as the one asked for when it is off by at most this
// many per cent: about what the UARTs at the two ends of a line tolerate
// between them.
constexpr uint32_t kBaudTolerancePercent = 2;

// Each read-back setting of `wanted` that `inEffect` does not have, as
// "Baud rate 250000 runs as 230400", in the setup dialog's order.
QStringList settingsNotTaken(const ComLine &wanted, const ComLine &inEffect);

// One open device behind a TComPort: a terminal device, or a network port.
// Every member is called on the port's thread; the device may call the
// notify callback given to startWatching() from a thread of its own.
class ComDevice {
public:
    using Clock = std::chrono::steady_clock;
    // Clock::time_point::max() for no deadline.
    using Deadline = Clock::time_point;

    // What the device found since the last take(), in this order.
    struct Events {
        QByteArray data; // every byte received and not yet taken
        int cts = -1;    // the CTS line after a change, or -1
        int lost = 0;    // the errno of a device gone after the data, or 0
    };
    // Events are waiting: call take(). Not called again before handled().
    using Notify = std::function<void()>;

    struct Written {
        qsizetype bytes = 0;
        int error = 0; // 0, ETIMEDOUT at the deadline, EINTR on a stop, or errno
    };

    enum ModemLine : unsigned {
        mlCTS = 1,
        mlDSR = 2,
        mlRing = 4,
        mlDCD = 8,
        mlDTR = 16,
        mlRTS = 32
    };

    virtual ~ComDevice() = default; // stops watching, discards what waits, closes

    // Opens the port of that name for this program alone; 0 or the errno
    // (EBUSY when another program holds it). One that must reach a far end
    // gives up at the deadline with ETIMEDOUT. Then the rest may be called.
    virtual int open(const QString &portName, Deadline deadline) = 0;

    // Gives the device the line settings; 0 or the errno. Reads back what it
    // runs with, for the settings it could not take; 0 or the errno.
    virtual int applyLine(const ComLine &line) = 0;
    virtual int readLine(ComLine &inEffect) = 0;

    // The ModemLine bits that are on. A device without modem lines reads
    // none and is no error; setting a line there does nothing.
    virtual int modemLines(unsigned &lines) = 0;
    virtual int setModemLine(ModemLine line, bool on) = 0;

    virtual void startWatching(Notify notify) = 0;
    virtual Events take() = 0;
    // The events taken last have been handled: notify again when there are
    // more. The bytes are given back so that their memory can be used again.
    virtual void handled(QByteArray &&spent) = 0;
    // Bytes received and not yet taken, here and in the driver.
    virtual qsizetype waiting() = 0;
    // Nothing received waits; cheaper than waiting().
    virtual bool nothingWaiting() = 0;

    // Hands the bytes to the device, waiting for room up to the deadline.
    // Cut short (by the deadline or a stop), what it did not take or still
    // holds is discarded, so the line gets no stray bytes later.
    virtual Written write(const char *data, qsizetype size, Deadline deadline) = 0;
    // Hands over what the device takes at once, never waiting for room; what
    // it did not take is not its own. Unlike a write cut short, what it took
    // stays: error is 0 when it merely took less.
    virtual Written offer(const char *data, qsizetype size);
    // Waits until the device has sent all it holds; 0 also when only the
    // last byte is still leaving at the deadline. Cut short like write().
    virtual int drain(Deadline deadline) = 0;
    // Cancels every pending transfer; 0 or the errno.
    virtual int purge() = 0;
};
