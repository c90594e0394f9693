#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace CommandLine {

// Start key, option code, block count (hex, at least two digits) and card
// address (hex, eight digits), with no terminator.
QByteArray build(const QByteArray &key, const QByteArray &option, int32_t blocks, int32_t address);

// The address test before a command goes out: 0 passes without a division,
// any other address must be a whole multiple of the block size (signed
// remainder). Throws EDivByZero for block size 0 with another address.
bool addressFits(int32_t address, int32_t blockSize);
// The notice for an address that fails it; it names 512 whatever the block size.
QString addressNotice();

} // namespace CommandLine
