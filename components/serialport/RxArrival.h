#pragma once

#include <QList>
#include <chrono>

// When received bytes were read: the bytes of a block before `end` were read at `at`
// (the steady clock, taken in the reading thread), those before it earlier.
struct RxArrival {
    qsizetype end = 0;
    std::chrono::steady_clock::time_point at;
};
using RxArrivals = QList<RxArrival>;
