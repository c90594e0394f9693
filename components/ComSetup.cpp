// Placeholder until the setup dialog lands.
#include "components/ComPort.h"

#include <cerrno>

void TComPort::ShowPortSetup()
{
    throw EComPort(QStringLiteral("Registry error"), ENOSYS);
}
