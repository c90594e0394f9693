/*
 * Picks the driver from the port name's form alone; a name that NetPortName does not recognise
 * goes to TtyDevice.
 */
#include "components/serialport/DeviceFactory.h"

#include "components/serialport/net/NetDevice.h"
#include "components/serialport/net/NetPortName.h"
#include "components/serialport/tty/TtyDevice.h"

std::unique_ptr<ComDevice> makeComDevice(const QString &portName)
{
    if (NetPortName::kindOf(portName) != NetPortName::Kind::None)
        return std::make_unique<NetDevice>();
    return std::make_unique<TtyDevice>();
}
