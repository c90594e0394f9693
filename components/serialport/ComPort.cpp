#include "components/serialport/ComPort.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "components/serialport/ComDevice.h"
#include "components/serialport/DeviceFactory.h"
#include "components/serialport/net/NetPortName.h"
#include "util/Guard.h"

namespace {

EComPort writeFailed(int err)
{
    return EComPort(QStringLiteral("WriteFile function failed"), err);
}

} // namespace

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

// The device: opening, closing, events, writing

TComPort::TComPort(QObject *parent)
    : QObject(parent)
{
    m_txGlow.setSingleShot(true);
    m_txGlow.setInterval(50);
    connect(&m_txGlow, &QTimer::timeout, this, [this] {
        if (std::exchange(m_wroteDuringGlow, false))
            m_txGlow.start();
        else
            scheduleTxDark();
    });
}

TComPort::~TComPort()
{
    // The lamps go with the window that destroys us: close without telling them.
    blockSignals(true);
    m_device.reset();
}

bool TComPort::Connected() const
{
    return m_device != nullptr;
}

qsizetype TComPort::waitingBytes() const
{
    return m_device ? m_device->waiting() : 0;
}

template <typename... Params, typename... Args>
bool TComPort::emitFor(quint64 session, void (TComPort::*signal)(Params...), Args &&...args)
{
    (this->*signal)(std::forward<Args>(args)...);
    return isCurrent(session);
}

bool TComPort::setCts(quint64 session, bool on)
{
    m_cts = on;
    return emitFor(session, &TComPort::ledSignal, TLedSignal::lsCTS, on);
}

ComLine TComPort::line() const
{
    ComLine line;
    // A negative custom number is no rate at all, not a huge one.
    if (m_baudRate == TBaudRate::brCustom)
        line.baud = m_customBaudRate < 0 ? 0 : uint32_t(m_customBaudRate);
    else
        line.baud = ComNames::baudRate(m_baudRate).toUInt();
    line.dataBits = m_dataBits;
    line.stopBits = m_stopBits;
    line.parity = m_parity.Bits;
    line.parityCheck = m_parity.Check;
    // The terminal layer ties RTS handshake and CTS output flow together.
    line.rtsHandshake = m_flow.ControlRTS == TRTSFlowControl::rtsHandshake && m_flow.OutCTSFlow;
    line.rtsOn = m_flow.ControlRTS == TRTSFlowControl::rtsEnable ||
                 (m_flow.ControlRTS == TRTSFlowControl::rtsHandshake && !line.rtsHandshake);
    line.dtrOn = m_flow.ControlDTR != TDTRFlowControl::dtrDisable;
    line.xonXoffOut = m_flow.XonXoffOut;
    line.xonXoffIn = m_flow.XonXoffIn;
    line.xonChar = m_flow.XonChar;
    line.xoffChar = m_flow.XoffChar;
    return line;
}

int TComPort::applyLine(ComDevice &device)
{
    const ComLine wanted = line();
    if (const int err = device.applyLine(wanted))
        return err;
    if (!wanted.rtsHandshake) {
        if (const int err = device.setModemLine(ComDevice::mlRTS, wanted.rtsOn))
            return err;
    }
    if (const int err = device.setModemLine(ComDevice::mlDTR, wanted.dtrOn))
        return err;
    // A driver may round a rate or drop what its hardware lacks, and still succeed.
    ComLine inEffect = wanted;
    if (const int err = device.readLine(inEffect))
        return err;
    noticeNotTaken(settingsNotTaken(wanted, inEffect));
    return 0;
}

void TComPort::noticeNotTaken(const QStringList &notTaken)
{
    // Only the latest application counts: one that took everything withdraws an earlier notice.
    m_notice = notTaken.isEmpty() ? QString()
                                  : QStringLiteral("%1 did not take every setting: %2")
                                        .arg(m_port, notTaken.join(QStringLiteral("; ")));
    if (m_notice.isEmpty() || m_noticePending)
        return;
    m_noticePending = true;
    // Not fatal: the handler that applied the settings goes on; the box follows it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_noticePending = false;
            if (!m_notice.isEmpty())
                Guard::showError(std::exchange(m_notice, QString()));
        },
        Qt::QueuedConnection);
}

