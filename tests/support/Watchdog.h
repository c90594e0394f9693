#pragma once

#include <unistd.h>

// Ends the test process (SIGALRM) when a call that must return within a bound does not
// return within this generous one.
class Watchdog {
public:
    explicit Watchdog(unsigned seconds = 60) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;
};
