#pragma once

#include <cstdint>

// Any baud rate, through the kernel's termios2 with BOTHER. Kept apart
// because its header cannot share a file with <termios.h>.
namespace ComPortBaud {

// Sets input and output speed of the open terminal to rate; 0 or errno.
int setRate(int fd, uint32_t rate);
// The output speed as a number of baud, also for BOTHER; 0 or errno.
int rate(int fd, uint32_t *rate);

} // namespace ComPortBaud
