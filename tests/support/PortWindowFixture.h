#pragma once

#include "support/FarEnd.h"
#include "support/WindowFixture.h"

// The window, active, its port's far end a pseudo-terminal registered as "COM1".
class PortWindowFixture : public WindowFixture {
public:
    PortWindowFixture();
    ~PortWindowFixture();

    // Everything the far end has read once a marker written after it has
    // arrived, the marker left off: shows that nothing else was sent.
    QByteArray lineBytes();
    Pty &pty() { return m_far.pty; }
    // The far end sends XON (on) or XOFF; true once the tool's side has taken it,
    // shown by a marker behind it reaching the capture.
    bool farEndFlow(bool on);

private:
    FarEnd m_far;
};
