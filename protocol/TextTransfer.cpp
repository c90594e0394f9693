/*
 * Pads a text to whole blocks and sends it through a Line's callbacks, keeping no state between
 * calls. Sending does not pad, so the data must already have its final length.
 */
#include "protocol/TextTransfer.h"

#include "util/Exception.h"
#include "util/StrMan.h"

#include <limits>

namespace TextTransfer {

qsizetype targetLength(qsizetype length, int32_t blockSize)
{
    if (blockSize == 0)
        throw EDivByZero();
    if (length < blockSize)
        return blockSize;
    // With blocks of 512, 513 bytes give 1024 / 512 * 512 = 1024, while 512 stays 512.
    return (length + blockSize - 1) / blockSize * blockSize;
}

QByteArray padded(const QByteArray &text, qsizetype target, char pad)
{
    if (target <= text.size())
        return text;
    if (target <= std::numeric_limits<int16_t>::max())
        return StringManager->PadString(text, int16_t(target), pad);
    return text + QByteArray(target - text.size(), pad);
}

bool send(const QByteArray &command, const QByteArray &data, int32_t delayMs, const Line &line)
{
    int packet = 0;
    if (line.cancelled())
        return false;
    line.write(command);
    for (qsizetype i = 1; i <= data.size(); ++i) {
        if (line.cancelled())
            return false;
        line.write(QByteArray(1, StringManager->CharAt(data, int32_t(i))));
        // The command is not counted, and a full last packet is paused after too.
        if (++packet == kPacketSize) {
            if (delayMs > 0)
                line.pause(delayMs);
            packet = 0;
        }
    }
    return true;
}

} // namespace TextTransfer
