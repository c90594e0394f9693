// Send&Text of 63 blocks with packet delay 0 through the real window, over a
// pseudo-terminal whose far end drains on its own thread; the lamps and their
// event processing included. The same again over a network port on loopback:
// ser2net in front of the same kind of pseudo-terminal, the tool speaking
// telnet with the COM port option (RFC 2217) or raw TCP. Counters per data byte:
//   ui_cpu_us   CPU time of the user-interface thread (the tool's own work)
//   wall_us     wall time of the whole transfer (an upper bound of the tool's cost)
#include "bench/BenchMain.h"
#include "support/PortWindowFixture.h"
#include "support/Ser2Net.h"

namespace {

enum class Line { Pty, Rfc2217, RawTcp };

void transfer(benchmark::State &state, Line line)
{
    PortWindowFixture f;
    if (!f.ready()) {
        state.SkipWithError("no window or pseudo-terminal");
        return;
    }
    TTolvane *w = f.w();
    std::unique_ptr<Ser2Net> server;
    if (line != Line::Pty) {
        if (Ser2Net::program().isEmpty()) {
            state.SkipWithError("ser2net is not installed");
            return;
        }
        server = std::make_unique<Ser2Net>(f.pty().slavePath());
        if (!server->isRunning()) {
            state.SkipWithError(qPrintable(server->error()));
            return;
        }
        w->port()->setPort(line == Line::Rfc2217 ? server->rfc2217Name() : server->rawName());
    }
    TMemo *memo = f.memo();
    Pty &pty = f.pty();
    f.button("btnComOpen")->click();
    f.button("btnEditor")->click();
    f.c<QLineEdit>("txtDelay")->setText(QStringLiteral("0"));
    if (!w->port()->Connected() || !memo->isVisible()) {
        state.SkipWithError("port or editor not open");
        return;
    }

    const QByteArray text =
        QByteArray("Sixty-three blocks of card text.\r\n").repeated(1000).left(32256);
    const QByteArray expected = "@03F00000000" + text;
    PerByteCost cost;
    for (auto _ : state) {
        state.PauseTiming();
        memo->setText(text);
        pty.clearReceived();
        state.ResumeTiming();

        cost.measure(text.size(), [&] { f.button("btnSendLog")->click(); });

        state.PauseTiming();
        if (!f.d->shown.isEmpty() || !pty.waitForBytes(expected.size()) ||
            pty.received() != expected) {
            state.SkipWithError("the far end did not read the transfer");
            break;
        }
        state.ResumeTiming();
    }
    cost.report(state, "ui_cpu_us");
}
void BM_TextTransfer63Blocks(benchmark::State &state)
{
    transfer(state, Line::Pty);
}
void BM_TextTransfer63BlocksRfc2217(benchmark::State &state)
{
    transfer(state, Line::Rfc2217);
}
void BM_TextTransfer63BlocksRawTcp(benchmark::State &state)
{
    transfer(state, Line::RawTcp);
}
BENCHMARK(BM_TextTransfer63Blocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_TextTransfer63BlocksRfc2217)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_TextTransfer63BlocksRawTcp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
