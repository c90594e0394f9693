#pragma once

#include <QString>
#include <cstdint>

// Network port names: "rfc2217://HOST:PORT" (telnet with the COM port
// control option) and "socket://HOST:PORT" (raw TCP). HOST is a name, an
// IPv4 address or an IPv6 address in brackets.
namespace NetPortName {

enum class Kind { None, Rfc2217, Raw };

struct Address {
    Kind kind = Kind::None;
    QString host;
    uint16_t port = 0;
};

// The kind a name asks for by its prefix (compared without regard to case),
// whether or not the rest is well formed.
Kind kindOf(const QString &name);

// Takes a network port name apart. False with a reason (naming the form
// expected) when the prefix is there but the rest is not HOST:PORT.
bool parse(const QString &name, Address &address, QString *reason = nullptr);

} // namespace NetPortName
