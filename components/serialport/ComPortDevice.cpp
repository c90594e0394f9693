// The termios side of TComPort: opening, line settings, writing, watching.
#include "components/serialport/ComPortDevice.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "components/serialport/ComPort.h"
#include "components/serialport/ComPortBaud.h"
#include "components/serialport/ComPortTermios.h"
#include "components/serialport/PortNames.h"
#include "util/Guard.h"
#include "util/StopSignals.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the modem lines are looked at, where the device has them.
constexpr int kModemPollMs = 20;
// The most read ahead of the window. Beyond it the driver's buffer fills and
// its flow control holds the far end back; a block stays a size the window
// handles in a moment.
constexpr qsizetype kMaxQueued = 1 << 20;
// The most one read asks for; the driver seldom holds more.
constexpr qsizetype kReadChunk = 64 << 10;
// While the driver keeps having more, bytes are handed over in blocks of at
// least this; else as soon as a read has emptied it.
constexpr qsizetype kHandOverAt = 64 << 10;

// What a device answers to a request it does not have (a pseudo-terminal has
// no modem lines, no exclusive mode on some kernels, no line status).
bool notSupported(int err)
{
    return err == ENOTTY || err == EINVAL;
}

int setModemLine(int fd, int line, bool on)
{
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0 || notSupported(errno))
        return 0;
    return errno;
}

} // namespace

// ComPortDevice

ComPortDevice::~ComPortDevice()
{
    stopWatching();
    if (m_fd >= 0) {
        // Others may hold the device open after us (a pseudo-terminal's owner).
        if (m_exclusive)
            ::ioctl(m_fd, TIOCNXCL);
        // Without this, close() waits for the queue to drain.
        ::tcflush(m_fd, TCIOFLUSH);
        ::close(m_fd);
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

int ComPortDevice::open(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return errno;
    if (const int err = m_lock.acquire(path))
        return err;
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        m_lock.release();
        return err;
    }
    auto fail = [&](int err) {
        ::close(fd);
        m_lock.release();
        return err;
    };
    if (!::isatty(fd))
        return fail(ENOTTY);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) == 0)
        m_exclusive = true;
    else if (!notSupported(errno))
        return fail(errno);
    // Made now, so that watching can always be stopped.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        const int err = errno;
        if (m_exclusive)
            ::ioctl(fd, TIOCNXCL);
        return fail(err);
    }
    m_fd = fd;
    return 0;
}

void ComPortDevice::startWatching(TComPort *port)
{
    m_port = port;
    m_thread = std::thread([this] { watch(); });
}

void ComPortDevice::stopWatching()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    m_thread.join();
}

void ComPortDevice::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto r = ::write(m_wake, &one, sizeof one);
}

ComPortDevice::Batch ComPortDevice::take()
{
    std::lock_guard lock(m_mutex);
    Batch batch = std::exchange(m_found, Batch{});
    m_found.data.swap(m_spare);
    if (m_full) {
        m_full = false;
        wake();
    }
    return batch;
}

void ComPortDevice::handled(QByteArray &&spent)
{
    std::lock_guard lock(m_mutex);
    // Its memory takes the batch after next, unless a slot holds on to it.
    if (spent.isDetached()) {
        spent.truncate(0);
        m_spare.swap(spent);
    }
    m_posted = false;
    post();
}

bool ComPortDevice::nothingWaiting()
{
    std::lock_guard lock(m_mutex);
    return m_found.data.isEmpty() && m_driverEmpty;
}

qsizetype ComPortDevice::waiting()
{
    qsizetype queued = 0;
    {
        std::lock_guard lock(m_mutex);
        queued = m_found.data.size();
    }
    int inDriver = 0;
    if (::ioctl(m_fd, FIONREAD, &inDriver) != 0)
        inDriver = 0;
    return queued + inDriver;
}

void ComPortDevice::post()
{
    const bool news = !m_found.data.isEmpty() || m_found.cts >= 0 || m_found.lost;
    if (!news || m_posted || m_stop)
        return;
    m_posted = true;
    TComPort *port = m_port;
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        port, [port, session] { port->deviceEvent(session); }, Qt::QueuedConnection);
}

