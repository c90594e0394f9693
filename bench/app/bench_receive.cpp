// Receiving through the real window, offscreen, over pseudo-terminals.
//   BM_IdleByteToPixels    one byte after a quiet moment: its write into the far end to
//                          the pane's paint
//   BM_LocalEchoToPixels   a key press to the paint of its local echo
//   BM_RemoteEchoToPixels  a key press to the paint of the far end's echo (local echo off)
//   BM_FloodIngest         10 MiB of CR LF lines, beside a plain reader of another
//                          pseudo-terminal fed the same bytes the same way, just before
//                          and just after. Counters (ratios: medians over the iterations,
//                          each against the mean of its own two plain runs):
//     plain_MBps  the plain reader's rate
//     written     the plain reader's time / the time until the far end has written every
//                 byte (the driver then holds at most its buffer's worth)
//     drained     the plain reader's time / the time until the window has every byte
//     handled     the plain reader's time / the time until capture and pane are complete
//                 and painted
//     cpu_ms      the tool's process CPU time per flood (the far end's writer included)
//     ui_cpu_ms   the user-interface thread's CPU time per flood
//     block_KiB   the mean received block
//     frames      the pane's repaints per flood
//   BM_FloodIngest/0 is without the session log, /1 with it (raw bytes only), /2 with it
//   and its timestamps, in a folder of its own; with it also:
//     log_cpu_ms_per_MiB  the log's own thread's CPU time per MiB received
//   BM_PortIngest          the same flood into the port alone, without a window
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchMain.h"
#include "support/PortWindowFixture.h"

namespace {

double clockUs(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Lets the event loop run for a while: the pane's coalescing has run out afterwards.
void quietFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The CPU time of the session log's threads so far, from the scheduler's account.
double logThreadCpuUs()
{
    double us = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile sched(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "tolvane-log" ||
            !sched.open(QIODevice::ReadOnly))
            continue;
        us += sched.readAll().split(' ').value(0).toDouble() / 1e3;
    }
    return us;
}

// A pseudo-terminal fed like the tool's far end and read as plainly as cat
// reads it: blocking reads of 128 KiB.
class PlainReader {
public:
    bool isOpen() const { return m_far.isOpen(); }

