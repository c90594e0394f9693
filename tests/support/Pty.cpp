#include "support/Pty.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

Pty::Pty()
{
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
        return;
    // Raw on both sides: the far end is a board, not a shell.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    // Held open so the master never reads EIO between the tool's openings.
    m_slave = slave;
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
    if (!m_wake.isOpen()) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_reader = std::thread([this] { readLoop(); });
}

Pty::~Pty()
{
    m_stop = true;
    m_wake.wake();
    if (m_reader.joinable())
        m_reader.join();
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

void Pty::readLoop()
{
    char buf[65536];
    while (!m_stop) {
        pollfd fds[2] = {{m_master, short(m_paused ? 0 : POLLIN), 0}, {m_wake.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents & POLLIN) {
            m_wake.drain();
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                if (m_echo)
                    write(QByteArray::fromRawData(buf, n));
                std::lock_guard lock(m_mutex);
                m_received.append(buf, n);
                m_cv.notify_all();
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                return;
            }
        }
    }
}

bool Pty::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return false;
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

QByteArray Pty::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool Pty::waitForBytes(qsizetype n, int guardMs) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(guardMs),
                         [&] { return m_received.size() >= n; });
}

void Pty::clearReceived()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
}

void Pty::pauseReading(bool paused)
{
    m_paused = paused;
    m_wake.wake();
}

void Pty::closeMaster()
{
    if (m_master < 0)
        return;
    // Stop the reader first so it never reads a closed descriptor.
    if (m_reader.joinable()) {
        m_stop = true;
        m_wake.wake();
        m_reader.join();
    }
    ::close(m_master);
    m_master = -1;
    // The slave stays open: it keeps the pseudo-terminal's number from being given to
    // another test's pseudo-terminal, which a name still leading here would then reach.
}

// Fills the line from the tool's side of the far end, as writes of the tool's
// own would: a far end that does not read then takes nothing more. The kernel
// hands what it buffers on to the far end's reading side (4 KiB at most) in its
// own time, which makes room again; so it fills until that side is full and no
// room comes back.
QByteArray fillLine(Pty &pty)
{
    const int fd = pty.slaveFd();
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const QByteArray chunk(512, 'f');
    QByteArray all;
    for (;;) {
        for (ssize_t n; (n = ::write(fd, chunk.constData(), size_t(chunk.size()))) > 0;)
            all += chunk.left(n);
        int reading = 0;
        const bool full = ::ioctl(pty.masterFd(), FIONREAD, &reading) == 0 && reading >= 4095;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, full ? 100 : 10000) <= 0) // the longer one a hang guard
            break;
    }
    ::fcntl(fd, F_SETFL, flags);
    return all;
}
