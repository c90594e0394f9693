/*
 * Passes what a reading thread finds to the port in batches. The thread adds to m_found under
 * m_mutex and post() gives one notice; the port answers with take() and then handled(), which lets
 * the next notice out. Findings made in between gather in m_found. An eventfd ends the thread's
 * poll when it must stop or a full queue has been taken.
 */
#include "components/serialport/WatchedDevice.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#include "util/StopSignals.h"

WatchedDevice::~WatchedDevice()
{
    if (m_wake >= 0)
        ::close(m_wake);
}

int WatchedDevice::makeWake()
{
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return m_wake < 0 ? errno : 0;
}

void WatchedDevice::startThread()
{
    m_thread = std::thread([this] { watch(); });
}

void WatchedDevice::startWatching(Notify notify)
{
    {
        std::lock_guard lock(m_mutex);
        m_notify = std::move(notify);
        // A thread started at opening may have found something while m_notify was still empty, and
        // post() held it back.
        post(); // what was found before
    }
    if (!m_thread.joinable())
        startThread();
}

void WatchedDevice::stopWatching()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set before the wake-up: a thread woken earlier could see no stop and go back to sleep.
        m_stop = true;
    }
    wake();
    m_thread.join();
}

void WatchedDevice::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto r = ::write(m_wake, &one, sizeof one);
}

void WatchedDevice::woken()
{
    uint64_t count = 0;
    [[maybe_unused]] const auto r = ::read(m_wake, &count, sizeof count);
}

bool WatchedDevice::keepWatching(bool &room)
{
    std::lock_guard lock(m_mutex);
    if (m_stop)
        return false;
    // Checked before a read, so the queue can pass kMaxQueued by what that read brings.
    room = m_found.data.size() < kMaxQueued;
    m_full = !room;
    return true;
}

ComDevice::Events WatchedDevice::take()
{
    std::lock_guard lock(m_mutex);
    Events batch = std::exchange(m_found, Events{});
    // The new queue starts with the memory handled() kept, so appending need not allocate afresh.
    m_found.data.swap(m_spare);
    if (m_full) {
        m_full = false;
        wake();
    }
    return batch;
}

void WatchedDevice::handled(QByteArray &&spent)
{
    std::lock_guard lock(m_mutex);
    // Its memory takes the batch after next, unless a slot holds on to it.
    if (spent.isDetached()) {
        // Unlike clear(), this keeps the capacity.
        spent.truncate(0);
        m_spare.swap(spent);
    }
    m_posted = false;
    post();
}

bool WatchedDevice::nothingWaiting()
{
    std::lock_guard lock(m_mutex);
    return m_found.data.isEmpty() && m_sourceEmpty;
}

qsizetype WatchedDevice::waiting()
{
    qsizetype queued = 0;
    {
        std::lock_guard lock(m_mutex);
        queued = m_found.data.size();
    }
    int unread = 0;
    if (::ioctl(m_fd, FIONREAD, &unread) != 0)
        unread = 0;
    return queued + unread;
}

void WatchedDevice::post()
{
    const bool news = !m_found.data.isEmpty() || m_found.cts >= 0 || m_found.lost;
    if (!news || m_posted || m_stop || !m_notify)
        return;
    m_posted = true;
    // Runs with m_mutex held: a callback that called take() or handled() directly would deadlock.
    m_notify();
}

int WatchedDevice::waitUntil(int fd, short events, Deadline deadline,
                             std::chrono::microseconds most)
{
    if (deadline != Deadline::max()) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return ETIMEDOUT;
        // Rounded up, so 0.4 microseconds left waits 1, not 0. With 1500 left, a `most` of 2000
        // becomes 1500, and so does a negative one.
        const auto rest = std::chrono::ceil<std::chrono::microseconds>(left);
        most = most.count() < 0 ? rest : std::min(most, rest);
    }
    // The wait also ends when the program is asked to stop, so it can end promptly.
    switch (StopSignals::wait(fd, events, most)) {
    case StopSignals::Wait::Ready:
        return 0;
    case StopSignals::Wait::Stopped:
        return EINTR;
    case StopSignals::Wait::Failed:
        break;
    }
    return errno;
}
