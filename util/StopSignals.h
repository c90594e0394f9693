#pragma once

#include <chrono>

// SIGTERM, SIGINT and SIGHUP, turned into a descriptor the program can wait on
// (the self-pipe pattern). Once one has arrived the descriptor stays readable,
// so every wait that includes it, then or later, ends at once: a blocking
// write or a pause cannot hold the end of the program up.
namespace StopSignals {

// Catches the three signals, but not one that was ignored when the program
// started; later calls do nothing. Until then, or when the pipe cannot be
// made, they keep their action.
void install();
// The descriptor, -1 before install().
int fd();
// Whether one of the signals has arrived.
bool requested();

enum class Wait { Ready, Stopped, Failed };
// Waits until fd (-1: none) shows one of events, the time has passed
// (negative: no bound), or a stop is requested. Ready for the first two;
// Failed leaves the errno.
Wait wait(int fd, short events, std::chrono::microseconds timeout);
// A pause of ms milliseconds that a stop request cuts short.
void pause(int ms);

} // namespace StopSignals
