// Send&Text of 63 blocks with packet delay 0 through the real window, over a
// pseudo-terminal whose far end drains on its own thread; the lamps, the
// transfer bar and the event loop included (the bar hidden in one variant).
// Beside it the floor: the same bytes on the same kind of pseudo-terminal, one
// write() and one tcdrain() each, with nothing else. The same transfer again
// over a network port on loopback: ser2net in front of the same kind of
// pseudo-terminal, the tool speaking telnet with the COM port option (RFC 2217)
// or raw TCP. Counters per data byte:
//   ui_cpu_us   CPU time of the user-interface thread (the tool's own work)
//   wall_us     wall time of the whole transfer (an upper bound of the tool's cost)
#include "bench/BenchMain.h"
#include "support/PortWindowFixture.h"
#include "support/Ser2Net.h"

#include <algorithm>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Line { Pty, Rfc2217, RawTcp };

const QByteArray kText =
    QByteArray("Sixty-three blocks of card text.\r\n").repeated(1000).left(32256);

void transfer(benchmark::State &state, Line line, bool barShown = true)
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

    const QByteArray &text = kText;
    const QByteArray expected = "@23F00000000" + text;
    PerByteCost cost;
    for (auto _ : state) {
        state.PauseTiming();
        memo->setText(text);
        pty.clearReceived();
        state.ResumeTiming();

        cost.measure(text.size(), [&] {
            QSignalSpy ended(w, &TTolvane::transferEnded);
            f.button("btnSendLog")->click();
            if (!barShown)
                f.c<QWidget>("transferBar")->hide();
            ended.wait(600000);
        });

        state.PauseTiming();
        if (!f.d->shown.isEmpty() || !pty.waitForBytes(expected.size()) ||
            pty.received() != expected) {
            state.SkipWithError(f.d->shown.isEmpty() ? "the far end did not read the transfer"
                                                     : qPrintable(f.d->shown.first().text));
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
void BM_TextTransfer63BlocksBarHidden(benchmark::State &state)
{
    transfer(state, Line::Pty, false);
}

// The least a byte written and waited for costs: write() and tcdrain() on the
// tool's side of the same kind of pseudo-terminal, in raw mode as the port has it.
void BM_WriteDrainFloor63Blocks(benchmark::State &state)
{
    PortWindowFixture f;
    if (!f.ready()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    Pty &pty = f.pty();
    const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        state.SkipWithError("cannot open the pseudo-terminal");
        return;
    }
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    PerByteCost cost;
    for (auto _ : state) {
        state.PauseTiming();
        pty.clearReceived();
        state.ResumeTiming();
        cost.measure(kText.size(), [&] {
            for (const char c : kText) {
                if (::write(fd, &c, 1) != 1 || ::tcdrain(fd) != 0)
                    break;
            }
        });
        state.PauseTiming();
        if (!pty.waitForBytes(kText.size()) || pty.received() != kText) {
            state.SkipWithError("the far end did not read the bytes");
            break;
        }
        state.ResumeTiming();
    }
    ::close(fd);
    cost.report(state, "ui_cpu_us");
}
void BM_TextTransfer63BlocksRfc2217(benchmark::State &state)
{
    transfer(state, Line::Rfc2217);
}
void BM_TextTransfer63BlocksRawTcp(benchmark::State &state)
{
    transfer(state, Line::RawTcp);
}
// The least of the repetitions (--benchmark_repetitions): on a busy machine the
// fairest figure of what a byte costs.
double least(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void perTransfer(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0)->ComputeStatistics("min", least);
}

BENCHMARK(BM_WriteDrainFloor63Blocks)->Apply(perTransfer);
BENCHMARK(BM_TextTransfer63Blocks)->Apply(perTransfer);
BENCHMARK(BM_TextTransfer63BlocksBarHidden)->Apply(perTransfer);
BENCHMARK(BM_TextTransfer63BlocksRfc2217)->Apply(perTransfer);
BENCHMARK(BM_TextTransfer63BlocksRawTcp)->Apply(perTransfer);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