void TComPort::Open()
{
    if (Connected())
        return;
    // A network port's name that is not HOST:PORT has no error number to say why.
    NetPortName::Address address;
    QString reason;
    if (NetPortName::kindOf(m_port) != NetPortName::Kind::None &&
        !NetPortName::parse(m_port, address, &reason))
        throw EComPort(QStringLiteral("Unable to open com port \"%1\": %2").arg(m_port, reason));
    std::unique_ptr<ComDevice> device = makeComDevice(m_port);
    // A network port connects no longer than a write of nothing may take.
    if (const int err = device->open(m_port, writeDeadline(0)))
        throw EComPort(QStringLiteral("Unable to open com port"), err);
    // The queue sizes have no counterpart here: kept, nothing to give.
    if (const int err = applyLine(*device))
        throw EComPort(QStringLiteral("SetCommState function failed"), err);
    // The time-outs are the component's own: SendString bounds its wait by them.
    const quint64 session = ++m_session;
    m_device = std::move(device);
    m_current = session;
    m_lost = false;
    m_failedWith = 0;
    m_device->startWatching([this, session] {
        QMetaObject::invokeMethod(
            this, [this, session] { deviceEvent(session); }, Qt::QueuedConnection);
    });

    if (!emitFor(session, &TComPort::ledSignal, TLedSignal::lsConn, true))
        return;
    unsigned lines = 0;
    if (const int err = m_device->modemLines(lines))
        throw EComPort(QStringLiteral("GetCommModemStatus function failed"), err);
    setCts(session, lines & ComDevice::mlCTS);
}

void TComPort::Close()
{
    if (!Connected())
        return;
    // The lamp's slot may have closed or reopened the port meanwhile.
    if (!setCts(m_current, false))
        return;
    // A device that has gone has nothing left to cancel, and must still close.
    if (const int err = m_device->purge(); err != 0 && !m_lost && err != EIO)
        throw EComPort(QStringLiteral("PurgeComm function failed"), err);
    m_device.reset();
    m_current = 0;
    m_notice.clear(); // of the line just closed

    // Nothing is sent or received any more: no lamp may stay lit. Each slot
    // may open the port again, which then keeps its lamps.
    if (m_txLit) {
        m_txLit = false;
        if (!emitFor(0, &TComPort::ledSignal, TLedSignal::lsTx, false))
            return;
    }
    if (m_rxLit) {
        m_rxLit = false;
        if (!emitFor(0, &TComPort::ledSignal, TLedSignal::lsRx, false))
            return;
    }
    emit ledSignal(TLedSignal::lsConn, false);
}

void TComPort::applySettings()
{
    if (!m_device)
        return;
    // Queue sizes and time-outs need nothing from the driver (see Open).
    if (const int err = applyLine(*m_device))
        throw failed(EComPort(QStringLiteral("SetCommState function failed"), err));
    m_failedWith = 0; // only a failure just met speaks for a loss that follows
}

EComPort TComPort::failed(EComPort error)
{
    m_failedWith = error.code();
    return error;
}

// Events found by the device, handled on this object's thread one batch at a time.

void TComPort::deviceEvent(quint64 session)
{
    Guard::guarded([&] {
        if (!isCurrent(session) || m_lost)
            return;
        ComDevice::Events events = m_device->take();
        if (events.cts >= 0 && !setCts(session, events.cts != 0))
            return;
        m_rxArrivals = std::move(events.arrivals);
        const bool open = events.data.isEmpty() || received(session, events.data);
        m_rxArrivals.clear();
        if (!open)
            return;
        if (events.lost) {
            deviceLost(session, events.lost);
            return;
        }
        m_device->handled(std::move(events.data));
    });
}

bool TComPort::received(quint64 session, const QByteArray &block)
{
    m_rxLit = true;
    // Closed meanwhile: the block is dropped with the port.
    if (!emitFor(session, &TComPort::ledSignal, TLedSignal::lsRx, true) ||
        !emitFor(session, &TComPort::rxBlock, block))
        return false;
    if (m_rxLit && m_device->nothingWaiting()) {
        m_rxLit = false;
        return emitFor(session, &TComPort::ledSignal, TLedSignal::lsRx, false);
    }
    return true;
}

