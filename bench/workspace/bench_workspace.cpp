// The editor with a large text: 16 MiB, and its full capacity of 512 MiB on a 64-bit
// build. Each benchmark reports its time and the peak memory growth it caused
// ("peak_MiB", and "peak_x" as a multiple of the text's size); the openings also what
// they keep ("kept_per_MiB": resident memory per MiB of text the memo then holds).
#include <QDir>
#include <QKeyEvent>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include "bench/BenchMain.h"
#include "components/memoview/Memo.h"
#include "support/WindowFixture.h"
#include "util/StrMan.h"

namespace {

constexpr qsizetype kMiB = 1024 * 1024;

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

qint64 residentBytes()
{
    return qint64(statusKiB("VmRSS")) * 1024;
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

// Text of size bytes: lines of about 60 bytes, as a board's hexadecimal dump reads, each
// ended by lineBreak; or, with no line, nothing but line breaks (the most rows a text of
// that size can have).
QByteArray boardText(qsizetype size, const char *lineBreak, bool noLines = false)
{
    QByteArray text;
    text.reserve(size + 100);
    QByteArray line = noLines ? QByteArray()
                              : QByteArray("00000000: 3A 10 00 00 0C 94 5C 00 0C 94 6E 00 0C 94 "
                                           "6E 00 ");
    for (int i = 0; text.size() < size; ++i) {
        if (!noLines)
            line.replace(0, 8, QByteArray::number(i * 16, 16).rightJustified(8, '0'));
        text += line;
        text += lineBreak;
    }
    text.truncate(size);
    return text;
}

qsizetype sizeArg(const benchmark::State &state)
{
    return state.range(0) * kMiB;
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
void timeWithPeak(benchmark::State &state, qsizetype size, Prepare prepare, Run run)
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
    state.counters["peak_MiB"] = double(peak) / kMiB;
    state.counters["peak_x"] = double(peak) / double(size);
}

// Opening the editor through the window, with a capture of the given size as the
// terminal hands it on (the board's CR LF as CR LF LF). Beyond the capacity the memo
// takes its most recent part and the window gives its notice.
void BM_OpenEditor(benchmark::State &state)
{
    const qsizetype size = sizeArg(state);
    const bool noLines = state.range(1);
    WindowFixture f;
    if (!f.ready()) {
        state.SkipWithError("no window");
        return;
    }
    TMemo *memo = f.memo();
    f.w()->capture().append(boardText(size, "\r\n\n", noLines));
    const bool beyond = size + 4 > memo->capacity();
    qint64 kept = 0;
    timeWithPeak(
        state, std::min(size, memo->capacity()),
        [&] {
            f.click("btnCloseMemo");
            memo->setText("\r\n");
            malloc_trim(0);
            f.d->clear();
            kept = residentBytes();
        },
        [&] {
            f.click("btnEditor");
            memo->repaint();
        });
    kept = residentBytes() - kept;
    if (f.d->texts("notice").size() != (beyond ? 1 : 0) ||
        (beyond && memo->length() != memo->capacity())) {
        state.SkipWithError("the editor did not take what fits");
        return;
    }
    state.counters["kept_per_MiB"] = double(kept) / (double(memo->length()) / kMiB) / kMiB;
}

// A text file of the board's lines in dir.
QString boardFile(const QTemporaryDir &dir, qsizetype size, const char *lineBreak)
{
    const QString path = dir.filePath("text.txt");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(boardText(size, lineBreak));
    return path;
}

void BM_LoadFile(benchmark::State &state)
{
    const qsizetype size = sizeArg(state);
    QTemporaryDir dir;
    const QString path = boardFile(dir, size, state.range(1) ? "\n" : "\r\n");
    Screen screen;
    timeWithPeak(
        state, size, [&] { screen.memo.Clear(); },
        [&] {
            screen.memo.LoadFromFile(path);
            screen.memo.repaint();
        });
}

// A file with a second name is written in place; else a new file is renamed over it.
void BM_SaveFile(benchmark::State &state)
{
    const qsizetype size = sizeArg(state);
    QTemporaryDir dir;
    const QString path = dir.filePath("text.txt");
    if (state.range(1)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        if (::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(dir.filePath("link.txt")).constData()) != 0) {
            state.SkipWithError("no hard link");
            return;
        }
    }
    Screen screen;
    screen.memo.setText(boardText(size, "\r\n"));
    timeWithPeak(
        state, size, [] {}, [&] { screen.memo.SaveToFile(path); });
}

// Send&Text's refill: the memo emptied and given its text again with a line break.
void BM_Refill(benchmark::State &state)
{
    const qsizetype size = sizeArg(state);
    Screen screen;
    const QByteArray text = boardText(size - 2, "\r\n");
    timeWithPeak(
        state, size,
        // A text of the memo's own, shared with nothing, as the memo's text is.
        [&] { screen.memo.setText(QByteArray(text.constData(), text.size())); },
        [&] {
            QByteArray sent = screen.memo.Text();
            screen.memo.Clear();
            screen.memo.appendLine(std::move(sent));
            screen.memo.repaint();
        });
}

// One key in the middle of the text: the text moves and one line is laid out. The text
// leaves room for the keys.
void BM_TypeInMiddle(benchmark::State &state)
{
    const qsizetype size = sizeArg(state) - kMiB;
    Screen screen;
    screen.memo.setText(boardText(size, "\r\n"));
    screen.memo.setCursorPosition(size / 2);
    screen.memo.setFocus();
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&screen.memo, &key);
        screen.memo.repaint();
    }
}

