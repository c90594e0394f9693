#pragma once

#include <QString>
#include <termios.h>

#include "components/PortNames.h"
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
