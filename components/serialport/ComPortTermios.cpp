/*
 * Turns a port's line settings into a termios plus a Line for what is applied separately. map()
 * checks the settings first, then starts from raw mode and adds one group of flags after another,
 * using baudNumber() for the rate and speedConstant() to see whether termios has a constant for
 * it. Nothing here touches a device: applying both results is left to the caller.
 */
#include "components/serialport/ComPortTermios.h"

#include <cerrno>

namespace ComPortTermios {

uint32_t baudNumber(TBaudRate rate, int32_t custom)
{
    switch (rate) {
    case TBaudRate::brCustom:
        return uint32_t(custom);
    case TBaudRate::br110:
        return 110;
    case TBaudRate::br300:
        return 300;
    case TBaudRate::br600:
        return 600;
    case TBaudRate::br1200:
        return 1200;
    case TBaudRate::br2400:
        return 2400;
    case TBaudRate::br4800:
        return 4800;
    case TBaudRate::br9600:
        return 9600;
    case TBaudRate::br14400:
        return 14400;
    case TBaudRate::br19200:
        return 19200;
    case TBaudRate::br38400:
        return 38400;
    case TBaudRate::br56000:
        return 56000;
    case TBaudRate::br57600:
        return 57600;
    case TBaudRate::br115200:
        return 115200;
    case TBaudRate::br128000:
        return 128000;
    case TBaudRate::br256000:
        return 256000;
    }
    return 0;
}

// Rates such as 14400, 56000, 128000 and 256000 have no case and give 0, which map() turns into
// customRate. A brCustom rate of 230400 does find its constant and so needs no BOTHER.
speed_t speedConstant(uint32_t rate)
{
    switch (rate) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return 0;
    }
}

// Both EINVAL checks come before the first write to t, so a refused combination leaves t as it
// was; line has been reset by then.
int map(const TComPort &port, termios &t, Line &line)
{
    line = {};
    line.rate = baudNumber(port.BaudRate(), port.CustomBaudRate());
    // A negative custom number is no rate at all, not a huge one.
    if (line.rate == 0 || (port.BaudRate() == TBaudRate::brCustom && port.CustomBaudRate() < 0))
        return EINVAL;
    // CSTOPB is the one flag for longer stop bits, so with 8 data bits a request for 1.5 would
    // send two.
    if (port.StopBits() == TStopBits::sbOne5StopBits && port.DataBits() != TDataBits::dbFive)
        return EINVAL;

    ::cfmakeraw(&t);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    // The size bits are a field, not single flags: CS7 ORed onto the CS8 that cfmakeraw sets would
    // still read as CS8.
    t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    // CLOCAL ignores the carrier line, so a device without DCD works; HUPCL drops the modem lines
    // on the last close.
    t.c_cflag |= CREAD | CLOCAL | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    switch (port.DataBits()) {
    case TDataBits::dbFive:
        t.c_cflag |= CS5;
        break;
    case TDataBits::dbSix:
        t.c_cflag |= CS6;
        break;
    case TDataBits::dbSeven:
        t.c_cflag |= CS7;
        break;
    case TDataBits::dbEight:
        t.c_cflag |= CS8;
        break;
    }
    // With 5 data bits the UART sends 1.5 stop bits when asked for two.
    if (port.StopBits() != TStopBits::sbOneStopBit)
        t.c_cflag |= CSTOPB;

    const TComParity &parity = port.Parity();
    // CMSPAR fixes the parity bit instead of computing it: 1 with PARODD (mark), 0 without
    // (space).
    switch (parity.Bits) {
    case TParityBits::prNone:
        break;
    case TParityBits::prOdd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case TParityBits::prEven:
        t.c_cflag |= PARENB;
        break;
    case TParityBits::prMark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case TParityBits::prSpace:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // Without Check the parity bit is still sent, but errors in received bytes go unnoticed. With
    // it, a bad byte is read as 0, because IGNPAR and PARMRK were cleared above.
    if (parity.Bits != TParityBits::prNone && parity.Check)
        t.c_iflag |= INPCK;

    const TComFlowControl &flow = port.FlowControl();
    // The terminal layer ties RTS handshake and CTS output flow together.
    line.rtsHandshake = flow.ControlRTS == TRTSFlowControl::rtsHandshake && flow.OutCTSFlow;
    if (line.rtsHandshake)
        t.c_cflag |= CRTSCTS;
    // Handshake asked for without OutCTSFlow cannot use CRTSCTS, so RTS is simply held on.
    line.rtsOn = flow.ControlRTS == TRTSFlowControl::rtsEnable ||
                 (flow.ControlRTS == TRTSFlowControl::rtsHandshake && !line.rtsHandshake);
    line.dtrOn = flow.ControlDTR != TDTRFlowControl::dtrDisable;
    if (flow.XonXoffOut)
        t.c_iflag |= IXON;
    if (flow.XonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(flow.XonChar);
    t.c_cc[VSTOP] = cc_t(flow.XoffChar);

    // For 14400 the speed is 0, so customRate is set and line.rate keeps the 14400 to be set
    // later.
    const speed_t speed = speedConstant(line.rate);
    line.customRate = speed == 0;
    // A placeholder until BOTHER replaces it.
    ::cfsetispeed(&t, line.customRate ? B38400 : speed);
    ::cfsetospeed(&t, line.customRate ? B38400 : speed);
    return 0;
}

} // namespace ComPortTermios
