#pragma once

#include <fcntl.h>
#include <unistd.h>

// A pipe that wakes a thread out of poll(): it polls fd() beside its own
// descriptors, and another thread calls wake().
class WakePipe {
public:
    WakePipe()
    {
        if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~WakePipe()
    {
        for (int fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    WakePipe(const WakePipe &) = delete;
    WakePipe &operator=(const WakePipe &) = delete;

    bool isOpen() const { return m_fds[0] >= 0; }
    int fd() const { return m_fds[0]; }

    void wake()
    {
        const char c = 0;
        if (m_fds[1] >= 0) [[maybe_unused]]
            auto r = ::write(m_fds[1], &c, 1);
    }
    // Takes every wake-up so far, so that the next poll waits again.
    void drain()
    {
        char buf[64];
        while (::read(m_fds[0], buf, sizeof buf) > 0) {
        }
    }

private:
    int m_fds[2] = {-1, -1};
};
