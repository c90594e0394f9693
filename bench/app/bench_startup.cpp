// Start-up to the first paint of the window, beside a minimal Qt window of the same size
// started in the same run: each a fresh process (this program again, told which one to
// start), timed from its start until it has painted, alternating the two.
#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/Startup.h"
#include "app/Tolvane.h"

extern char **environ;

namespace {

constexpr const char *kChild = "--start=";

// Ends the process once the window has painted: what comes after is no part of start-up.
// The window's widgets are painted together, in one pass; the exit waits for its end.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget *window)
        : m_window(window)
    {
        QApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && target->isWidgetType() &&
            static_cast<QWidget *>(target)->window() == m_window)
            QMetaObject::invokeMethod(
                this, [] { std::_Exit(0); }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget *m_window;
};

int child(const char *which, int argc, char **argv)
{
    QApplication app(argc, argv);
    if (std::strcmp(which, "minimal") == 0) {
        QWidget window;
        window.resize(550, 527);
        FirstPaint painted(&window);
        window.show();
        return app.exec();
    }
    Startup startup;
    FirstPaint painted(startup.window());
    startup.show();
    return app.exec();
}

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Start {
    double wallMs = -1; // from spawning the child until it ended; negative when it failed
    double cpuMs = -1;  // the processor time it took, which others on the machine change less
};

Start timeStart(const char *which)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = 0;
    std::string arg = std::string(kChild) + which;
    char *args[] = {self, arg.data(), nullptr};
    const double t0 = nowMs();
    pid_t pid = 0;
    // The platform's warnings, once a start, would bury the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, self, &quiet, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return {};
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return {nowMs() - t0, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Medians, as a shared machine makes a few starts much slower than the rest.
void BM_StartUp(benchmark::State &state)
{
    std::vector<double> minimalWall, tolvaneWall, minimalCpu, tolvaneCpu;
    for (auto _ : state) {
        const Start m = timeStart("minimal");
        const Start t = timeStart("tolvane");
        if (m.wallMs < 0 || t.wallMs < 0) {
            state.SkipWithError("a start failed");
            return;
        }
        minimalWall.push_back(m.wallMs);
        tolvaneWall.push_back(t.wallMs);
        minimalCpu.push_back(m.cpuMs);
        tolvaneCpu.push_back(t.cpuMs);
    }
    state.counters["minimal_ms"] = median(minimalWall);
    state.counters["tolvane_ms"] = median(tolvaneWall);
    state.counters["ratio"] = median(tolvaneWall) / median(minimalWall);
    state.counters["minimal_cpu_ms"] = median(minimalCpu);
    state.counters["tolvane_cpu_ms"] = median(tolvaneCpu);
    state.counters["cpu_ratio"] = median(tolvaneCpu) / median(minimalCpu);
}

} // namespace

BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

int main(int argc, char **argv)
{
    if (argc > 1 && std::strncmp(argv[1], kChild, std::strlen(kChild)) == 0)
        return child(argv[1] + std::strlen(kChild), argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Virtual ports of its own, apart from any board the user runs.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
