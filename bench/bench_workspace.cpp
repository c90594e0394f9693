// The editor with a large text: opening it with 16 MiB captured, loading and
// saving 16 MiB. Each reports the time and the peak memory growth it caused, as
// a multiple of the text's size (counter "peak_x").
#include <QDir>
#include <QKeyEvent>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include "bench/BenchMain.h"
#include "components/Memo.h"
#include "util/StrMan.h"

namespace {

constexpr qsizetype kTextSize = qsizetype(16) * 1024 * 1024;

long statusKiB(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// Peak resident memory from now on, in bytes above the present.
class PeakGrowth {
public:
    PeakGrowth()
    {
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the present
        m_base = statusKiB("VmRSS");
    }
    qint64 bytes() const { return qint64(statusKiB("VmHWM") - m_base) * 1024; }

private:
    long m_base;
};

// Lines of about 60 bytes, as a board's hexadecimal dump reads, each with CR LF.
QByteArray boardText(const char *lineBreak)
{
    QByteArray text;
    text.reserve(kTextSize + 100);
    QByteArray line = "00000000: 3A 10 00 00 0C 94 5C 00 0C 94 6E 00 0C 94 6E 00 ";
    for (int i = 0; text.size() < kTextSize; ++i) {
        line.replace(0, 8, QByteArray::number(i * 16, 16).rightJustified(8, '0'));
        text += line;
        text += lineBreak;
    }
    text.truncate(kTextSize);
    return text;
}

struct Screen {
    Screen()
    {
        memo.resize(537, 273);
        memo.show();
        QApplication::processEvents();
    }
    TMemo memo;
};

// Times run, each time after an untimed prepare, and reports the highest peak growth
// a run caused.
template <typename Prepare, typename Run>
void timeWithPeak(benchmark::State &state, Prepare prepare, Run run)
{
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        const PeakGrowth growth;
        state.ResumeTiming();
        run();
        state.PauseTiming();
        peak = std::max(peak, growth.bytes());
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = double(peak) / (1024 * 1024);
    state.counters["peak_x"] = double(peak) / double(kTextSize);
}

void BM_OpenEditor(benchmark::State &state)
{
    const QByteArray captured = boardText("\r\n");
    Screen screen;
    timeWithPeak(
        state, [&] { screen.memo.setText("\r\n"); },
        [&] {
            const QByteArray cleaned = StringManager->StripChars(captured, ByteSet{17, 19}, false);
            screen.memo.appendLine(cleaned);
            screen.memo.repaint();
        });
}

void BM_LoadFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("text.txt");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(boardText(state.range(0) ? "\n" : "\r\n"));
    }
    Screen screen;
    timeWithPeak(
        state, [&] { screen.memo.Clear(); },
        [&] {
            screen.memo.LoadFromFile(path);
            screen.memo.repaint();
        });
}

// A file with a second name is written in place; else a new file is renamed over it.
void BM_SaveFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("text.txt");
    if (state.range(0)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        if (::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(dir.filePath("link.txt")).constData()) != 0) {
            state.SkipWithError("no hard link");
            return;
        }
    }
    Screen screen;
    screen.memo.setText(boardText("\r\n"));
    timeWithPeak(
        state, [] {}, [&] { screen.memo.SaveToFile(path); });
}

// One key typed in the middle of 16 MiB: the text moves and one line is laid out.
void BM_TypeInMiddle(benchmark::State &state)
{
    Screen screen;
    screen.memo.setText(boardText("\r\n"));
    screen.memo.setCursorPosition(kTextSize / 2);
    screen.memo.setFocus();
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&screen.memo, &key);
        screen.memo.repaint();
    }
}

// A new width lays out all 16 MiB again.
void BM_Rewrap(benchmark::State &state)
{
    Screen screen;
    screen.memo.setText(boardText("\r\n"));
    int width = 537;
    for (auto _ : state) {
        width = width == 537 ? 300 : 537;
        screen.memo.resize(width, 273);
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadFile)
    ->ArgName("lone_LF")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_SaveFile)
    ->ArgName("hard_link")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_TypeInMiddle)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Rewrap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

int main(int argc, char **argv)
{
    // Large blocks go back to the system when freed, so resident memory tells
    // what the operation holds rather than what the allocator kept.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return runBenchmarks(argc, argv);
}
