#include "util/StopSignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace StopSignals {
namespace {

std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");
// Set once before the handlers go in, never changed after.
int g_pipe[2] = {-1, -1};

extern "C" void onStop(int)
{
    const int saved = errno;
    g_requested.store(true);
    // Never read: the byte keeps the descriptor readable for good. A full pipe
    // (many signals) loses nothing that matters.
    const char c = 1;
    [[maybe_unused]] const ssize_t r = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

} // namespace

void install()
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // Restarted, so that no other call of the program sees EINTR for them.
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        // One ignored when we were started (nohup, a background job) stays ignored.
        struct sigaction before {};
        if (::sigaction(signo, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signo, &action, nullptr);
    }
}

int fd()
{
    return g_pipe[0];
}

bool requested()
{
    return g_requested.load();
}

Wait wait(int fd, short events, std::chrono::microseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const bool bounded = timeout.count() >= 0;
    const Clock::time_point deadline = bounded ? Clock::now() + timeout : Clock::time_point::max();
    for (;;) {
        if (requested())
            return Wait::Stopped;
        pollfd fds[2] = {{g_pipe[0], POLLIN, 0}, {fd, events, 0}};
        timespec ts{};
        if (bounded) {
            const auto left = std::max(
                std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()),
                std::chrono::nanoseconds::zero());
            ts.tv_sec = time_t(left.count() / 1'000'000'000);
            ts.tv_nsec = long(left.count() % 1'000'000'000);
        }
        // Signals interrupt a wait (none restarts); ours then shows in requested().
        if (::ppoll(fds, 2, bounded ? &ts : nullptr, nullptr) >= 0)
            return requested() ? Wait::Stopped : Wait::Ready;
        if (errno != EINTR)
            return Wait::Failed;
    }
}

void pause(int ms)
{
    wait(-1, 0, std::chrono::milliseconds(ms));
}

} // namespace StopSignals
