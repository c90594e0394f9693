#include "support/FarEnd.h"

#include <QDebug>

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
