#include <QApplication>

#include "components/serialport/ComPort.h"
#include "components/serialport/ComSetupFrm.h"
#include "components/serialport/PortList.h"

void TComPort::ShowPortSetup()
{
    // Read before the form exists: an unreadable list shows no dialog.
    const QList<PortList::Port> ports = PortList::ports();
    TComSetupFrm form(QApplication::activeWindow());
    form.load(ports, *this);
    if (form.run())
        form.apply(*this);
}
