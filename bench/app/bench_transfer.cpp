// Send&Text of 63 blocks with packet delay 0 through the real window, over a
// pseudo-terminal whose far end drains on its own thread; the lamps and their
// event processing included. Counters per data byte:
//   ui_cpu_us   CPU time of the user-interface thread (the tool's own work)
//   wall_us     wall time of the whole transfer (an upper bound of the tool's cost)
#include <ctime>

#include "bench/BenchMain.h"
#include "support/PortWindowFixture.h"

namespace {

double clockUs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void BM_TextTransfer63Blocks(benchmark::State &state)
{
    PortWindowFixture f;
    if (!f.ready()) {
        state.SkipWithError("no window or pseudo-terminal");
        return;
    }
    TTolvane *w = f.w();
    TMemo *memo = f.memo();
    Pty &pty = f.pty();
    f.button("btnComOpen")->click();
    f.button("btnEditor")->click();
    f.c<QLineEdit>("txtDelay")->setText(QStringLiteral("0"));
    if (!w->ComPort1->Connected() || !memo->isVisible()) {
        state.SkipWithError("port or editor not open");
        return;
    }

    const QByteArray text =
        QByteArray("Sixty-three blocks of card text.\r\n").repeated(1000).left(32256);
    const QByteArray expected = "@03F00000000" + text;
    double cpu = 0, wall = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        memo->setText(text);
        pty.clearReceived();
        state.ResumeTiming();

        const double c0 = clockUs(CLOCK_THREAD_CPUTIME_ID), w0 = clockUs(CLOCK_MONOTONIC);
        f.button("btnSendLog")->click();
        cpu += clockUs(CLOCK_THREAD_CPUTIME_ID) - c0;
        wall += clockUs(CLOCK_MONOTONIC) - w0;
        bytes += text.size();

        state.PauseTiming();
        if (!f.d->shown.isEmpty() || !pty.waitForBytes(expected.size()) ||
            pty.received() != expected) {
            state.SkipWithError("the far end did not read the transfer");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["ui_cpu_us"] = bytes ? cpu / double(bytes) : 0;
    state.counters["wall_us"] = bytes ? wall / double(bytes) : 0;
    state.SetItemsProcessed(bytes);
}
BENCHMARK(BM_TextTransfer63Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
