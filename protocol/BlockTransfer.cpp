#include "protocol/BlockTransfer.h"

#include "components/serialport/ComPort.h"
#include "protocol/TextTransfer.h"
#include "util/StopSignals.h"

BlockTransfer::BlockTransfer(QByteArray text, int32_t blockSize, char pad)
    : pause(&StopSignals::pause)
    , cancelled(&StopSignals::requested)
{
    const qsizetype target = TextTransfer::targetLength(text.size(), blockSize);
    m_padded = target > text.size();
    m_data = TextTransfer::padded(text, target, pad);
    m_blocks = int32_t(m_data.size() / blockSize);
}

bool BlockTransfer::send(TComPort &port, const QByteArray &command, int32_t delayMs) const
{
    // The command line is not data: the count starts after it.
    qsizetype written = -1;
    const TextTransfer::Line line{[&](const QByteArray &bytes) {
                                      port.SendString(bytes);
                                      if (++written > 0 && progress)
                                          progress(written);
                                  },
                                  pause, cancelled};
    return TextTransfer::send(command, m_data, delayMs, line);
}

QString BlockTransfer::padMissingNotice()
{
    return QStringLiteral("Enter a pad character");
}

QString BlockTransfer::negativeDelayNotice()
{
    return QStringLiteral("Packet delay must not be negative");
}

QString BlockTransfer::blockSizeNotice()
{
    return QStringLiteral("Block size must be at least 1");
}
