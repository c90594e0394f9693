#include "tools/card/CardSender.h"

#include <QTimer>

#include "components/serialport/ComPort.h"
#include "protocol/BlockTransfer.h"
#include "util/StopSignals.h"

CardSender::CardSender(QObject *parent)
    : QObject(parent)
{
}

void CardSender::start(TComPort &port, const QByteArray &command, BlockTransfer &transfer,
                       int32_t delayMs)
{
    QTimer::singleShot(0, this, [this, &port, command, &transfer, delayMs] {
        transfer.progress = [this, &transfer](qsizetype written) {
            m_written = written;
            emit progress(written, transfer.data().size());
        };
        transfer.cancelled = [this] { return m_stopped || StopSignals::requested(); };
        End end = End::Done;
        try {
            if (!transfer.send(port, command, delayMs))
                end = End::Stopped;
        } catch (const EComPort &e) {
            // A stop cuts the write short: that is the interruption, not a failure of the line.
            if (StopSignals::requested() || m_stopped) {
                end = End::Stopped;
            } else {
                m_message = e.message();
                end = End::Failed;
            }
        }
        emit finished(end);
    });
}
