#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

// The CPU time of the calling thread and the wall time of what measure() runs, summed over
// a benchmark's iterations and reported per byte: the CPU time as cpuCounter, the wall time
// (an upper bound of the cost) as wall_us, both in microseconds.
class PerByteCost {
public:
    template <typename F> void measure(int64_t bytes, F &&run)
    {
        const double c0 = clockUs(CLOCK_THREAD_CPUTIME_ID), w0 = clockUs(CLOCK_MONOTONIC);
        run();
        m_cpu += clockUs(CLOCK_THREAD_CPUTIME_ID) - c0;
        m_wall += clockUs(CLOCK_MONOTONIC) - w0;
        m_bytes += bytes;
    }
    void report(benchmark::State &state, const char *cpuCounter) const
    {
        state.counters[cpuCounter] = m_bytes ? m_cpu / double(m_bytes) : 0;
        state.counters["wall_us"] = m_bytes ? m_wall / double(m_bytes) : 0;
        state.SetItemsProcessed(m_bytes);
    }

private:
    static double clockUs(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    }
    double m_cpu = 0, m_wall = 0;
    int64_t m_bytes = 0;
};

// A benchmark's main(): the registered benchmarks inside an application object of type
// App, offscreen unless a platform is set, with virtual ports of their own, apart from
// any board the user runs.
template <typename App = QApplication> int runBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
