#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>

#include "components/serialport/PortSettings.h"
#include "util/Exception.h"

// Failures of the serial component: a fixed text and, where a system call
// failed, " (win error code: %d)" with the errno.
class EComPort : public Exception {
public:
    // Without a system error number.
    explicit EComPort(const QString &text);
    // With the system error number appended.
    EComPort(const QString &text, int code);
    int code() const { return m_code; } // -1 when none
    const QString &text() const { return m_text; }

private:
    QString m_text;
    int m_code = -1;
};

class ComDevice; // the open device and its watcher

// The serial port. Every setting takes effect on the driver at once while the
// port is open (or at EndUpdate within a grouped update), otherwise at the
// next opening. All members are called on the user-interface thread; while
// open, a thread of the component watches the device, reads what arrives and
// hands it to that thread one batch at a time. A device that vanishes (hang-up) is reported
// once in the error box, "Serial device lost"; the port stays open until it
// is closed, and writes fail meanwhile. After settings reach the device it is
// asked what it took; what it did not take is shown in the error box once the
// handler has ended, and the port goes on with what the device took.
class TComPort : public QObject {
    Q_OBJECT

public:
    explicit TComPort(QObject *parent = nullptr);
    ~TComPort() override; // closes the port when open

    // Line settings.
    QString Port() const { return m_port; }
    void setPort(const QString &port); // while open: closes and opens the new one
    TBaudRate BaudRate() const { return m_baudRate; }
    void setBaudRate(TBaudRate v);
    int32_t CustomBaudRate() const { return m_customBaudRate; }
    void setCustomBaudRate(int32_t v);
    TDataBits DataBits() const { return m_dataBits; }
    void setDataBits(TDataBits v);
    TStopBits StopBits() const { return m_stopBits; }
    void setStopBits(TStopBits v);
    const TComParity &Parity() const { return m_parity; }
    void setParity(const TComParity &v);
    const TComFlowControl &FlowControl() const { return m_flow; }
    void setFlowControl(const TComFlowControl &v);
    TFlowControl FlowControlSummary() const { return m_flow.summary(); }
    void setFlowControlSummary(TFlowControl v);

    const TComTimeouts &Timeouts() const { return m_timeouts; }
    void setTimeouts(const TComTimeouts &v);
    const TComBuffer &Buffer() const { return m_buffer; }
    void setBuffer(const TComBuffer &v);
    bool DiscardNull() const { return m_discardNull; }
    void setDiscardNull(bool v) { m_discardNull = v; }
    char EventChar() const { return m_eventChar; }
    void setEventChar(char v) { m_eventChar = v; }
    // Whether a lost device is to be opened again once it is back. Only kept
    // here, with the other settings of the setup form and the store; the port
    // itself just reports the loss (deviceGone).
    bool Reconnect() const { return m_reconnect; }
    void setReconnect(bool v) { m_reconnect = v; }

    bool Connected() const;
    void setConnected(bool open);
    // Both may be called from any slot, also from one of our own signals.
    void Open();
    void Close(); // drops received bytes not yet handed on

    // Grouped update: settings are held until the last EndUpdate, then the
    // buffer sizes, line settings and time-outs go to the driver together.
    void BeginUpdate();
    void EndUpdate();

    // Writes all bytes as one write and waits until the device's output queue
    // is empty, bounded by the write time-out. Returns the number of bytes
    // written. A write that its bound cuts short with bytes unsent (not taken,
    // or still queued) discards them and fails with "WriteFile function
    // failed" and ETIMEDOUT; a stop asked of the program (StopSignals) cuts
    // the wait the same way, with EINTR. Lights TxLed first;
    // the lamp's slot may run other handlers, even close the port, before
    // the write starts: then "WriteFile function failed" with EBADF. TxLed
    // goes dark by a posted event once no write is running.
    int32_t SendString(const QByteArray &data);
    // For bytes that must never hold the caller (answers to the far end's
    // requests): hands the device what it takes at once, waiting neither for
    // room nor for the bytes to leave. Returns how many it took, or -1 while
    // closed or when the device fails; a failure is not shown (a vanished
    // device is, by its own event). Lights TxLed as SendString does.
    qsizetype offer(const QByteArray &data);
    // When a write of n bytes begun now must be done, by the write time-out.
    std::chrono::steady_clock::time_point writeDeadline(qsizetype n) const;

    // The setup form's settings, read and applied together: each that differs
    // from the present one is set, in the form's order, as one grouped update.
    PortSettings portSettings() const;
    void applyPortSettings(const PortSettings &s);

    // The line settings in the form a device is given them.
    ComLine line() const;

    bool CTS() const { return m_cts; }
    // Bytes received and not yet handed on, in the component and in the
    // driver; those the watching thread is moving at that moment are missed.
    qsizetype waitingBytes() const;

signals:
    // One block of received bytes (all that were waiting), on the UI thread.
    void rxBlock(const QByteArray &data);
    // A lamp signal, handed on every time its state is set. A slot may run
    // pending events (the lamp does), and so any handler, before it returns.
    void ledSignal(TLedSignal signal, bool on);
    // The open port's device has vanished; raised just before "Serial device lost"
    // is shown.
    void deviceGone();

private:
    void applySettings(); // buffer sizes, line settings, time-outs
    // The failure of a call on the open device, noted so that a loss behind it is
    // not shown a second time.
    EComPort failed(EComPort error);
    void settingChanged(); // applies now, or at EndUpdate
    // Emits the signal for the opening `session` (0: while closed). False
    // when a slot has closed or reopened the port meanwhile.
    template <typename... Params, typename... Args>
    bool emitFor(quint64 session, void (TComPort::*signal)(Params...), Args &&...args);
    bool setCts(quint64 session, bool on);
    // Gives the device the line settings and reads back what it took; 0 or errno.
    int applyLine(ComDevice &device);
    // Says, after the handler, which settings the device did not take.
    void noticeNotTaken(const QStringList &notTaken);
    bool isCurrent(quint64 session) const { return session == m_current; }
    void deviceEvent(quint64 session);
    // False when a slot closed the port meanwhile.
    bool received(quint64 session, const QByteArray &block);
    void deviceLost(quint64 session, int code);
    // Runs write(ready) with TxLed lit; ready is false when the lamp's slot
    // closed the port, or closed and opened it again.
    template <typename F> auto writing(F &&write);
    void scheduleTxDark();
    void txQueueEmpty();

    QString m_port = QStringLiteral("COM1");
    TBaudRate m_baudRate = TBaudRate::br19200;
    int32_t m_customBaudRate = 9600;
    TDataBits m_dataBits = TDataBits::dbEight;
    TStopBits m_stopBits = TStopBits::sbOneStopBit;
    TComParity m_parity;
    TComFlowControl m_flow;
    TComTimeouts m_timeouts;
    TComBuffer m_buffer;
    bool m_discardNull = false;
    char m_eventChar = 0;
    bool m_reconnect = false;
    bool m_cts = false;

    int m_updateCount = 0;
    bool m_pendingApply = false;
    std::unique_ptr<ComDevice> m_device;
    quint64 m_session = 0;    // counts openings; events of an earlier one are dropped
    quint64 m_current = 0;    // the opening of m_device, 0 while closed
    bool m_lost = false;      // the device has gone and that has been reported
    int m_failedWith = 0;     // the errno a call of this opening last threw with
    bool m_lossShown = false; // a loss's box is open
    QString m_notice;         // the latest settings not taken, until shown
    bool m_noticePending = false;
    bool m_txLit = false;
    bool m_rxLit = false;
    bool m_txDarkPending = false;
    int m_sending = 0; // SendString calls on the stack
};
