#include <QApplication>

#include "components/portsetup/ComSetupFrm.h"
#include "components/serialport/ComPort.h"
#include "components/serialport/PortList.h"

PortSettings TComPort::portSettings() const
{
    return {m_port,        m_baudRate,       m_dataBits, m_stopBits,
            m_parity.Bits, m_flow.summary(), m_reconnect};
}

void TComPort::applyPortSettings(const PortSettings &s)
{
    BeginUpdate();
    try {
        // Each setter leaves an unchanged value alone.
        setPort(s.port);
        setBaudRate(s.baudRate);
        setDataBits(s.dataBits);
        setStopBits(s.stopBits);
        TComParity p = m_parity;
        p.Bits = s.parity;
        setParity(p);
        setFlowControlSummary(s.flowControl);
        setReconnect(s.reconnect);
    } catch (...) {
        // The step's own failure is the one the operator sees.
        try {
            EndUpdate();
        } catch (const std::exception &) {
        }
        throw;
    }
    EndUpdate();
}

void TComPort::ShowPortSetup()
{
    // Read before the form exists: an unreadable list shows no dialog.
    const QList<PortList::Port> ports = PortList::ports();
    TComSetupFrm form(QApplication::activeWindow());
    form.load(ports, portSettings());
    const int result = m_setupRunner ? m_setupRunner(form) : form.exec();
    if (result == QDialog::Accepted)
        applyPortSettings(form.settings());
}