template <typename Change> void ComPortDevice::found(Change change)
{
    std::lock_guard lock(m_mutex);
    change(m_found);
    post();
}

bool ComPortDevice::readWaiting(QByteArray &buffer)
{
    qsizetype room = 0;
    {
        std::lock_guard lock(m_mutex);
        room = kMaxQueued - m_found.data.size();
    }
    while (room > 0) {
        // Not into the queue under the lock: the window's thread would wait for the driver.
        const ssize_t n = ::read(m_fd, buffer.data(), size_t(std::min(room, buffer.size())));
        const int err = errno;
        if (n < 0 && err == EINTR)
            continue;
        std::lock_guard lock(m_mutex);
        if (n > 0) {
            m_found.data.append(buffer.constData(), n);
            m_driverEmpty = false;
            if (m_found.data.size() >= kHandOverAt)
                post();
            room = kMaxQueued - m_found.data.size();
            continue;
        }
        if (n < 0 && err == EAGAIN) {
            m_driverEmpty = true;
            post();
            return true;
        }
        // A raw terminal reads 0 only after a hang-up.
        m_found.lost = n == 0 ? EIO : err;
        post();
        return false;
    }
    return true;
}

void ComPortDevice::watch()
{
    int modem = 0;
    bool modemLines = ::ioctl(m_fd, TIOCMGET, &modem) == 0;
    serial_icounter_struct counts{};
    bool haveCounts = ::ioctl(m_fd, TIOCGICOUNT, &counts) == 0;
    QByteArray buffer(kReadChunk, Qt::Uninitialized);

    for (;;) {
        bool room = true;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            room = m_found.data.size() < kMaxQueued;
            m_full = !room;
        }
        // With the queue full only a take (or the stop) wakes us.
        pollfd fds[2] = {{room ? m_fd : -1, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int r = ::poll(fds, 2, modemLines ? kModemPollMs : -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            found([&](Batch &b) { b.lost = err; });
            return;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(m_wake, &count, sizeof count);
        }
        const short ev = fds[0].revents;
        if (ev & POLLIN) {
            // A hang-up with bytes still waiting is found by reading them.
            if (!readWaiting(buffer))
                return;
        } else if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
            const int err = (ev & POLLNVAL) ? EBADF : EIO;
            found([&](Batch &b) { b.lost = err; });
            return;
        }
        if (modemLines) {
            int now = 0;
            if (::ioctl(m_fd, TIOCMGET, &now) != 0) {
                modemLines = false;
            } else if ((now ^ modem) & TIOCM_CTS) {
                modem = now;
                found([&](Batch &b) { b.cts = (now & TIOCM_CTS) ? 1 : 0; });
            }
        }
        // Line errors are read and cleared, never reported.
        if (haveCounts)
            haveCounts = ::ioctl(m_fd, TIOCGICOUNT, &counts) == 0;
    }
}

// TComPort: what needs the device

TComPort::TComPort(QObject *parent)
    : QObject(parent)
{
}

TComPort::~TComPort()
{
    // The lamps go with the window that destroys us: close without telling them.
    blockSignals(true);
    m_device.reset();
}

bool TComPort::Connected() const
{
    return m_device != nullptr;
}

qsizetype TComPort::waitingBytes() const
{
    return m_device ? m_device->waiting() : 0;
}

bool TComPort::isCurrent(quint64 session) const
{
    return m_device && m_device->session() == session;
}

int TComPort::applyLine(ComPortDevice &device) const
{
    termios t{};
    if (::tcgetattr(device.fd(), &t) != 0)
        return errno;
    ComPortTermios::Line line;
    if (const int err = ComPortTermios::map(*this, t, line))
        return err;
    if (::tcsetattr(device.fd(), TCSANOW, &t) != 0)
        return errno;
    if (line.customRate) {
        if (const int err = ComPortBaud::setRate(device.fd(), line.rate))
            return err;
    }
    device.rate = line.rate;
    if (!line.rtsHandshake) {
        if (const int err = setModemLine(device.fd(), TIOCM_RTS, line.rtsOn))
            return err;
    }
    return setModemLine(device.fd(), TIOCM_DTR, line.dtrOn);
}

