/*
 * Builds the list of port names from directory entries in sysfs. portList() joins what
 * systemPorts() finds with the virtual ports, and sortPorts() then orders the names and removes
 * repeats. The folder is a variable shared by the whole process; setTtyClassDir() hands back the
 * old value so that a caller can restore it.
 */
#include "components/PortList.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include "components/ComPort.h"
#include "components/PortNames.h"

namespace PortList {
namespace {

QString g_ttyClassDir = QStringLiteral("/sys/class/tty");

// serial_core's "type" attribute; 0 means no UART behind the port.
bool isUnknownUart(const QString &entryDir)
{
    QFile type(entryDir + QStringLiteral("/type"));
    // A port without a readable type attribute is kept.
    if (!type.open(QIODevice::ReadOnly))
        return false;
    // Trimming drops the newline, so "0\n" matches.
    return type.read(32).trimmed() == "0";
}

} // namespace

QString setTtyClassDir(const QString &dir)
{
    return std::exchange(g_ttyClassDir, dir);
}

QString ttyClassDir()
{
    return g_ttyClassDir;
}

QStringList systemPorts(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    DIR *d = ::opendir(path.constData());
    if (!d)
        throw EComPort(QStringLiteral("Registry error"), errno);
    QStringList names;
    while (true) {
        // readdir() returns null both at the end and on failure, and only errno tells them apart.
        // It is zeroed each round because the calls further down may set it.
        errno = 0;
        const dirent *e = ::readdir(d);
        if (!e)
            break;
        const QString name = QFile::decodeName(e->d_name);
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString entryDir = dir + QLatin1Char('/') + name;
        struct stat st;
        // lstat() looks at the entry itself without following a link, so its presence is enough.
        if (::lstat(QFile::encodeName(entryDir + QStringLiteral("/device")).constData(), &st) != 0)
            continue; // virtual consoles, pseudo-terminals
        if (isUnknownUart(entryDir))
            continue;
        // sysfs writes a "/" of a device's name under /dev as "!".
        if (name.contains(QLatin1Char('!')))
            names << QStringLiteral("/dev/") +
                         QString(name).replace(QLatin1Char('!'), QLatin1Char('/'));
        else
            names << name;
    }
    // Saved first, as closedir() may overwrite errno.
    const int err = errno;
    ::closedir(d);
    if (err != 0)
        throw EComPort(QStringLiteral("Registry error"), err);
    return names;
}

QStringList portList()
{
    QStringList names = systemPorts(g_ttyClassDir) + PortNames::virtualPorts();
    sortPorts(names);
    return names;
}

void sortPorts(QStringList &names)
{
    // The tie-break puts identical names side by side, which std::unique needs: "com1", "COM1",
    // "com1" becomes "COM1", "com1", "com1", and one "com1" goes.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

} // namespace PortList
