#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "components/serialport/WatchedDevice.h"
#include "components/serialport/net/NetPortName.h"
#include "components/serialport/net/Rfc2217.h"

// A network port: raw TCP ("socket://"), or telnet with the COM port control
// option ("rfc2217://") in front of a serial port on a device server. A thread
// reads the socket from the opening on (the server's answers to the line
// settings arrive while the port's thread waits for them), decodes telnet and
// tells the port what it found, as a terminal device's watcher does.
//
// Sent means the socket's send queue is empty: the server's machine has taken
// every byte (TCP acknowledged it). Whether the server has passed them on to
// its serial line cannot be known from here; nor can bytes in the socket's
// queue be taken back when a write is cut short.
class NetDevice final : public WatchedDevice {
public:
    NetDevice() = default;
    ~NetDevice() override;
    NetDevice(const NetDevice &) = delete;
    NetDevice &operator=(const NetDevice &) = delete;

    // Name lookup and connection until the deadline; the server's answers
    // to line settings may take as long again. ENXIO for a host that no name
    // service knows, ETIMEDOUT at the deadline, else the errno of the
    // connection (ECONNREFUSED, ...). EINVAL for a name that is not HOST:PORT
    // (NetPortName::parse says why).
    int open(const QString &portName, Deadline deadline) override;
    // Raw TCP carries no line settings: it takes none, and reads back the ones given.
    // Over telnet, EOPNOTSUPP when the server refused the COM port option.
    int applyLine(const ComLine &line) override;
    int readLine(ComLine &inEffect) override;
    // CTS as the server last told it; DTR and RTS as last set.
    int modemLines(unsigned &lines) override;
    int setModemLine(ModemLine line, bool on) override;

    // Waits also while the server has suspended our output (FLOWCONTROL-SUSPEND).
    Written write(const char *data, qsizetype size, Deadline deadline) override;
    // Until the socket's send queue is empty.
    int drain(Deadline deadline) override;
    // Drops what is not yet handed to the socket; over telnet also PURGE-DATA
    // for both of the server's queues.
    int purge() override;

    bool isTelnet() const { return m_address.kind == NetPortName::Kind::Rfc2217; }

private:
    int connectTo(Deadline deadline);
    void watch() override;
    // Decodes what arrived; with m_mutex held.
    void arrived(const char *bytes, qsizetype n);
    // Queues bytes for the socket and sends what it takes now; with m_sendMutex held.
    int sendLocked(const QByteArray &bytes);
    int flushLocked();
    // Sends commands and waits for an answer to each awaited one; 0 or the errno.
    int command(const QList<QByteArray> &commands, const QList<uint8_t> &awaited,
                Deadline deadline);
    // The answers' deadline: as long from now as the opening had (10 s when it had no bound).
    Deadline openDeadline() const;

    Clock::duration m_openBound = Clock::duration::zero(); // zero: no bound
    NetPortName::Address m_address;

    // The telnet state, guarded by m_mutex with the reader's findings.
    std::condition_variable m_changed; // an answer or an option's state arrived
    Rfc2217::Session m_session;
    QList<Rfc2217::Answer> m_answers;
    QByteArray m_reply;                   // telnet's answers, sent once m_mutex is let go
    std::atomic<bool> m_suspended{false}; // the server asked us to hold our output
    std::atomic<int> m_gone{0};           // the errno of a connection ended or broken
    bool m_cts = false;
    bool m_dtr = false;
    bool m_rts = false;
    ComLine m_inEffect;
    bool m_purgedOnOpen = false;

    // What waits to go to the socket, whole telnet sequences only.
    std::mutex m_sendMutex;
    QByteArray m_out;
    uint64_t m_sent = 0; // bytes of m_out handed to the socket, ever
};