void TComPort::Open()
{
    if (Connected())
        return;
    auto device = std::make_unique<ComPortDevice>(++m_session);
    if (const int err = device->open(PortNames::devicePath(m_port)))
        throw EComPort(QStringLiteral("Unable to open com port"), err);
    // The queue sizes have no counterpart here: kept, nothing to give.
    if (const int err = applyLine(*device))
        throw EComPort(QStringLiteral("SetCommState function failed"), err);
    // The time-outs are the component's own: SendString bounds its wait by them.
    const quint64 session = m_session;
    m_device = std::move(device);
    m_device->startWatching(this);

    emit ledSignal(TLedSignal::lsConn, true);
    if (!isCurrent(session))
        return;
    int status = 0;
    if (::ioctl(m_device->fd(), TIOCMGET, &status) != 0) {
        if (!notSupported(errno))
            throw EComPort(QStringLiteral("GetCommModemStatus function failed"), errno);
        status = 0; // no modem lines: CTS reads as off
    }
    setCts(status & TIOCM_CTS);
}

void TComPort::Close()
{
    if (!Connected())
        return;
    const quint64 session = m_device->session();
    setCts(false);
    // The lamp's slot may have closed or reopened the port meanwhile.
    if (!isCurrent(session))
        return;
    // A device that has gone has nothing left to cancel, and must still close.
    if (::tcflush(m_device->fd(), TCIOFLUSH) != 0 && !m_device->lost && errno != EIO)
        throw EComPort(QStringLiteral("PurgeComm function failed"), errno);
    m_device.reset();

    // Nothing is sent or received any more: no lamp may stay lit.
    if (m_txLit) {
        m_txLit = false;
        emit ledSignal(TLedSignal::lsTx, false);
    }
    if (m_rxLit && !Connected()) {
        m_rxLit = false;
        emit ledSignal(TLedSignal::lsRx, false);
    }
    if (Connected())
        return;
    emit ledSignal(TLedSignal::lsConn, false);
}

void TComPort::applySettings()
{
    if (!m_device)
        return;
    // Queue sizes and time-outs need nothing from the driver (see Open).
    if (const int err = applyLine(*m_device))
        throw EComPort(QStringLiteral("SetCommState function failed"), err);
}

// Batches handed over by the watching thread, on this object's thread.

void TComPort::deviceEvent(quint64 session)
{
    Guard::guarded([&] {
        if (!isCurrent(session) || m_device->lost)
            return;
        ComPortDevice::Batch batch = m_device->take();
        if (batch.cts >= 0) {
            setCts(batch.cts != 0);
            if (!isCurrent(session))
                return;
        }
        if (!batch.data.isEmpty() && !received(session, batch.data))
            return;
        if (batch.lost) {
            deviceLost(session, batch.lost);
            return;
        }
        m_device->handled(std::move(batch.data));
    });
}

bool TComPort::received(quint64 session, const QByteArray &block)
{
    m_rxLit = true;
    emit ledSignal(TLedSignal::lsRx, true);
    if (!isCurrent(session))
        return false; // closed meanwhile: the block is dropped with the port
    emit rxBlock(block);
    if (!isCurrent(session))
        return false;
    if (m_rxLit && m_device->nothingWaiting()) {
        m_rxLit = false;
        emit ledSignal(TLedSignal::lsRx, false);
        if (!isCurrent(session))
            return false;
    }
    return true;
}

void TComPort::deviceLost(quint64 session, int code)
{
    if (m_device->lost)
        return;
    m_device->lost = true;
    if (m_rxLit) {
        m_rxLit = false;
        emit ledSignal(TLedSignal::lsRx, false);
        if (!isCurrent(session))
            return;
    }
    // Once; the port stays open until the operator closes it, and writes fail.
    Guard::showError(EComPort(QStringLiteral("Serial device lost"), code).message());
}

// Writing

