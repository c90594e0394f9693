// tolvane-card's write of 63 blocks with packet delay 0, run in this process
// over a pseudo-terminal whose far end drains on its own thread; the port's
// opening and closing included. Counters per data byte:
//   cpu_us    CPU time of the thread that runs it (the program's own work)
//   wall_us   wall time of the write (an upper bound of its cost)
// bench_transfer gives the same figures for the window's Send&Text.
// BM_CardWriteMany does the same write to N far ends at once from the one process
// (argument: N), and BM_CardWriteManyServed to N behind ser2net (RFC 2217); the
// counters are per data byte of all the ports together. BM_CardWriteManyPaced writes with
// pauses, as a bench does.
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "bench/BenchMain.h"
#include "support/FarEnd.h"
#include "support/Ser2Net.h"
#include "support/TestSupport.h"
#include "tools/card/CardSession.h"

namespace {

// The far ends never answer: every run ends with NoAnswer after this quiet time. Not less: on a
// loaded machine a far end's reader may lag, and the close would purge what it has not read.
constexpr int32_t kIdleMs = 20;

// The far ends never answer, so nothing is said that a benchmark would keep.
Card::Output quietOutput()
{
    Card::Output output;
    output.answer = [](QByteArrayView) { return true; };
    output.diagnostic = [](const QString &) {};
    return output;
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
    request.ports = {QStringLiteral("BENCH")};
    request.delayMs = 0;
    request.idleMs = kIdleMs;
    const Card::Output output = quietOutput();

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

void writeMany(benchmark::State &state, bool served, int32_t delayMs = 0, int blocks = 63)
{
    const int n = int(state.range(0));
    if (served && Ser2Net::program().isEmpty()) {
        state.SkipWithError("ser2net is not installed");
        return;
    }
    std::vector<std::unique_ptr<FarEnd>> far;
    std::vector<std::unique_ptr<Ser2Net>> servers;
    Card::Request request;
    for (int i = 0; i < n; ++i) {
        far.push_back(std::make_unique<FarEnd>(QStringLiteral("BENCH%1").arg(i)));
        if (!far.back()->registered) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        if (served) {
            servers.push_back(std::make_unique<Ser2Net>(far.back()->pty.slavePath()));
            if (!servers.back()->isRunning()) {
                state.SkipWithError("ser2net did not start");
                return;
            }
            request.ports << servers.back()->rfc2217Name();
        } else {
            request.ports << QStringLiteral("BENCH%1").arg(i);
        }
    }
    QTemporaryDir dir;
    const QByteArray text =
        QByteArray("Sixty-three blocks of card text.\r\n").repeated(1000).left(blocks * 512);
    const QString path = dir.filePath(QStringLiteral("card.txt"));
    writeFile(path, text);
    const QByteArray expected =
        "@2" + QByteArray::number(blocks, 16).toUpper().rightJustified(2, '0') + "00000000" + text;

    request.command = Card::Command::Write;
    request.file = path;
    request.delayMs = delayMs;
    request.idleMs = kIdleMs;
    request.report = Card::Request::Report::Json;
    const Card::Output output = quietOutput();

    PerByteCost cost;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto &f : far)
            f->pty.clearReceived();
        state.ResumeTiming();

        int code = -1;
        cost.measure(text.size() * n, [&] { code = Card::run(request, output); });

        state.PauseTiming();
        bool all = code == Card::NoAnswer;
        for (auto &f : far)
            all = all && f->pty.waitForBytes(expected.size()) && f->pty.received() == expected;
        if (!all) {
            state.SkipWithError("a far end did not read the write");
            break;
        }
        state.ResumeTiming();
    }
    cost.report(state, "cpu_us");
}

void BM_CardWriteMany(benchmark::State &state)
{
    writeMany(state, false);
}
BENCHMARK(BM_CardWriteMany)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_CardWriteManyServed(benchmark::State &state)
{
    writeMany(state, true);
}
BENCHMARK(BM_CardWriteManyServed)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// 8 blocks with a pause of 5 ms after each 64-byte packet: the pauses of the ports overlap.
void BM_CardWriteManyPaced(benchmark::State &state)
{
    writeMany(state, false, 5, 8);
}
BENCHMARK(BM_CardWriteManyPaced)
    ->Arg(1)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
