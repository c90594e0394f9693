#include "tools/card/CardSession.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "components/memo/MemoText.h"
#include "components/memo/TextFile.h"
#include "components/serialport/ComPort.h"
#include "protocol/BlockTransfer.h"
#include "seriallink/portstore/PortStore.h"
#include "tools/card/CardReport.h"
#include "tools/card/PortRun.h"
#include "util/Guard.h"
#include "util/SafeFile.h"
#include "util/StopSignals.h"

namespace Card {
namespace {

// The file's bytes as they are, with the messages of the window's Load.
std::optional<QByteArray> readFile(const QString &path, const Output &out)
{
    const QString fullPath = TextFile::fullPath(path);
    QByteArray bytes;
    const int error = SafeFile::read(fullPath, MemoText::Capacity, bytes);
    if (error == SafeFile::TooLarge) {
        out.diagnostic(
            QStringLiteral("\"%1\" is larger than %2 bytes").arg(fullPath).arg(MemoText::Capacity));
        return std::nullopt;
    }
    if (error) {
        out.diagnostic(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fullPath, SafeFile::reason(error)));
        return std::nullopt;
    }
    return bytes;
}

// The ports of the run, in the order given; an exit status when there are none to run.
std::variant<QStringList, int> portsOf(const Request &request, const Output &out)
{
    QStringList ports = request.ports;
    if (!request.portsFile.isEmpty()) {
        const std::optional<QByteArray> text = readFile(request.portsFile, out);
        if (!text)
            return Failed;
        qsizetype at = request.portsFileAt;
        for (const QString &name : portsFromText(*text)) {
            if (ports.contains(name)) {
                out.diagnostic(QStringLiteral("port %1 is given twice").arg(name));
                return Usage;
            }
            ports.insert(at++, name);
        }
        if (ports.isEmpty()) {
            out.diagnostic(QStringLiteral("%1 names no port").arg(request.portsFile));
            return Usage;
        }
    }
    if (ports.isEmpty()) {
        // Not the component's default: with nothing stored that may be a console.
        TComPort stored;
        stored.setPort(QString());
        try {
            PortStore::ReadSettings(stored, PortStore::SettingsKey);
        } catch (const Exception &e) {
            out.diagnostic(Guard::errorBoxText(e.message()));
            return Failed;
        }
        if (stored.Port().isEmpty()) {
            out.diagnostic(QStringLiteral("no port is stored; give --port"));
            return Usage;
        }
        ports << stored.Port();
    }
    return ports;
}

// Redraws one line per port on a terminal, a few times a second.
class ProgressBoard {
public:
    ProgressBoard(const std::vector<std::unique_ptr<PortRun>> &runs, const Request &request,
                  const Output &out)
        : m_runs(runs)
        , m_request(request)
        , m_out(out)
    {
        m_timer.setInterval(200);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { draw(); });
        m_timer.start();
        draw();
    }
    void draw()
    {
        QString text;
        // Back to the first line, then each line anew.
        if (m_drawn)
            text += QStringLiteral("\x1b[%1A").arg(m_drawn);
        for (const auto &run : m_runs) {
            text += QStringLiteral("\r\x1b[K") +
                    portProgressLine(run->result().port, run->written(), run->total(),
                                     m_request.blockSize, run->elapsedMs(), run->state()) +
                    u'\n';
        }
        m_drawn = int(m_runs.size());
        m_out.progress(text);
    }

private:
    const std::vector<std::unique_ptr<PortRun>> &m_runs;
    const Request &m_request;
    const Output &m_out;
    QTimer m_timer;
    int m_drawn = 0;
};

} // namespace

QString progressLine(qsizetype written, qsizetype total, int32_t blockSize, qint64 elapsedMs)
{
    constexpr int kWidth = 24;
    const qsizetype filled = total > 0 ? written * kWidth / total : kWidth;
    const BlockTransfer::Figures f = BlockTransfer::figures(written, total, blockSize, elapsedMs);
    QString line = QLatin1Char('[') + QString(filled, u'#') + QString(kWidth - filled, u'-') +
                   QStringLiteral("] %1/%2 blocks").arg(f.blocksSent).arg(f.blocks);
    if (f.bytesPerSecond >= 0) {
        line += QStringLiteral("  %1 B/s").arg(f.bytesPerSecond);
        if (f.secondsLeft >= 0)
            line += QStringLiteral("  %1 left").arg(BlockTransfer::clockText(f.secondsLeft));
    }
    return line;
}