int32_t TComPort::SendString(const QByteArray &data)
{
    const quint64 session = m_device ? m_device->session() : 0;
    ++m_sending;
    auto finished = qScopeGuard([this] {
        --m_sending;
        scheduleTxDark();
    });

    m_txLit = true;
    emit ledSignal(TLedSignal::lsTx, true);
    // The lamp's slot runs pending events: the port may have been closed, or
    // closed and opened again, which is no longer the port this write was for.
    if (!Connected() || m_device->session() != session)
        throw EComPort(QStringLiteral("WriteFile function failed"), EBADF);
    if (data.isEmpty())
        return 0;

    const int fd = m_device->fd();
    const qsizetype n = std::min<qsizetype>(data.size(), INT32_MAX);
    // Each value is unsigned; computed wide so that no product wraps round.
    const uint64_t bound = uint64_t(uint32_t(m_timeouts.WriteTotalMultiplier)) * uint64_t(n) +
                           uint32_t(m_timeouts.WriteTotalConstant);
    // Both 0 means no bound; so does one beyond any real wait (a century).
    const bool bounded = bound != 0 && bound < 100ULL * 365 * 24 * 3600 * 1000;
    const Clock::time_point deadline =
        bounded ? Clock::now() + std::chrono::milliseconds(bound) : Clock::time_point::max();
    auto fail = [](int err) { return EComPort(QStringLiteral("WriteFile function failed"), err); };
    // Bytes the device still holds; -1 when it cannot tell.
    auto queuedBytes = [fd] {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) == 0)
            return queued;
        return notSupported(errno) ? 0 : -1;
    };
    // Waits for the device (or only the time, fd -1) up to the deadline; the
    // wait also ends when the program is asked to stop, so it can end promptly.
    int cut = 0; // ETIMEDOUT at the bound, EINTR on a stop
    auto waitUntil = [&](int waitFd, std::chrono::microseconds most) {
        if (bounded) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                cut = ETIMEDOUT;
                return;
            }
            const auto rest = std::chrono::ceil<std::chrono::microseconds>(left);
            most = most.count() < 0 ? rest : std::min(most, rest);
        }
        switch (StopSignals::wait(waitFd, POLLOUT, most)) {
        case StopSignals::Wait::Ready:
            break;
        case StopSignals::Wait::Stopped:
            cut = EINTR;
            break;
        case StopSignals::Wait::Failed:
            throw fail(errno);
        }
    };

    qsizetype written = 0;
    while (written < n && !cut) {
        const ssize_t r = ::write(fd, data.constData() + written, size_t(n - written));
        if (r > 0) {
            written += r;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN)
            throw fail(errno);
        // The queue is full or the far end has stopped us (XOFF, CTS).
        waitUntil(fd, std::chrono::microseconds(-1));
    }

    // Complete when the device has sent it all, not when it has taken it.
    while (!cut) {
        const int queued = queuedBytes();
        if (queued < 0)
            throw fail(errno);
        bool shifting = false;
        if (queued == 0 && !m_device->lsrUnsupported) {
            unsigned int lsr = 0;
            if (::ioctl(fd, TIOCSERGETLSR, &lsr) == 0)
                shifting = !(lsr & TIOCSER_TEMT);
            else
                m_device->lsrUnsupported = true;
        }
        if (queued == 0 && !shifting)
            break;
        // Sleep about as long as the queue needs on the line (10 bits a byte).
        const uint32_t rate = std::max<uint32_t>(m_device->rate, 1);
        auto need = std::chrono::microseconds(uint64_t(std::max(queued, 1)) * 10'000'000 / rate);
        need = std::clamp(need, std::chrono::microseconds(100), std::chrono::microseconds(20'000));
        waitUntil(-1, need);
    }
    if (cut) {
        // Sent means passed on by the device: a last byte still in the shift
        // register goes out, but what write() did not take or the queue still
        // holds does not, and is given up so the line gets no stray bytes later.
        if (written == n && queuedBytes() == 0)
            return int32_t(written);
        ::tcflush(fd, TCOFLUSH);
        throw fail(cut);
    }
    return int32_t(written);
}

void TComPort::scheduleTxDark()
{
    if (m_txDarkPending)
        return;
    m_txDarkPending = true;
    QMetaObject::invokeMethod(
        this, [this] { Guard::guarded([this] { txQueueEmpty(); }); }, Qt::QueuedConnection);
}

void TComPort::txQueueEmpty()
{
    m_txDarkPending = false;
    // A write still running posts again when it is done.
    if (m_sending > 0 || !m_txLit)
        return;
    m_txLit = false;
    emit ledSignal(TLedSignal::lsTx, false);
}
