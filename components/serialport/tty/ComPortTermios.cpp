/*
 * Translates between ComLine and termios without touching a device. map() fills a structure for
 * the caller to apply; a rate without a constant needs a further step after that. decode() goes
 * the other way and takes the rate as a separate number, so it can report such rates too. One hook
 * for the whole process, empty until set, is kept for the read-back.
 */
#include "components/serialport/tty/ComPortTermios.h"

#include <cerrno>

namespace ComPortTermios {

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
    // 0 is also B0, the hang-up speed, so it must not go into a termios as it stands; map() puts
    // B38400 there instead.
    default:
        return 0;
    }
}

int map(const ComLine &line, termios &t)
{
    // Both checks come before the first change, so t is untouched on EINVAL.
    if (line.baud == 0)
        return EINVAL;
    if (line.stopBits == TStopBits::sbOne5StopBits && line.dataBits != TDataBits::dbFive)
        return EINVAL;

    ::cfmakeraw(&t);
    // The code below only sets bits, and cfmakeraw() leaves some of these alone, IXOFF and INPCK
    // among them: without the clearing, an earlier handshake or parity would stay on.
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL | HUPCL;
    // A read is satisfied by a single byte, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    switch (line.dataBits) {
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
    if (line.stopBits != TStopBits::sbOneStopBit)
        t.c_cflag |= CSTOPB;

    switch (line.parity) {
    case TParityBits::prNone:
        break;
    case TParityBits::prOdd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case TParityBits::prEven:
        t.c_cflag |= PARENB;
        break;
    // CMSPAR makes the parity bit fixed: 1 with PARODD, 0 without.
    case TParityBits::prMark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case TParityBits::prSpace:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // With IGNPAR and PARMRK cleared, a byte that fails the check is read as NUL.
    if (line.parity != TParityBits::prNone && line.parityCheck)
        t.c_iflag |= INPCK;

    if (line.rtsHandshake)
        t.c_cflag |= CRTSCTS;
    if (line.xonXoffOut)
        t.c_iflag |= IXON;
    if (line.xonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(line.xonChar);
    t.c_cc[VSTOP] = cc_t(line.xoffChar);

    const speed_t speed = speedConstant(line.baud);
    // A placeholder until BOTHER replaces it.
    ::cfsetispeed(&t, speed == 0 ? B38400 : speed);
    ::cfsetospeed(&t, speed == 0 ? B38400 : speed);
    return 0;
}

void decode(const termios &t, uint32_t rate, ComLine &inEffect)
{
    inEffect.baud = rate;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        inEffect.dataBits = TDataBits::dbFive;
        break;
    case CS6:
        inEffect.dataBits = TDataBits::dbSix;
        break;
    case CS7:
        inEffect.dataBits = TDataBits::dbSeven;
        break;
    default:
        inEffect.dataBits = TDataBits::dbEight;
        break;
    }
    // Two stop bits asked for with 5 data bits read back as 1.5, since the same flag stands for
    // both.
    if (!(t.c_cflag & CSTOPB))
        inEffect.stopBits = TStopBits::sbOneStopBit;
    else if ((t.c_cflag & CSIZE) == CS5)
        inEffect.stopBits = TStopBits::sbOne5StopBits;
    else
        inEffect.stopBits = TStopBits::sbTwoStopBits;
    if (!(t.c_cflag & PARENB))
        inEffect.parity = TParityBits::prNone;
    else if (t.c_cflag & CMSPAR)
        inEffect.parity = (t.c_cflag & PARODD) ? TParityBits::prMark : TParityBits::prSpace;
    else
        inEffect.parity = (t.c_cflag & PARODD) ? TParityBits::prOdd : TParityBits::prEven;
    inEffect.rtsHandshake = t.c_cflag & CRTSCTS;
    inEffect.xonXoffOut = t.c_iflag & IXON;
    inEffect.xonXoffIn = t.c_iflag & IXOFF;
}

namespace {
ReadBackHook &hook()
{
    static ReadBackHook h;
    return h;
}
} // namespace

ReadBackHook setReadBackHook(ReadBackHook h)
{
    // After the swap h holds the previous hook, which the caller can put back later.
    std::swap(hook(), h);
    return h;
}

const ReadBackHook &readBackHook()
{
    return hook();
}

} // namespace ComPortTermios