void TComPort::deviceLost(quint64 session, int code)
{
    m_lost = true;
    if (m_rxLit) {
        m_rxLit = false;
        if (!emitFor(session, &TComPort::ledSignal, TLedSignal::lsRx, false))
            return;
    }
    // Told before the box, which waits for the operator: a watcher of the loss
    // can start waiting for the device while the box is up.
    emit deviceGone();
    // Once; the port stays open until the operator closes it, and writes fail. Not when
    // the handler whose call met the loss has shown it in its own box, nor while the box
    // of an earlier loss is open (the lamp tells of each).
    if (code == m_failedWith || m_lossShown)
        return;
    m_lossShown = true;
    const auto closed = qScopeGuard([this] { m_lossShown = false; });
    Guard::showError(EComPort(QStringLiteral("Serial device lost"), code).message());
}

// Writing

template <typename F> auto TComPort::writing(F &&write)
{
    const quint64 session = m_current;
    ++m_sending;
    auto finished = qScopeGuard([this] {
        --m_sending;
        scheduleTxDark();
    });
    m_txLit = true;
    // The lamp's slot runs pending events: the port may have been closed, or
    // closed and opened again, which is no longer the port this write was for.
    return write(emitFor(session, &TComPort::ledSignal, TLedSignal::lsTx, true) && Connected());
}

int32_t TComPort::SendString(const QByteArray &data)
{
    return writing([&](bool ready) {
        if (!ready)
            throw writeFailed(EBADF);
        return writeAndDrain(data);
    });
}

qsizetype TComPort::offer(const QByteArray &data)
{
    return writing([&](bool ready) -> qsizetype {
        if (!ready)
            return -1;
        const ComDevice::Written written = m_device->offer(data.constData(), data.size());
        if (written.error)
            return qsizetype(-1);
        if (written.bytes > 0)
            emit sending(data.left(written.bytes));
        return written.bytes;
    });
}

int32_t TComPort::SendBytes(const QByteArray &data)
{
    if (!Connected())
        throw writeFailed(EBADF);
    ++m_sending;
    auto finished = qScopeGuard([this] {
        --m_sending;
        m_wroteDuringGlow = true;
    });
    if (!m_txLit) {
        m_txLit = true;
        m_txGlow.start();
        const quint64 session = m_current;
        QMetaObject::invokeMethod(
            this,
            [this, session] {
                if (m_txLit && isCurrent(session))
                    emit ledSignal(TLedSignal::lsTx, true);
            },
            Qt::QueuedConnection);
    }
    return writeAndDrain(data);
}

int32_t TComPort::writeAndDrain(const QByteArray &data)
{
    if (data.isEmpty())
        return 0;
    const qsizetype n = std::min<qsizetype>(data.size(), INT32_MAX);
    emit sending(n < data.size() ? data.left(n) : data);
    const ComDevice::Deadline deadline = writeDeadline(n);
    const ComDevice::Written written = m_device->write(data.constData(), n, deadline);
    if (written.error)
        throw failed(writeFailed(written.error));
    if (const int err = m_device->drain(deadline))
        throw failed(writeFailed(err));
    m_failedWith = 0; // only a failure just met speaks for a loss that follows
    return int32_t(written.bytes);
}

ComDevice::Deadline TComPort::writeDeadline(qsizetype n) const
{
    // Each value is unsigned; computed wide so that no product wraps round.
    const uint64_t bound = uint64_t(uint32_t(m_timeouts.WriteTotalMultiplier)) * uint64_t(n) +
                           uint32_t(m_timeouts.WriteTotalConstant);
    // Both 0 means no bound; so does one beyond any real wait (a century).
    if (bound == 0 || bound >= 100ULL * 365 * 24 * 3600 * 1000)
        return ComDevice::Deadline::max();
    return ComDevice::Clock::now() + std::chrono::milliseconds(bound);
}

void TComPort::scheduleTxDark()
{
    if (m_txDarkPending)
        return;
    m_txDarkPending = true;
    QMetaObject::invokeMethod(
        this, [this] { Guard::guarded([this] { txQueueEmpty(); }); }, Qt::QueuedConnection);
}

void TComPort::txQueueEmpty()
{
    m_txDarkPending = false;
    // A write still running posts again when it is done.
    if (m_sending > 0 || !m_txLit)
        return;
    m_txLit = false;
    emit ledSignal(TLedSignal::lsTx, false);
}

PortSettings TComPort::portSettings() const
{
    return {m_port,           m_baudRate,  m_dataBits, m_stopBits,  m_parity.Bits,
            m_flow.summary(), m_reconnect, m_log,      m_logFolder, m_logTimestamps};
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
        setLog(s.log);
        setLogFolder(s.logFolder);
        setLogTimestamps(s.logTimestamps);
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