int run(const Request &request, const Output &out)
{
    QByteArray data;
    if (request.command == Command::Write || request.command == Command::Verify) {
        const std::optional<QByteArray> text = readFile(request.file, out);
        if (!text)
            return Failed;
        data = BlockTransfer::plan(*text, request.blockSize, request.pad).data;
    }
    const auto ports = portsOf(request, out);
    if (const int *status = std::get_if<int>(&ports))
        return *status;
    const QStringList &names = std::get<QStringList>(ports);
    // One port without a report: its answer goes out as it comes, as the window shows it.
    const bool alone = names.size() == 1 && request.report == Request::Report::None;

    // A lost device's text belongs to its port; what else the component says is shown.
    const Guard::ErrorSink previousSink = Guard::setErrorSink([&out](const QString &text) {
        if (!PortRun::takeShownError(text))
            out.diagnostic(text);
    });
    const auto restoreSink = qScopeGuard([&] { Guard::setErrorSink(previousSink); });

    QEventLoop loop;
    std::vector<std::unique_ptr<PortRun>> runs;
    for (const QString &name : names) {
        runs.push_back(std::make_unique<PortRun>(request, name, data));
        runs.back()->note = out.diagnostic;
    }
    bool stopping = false;
    auto next = [&] {
        qsizetype running = 0;
        bool allDone = true;
        for (const auto &r : runs) {
            running += r->started() && !r->done();
            allDone = allDone && r->done();
        }
        if (allDone) {
            loop.quit();
            return;
        }
        const qsizetype most = request.jobs > 0 ? request.jobs : qsizetype(runs.size());
        for (const auto &r : runs) {
            if (stopping || running >= most)
                break;
            if (!r->started()) {
                r->start();
                running += !r->done();
            }
        }
    };
    // Started once its turn comes; each end lets the next one in.
    for (const auto &r : runs)
        QObject::connect(r.get(), &PortRun::finished, &loop, next, Qt::QueuedConnection);

    std::optional<QSocketNotifier> stop;
    if (StopSignals::fd() >= 0) {
        stop.emplace(StopSignals::fd(), QSocketNotifier::Read);
        QObject::connect(&*stop, &QSocketNotifier::activated, &loop, [&] {
            stop->setEnabled(false);
            stopping = true;
            for (const auto &r : runs)
                r->stop();
        });
    }

    std::optional<ProgressBoard> board;
    QElapsedTimer barClock;
    bool barShown = false;
    if (alone) {
        PortRun &one = *runs.front();
        one.answerSink = out.answer;
        if (out.progress) {
            QObject::connect(&one, &PortRun::progress, &loop, [&] {
                const qsizetype written = one.written();
                if (!one.sending() || written == 0)
                    return;
                if (written == 1)
                    barClock.start();
                if (written % BlockTransfer::kPacketSize && written != one.total())
                    return;
                out.progress(QLatin1Char('\r') + progressLine(written, one.total(),
                                                              request.blockSize,
                                                              barClock.elapsed()));
                barShown = true;
            });
        }
    } else if (out.progress) {
        board.emplace(runs, request, out);
    }

    QTimer::singleShot(0, &loop, next);
    loop.exec();

    if (board) {
        board->draw();
        board.reset();
    }
    if (barShown)
        out.progress(QStringLiteral("\n"));
    QList<PortResult> results;
    for (const auto &r : runs)
        results << r->result();
    if (alone) {
        if (!results.front().error.isEmpty())
            out.diagnostic(results.front().error);
        return results.front().code;
    }
    const int status = exitStatus(results);
    if (!out.answer(report(request, results))) {
        out.diagnostic(QStringLiteral("cannot write the report to standard output"));
        return std::max(status, int(Failed));
    }
    return status;
}

} // namespace Card
