#include "components/serialport/ComPort.h"

#include <array>

EComPort::EComPort(const QString &text)
    : Exception(text)
    , m_text(text)
{
}

EComPort::EComPort(const QString &text, int code)
    : Exception(text + QStringLiteral(" (win error code: %1)").arg(code))
    , m_text(text)
    , m_code(code)
{
}

namespace ComNames {
namespace {

const std::array<const char *, 16> kBaud = {"Custom", "110",    "300",    "600",   "1200",  "2400",
                                            "4800",   "9600",   "14400",  "19200", "38400", "56000",
                                            "57600",  "115200", "128000", "256000"};
const std::array<const char *, 4> kData = {"5", "6", "7", "8"};
const std::array<const char *, 3> kStop = {"1", "1.5", "2"};
const std::array<const char *, 5> kParity = {"None", "Odd", "Even", "Mark", "Space"};
const std::array<const char *, 4> kFlow = {"Hardware", "Software", "None", "Custom"};

template <typename E, std::size_t N>
E fromName(const std::array<const char *, N> &names, const QString &name, E fallback)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return static_cast<E>(i);
    }
    return fallback;
}

} // namespace

QString baudRate(TBaudRate v)
{
    return QLatin1String(kBaud[std::size_t(v)]);
}
QString dataBits(TDataBits v)
{
    return QLatin1String(kData[std::size_t(v)]);
}
QString stopBits(TStopBits v)
{
    return QLatin1String(kStop[std::size_t(v)]);
}
QString parity(TParityBits v)
{
    return QLatin1String(kParity[std::size_t(v)]);
}
QString flowControl(TFlowControl v)
{
    return QLatin1String(kFlow[std::size_t(v)]);
}

TBaudRate baudRateFromName(const QString &n)
{
    return fromName(kBaud, n, TBaudRate::br9600);
}
TDataBits dataBitsFromName(const QString &n)
{
    return fromName(kData, n, TDataBits::dbEight);
}
TStopBits stopBitsFromName(const QString &n)
{
    return fromName(kStop, n, TStopBits::sbOneStopBit);
}
TParityBits parityFromName(const QString &n)
{
    return fromName(kParity, n, TParityBits::prNone);
}
TFlowControl flowControlFromName(const QString &n)
{
    return fromName(kFlow, n, TFlowControl::fcCustom);
}

} // namespace ComNames

TFlowControl TComFlowControl::summary() const
{
    const bool xon = XonXoffIn && XonXoffOut;
    const bool xoff = !XonXoffIn && !XonXoffOut;
    if (ControlRTS == TRTSFlowControl::rtsHandshake && OutCTSFlow && xoff)
        return TFlowControl::fcHardware;
    if (ControlRTS == TRTSFlowControl::rtsDisable && !OutCTSFlow && xon)
        return TFlowControl::fcSoftware;
    if (ControlRTS == TRTSFlowControl::rtsDisable && !OutCTSFlow && xoff)
        return TFlowControl::fcNone;
    return TFlowControl::fcCustom;
}

void TComFlowControl::setSummary(TFlowControl fc)
{
    switch (fc) {
    case TFlowControl::fcHardware:
        ControlRTS = TRTSFlowControl::rtsHandshake;
        OutCTSFlow = true;
        XonXoffIn = XonXoffOut = false;
        break;
    case TFlowControl::fcSoftware:
        ControlRTS = TRTSFlowControl::rtsDisable;
        OutCTSFlow = false;
        XonXoffIn = XonXoffOut = true;
        break;
    case TFlowControl::fcNone:
        ControlRTS = TRTSFlowControl::rtsDisable;
        OutCTSFlow = false;
        XonXoffIn = XonXoffOut = false;
        break;
    case TFlowControl::fcCustom:
        break;
    }
}

// Settings: held by the component, given to the driver at once while open.

void TComPort::setPort(const QString &port)
{
    if (port == m_port)
        return;
    if (!Connected()) {
        m_port = port;
        return;
    }
    // A new name is never held back by a grouped update.
    Close();
    m_port = port;
    Open();
}

void TComPort::setBaudRate(TBaudRate v)
{
    if (v == m_baudRate)
        return;
    m_baudRate = v;
    settingChanged();
}

void TComPort::setCustomBaudRate(int32_t v)
{
    if (v == m_customBaudRate)
        return;
    m_customBaudRate = v;
    if (m_baudRate == TBaudRate::brCustom)
        settingChanged();
}

void TComPort::setDataBits(TDataBits v)
{
    if (v == m_dataBits)
        return;
    m_dataBits = v;
    settingChanged();
}

void TComPort::setStopBits(TStopBits v)
{
    if (v == m_stopBits)
        return;
    m_stopBits = v;
    settingChanged();
}

void TComPort::setParity(const TComParity &v)
{
    if (v == m_parity)
        return;
    m_parity = v;
    settingChanged();
}

void TComPort::setFlowControl(const TComFlowControl &v)
{
    if (v == m_flow)
        return;
    m_flow = v;
    settingChanged();
}

void TComPort::setFlowControlSummary(TFlowControl v)
{
    TComFlowControl f = m_flow;
    f.setSummary(v);
    setFlowControl(f);
}

void TComPort::setTimeouts(const TComTimeouts &v)
{
    if (v == m_timeouts)
        return;
    m_timeouts = v;
    settingChanged();
}

void TComPort::setBuffer(const TComBuffer &v)
{
    if (v == m_buffer)
        return;
    m_buffer = v;
    settingChanged();
}

void TComPort::setConnected(bool open)
{
    if (open == Connected())
        return;
    if (open)
        Open();
    else
        Close();
}

void TComPort::BeginUpdate()
{
    ++m_updateCount;
}

void TComPort::EndUpdate()
{
    if (m_updateCount == 0 || --m_updateCount > 0)
        return;
    if (m_pendingApply) {
        m_pendingApply = false;
        if (Connected())
            applySettings();
    }
}

void TComPort::settingChanged()
{
    if (!Connected())
        return;
    if (m_updateCount > 0) {
        m_pendingApply = true;
        return;
    }
    applySettings();
}

void TComPort::setCts(bool on)
{
    m_cts = on;
    emit ledSignal(TLedSignal::lsCTS, on);
}
