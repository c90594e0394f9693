/*
 * Turns a port's receive and send signals into session log entries, from construction until
 * finish() cuts the connections. The counter m_transferData steers the sending side: at -2 writes
 * count as typed, at -1 the next is a transfer's command, from 0 up bytes are only summed.
 */
#include "seriallink/portlog/PortLog.h"

#include "components/serialport/ComPort.h"

PortLog::PortLog(TComPort &port, std::shared_ptr<SessionLogSystem> system, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_log(std::move(system))
{
    connect(&m_port, &TComPort::rxBlock, this, &PortLog::received);
    connect(&m_port, &TComPort::sending, this, &PortLog::sending);
}

void PortLog::openInFolder()
{
    const QString folder =
        m_port.LogFolder().isEmpty() ? SessionLog::defaultFolder() : m_port.LogFolder();
    m_log.open(folder, m_port.Port(), m_port.LogTimestamps());
    m_log.event(SessionLog::Event::Opened);
}

void PortLog::openFile(const QString &path, bool timestamps)
{
    m_log.openFile(path, timestamps);
    m_log.event(SessionLog::Event::Opened);
}

void PortLog::finish()
{
    // Cut first, so that no block or write is logged after the Closed event.
    disconnect(&m_port, nullptr, this, nullptr);
    m_log.event(SessionLog::Event::Closed);
    m_log.close();
}

void PortLog::received(const QByteArray &block)
{
    qsizetype from = 0;
    // Ends are offsets into the block: with ends 3 and 8 in 10 bytes, bytes 0-2 and 3-7 get their
    // own times, the last two the present time.
    for (const RxArrival &a : m_port.rxArrivals()) {
        m_log.received(QByteArrayView(block).sliced(from, a.end - from), a.at);
        from = a.end;
    }
    if (from < block.size())
        m_log.received(QByteArrayView(block).sliced(from), SessionLog::Clock::now());
}

void PortLog::sending(const QByteArray &bytes)
{
    if (m_transferData >= 0) {
        m_transferData += bytes.size();
        return;
    }
    m_log.sent(bytes, m_transferData == -1 ? SessionLog::Sent::Command : SessionLog::Sent::Typed);
    if (m_transferData == -1)
        m_transferData = 0;
}

PortLog::Transfer::Transfer(PortLog *log)
    : m_portLog(log)
{
    if (m_portLog)
        m_portLog->m_transferData = -1;
}

PortLog::Transfer::~Transfer()
{
    if (!m_portLog)
        return;
    // A transfer that sent nothing after its command line leaves no summary.
    if (m_portLog->m_transferData > 0)
        m_portLog->m_log.sentData(m_portLog->m_transferData);
    m_portLog->m_transferData = -2;
}