// The first key after a text file was loaded, then the second: each, timed alone, costs
// what any later key does.
void BM_FirstKeysAfterLoad(benchmark::State &state)
{
    const qsizetype size = sizeArg(state);
    QTemporaryDir dir;
    const QString path = boardFile(dir, size, "\r\n");
    Screen screen;
    screen.memo.setFocus();
    const int keys = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        screen.memo.Clear();
        screen.memo.LoadFromFile(path);
        screen.memo.setCursorPosition(size / 2);
        screen.memo.repaint();
        for (int i = 1; i < keys; ++i) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&screen.memo, &key);
            screen.memo.repaint();
        }
        state.ResumeTiming();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&screen.memo, &key);
        screen.memo.repaint();
    }
}

// Caret keys across the whole text: Ctrl+End, Page Up, Up, Ctrl+Home, Page Down, Down.
void BM_CaretKeys(benchmark::State &state)
{
    const qsizetype size = sizeArg(state);
    Screen screen;
    screen.memo.setText(boardText(size, "\r\n"));
    screen.memo.setFocus();
    const std::pair<int, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_End, Qt::ControlModifier}, {Qt::Key_PageUp, Qt::NoModifier},
        {Qt::Key_Up, Qt::NoModifier},       {Qt::Key_Home, Qt::ControlModifier},
        {Qt::Key_PageDown, Qt::NoModifier}, {Qt::Key_Down, Qt::NoModifier}};
    for (auto _ : state) {
        for (const auto &[k, mods] : keys) {
            QKeyEvent key(QEvent::KeyPress, k, mods);
            QApplication::sendEvent(&screen.memo, &key);
            screen.memo.repaint();
        }
    }
}

// A new width lays out the whole text again.
void BM_Rewrap(benchmark::State &state)
{
    Screen screen;
    screen.memo.setText(boardText(sizeArg(state), "\r\n"));
    int width = 537;
    for (auto _ : state) {
        width = width == 537 ? 300 : 537;
        screen.memo.resize(width, 273);
        QApplication::processEvents();
    }
}

// Long runs are timed twice, in milliseconds of real time.
void twice(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}

// 16 MiB and the full capacity.
void sizes(benchmark::internal::Benchmark *b)
{
    b->ArgName("MiB")->Arg(16)->Arg(512)->Unit(benchmark::kMillisecond);
}

} // namespace

// 513 MiB is beyond the capacity.
BENCHMARK(BM_OpenEditor)
    ->ArgNames({"MiB", "no_lines"})
    ->Args({16, 0})
    ->Args({513, 0})
    ->Args({513, 1})
    ->Apply(twice);
BENCHMARK(BM_LoadFile)
    ->ArgNames({"MiB", "lone_LF"})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({512, 0})
    ->Apply(twice);
BENCHMARK(BM_SaveFile)
    ->ArgNames({"MiB", "hard_link"})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Args({512, 0})
    ->Args({512, 1})
    ->Apply(twice);
BENCHMARK(BM_Refill)->Apply(sizes)->Apply(twice);
BENCHMARK(BM_Rewrap)->Apply(sizes)->Apply(twice);
BENCHMARK(BM_TypeInMiddle)->Apply(sizes);
BENCHMARK(BM_CaretKeys)->Apply(sizes);
// The first key, and the second, after loading 64 MiB.
BENCHMARK(BM_FirstKeysAfterLoad)
    ->ArgNames({"MiB", "key"})
    ->Args({64, 1})
    ->Args({64, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char **argv)
{
    // Large blocks go back to the system when freed, so resident memory tells
    // what the operation holds rather than what the allocator kept.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return runBenchmarks(argc, argv);
}
