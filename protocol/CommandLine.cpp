#include "protocol/CommandLine.h"

#include "util/Numbers.h"

namespace CommandLine {

QByteArray build(const QByteArray &key, const QByteArray &option, int32_t blocks, int32_t address)
{
    return key + option + Numbers::IntToHex(blocks, 2).toLatin1() +
           Numbers::IntToHex(address, 8).toLatin1();
}

} // namespace CommandLine
