#include "tools/card/CardSender.h"

#include <QElapsedTimer>

#include "components/serialport/ComPort.h"
#include "protocol/TextTransfer.h"
#include "util/StopSignals.h"

namespace {

// The longest one turn of the event loop writes: the other ports' events wait meanwhile.
constexpr qint64 kSliceMs = 4;

} // namespace

CardSender::CardSender(QObject *parent)
    : QObject(parent)
{
    m_next.setSingleShot(true);
    m_next.setTimerType(Qt::PreciseTimer);
    connect(&m_next, &QTimer::timeout, this, &CardSender::step);
}

void CardSender::start(TComPort &port, const QByteArray &command, const QByteArray &data,
                       int32_t delayMs)
{
    m_port = &port;
    m_command = command;
    m_data = data;
    m_delayMs = delayMs;
    m_written = -1;
    m_message.clear();
    m_next.start(0);
}

void CardSender::stop()
{
    if (m_port)
        end(End::Stopped);
}

void CardSender::end(End how)
{
    m_port = nullptr;
    m_next.stop();
    emit finished(how);
}

void CardSender::step()
{
    QElapsedTimer slice;
    slice.start();
    try {
        if (m_written < 0) {
            if (StopSignals::requested())
                return end(End::Stopped);
            m_port->SendString(m_command);
            m_written = 0;
        }
        // A slot may stop the sender at any signal: m_port tells.
        while (m_port) {
            if (m_written == m_data.size())
                return end(End::Done);
            if (StopSignals::requested())
                return end(End::Stopped);
            m_port->SendString(m_data.mid(m_written, 1));
            ++m_written;
            emit progress(m_written, m_data.size());
            if (!m_port)
                return;
            if (m_written % TextTransfer::kPacketSize == 0 && m_delayMs > 0) {
                m_next.start(m_delayMs);
                return;
            }
            if (slice.elapsed() >= kSliceMs) {
                m_next.start(0);
                return;
            }
        }
    } catch (const EComPort &e) {
        if (!m_port)
            return;
        // A stop cuts the write short: that is the interruption, not a failure of the line.
        m_message = e.message();
        end(StopSignals::requested() ? End::Stopped : End::Failed);
    }
}
