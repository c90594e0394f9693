#pragma once

#include <QString>
#include <sys/types.h>
#include <termios.h>

#include "components/serialport/PortNames.h"
#include "support/Pty.h"

// A far end registered under a port name, so the port opens it by name.
struct FarEnd {
    explicit FarEnd(const QString &name = QStringLiteral("COM1"));
    // What the tool gave the driver.
    termios attributes() const;

    Pty pty;
    PortNames::VirtualPortRegistration registration;
    bool registered = false;
};

// The lock file a port keeps while it holds the far end's device.
QString lockFile(const FarEnd &far);
// The PID a lock file names; 0 when it names none or is missing.
pid_t lockFilePid(const QString &path);
