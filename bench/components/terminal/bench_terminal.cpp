// Throughput of the terminal's parser and screen model on a 64 x 100 grid,
// fed in 4 KiB blocks, and of the whole pane's receive path.
#include <QRandomGenerator>

#include "bench/BenchMain.h"
#include "components/terminal/TerminalParser.h"
#include "components/terminal/TerminalScreen.h"
#include "components/terminalview/ComTerminal.h"

namespace {

constexpr qsizetype BlockSize = 4096;
constexpr qsizetype StreamSize = 8 << 20;

QByteArray word(QRandomGenerator &rng, int length)
{
    QByteArray w(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        w[i] = char('a' + rng.bounded(26));
    return w;
}

// Lines of 0..63 printable characters, each ending in CR LF: the grid scrolls all the time.
QByteArray plainStream()
{
    QRandomGenerator rng(1);
    QByteArray s;
    s.reserve(StreamSize + 128);
    while (s.size() < StreamSize) {
        const int length = int(rng.bounded(64));
        for (int i = 0; i < length; ++i)
            s += char(0x20 + rng.bounded(0x5f));
        s += "\r\n";
    }
    return s;
}

// Per line eight SGR changes each followed by a four-letter word, then a CUP
// to a random cell and EL.
QByteArray escapeStream()
{
    static const char *const sgr[] = {
        "\x1b[0m",      "\x1b[1m",        "\x1b[4m",     "\x1b[7m",
        "\x1b[31m",     "\x1b[42m",       "\x1b[1;33m",  "\x1b[0;44m",
        "\x1b[95;100m", "\x1b[22;24;27m", "\x1b[39;49m", "\x1b[1;4;36;41m",
    };
    QRandomGenerator rng(2);
    QByteArray s;
    s.reserve(StreamSize + 256);
    while (s.size() < StreamSize) {
        for (int i = 0; i < 8; ++i) {
            s += sgr[rng.bounded(int(std::size(sgr)))];
            s += word(rng, 4);
        }
        s += "\x1b[" + QByteArray::number(1 + rng.bounded(100)) + ';' +
             QByteArray::number(1 + rng.bounded(64)) + "H\x1b[K";
    }
    return s;
}

void feedModel(benchmark::State &state, const QByteArray &stream)
{
    TerminalScreen screen(64, 100);
    TerminalParser parser(screen);
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += BlockSize)
            parser.feed(stream.constData() + at, std::min(BlockSize, stream.size() - at));
        benchmark::DoNotOptimize(screen.cell(0, 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}

void BM_PlainScrolling(benchmark::State &state)
{
    static const QByteArray stream = plainStream();
    feedModel(state, stream);
}

void BM_EscapeHeavy(benchmark::State &state)
{
    static const QByteArray stream = escapeStream();
    feedModel(state, stream);
}

// The pane's receive path: line-feed insertion, the raised string, parsing;
// painting is coalesced and does not run here.
void BM_PaneReceive(benchmark::State &state)
{
    static const QByteArray stream = plainStream();
    TComTerminal pane;
    qsizetype captured = 0;
    QObject::connect(&pane.session(), &TerminalSession::StrRecieved, &pane,
                     [&](QByteArray &str) { captured += str.size(); });
    QList<QByteArray> blocks;
    for (qsizetype at = 0; at < stream.size(); at += BlockSize)
        blocks << stream.mid(at, BlockSize);
    for (auto _ : state) {
        for (const QByteArray &b : blocks)
            pane.session().receiveBlock(b);
    }
    benchmark::DoNotOptimize(captured);
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}

} // namespace

BENCHMARK(BM_PlainScrolling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeHeavy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneReceive)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
