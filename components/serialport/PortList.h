#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The serial ports a user can choose from. Found without opening any device:
// opening one toggles DTR and RTS and can reset the board behind it.
namespace PortList {

struct Port {
    QString name;        // what the port opens and the settings keep
    QString description; // what the system says of the device; may be empty
};

// The folder the system's files are read under: "/" unless a test gave its
// own tree (sys/class/tty, sys/devices, dev/serial). Returns the previous one.
QString setRoot(const QString &root);
QString root();

// The ports under root:
// - kernel names of ttys with a device behind them in sys/class/tty, leaving
//   out serial-core ports of type 0 (no hardware), and the live virtual
//   ports, sorted without regard to case;
// - after each kernel name its stable names, /dev/serial/by-id/... or, when
//   it has none, /dev/serial/by-path/..., sorted likewise.
// Throws EComPort "Registry error" with the errno when sys/class/tty cannot
// be read; a missing or unreadable dev/serial only means no stable names.
QList<Port> ports(const QString &root);
QList<Port> ports();

// The stable names under root that lead to the same file as device now: its
// by-id names, else its by-path names, sorted.
QStringList stableNamesOf(const QString &device);
// Where a stable name's link lies under root.
QString stableLink(const QString &stableName);
// The node a stable name's link points at now (one step, not through further
// links), under root's dev; empty when it leads nowhere or out of dev.
QString stableTarget(const QString &stableName);

// Whether a typed device path leads to a character device, seen as the list sees its
// own entries: by the kind of file, without opening it. Else why not, in words.
bool leadsToDevice(const QString &path, QString *why);

// Sorts without regard to case (ties by case, so the order is stable) and
// drops repeated names.
void sortPorts(QStringList &names);

} // namespace PortList
