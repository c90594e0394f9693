#pragma once

#include <QString>
#include <QStringList>

// The serial ports a user can choose from. Found without opening any device:
// opening one toggles DTR and RTS and can reset the board behind it.
namespace PortList {

// The sysfs tty class folder read by portList(); a test may point it at a
// tree of its own. Returns the previous one.
QString setTtyClassDir(const QString &dir);
QString ttyClassDir();

// Ports with a device behind them in a sysfs tty class folder, leaving out
// serial-core ports of type 0 (no hardware). Throws EComPort "Registry error"
// with the errno when the folder cannot be read.
QStringList systemPorts(const QString &ttyClassDir);

// The system's ports and the live virtual ports, sorted without regard to case.
QStringList portList();

// Sorts without regard to case (ties by case, so the order is stable) and
// drops repeated names.
void sortPorts(QStringList &names);

} // namespace PortList
