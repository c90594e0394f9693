// Reconnecting over pseudo-terminals registered as virtual ports: how long from a new
// owner's registration to the port open on it, and what waiting for a device costs.
#include <QEventLoop>
#include <QTimer>
#include <memory>

#include "bench/BenchMain.h"
#include "components/controls/ComLed.h"
#include "components/serialport/ComPort.h"
#include "seriallink/PortControl.h"
#include "support/FarEnd.h"
#include "util/Guard.h"

namespace {

// The port with its control and lamps, as the window has them.
struct Link {
    TComPort port;
    PortControl control{port};
    TComLed conn, tx, rx, cts;
    Guard::ErrorSink previous = Guard::setErrorSink([](const QString &) {});

    Link()
    {
        port.setReconnect(true);
        control.bindLamps(conn, tx, rx, cts);
    }
    ~Link() { Guard::setErrorSink(std::move(previous)); }
};

// Runs the event loop until done() or a hang guard has passed.
template <typename Done> bool runUntil(Done done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

bool lose(Link &link, std::unique_ptr<FarEnd> &far)
{
    far.reset();
    return runUntil([&] { return link.control.reconnecting(); });
}

// From the new owner's registration to the port open on it.
void BM_ReconnectAfterNewOwner(benchmark::State &state)
{
    Link link;
    auto far = std::make_unique<FarEnd>(QStringLiteral("COM1"));
    link.port.Open();
    for (auto _ : state) {
        state.PauseTiming();
        if (!lose(link, far)) {
            state.SkipWithError("the loss was not seen");
            return;
        }
        state.ResumeTiming();
        far = std::make_unique<FarEnd>(QStringLiteral("COM1"));
        if (!runUntil([&] { return link.port.Connected(); })) {
            state.SkipWithError("not reconnected");
            return;
        }
    }
}
BENCHMARK(BM_ReconnectAfterNewOwner)->UseRealTime()->Unit(benchmark::kMillisecond);

// One second of waiting for a device that stays away: the process's CPU time is the cost.
void BM_WaitingForTheDevice(benchmark::State &state)
{
    Link link;
    auto far = std::make_unique<FarEnd>(QStringLiteral("COM1"));
    link.port.Open();
    if (!lose(link, far)) {
        state.SkipWithError("the loss was not seen");
        return;
    }
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
BENCHMARK(BM_WaitingForTheDevice)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
