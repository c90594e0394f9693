// SendString one byte at a time over a pseudo-terminal, as a text transfer
// writes, with a lamp that processes pending events on every state.
#include "bench/BenchMain.h"
#include "components/serialport/ComPort.h"
#include "support/FarEnd.h"

namespace {

class Lamp : public QObject {
public:
    explicit Lamp(TComPort &port)
    {
        connect(&port, &TComPort::ledSignal, this, [this](TLedSignal, bool on) {
            lit = on;
            QCoreApplication::processEvents();
        });
    }
    bool lit = false;
};

void BM_SendStringByteByByte(benchmark::State &state)
{
    FarEnd far;
    if (!far.registered) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    TComPort port;
    port.setFlowControlSummary(TFlowControl::fcNone);
    port.Open();
    Lamp lamp(port);
    const QByteArray text =
        QByteArray("The quick brown fox jumps over the lazy dog. ").repeated(12);
    qsizetype i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(port.SendString(text.mid(i, 1)));
        i = (i + 1) % text.size();
        ++bytes;
        // The far end keeps up, as a board does; what it has read is let go.
        if (bytes % 4096 == 0) {
            far.pty.waitForBytes(4096);
            far.pty.clearReceived();
        }
    }
    // Time per iteration is the cost of one byte.
    state.SetItemsProcessed(bytes);
}
BENCHMARK(BM_SendStringByteByByte)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
