#pragma once

#include <QString>
#include <QStringList>

// Port names and virtual ports: a per-user folder of symbolic links named
// after ports and pointing at pseudo-terminals. Each link has a lock file
// beside it that its owner holds locked, so a link left by a crashed owner is
// never taken for a live port.
namespace PortNames {

// $XDG_RUNTIME_DIR/tolvane/ports, else a private folder under the temp dir.
// Created (mode 0700) when missing.
QString virtualPortDir();

// The device behind a port name: a name holding "/" is a path; a live virtual
// port of that name comes first; "COMn" is /dev/ttyS<n-1>; any other name
// is /dev/<name>.
QString devicePath(const QString &portName);

// The device of a live virtual port, or an empty text.
QString virtualPortTarget(const QString &portName);

// Names of the live virtual ports.
QStringList virtualPorts();

// A name usable as a virtual port: non-empty, no "/", not "." or "..", no
// leading dot, printable.
bool isValidVirtualName(const QString &name);

// Registers target under name for the object's lifetime.
class VirtualPortRegistration {
public:
    VirtualPortRegistration() = default;
    ~VirtualPortRegistration();
    VirtualPortRegistration(const VirtualPortRegistration &) = delete;
    VirtualPortRegistration &operator=(const VirtualPortRegistration &) = delete;

    // False with a reason when the name is taken by a live owner or cannot be made.
    bool registerPort(const QString &name, const QString &target, QString *error = nullptr);
    void unregister();
    bool isRegistered() const { return m_lockFd >= 0; }

private:
    QString m_linkPath;
    QString m_lockPath;
    int m_lockFd = -1;
};

} // namespace PortNames
