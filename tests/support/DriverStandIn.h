#pragma once

#include <cstdint>
#include <termios.h>

#include "components/serialport/tty/ComPortTermios.h"

// A driver that takes less than it is given, for the object's lifetime: what
// it changes shows in the port's read-back. A pseudo-terminal takes it all.
class DriverStandIn {
public:
    struct Changes {
        uint32_t rate = 0; // what it runs at; 0: the rate given
        tcflag_t clearC = 0;
        tcflag_t setC = 0;
        tcflag_t clearI = 0;
    };
    explicit DriverStandIn(Changes d)
        : m_previous(ComPortTermios::setReadBackHook([d](termios &t, uint32_t &rate) {
            t.c_cflag = (t.c_cflag & ~d.clearC) | d.setC;
            t.c_iflag &= ~d.clearI;
            if (d.rate)
                rate = d.rate;
        }))
    {
    }
    ~DriverStandIn() { ComPortTermios::setReadBackHook(std::move(m_previous)); }
    DriverStandIn(const DriverStandIn &) = delete;
    DriverStandIn &operator=(const DriverStandIn &) = delete;

private:
    ComPortTermios::ReadBackHook m_previous;
};
