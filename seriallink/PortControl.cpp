#include "seriallink/PortControl.h"

#include "components/ComLed.h"
#include "components/ComPort.h"
#include "components/ComTerminal.h"
#include "util/Numbers.h"

PortControl::PortControl(TComPort &port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
}

void PortControl::open(const FrameFields &fields)
{
    TComTimeouts timeouts = m_port.Timeouts();
    timeouts.ReadTotalMultiplier = Numbers::StrToInt(fields.readMultiplier);
    m_port.setTimeouts(timeouts);
    timeouts.WriteTotalMultiplier = Numbers::StrToInt(fields.writeMultiplier);
    m_port.setTimeouts(timeouts);
    TComBuffer buffer = m_port.Buffer();
    buffer.InputSize = Numbers::StrToInt(fields.inputSize);
    m_port.setBuffer(buffer);
    buffer.OutputSize = Numbers::StrToInt(fields.outputSize);
    m_port.setBuffer(buffer);
    m_port.setConnected(true);
}

void PortControl::close()
{
    m_port.setConnected(false);
}

void PortControl::bindTerminal(TComTerminal &terminal)
{
    terminal.setComPort(&m_port);
}

void PortControl::bindLamps(TComLed &connected, TComLed &transmit, TComLed &receive, TComLed &cts)
{
    const struct {
        TComLed &led;
        TLedSignal signal;
        TLedKind kind;
    } lamps[] = {{connected, TLedSignal::lsConn, TLedKind::lkRedLight},
                 {transmit, TLedSignal::lsTx, TLedKind::lkGreenLight},
                 {receive, TLedSignal::lsRx, TLedKind::lkYellowLight},
                 {cts, TLedSignal::lsCTS, TLedKind::lkYellowLight}};
    for (const auto &l : lamps) {
        l.led.setLedSignal(l.signal);
        l.led.setKind(l.kind);
        l.led.setComPort(&m_port);
    }
}
