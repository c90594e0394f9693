/*
 * Reads and sets a terminal's speed as a plain number through termios2; setting starts from the
 * current settings to keep the others.
 */
#include "components/serialport/tty/ComPortBaud.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace ComPortBaud {

int setRate(int fd, uint32_t rate)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    // CBAUD << IBSHIFT is the input speed's field; old bits left there would mix with BOTHER.
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    return 0;
}

int rate(int fd, uint32_t *rate)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    *rate = t.c_ospeed;
    return 0;
}

} // namespace ComPortBaud
