/*
 * Ties a pseudo-terminal to a port name, and reads back its terminal settings and the lock file
 * for its device.
 */
#include "support/FarEnd.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include "components/serialport/ComPortLock.h"

FarEnd::FarEnd(const QString &name)
{
    QString why;
    registered = pty.isOpen() && registration.registerPort(name, pty.slavePath(), &why);
    if (!registered)
        qWarning() << "cannot register" << name << why;
}

termios FarEnd::attributes() const
{
    termios t{};
    ::tcgetattr(pty.slaveFd(), &t);
    return t;
}

QString lockFile(const FarEnd &far)
{
    return QDir(ComPortLock::directory()).filePath(ComPortLock::lockName(far.pty.slavePath()));
}

pid_t lockFilePid(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // toInt() gives 0 for text that is no number, matching the result for a missing file.
    return pid_t(f.readAll().trimmed().toInt());
}
