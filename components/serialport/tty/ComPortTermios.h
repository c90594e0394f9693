#pragma once

#include <cstdint>
#include <functional>
#include <termios.h>

#include "components/serialport/PortSettings.h"

// How the line settings map onto a POSIX terminal.
namespace ComPortTermios {

// The Bxxx constant of a rate, or 0 when the rate needs BOTHER.
speed_t speedConstant(uint32_t rate);

// Puts the line settings into t (raw mode otherwise); a rate without a Bxxx
// constant is left to BOTHER. Returns 0, or EINVAL for a combination the line
// cannot carry (1.5 stop bits without 5 data bits, rate 0).
int map(const ComLine &line, termios &t);

// The settings t and the rate say the line runs with (the read-back part of
// ComLine); the rest of inEffect is left as it is.
void decode(const termios &t, uint32_t rate, ComLine &inEffect);

// Stands between the driver and the read-back, as a driver that did not take
// every setting would: a pseudo-terminal takes them all. For tests; empty
// when none.
using ReadBackHook = std::function<void(termios &t, uint32_t &rate)>;
ReadBackHook setReadBackHook(ReadBackHook hook); // returns the previous one
const ReadBackHook &readBackHook();

} // namespace ComPortTermios
