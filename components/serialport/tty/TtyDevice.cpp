// A terminal device: opening, line settings, writing, watching.
#include "components/serialport/tty/TtyDevice.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "components/serialport/PortNames.h"
#include "components/serialport/tty/ComPortBaud.h"
#include "components/serialport/tty/ComPortTermios.h"

namespace {

// How often the modem lines are looked at, where the device has them.
constexpr int kModemPollMs = 20;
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

// Unix 98 pseudo-terminal slaves (UNIX98_PTY_SLAVE_MAJOR and the next seven).
bool isPseudoTerminal(const struct stat &st)
{
    const unsigned m = major(st.st_rdev);
    return S_ISCHR(st.st_mode) && m >= 136 && m <= 143;
}

constexpr tcflag_t kFraming = CSIZE | PARENB;

} // namespace

TtyDevice::~TtyDevice()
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
}

int TtyDevice::open(const QString &portName, Deadline)
{
    const QString path = PortNames::devicePath(portName);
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
    struct stat opened {};
    m_pseudo = ::fstat(fd, &opened) == 0 && isPseudoTerminal(opened);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) == 0)
        m_exclusive = true;
    else if (!notSupported(errno))
        return fail(errno);
    // Made now, so that watching can always be stopped.
    if (const int err = makeWake()) {
        if (m_exclusive)
            ::ioctl(fd, TIOCNXCL);
        return fail(err);
    }
    m_fd = fd;
    return 0;
}

bool TtyDevice::readWaiting(QByteArray &buffer)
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
            m_sourceEmpty = false;
            if (m_found.data.size() >= kHandOverAt)
                post();
            room = kMaxQueued - m_found.data.size();
            continue;
        }
        if (n < 0 && err == EAGAIN) {
            m_sourceEmpty = true;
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

void TtyDevice::watch()
{
    int modem = 0;
    bool modemLines = ::ioctl(m_fd, TIOCMGET, &modem) == 0;
    serial_icounter_struct counts{};
    bool haveCounts = ::ioctl(m_fd, TIOCGICOUNT, &counts) == 0;
    QByteArray buffer(kReadChunk, Qt::Uninitialized);

    for (;;) {
        bool room = true;
        if (!keepWatching(room))
            return;
        // With the queue full only a take (or the stop) wakes us.
        pollfd fds[2] = {{room ? m_fd : -1, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int r = ::poll(fds, 2, modemLines ? kModemPollMs : -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            found([&](Events &b) { b.lost = err; });
            return;
        }
        if (fds[1].revents & POLLIN)
            woken();
        const short ev = fds[0].revents;
        if (ev & POLLIN) {
            // A hang-up with bytes still waiting is found by reading them.
            if (!readWaiting(buffer))
                return;
        } else if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
            const int err = (ev & POLLNVAL) ? EBADF : EIO;
            found([&](Events &b) { b.lost = err; });
            return;
        }
        if (modemLines) {
            int now = 0;
            if (::ioctl(m_fd, TIOCMGET, &now) != 0) {
                modemLines = false;
            } else if ((now ^ modem) & TIOCM_CTS) {
                modem = now;
                found([&](Events &b) { b.cts = (now & TIOCM_CTS) ? 1 : 0; });
            }
        }
        // Line errors are read and cleared, never reported.
        if (haveCounts)
            haveCounts = ::ioctl(m_fd, TIOCGICOUNT, &counts) == 0;
    }
}

// Line settings and modem lines

int TtyDevice::applyLine(const ComLine &line)
{
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        return errno;
    if (const int err = ComPortTermios::map(line, t))
        return err;
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0)
        return errno;
    if (ComPortTermios::speedConstant(line.baud) == 0) {
        if (const int err = ComPortBaud::setRate(m_fd, line.baud))
            return err;
    }
    m_rate = line.baud;
    m_framing = t.c_cflag & kFraming;
    return 0;
}

int TtyDevice::readLine(ComLine &inEffect)
{
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        return errno;
    uint32_t rate = 0;
    if (const int err = ComPortBaud::rate(m_fd, &rate))
        return err;
    // A pseudo-terminal always says 8 bits without parity, yet hands every
    // byte on whole: no framing is lost there.
    if (m_pseudo)
        t.c_cflag = (t.c_cflag & ~kFraming) | m_framing;
    if (const auto &hook = ComPortTermios::readBackHook())
        hook(t, rate);
    ComPortTermios::decode(t, rate, inEffect);
    return 0;
}

int TtyDevice::modemLines(unsigned &lines)
{
    lines = 0;
    int status = 0;
    if (::ioctl(m_fd, TIOCMGET, &status) != 0)
        return notSupported(errno) ? 0 : errno;
    const std::pair<int, ModemLine> map[] = {{TIOCM_CTS, mlCTS}, {TIOCM_DSR, mlDSR},
                                             {TIOCM_RI, mlRing}, {TIOCM_CD, mlDCD},
                                             {TIOCM_DTR, mlDTR}, {TIOCM_RTS, mlRTS}};
    for (const auto &[bit, line] : map) {
        if (status & bit)
            lines |= line;
    }
    return 0;
}

int TtyDevice::setModemLine(ModemLine line, bool on)
{
    int bit = line == mlDTR ? TIOCM_DTR : line == mlRTS ? TIOCM_RTS : 0;
    if (bit == 0)
        return EINVAL; // an input line
    if (::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || notSupported(errno))
        return 0;
    return errno;
}

// Writing

int TtyDevice::queuedBytes() const
{
    int queued = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &queued) == 0)
        return queued;
    return notSupported(errno) ? 0 : -1;
}