    // Microseconds from the start of writing until the reader has every byte.
    double timeToRead(const QByteArray &data)
    {
        const double t0 = clockUs();
        std::atomic<double> done{0};
        std::thread reader([&] {
            std::vector<char> buf(128 * 1024);
            qsizetype have = 0;
            while (have < data.size()) {
                const ssize_t n = ::read(m_far.slaveFd(), buf.data(), buf.size());
                if (n <= 0)
                    return;
                have += n;
            }
            done = clockUs();
        });
        std::thread writer([&] { m_far.write(data); });
        writer.join();
        reader.join();
        return done - t0;
    }

private:
    Pty m_far;
};

// The window with its port open on a far end; nullptr after SkipWithError.
struct OpenWindow {
    explicit OpenWindow(benchmark::State &state, const QString &logFolder = {},
                        bool timestamps = false)
    {
        if (!f.ready()) {
            state.SkipWithError("no window or pseudo-terminal");
            return;
        }
        if (!logFolder.isEmpty()) {
            f.w()->port()->setLog(true);
            f.w()->port()->setLogFolder(logFolder);
            f.w()->port()->setLogTimestamps(timestamps);
        }
        f.button("btnComOpen")->click();
        if (!f.w()->port()->Connected()) {
            state.SkipWithError("port not open");
            return;
        }
        pane = f.c<TComTerminal>("ComTerminal1");
        pane->setFocus();
    }
    PortWindowFixture f;
    TComTerminal *pane = nullptr;
};

// Microseconds from start() to the first paint that shows byte.
double untilPainted(OpenWindow &o, char byte, const std::function<void()> &start)
{
    QEventLoop loop;
    double painted = 0;
    const auto paint = QObject::connect(o.pane, &TComTerminal::painted, &loop, [&] {
        if (painted == 0 && o.pane->screen().text().contains(byte)) {
            painted = clockUs();
            loop.quit();
        }
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit); // hang guard
    const double t0 = clockUs();
    start();
    if (painted == 0)
        loop.exec();
    QObject::disconnect(paint);
    return painted == 0 ? -1 : painted - t0;
}

void reportLatency(benchmark::State &state, OpenWindow &o, char byte,
                   const std::function<void()> &start)
{
    double total = 0;
    for (auto _ : state) {
        quietFor(40);
        const double us = untilPainted(o, byte, start);
        if (us < 0) {
            state.SkipWithError("never painted");
            return;
        }
        total += us;
        state.SetIterationTime(us / 1e6);
        o.pane->ClearDisplay();
    }
    state.counters["mean_us"] = total / double(state.iterations());
}

void BM_IdleByteToPixels(benchmark::State &state)
{
    OpenWindow o(state);
    if (!o.pane)
        return;
    reportLatency(state, o, 'x', [&] { o.f.pty().write("x"); });
}

void BM_LocalEchoToPixels(benchmark::State &state)
{
    OpenWindow o(state);
    if (!o.pane)
        return;
    reportLatency(state, o, 'y', [&] { QTest::keyClick(o.pane, Qt::Key_Y); });
}

void BM_RemoteEchoToPixels(benchmark::State &state)
{
    OpenWindow o(state);
    if (!o.pane)
        return;
    o.pane->setLocalEcho(false);
    o.f.pty().setEcho(true);
    reportLatency(state, o, 'z', [&] { QTest::keyClick(o.pane, Qt::Key_Z); });
}

QByteArray floodLines(qsizetype size)
{
    QByteArray s;
    s.reserve(size + 80);
    for (int i = 0; s.size() < size; ++i)
        s += QByteArray::number(i).rightJustified(8, '0') + ": 0123456789ABCDEF 0123456789ABCDEF "
                                                            "0123456789ABCDEF\r\n";
    return s;
}

void BM_FloodIngest(benchmark::State &state)
{
    const bool logged = state.range(0) != 0;
    QTemporaryDir logs;
    OpenWindow o(state, logged ? logs.path() : QString(), state.range(0) == 2);
    PlainReader plain;
    if (!o.pane)
        return;
    if (logged && !logs.isValid()) {
        state.SkipWithError("no folder for the log");
        return;
    }
    if (!plain.isOpen()) {
        state.SkipWithError("no pseudo-terminal for the plain reader");
        return;
    }
    static const QByteArray flood = floodLines(10 << 20);
    const QByteArray expected = QByteArray(flood).replace("\r", "\r\n");
    const QByteArray lastLine = flood.mid(flood.lastIndexOf('\n', flood.size() - 2) + 1).chopped(2);
    TTolvane *w = o.f.w();

    std::vector<double> plainRate, written, drained, handled;
    double cpuUs = 0, uiUs = 0, logUs = 0;
    int64_t blocks = 0, frames = 0;
    qsizetype rawLogged = 0;
    for (auto _ : state) {
        // The plain reader before and after the tool, so both meet the same load.
        const double plainBefore = plain.timeToRead(flood);

        w->capture().clear();
        o.pane->ClearDisplay();
        quietFor(40);
        QEventLoop loop;
        qsizetype got = 0;
        double drainedAt = 0, handledAt = 0;
        const int frames0 = o.pane->frameCount();
        const auto rx =
            QObject::connect(w->port(), &TComPort::rxBlock, &loop, [&](const QByteArray &b) {
                got += b.size();
                ++blocks;
                if (got == flood.size())
                    drainedAt = clockUs();
            });
        const auto paint = QObject::connect(o.pane, &TComTerminal::painted, &loop, [&] {
            if (drainedAt != 0 && handledAt == 0) {
                handledAt = clockUs();
                loop.quit();
            }
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit); // hang guard
        const double cpu0 = clockUs(CLOCK_PROCESS_CPUTIME_ID);
        const double ui0 = clockUs(CLOCK_THREAD_CPUTIME_ID);
        const double log0 = logThreadCpuUs();
        const double t0 = clockUs();
        std::atomic<double> writtenAt{0};
        std::thread writer([&] {
            o.f.pty().write(flood);
            writtenAt = clockUs();
        });
        loop.exec();
        writer.join();
        cpuUs += clockUs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        uiUs += clockUs(CLOCK_THREAD_CPUTIME_ID) - ui0;
        if (logged) {
            // The log's thread may still be writing the last blocks.
            rawLogged += flood.size();
            const QString raw =
                QDir(logs.path())
                    .filePath(QDir(logs.path()).entryList({QStringLiteral("*.log")}).value(0));
            if (!QTest::qWaitFor([&] { return QFileInfo(raw).size() == rawLogged; }, 60000)) {
                state.SkipWithError("the log did not get every byte");
                return;
            }
            logUs += logThreadCpuUs() - log0;
        }
        QObject::disconnect(rx);
        QObject::disconnect(paint);
        frames += o.pane->frameCount() - frames0;
        if (handledAt == 0 || w->capture().text() != expected ||
            !o.pane->screen().text().endsWith(lastLine)) {
            state.SkipWithError("the flood did not arrive complete");
            return;
        }
        const double plainUs = (plainBefore + plain.timeToRead(flood)) / 2;
        plainRate.push_back(double(flood.size()) / plainUs);
        written.push_back(plainUs / (writtenAt - t0));
        drained.push_back(plainUs / (drainedAt - t0));
        handled.push_back(plainUs / (handledAt - t0));
        state.SetIterationTime((handledAt - t0) / 1e6);
    }
    const double n = double(state.iterations());
    state.counters["plain_MBps"] = median(plainRate);
    state.counters["written"] = median(written);
    state.counters["drained"] = median(drained);
    state.counters["handled"] = median(handled);
    state.counters["cpu_ms"] = cpuUs / n / 1e3;
    state.counters["ui_cpu_ms"] = uiUs / n / 1e3;
    state.counters["block_KiB"] = double(flood.size()) * n / double(blocks) / 1024;
    state.counters["frames"] = double(frames) / n;
    if (logged)
        state.counters["log_cpu_ms_per_MiB"] = logUs / 1e3 / (double(flood.size()) * n / (1 << 20));
}

// The port alone, no window: what its reading and hand-over allow.
void BM_PortIngest(benchmark::State &state)
{
    FarEnd far;
    TComPort port;
    PlainReader plain;
    if (!far.registered || !plain.isOpen()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    port.setFlowControlSummary(TFlowControl::fcNone);
    port.Open();
    static const QByteArray flood = floodLines(10 << 20);
    std::vector<double> drained;
    for (auto _ : state) {
        const double plainBefore = plain.timeToRead(flood);
        QEventLoop loop;
        qsizetype got = 0;
        double done = 0;
        const auto rx =
            QObject::connect(&port, &TComPort::rxBlock, &loop, [&](const QByteArray &b) {
                got += b.size();
                if (got == flood.size()) {
                    done = clockUs();
                    loop.quit();
                }
            });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit); // hang guard
        const double t0 = clockUs();
        std::thread writer([&] { far.pty.write(flood); });
        loop.exec();
        writer.join();
        QObject::disconnect(rx);
        if (done == 0) {
            state.SkipWithError("the flood did not arrive complete");
            return;
        }
        drained.push_back((plainBefore + plain.timeToRead(flood)) / 2 / (done - t0));
        state.SetIterationTime((done - t0) / 1e6);
    }
    state.counters["drained"] = median(drained);
}

} // namespace

BENCHMARK(BM_IdleByteToPixels)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100);
BENCHMARK(BM_LocalEchoToPixels)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100);
BENCHMARK(BM_RemoteEchoToPixels)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100);
BENCHMARK(BM_FloodIngest)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->DenseRange(0, 2);
BENCHMARK(BM_PortIngest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
