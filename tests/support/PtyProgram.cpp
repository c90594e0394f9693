/*
 * Runs a program on its own pseudo-terminal and gathers what it writes on a reader thread. That
 * thread appends to the output under the mutex and signals the condition variable on which the
 * waiting methods sleep; the closed flag tells them that nothing more will come. The exit status
 * is kept once the child has been reaped, and from then on its process id is neither signalled nor
 * waited for, since the system may give it to another process.
 */
#include "support/PtyProgram.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

std::vector<char *> execPointers(std::vector<QByteArray> &texts)
{
    std::vector<char *> list;
    // Each pointer leads into the byte array's own buffer, so changing the texts afterwards could
    // leave it dangling.
    for (QByteArray &text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

PtyProgram::PtyProgram(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment, unsigned short rows,
                       unsigned short columns)
{
    // Everything the child needs is made before the fork: a child of a threaded
    // process may only make async-signal-safe calls.
    std::vector<QByteArray> argTexts{QFile::encodeName(program)};
    for (const QString &a : arguments)
        argTexts.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envTexts;
    for (const QString &e : environment.toStringList())
        envTexts.push_back(e.toLocal8Bit());
    const std::vector<char *> argv = execPointers(argTexts);
    const std::vector<char *> envp = execPointers(envTexts);
    if (!m_wake.isOpen())
        return;

    winsize size{rows, columns, 0, 0};
    const pid_t pid = ::forkpty(&m_master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return;
    m_pid = pid;
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    m_reader = std::thread([this] { readLoop(); });
}

PtyProgram::~PtyProgram()
{
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // The reader sleeps in poll without a time limit, so the flag alone would not end it. The
    // master is closed only after the join, which keeps the thread off a closed descriptor.
    m_stop = true;
    m_wake.wake();
    if (m_reader.joinable())
        m_reader.join();
    if (m_master >= 0)
        ::close(m_master);
}

void PtyProgram::readLoop()
{
    char buf[4096];
    while (!m_stop) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        std::lock_guard lock(m_mutex);
        if (n <= 0)
            break; // EIO: every descriptor of its terminal is closed
        m_output.append(buf, n);
        m_cv.notify_all();
    }
    // Reached by every way out of the loop, a failed poll included, so that no waiter sleeps on
    // until its guard time. The lock taken inside the loop is already released by the break.
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_cv.notify_all();
}

QByteArray PtyProgram::output() const
{
    std::lock_guard lock(m_mutex);
    return m_output;
}

bool PtyProgram::waitForOutput(const QByteArray &text, int guardMs) const
{
    std::unique_lock lock(m_mutex);
    // A closed terminal ends the wait early; the second search then decides, so a text in the very
    // last output still counts.
    return m_cv.wait_for(lock, std::chrono::milliseconds(guardMs), [&] {
        return m_closed || m_output.contains(text);
    }) && m_output.contains(text);
}

std::optional<int> PtyProgram::waitForExit(int guardMs)
{
    if (m_status || m_pid <= 0)
        return m_status;
    // Its descriptor becomes readable when it ends, so the wait has a bound.
    const int pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
    if (pidfd < 0)
        return std::nullopt;
    pollfd p{pidfd, POLLIN, 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, guardMs);
    } while (r < 0 && errno == EINTR);
    ::close(pidfd);
    int status = 0;
    // When the guard time passes the status stays unset, so a later call can wait again and the
    // destructor still kills the program.
    if (r <= 0 || ::waitpid(m_pid, &status, 0) != m_pid)
        return std::nullopt;
    m_status = status;
    // The program can end before the reader has taken its last output. This wait has a guard time
    // of its own, so the call can take twice guardMs, and its result does not change the status
    // returned.
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return m_closed; });
    return m_status;
}

void PtyProgram::kill(int signo)
{
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, signo);
}
