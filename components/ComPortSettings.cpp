// Placeholder until the settings store lands.
#include "components/ComPort.h"

void TComPort::WriteSettings(const QString &)
{
    throw EComPort(QStringLiteral("Failed to store settings"));
}

void TComPort::ReadSettings(const QString &)
{
    throw EComPort(QStringLiteral("Failed to load settings"));
}
