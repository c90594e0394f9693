// Send&Text of 63 blocks with packet delay 0 through the real window, over a
// pseudo-terminal whose far end drains on its own thread; the lamps and their
// event processing included. Counters per data byte:
//   ui_cpu_us   CPU time of the user-interface thread (the tool's own work)
//   wall_us     wall time of the whole transfer (an upper bound of the tool's cost)
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <ctime>

#include "app/Startup.h"
#include "app/Tolvane.h"
#include "components/Memo.h"
#include "components/PortNames.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"

namespace {

double threadCpuUs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double wallUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void BM_TextTransfer63Blocks(benchmark::State &state)
{
    Pty pty;
    PortNames::VirtualPortRegistration registration;
    if (!pty.isOpen() || !registration.registerPort(QStringLiteral("COM1"), pty.slavePath())) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    auto owned = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs *dialogs = owned.get();
    Startup startup(std::move(owned));
    TTolvane *w = startup.window();
    startup.show();
    auto *memo = w->control<TMemo>("memCom");
    w->control<QPushButton>("btnComOpen")->click();
    w->control<QPushButton>("btnEditor")->click();
    w->control<QLineEdit>("txtDelay")->setText(QStringLiteral("0"));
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

        const double c0 = threadCpuUs(), w0 = wallUs();
        w->control<QPushButton>("btnSendLog")->click();
        cpu += threadCpuUs() - c0;
        wall += wallUs() - w0;
        bytes += text.size();

        state.PauseTiming();
        if (!dialogs->shown.isEmpty() || !pty.waitForBytes(expected.size()) ||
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Our own virtual ports, apart from any board the user runs.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
