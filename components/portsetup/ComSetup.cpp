/*
 * Shows the setup form filled with the port's present settings and passes the choices back only
 * when the form ends accepted.
 */
#include "components/portsetup/ComSetup.h"

#include <QApplication>

#include "components/portsetup/ComSetupFrm.h"
#include "components/serialport/ComPort.h"
#include "components/serialport/PortList.h"

void ShowPortSetup(TComPort &port, const PortSetupRunner &runner)
{
    // Read before the form exists: an unreadable list shows no dialog.
    const QList<PortList::Port> ports = PortList::ports();
    TComSetupFrm form(QApplication::activeWindow());
    form.load(ports, port.portSettings());
    const int result = runner ? runner(form) : form.exec();
    // Any other result leaves the port as it was.
    if (result == QDialog::Accepted)
        port.applyPortSettings(form.settings());
}
