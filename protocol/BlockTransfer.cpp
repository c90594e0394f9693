#include "protocol/BlockTransfer.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <limits>

#include "components/serialport/ComPort.h"
#include "util/Exception.h"
#include "util/StopSignals.h"
#include "util/StrMan.h"

namespace {

// The longest one turn of the event loop writes: the window answers meanwhile.
constexpr qint64 kSliceMs = 4;

} // namespace

qsizetype BlockTransfer::targetLength(qsizetype length, int32_t blockSize)
{
    if (blockSize == 0)
        throw EDivByZero();
    if (length < blockSize)
        return blockSize;
    return (length + blockSize - 1) / blockSize * blockSize;
}

QByteArray BlockTransfer::padded(const QByteArray &text, qsizetype target, char pad)
{
    if (target <= text.size())
        return text;
    if (target <= std::numeric_limits<int16_t>::max())
        return StringManager->PadString(text, int16_t(target), pad);
    return text + QByteArray(target - text.size(), pad);
}

BlockTransfer::Plan BlockTransfer::plan(const QByteArray &text, int32_t blockSize, char pad)
{
    const qsizetype target = targetLength(text.size(), blockSize);
    Plan p;
    p.padded = target > text.size();
    p.data = padded(text, target, pad);
    p.blocks = int32_t(p.data.size() / blockSize);
    return p;
}

QString BlockTransfer::check(const Settings &s)
{
    if (s.pad && s.pad->isEmpty())
        return QStringLiteral("Enter a pad character");
    if (s.delayMs && *s.delayMs < 0)
        return QStringLiteral("Packet delay must not be negative");
    if (s.blockSize && *s.blockSize < 1)
        return QStringLiteral("Block size must be at least 1");
    return {};
}

BlockTransfer::Figures BlockTransfer::figures(qsizetype written, qsizetype total, int32_t blockSize,
                                              qint64 elapsedMs)
{
    Figures f;
    f.blocksSent = written / blockSize;
    f.blocks = (total + blockSize - 1) / blockSize;
    if (elapsedMs > 0 && written > 0) {
        f.bytesPerSecond = qint64(written) * 1000 / elapsedMs;
        if (f.bytesPerSecond > 0)
            f.secondsLeft = (total - written) / f.bytesPerSecond;
    }
    return f;
}

QString BlockTransfer::clockText(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

BlockTransfer::BlockTransfer(QObject *parent)
    : QObject(parent)
{
    m_next.setSingleShot(true);
    m_next.setTimerType(Qt::PreciseTimer);
    connect(&m_next, &QTimer::timeout, this, &BlockTransfer::step);
}

BlockTransfer::~BlockTransfer() = default;

void BlockTransfer::start(TComPort &port, const QByteArray &command, const QByteArray &data,
                          int32_t delayMs)
{
    Q_ASSERT(!running());
    m_port = &port;
    m_command = command;
    m_data = data;
    m_delayMs = delayMs;
    m_written = -1;
    m_message.clear();
    m_clock.invalidate();
    // A stop asked of the program ends a long pause too, not only the next byte.
    if (!m_stopNotifier && StopSignals::fd() >= 0) {
        m_stopNotifier =
            std::make_unique<QSocketNotifier>(StopSignals::fd(), QSocketNotifier::Read);
        connect(m_stopNotifier.get(), &QSocketNotifier::activated, this, &BlockTransfer::step);
    }
    if (m_stopNotifier)
        m_stopNotifier->setEnabled(true);
    m_next.start(0);
}

void BlockTransfer::stop()
{
    // In the pause after the last byte nothing is left to write: that transfer is done.
    if (running())
        end(m_written == total() ? End::Done : End::Stopped);
}

void BlockTransfer::end(End how)
{
    m_port = nullptr;
    m_next.stop();
    if (m_stopNotifier)
        m_stopNotifier->setEnabled(false);
    emit finished(how);
}

void BlockTransfer::step()
{
    // A slot of ours that runs pending events must not start a second turn inside this one.
    if (!m_port || m_stepping)
        return;
    m_stepping = true;
    const auto done = qScopeGuard([this] { m_stepping = false; });
    m_next.stop();
    QElapsedTimer slice;
    slice.start();
    try {
        if (m_written < 0) {
            if (StopSignals::requested())
                return end(End::Stopped);
            // The command line is not data: the count starts after it.
            m_port->SendBytes(m_command);
            m_written = 0;
            m_clock.start();
            emit progress(0, total());
        }
        // A slot may have stopped the transfer at any signal: m_port tells.
        while (m_port) {
            if (m_written == total())
                return end(End::Done);
            if (StopSignals::requested())
                return end(End::Stopped);
            m_port->SendBytes(QByteArray::fromRawData(m_data.constData() + m_written, 1));
            ++m_written;
            emit progress(m_written, total());
            if (!m_port)
                return;
            if (m_written % kPacketSize != 0)
                continue;
            if (m_delayMs > 0) {
                // The packet has left the device: the board's buffer has its time from now.
                emit pauseStarted(m_delayMs);
                if (m_port)
                    m_next.start(m_delayMs);
                return;
            }
            // Looked at once a packet: the clock costs about as much as the byte's write.
            if (slice.elapsed() >= kSliceMs) {
                m_next.start(0);
                return;
            }
        }
    } catch (const Exception &e) {
        if (!m_port)
            return;
        m_message = e.message();
        // A stop cuts a write short: that is the stop, not a failure of the line.
        end(StopSignals::requested() ? End::Stopped : End::Failed);
    }
}
