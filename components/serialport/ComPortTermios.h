#pragma once

#include <cstdint>
#include <termios.h>

#include "components/serialport/ComPort.h"

// How the component's line settings map onto a POSIX terminal.
namespace ComPortTermios {

// The baud rate as a number; for brCustom the custom number as unsigned.
uint32_t baudNumber(TBaudRate rate, int32_t custom);

// The Bxxx constant of a rate, or 0 when the rate needs BOTHER.
speed_t speedConstant(uint32_t rate);

struct Line {
    uint32_t rate = 0;
    bool customRate = false; // set through BOTHER after tcsetattr
    bool dtrOn = false;      // level of DTR
    bool rtsOn = false;      // level of RTS when not used for handshake
    bool rtsHandshake = false;
};

// Puts the line settings into t (raw mode otherwise) and says how the rate
// and the modem lines are to be set. Returns 0, or EINVAL for a combination
// the line cannot carry (1.5 stop bits without 5 data bits, rate 0).
int map(const TComPort &port, termios &t, Line &line);

} // namespace ComPortTermios
