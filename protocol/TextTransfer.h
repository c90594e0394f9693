#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>

// The text block transfer: the text padded to whole card blocks, then sent one
// byte per write with a pause after every packet.
namespace TextTransfer {

constexpr int kPacketSize = 64;

// The padded length: one block for a text shorter than a block, else the
// length rounded up to whole blocks. Throws EDivByZero for block size 0.
qsizetype targetLength(qsizetype length, int32_t blockSize);

// The text followed by pad bytes up to target. Up to 32767 bytes this is
// PadString; beyond its 16-bit width the same bytes are appended directly.
QByteArray padded(const QByteArray &text, qsizetype target, char pad);

struct Line {
    std::function<void(const QByteArray &)> write; // one write of the port
    std::function<void(int ms)> pause;
    std::function<bool()> cancelled; // checked before every write
};

// Writes the command line, then each data byte on its own, pausing after every
// packet. Returns false when cancelled before the end.
bool send(const QByteArray &command, const QByteArray &data, int32_t delayMs, const Line &line);

} // namespace TextTransfer