ComDevice::Written TtyDevice::offer(const char *data, qsizetype size)
{
    Written w;
    while (w.bytes < size) {
        const ssize_t r = ::write(m_fd, data + w.bytes, size_t(size - w.bytes));
        if (r > 0) {
            w.bytes += r;
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN)
            w.error = errno;
        break;
    }
    return w;
}

ComDevice::Written TtyDevice::write(const char *data, qsizetype size, Deadline deadline)
{
    Written w;
    for (;;) {
        const Written taken = offer(data + w.bytes, size - w.bytes);
        w.bytes += taken.bytes;
        if (taken.error || w.bytes == size) {
            w.error = taken.error;
            return w;
        }
        // The queue is full or the far end has stopped us (XOFF, CTS).
        if (const int err = waitUntil(m_fd, POLLOUT, deadline, std::chrono::microseconds(-1))) {
            if (err == ETIMEDOUT || err == EINTR)
                ::tcflush(m_fd, TCOFLUSH);
            w.error = err;
            return w;
        }
    }
}

int TtyDevice::drain(Deadline deadline)
{
    // Complete when the device has sent it all, not when it has taken it.
    for (;;) {
        const int queued = queuedBytes();
        if (queued < 0)
            return errno;
        bool shifting = false;
        if (queued == 0 && !m_lsrUnsupported) {
            unsigned int lsr = 0;
            if (::ioctl(m_fd, TIOCSERGETLSR, &lsr) == 0)
                shifting = !(lsr & TIOCSER_TEMT);
            else
                m_lsrUnsupported = true;
        }
        if (queued == 0 && !shifting)
            return 0;
        // Sleep about as long as the queue needs on the line (10 bits a byte).
        const uint32_t rate = std::max<uint32_t>(m_rate, 1);
        auto need = std::chrono::microseconds(uint64_t(std::max(queued, 1)) * 10'000'000 / rate);
        need = std::clamp(need, std::chrono::microseconds(100), std::chrono::microseconds(20'000));
        if (const int err = waitUntil(-1, 0, deadline, need)) {
            if (err != ETIMEDOUT && err != EINTR)
                return err;
            // Sent means passed on by the device: a last byte still in the
            // shift register goes out, what the queue still holds does not.
            if (queuedBytes() == 0)
                return 0;
            ::tcflush(m_fd, TCOFLUSH);
            return err;
        }
    }
}

int TtyDevice::purge()
{
    return ::tcflush(m_fd, TCIOFLUSH) == 0 ? 0 : errno;
}
