// tolvane-card's write of 63 blocks with packet delay 0, run in this process
// over a pseudo-terminal whose far end drains on its own thread; the port's
// opening and closing included. Counters per data byte:
//   cpu_us    CPU time of the thread that runs it (the program's own work)
//   wall_us   wall time of the write (an upper bound of its cost)
// bench_transfer gives the same figures for the window's Send&Text.
#include <QTemporaryDir>

#include "bench/BenchMain.h"
#include "support/FarEnd.h"
#include "support/TestSupport.h"
#include "tools/card/CardSession.h"

namespace {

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
    request.ports = {QStringLiteral("BENCH")};
    request.delayMs = 0;
    request.idleMs = 1; // the far end never answers: the run ends with NoAnswer
    Card::Output output;
    output.answer = [](QByteArrayView) { return true; };
    output.diagnostic = [](const QString &) {};

    PerByteCost cost;
    for (auto _ : state) {
        state.PauseTiming();
        far.pty.clearReceived();
        state.ResumeTiming();

        int code = -1;
        cost.measure(text.size(), [&] { code = Card::run(request, output); });

        state.PauseTiming();
        if (code != Card::NoAnswer || !far.pty.waitForBytes(expected.size()) ||
            far.pty.received() != expected) {
            state.SkipWithError("the far end did not read the write");
            break;
        }
        state.ResumeTiming();
    }
    cost.report(state, "cpu_us");
}
BENCHMARK(BM_CardWrite63Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
