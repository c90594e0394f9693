/*
 * Carries out one request on one port from start to finish and turns every way it can end into an
 * exit status. run() reads a write's file before it touches the port, applies stored settings and
 * then the request's own, opens the port, sends, and waits in a local event loop until the board
 * falls silent. Handlers on the port share run()'s local flags (lost, answered, outputFailed), and
 * these are judged only after the wait. Diagnostics, the answer and the progress bar all leave
 * through the caller's Output.
 */
#include "tools/card/CardSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <optional>

#include "components/memo/MemoText.h"
#include "components/memo/TextFile.h"
#include "components/serialport/ComPort.h"
#include "protocol/BlockTransfer.h"
#include "protocol/CommandLine.h"
#include "protocol/TextTransfer.h"
#include "seriallink/portstore/PortStore.h"
#include "util/Guard.h"
#include "util/SafeFile.h"
#include "util/StopSignals.h"

namespace Card {
namespace {

// The port frame's defaults: read and write time-out multipliers, queue sizes.
constexpr TComTimeouts kTimeouts{-1, 5, 0, 200, 1000};
constexpr TComBuffer kBuffer{512, 1024};

// Sets only the options the request gives, so the others keep what the port already holds, be it
// stored settings or defaults. Time-outs and queue sizes are set on every run and override stored
// ones. The changes stand between BeginUpdate() and EndUpdate() so that they form one update.
void applyLineOptions(TComPort &port, const LineOptions &o)
{
    port.BeginUpdate();
    if (o.port)
        port.setPort(*o.port);
    if (o.baudRate) {
        if (*o.baudRate == TBaudRate::brCustom)
            port.setCustomBaudRate(o.customBaudRate);
        port.setBaudRate(*o.baudRate);
    }
    if (o.dataBits)
        port.setDataBits(*o.dataBits);
    if (o.stopBits)
        port.setStopBits(*o.stopBits);
    if (o.parity) {
        // Parity holds more than its Bits, so the present value is read, changed in that one field
        // and written back; a fresh TComParity would reset the rest.
        TComParity parity = port.Parity();
        parity.Bits = *o.parity;
        port.setParity(parity);
    }
    if (o.flow)
        port.setFlowControlSummary(*o.flow);
    port.setTimeouts(kTimeouts);
    port.setBuffer(kBuffer);
    port.EndUpdate();
}

// The file's bytes as they are; the transfer pads them.
std::optional<QByteArray> readFile(const QString &path, const Output &out)
{
    const QString fullPath = TextFile::fullPath(path);
    QByteArray bytes;
    const int error = SafeFile::read(fullPath, MemoText::Capacity, bytes);
    // This case comes before the general one because its text names the limit instead of a system
    // reason.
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

// Minutes are not wrapped into hours: 125 gives 2:05 and 3600 gives 60:00.
QString duration(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString progressLine(qsizetype written, qsizetype total, int32_t blockSize, qint64 elapsedMs)
{
    // With 512 of 2048 bytes written, blocks of 1024 and 1000 ms gone, the bar has 512 * 24 / 2048
    // = 6 marks, the count is 0/2 blocks, the rate 512 B/s and the time left 1536 / 512 = 3 s,
    // shown as 0:03. A total of 0 draws a full bar and avoids the division.
    constexpr int kWidth = 24;
    const qsizetype filled = total > 0 ? written * kWidth / total : kWidth;
    // The total is rounded up so that a partial last block counts, while the blocks written are
    // rounded down: a block shows only once it is whole.
    const qsizetype blocks = (total + blockSize - 1) / blockSize;
    QString line = QLatin1Char('[') + QString(filled, u'#') + QString(kWidth - filled, u'-') +
                   QStringLiteral("] %1/%2 blocks").arg(written / blockSize).arg(blocks);
    if (elapsedMs > 0 && written > 0) {
        const qint64 rate = qint64(written) * 1000 / elapsedMs;
        line += QStringLiteral("  %1 B/s").arg(rate);
        // A rate below 1 B/s is cut to 0 and cannot be divided by, so the time left is omitted.
        if (rate > 0)
            line += QStringLiteral("  %1 left").arg(duration((total - written) / rate));
    }
    return line;
}

int run(const Request &request, const Output &out)
{
    std::optional<BlockTransfer> transfer;
    if (request.command == Command::Write) {
        const std::optional<QByteArray> text = readFile(request.file, out);
        if (!text)
            return Failed;
        transfer.emplace(*text, request.blockSize, request.pad);
    }

    TComPort port;
    QEventLoop loop;
    // What the component reports on its own is shown; a vanished device also ends the wait,
    // settings the device did not take do not.
    const Guard::ErrorSink previousSink = Guard::setErrorSink(out.diagnostic);
    bool lost = false;
    QObject::connect(&port, &TComPort::deviceGone, &loop, [&] {
        lost = true;
        loop.quit();
    });
    // Declared after the port, this guard runs before the port is destroyed, on every return path.
    // The sink must not outlive this call, since it belongs to the caller's Output.
    const auto restoreSink = qScopeGuard([&] { Guard::setErrorSink(previousSink); });

    try {
        // Stored settings go in first so that the request's own options win over them.
        if (request.line.fromStore)
            PortStore::ReadSettings(port, PortStore::SettingsKey);
        applyLineOptions(port, request.line);
    } catch (const Exception &e) {
        out.diagnostic(Guard::errorBoxText(e.message()));
        return Failed;
    }
    try {
        port.Open();
    } catch (const Exception &e) {
        out.diagnostic(e.message());
        return PortFailed;
    }

    bool answered = false;
    bool outputFailed = false;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(request.idleMs);
    // Each block restarts the quiet time. After the output has failed, blocks are no longer passed
    // on but still count as an answer and still prolong the wait, so the board can finish talking
    // before the run fails.
    QObject::connect(&port, &TComPort::rxBlock, &idle, [&](const QByteArray &block) {
        answered = true;
        if (!outputFailed && !out.answer(block))
            outputFailed = true;
        idle.start();
    });
    // As the window's lamp does: what arrives while a write runs is passed on meanwhile.
    QObject::connect(&port, &TComPort::ledSignal, &idle, [](TLedSignal signal, bool on) {
        if (signal == TLedSignal::lsTx && on)
            QCoreApplication::processEvents();
    });

    bool barShown = false;
    // Ends the bar's line once, so that a diagnostic starts on a line of its own; without a bar it
    // writes nothing.
    auto endBar = [&] {
        if (barShown)
            out.progress(QStringLiteral("\n"));
        barShown = false;
    };
    bool completed = true;
    try {
        if (transfer) {
            QElapsedTimer clock;
            if (out.progress) {
                transfer->progress = [&](qsizetype written) {
                    // The clock starts at the first data byte, so the time spent on the command
                    // line does not lower the rate.
                    if (written == 1)
                        clock.start();
                    // Redraws at packet ends and at the last byte only; a redraw for each byte
                    // would flood the terminal.
                    if (written % TextTransfer::kPacketSize && written != transfer->data().size())
                        return;
                    out.progress(QLatin1Char('\r') + progressLine(written, transfer->data().size(),
                                                                  request.blockSize,
                                                                  clock.elapsed()));
                    barShown = true;
                };
            }
            const QByteArray command = CommandLine::build(request.key, request.option(),
                                                          transfer->blocks(), request.address);
            completed = transfer->send(port, command, request.delayMs);
        } else if (!StopSignals::requested()) {
            port.SendString(
                CommandLine::build(request.key, request.option(), request.count, request.address));
        }
    } catch (const EComPort &e) {
        endBar();
        // A stop cuts the write short: that is the interruption, not a failure of the line.
        if (StopSignals::requested())
            completed = false;
        else {
            out.diagnostic(e.message());
            return WriteFailed;
        }
    }
    endBar();
    // A failure of closing is shown, as it would be in the error box, and fails the run.
    bool closeFailed = false;
    auto close = [&] { closeFailed = !Guard::guarded([&] { port.Close(); }); };
    // Also catches a stop requested before a plain command was sent, which the branch above skips
    // without a word.
    if (!completed || StopSignals::requested()) {
        close();
        out.diagnostic(QStringLiteral("interrupted"));
        return Interrupted;
    }

    // The answer is complete once the board has been quiet for the idle time.
    QObject::connect(&idle, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::optional<QSocketNotifier> stop;
    // A stop signal makes this descriptor readable and so wakes the loop, which would otherwise
    // sleep until the idle time had passed.
    if (StopSignals::fd() >= 0) {
        stop.emplace(StopSignals::fd(), QSocketNotifier::Read);
        QObject::connect(&*stop, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    idle.start();
    // quit() has no effect on a loop that is not running yet, so a device lost during the sending
    // must be checked here or the wait would start regardless.
    if (!lost)
        loop.exec();
    close();
    // Quiet, loss and stop all leave the loop the same way, so the cause is read from the flags,
    // in order of weight: a stop first, then the port, then the output, and only then a missing
    // answer.
    if (StopSignals::requested()) {
        out.diagnostic(QStringLiteral("interrupted"));
        return Interrupted;
    }
    if (lost || closeFailed)
        return PortFailed;
    if (outputFailed) {
        out.diagnostic(QStringLiteral("cannot write the answer to standard output"));
        return Failed;
    }
    if (!answered) {
        out.diagnostic(QStringLiteral("no answer within %1 ms").arg(request.idleMs));
        return NoAnswer;
    }
    return Ok;
}

} // namespace Card
