/*
 * Forms a card command's text and tests its address; nothing is sent or kept here.
 */
#include "protocol/CommandLine.h"

#include "util/Numbers.h"

namespace CommandLine {

QByteArray build(const QByteArray &key, const QByteArray &option, int32_t blocks, int32_t address)
{
    // Blocks 3 and address 512 append "03" and then "00000200".
    return key + option + Numbers::IntToHex(blocks, 2).toLatin1() +
           Numbers::IntToHex(address, 8).toLatin1();
}

bool addressFits(int32_t address, int32_t blockSize)
{
    return address == 0 || Numbers::Mod(address, blockSize) == 0;
}

QString addressNotice()
{
    return QStringLiteral("Address must be divisible by 512");
}

} // namespace CommandLine
