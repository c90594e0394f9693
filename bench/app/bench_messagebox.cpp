// Laying out a message box's text: a conversion error naming a long field, as one word and
// as words, up to sizes no field holds. The box must come up at once whatever the length.
#include <QFont>
#include <QRect>

#include "app/MessageBoxes.h"
#include "bench/BenchMain.h"

namespace {

QString message(qsizetype length, bool words)
{
    QString field;
    if (words) {
        while (field.size() < length)
            field += QString::number(field.size()) + QLatin1Char(' ');
        field.truncate(length);
    } else {
        field = QString(length, u'9');
    }
    return QStringLiteral("'%1' is not a valid integer value.").arg(field);
}

void BM_BoxText(benchmark::State &state)
{
    const QString text = message(state.range(0), state.range(1) != 0);
    const QFont font(QStringLiteral("MS Sans Serif"), 8);
    const QRect screen(0, 0, 1920, 1080);
    for (auto _ : state)
        benchmark::DoNotOptimize(MessageBoxes::boxText(text, font, screen));
    state.SetLabel(state.range(1) ? "words" : "one word");
}

} // namespace

BENCHMARK(BM_BoxText)->ArgsProduct({{80, 100000, 10000000}, {0, 1}})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
