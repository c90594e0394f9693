// Placeholder until the termios device lands: every port operation fails.
#include "components/ComPort.h"

#include <cerrno>

class ComPortDevice {};

TComPort::TComPort(QObject *parent)
    : QObject(parent)
{
}

TComPort::~TComPort() = default;

bool TComPort::Connected() const
{
    return m_device != nullptr;
}

void TComPort::Open()
{
    // Throws before touching m_device, so a failed open leaves Connected() unchanged.
    throw EComPort(QStringLiteral("Unable to open com port"), ENOSYS);
}

void TComPort::Close() {}

void TComPort::applySettings() {}

int32_t TComPort::SendString(const QByteArray &)
{
    // Emitted ahead of the throw, so directly connected slots see lsTx go on although no byte is
    // written.
    emit ledSignal(TLedSignal::lsTx, true);
    throw EComPort(QStringLiteral("WriteFile function failed"), ENOSYS);
}
