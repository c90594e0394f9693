// tolvane-card's write of 63 blocks with packet delay 0, run in this process
// over a pseudo-terminal whose far end drains on its own thread; the port's
// opening and closing included. Counters per data byte:
//   cpu_us    CPU time of the thread that runs it (the program's own work)
//   wall_us   wall time of the write (an upper bound of its cost)
// bench_transfer gives the same figures for the window's Send&Text.
#include <QTemporaryDir>
#include <ctime>

#include "bench/BenchMain.h"
#include "support/FarEnd.h"
#include "support/TestSupport.h"
#include "tools/card/CardSession.h"

namespace {

double clockUs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void BM_CardWrite63Blocks(benchmark::State &state)
{
    FarEnd far(QStringLiteral("BENCH"));
    QTemporaryDir dir;
    if (!far.registered || !dir.isValid()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const QByteArray text =
        QByteArray("Sixty-three blocks of card text.\r\n").repeated(1000).left(32256);
    const QString path = dir.filePath(QStringLiteral("card.txt"));
    writeFile(path, text);
    const QByteArray expected = "@23F00000000" + text;

    Card::Request request;
    request.command = Card::Command::Write;
    request.file = path;
    request.line.port = QStringLiteral("BENCH");
    request.delayMs = 0;
    request.idleMs = 1; // the far end never answers: the run ends with NoAnswer
    Card::Output output;
    output.answer = [](QByteArrayView) { return true; };
    output.diagnostic = [](const QString &) {};

    double cpu = 0, wall = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        far.pty.clearReceived();
        state.ResumeTiming();

        const double c0 = clockUs(CLOCK_THREAD_CPUTIME_ID), w0 = clockUs(CLOCK_MONOTONIC);
        const int code = Card::run(request, output);
        cpu += clockUs(CLOCK_THREAD_CPUTIME_ID) - c0;
        wall += clockUs(CLOCK_MONOTONIC) - w0;
        bytes += text.size();

        state.PauseTiming();
        if (code != Card::NoAnswer || !far.pty.waitForBytes(expected.size()) ||
            far.pty.received() != expected) {
            state.SkipWithError("the far end did not read the write");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["cpu_us"] = bytes ? cpu / double(bytes) : 0;
    state.counters["wall_us"] = bytes ? wall / double(bytes) : 0;
    state.SetItemsProcessed(bytes);
}
BENCHMARK(BM_CardWrite63Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
