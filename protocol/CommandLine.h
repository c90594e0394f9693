#pragma once

#include <QByteArray>
#include <cstdint>

namespace CommandLine {

// Start key, option code, block count (hex, at least two digits) and card
// address (hex, eight digits), with no terminator.
QByteArray build(const QByteArray &key, const QByteArray &option, int32_t blocks, int32_t address);

} // namespace CommandLine
