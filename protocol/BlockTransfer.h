#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

class QSocketNotifier;
class TComPort;

// One text block transfer, as Send&Text and tolvane-card's write make it: the
// text padded to whole blocks with the pad byte, then, after the command line
// that announces them, written one byte per write with a pause after every
// packet of kPacketSize bytes.
//
// The object runs on its thread's event loop and never runs nested event
// processing itself, so a modal box opened meanwhile does not hold it up: each
// turn of the loop writes bytes (each waited for until it has left the device)
// for at most a few milliseconds or up to the end of a packet, and a packet's
// pause is a timer. One port each; it keeps no state outside itself, so any
// number may run side by side on one thread.
class BlockTransfer : public QObject {
    Q_OBJECT

public:
    static constexpr int kPacketSize = 64;

    // The padded length: one block for a text shorter than a block, else the
    // length rounded up to whole blocks. Throws EDivByZero for block size 0.
    static qsizetype targetLength(qsizetype length, int32_t blockSize);
    // The text followed by pad bytes up to target. Up to 32767 bytes this is
    // PadString; beyond its 16-bit width the same bytes are appended directly.
    static QByteArray padded(const QByteArray &text, qsizetype target, char pad);

    // The text as it goes out after the command line.
    struct Plan {
        QByteArray data;
        bool padded = false; // pad bytes were appended
        int32_t blocks = 0;
    };
    // Block size at least 1; 0 throws EDivByZero.
    static Plan plan(const QByteArray &text, int32_t blockSize, char pad);

    // What a sender has read of its settings; those it has not read yet stay empty.
    struct Settings {
        std::optional<int32_t> blockSize = std::nullopt;
        std::optional<QByteArray> pad = std::nullopt; // the pad field's bytes: its first is the pad
        std::optional<int32_t> delayMs = std::nullopt;
    };
    // The notice for the first setting no transfer can use (pad, delay, block
    // size, in this order); empty when all given are usable.
    static QString check(const Settings &settings);

    // Where a transfer stands, for a progress display.
    struct Figures {
        qsizetype blocksSent = 0; // whole blocks written
        qsizetype blocks = 0;
        qint64 bytesPerSecond = -1; // -1 until known
        qint64 secondsLeft = -1;    // -1 until known
    };
    static Figures figures(qsizetype written, qsizetype total, int32_t blockSize, qint64 elapsedMs);
    // Seconds as "m:ss".
    static QString clockText(qint64 seconds);

    enum class End {
        Done,    // every byte written
        Stopped, // stop(), or a stop asked of the program (StopSignals)
        Failed   // a write failed: message() has the EComPort text
    };
    Q_ENUM(End)

    explicit BlockTransfer(QObject *parent = nullptr);
    ~BlockTransfer() override; // a running transfer just ends, without finished()

    // Writes the command line and then data on the port, starting at the next
    // turn of the event loop; finished() follows. Not while running().
    void start(TComPort &port, const QByteArray &command, const QByteArray &data, int32_t delayMs);
    // Ends the transfer before its next byte: finished(Stopped), at once; in the
    // pause after the last byte, finished(Done).
    void stop();

    bool running() const { return m_port != nullptr; }
    const QByteArray &data() const { return m_data; }
    qsizetype written() const { return m_written < 0 ? 0 : m_written; } // data bytes written
    qsizetype total() const { return m_data.size(); }
    // Milliseconds since the command line went out.
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }
    QString message() const { return m_message; } // of the last Failed end

signals:
    // After the command line (written 0) and after every data byte.
    void progress(qsizetype written, qsizetype total);
    // A packet's pause of ms begins; its bytes have left the device.
    void pauseStarted(int ms);
    void finished(BlockTransfer::End end);

private:
    void step();
    void end(End how);

    TComPort *m_port = nullptr; // while running
    QByteArray m_command;
    QByteArray m_data;
    int32_t m_delayMs = 0;
    qsizetype m_written = -1; // -1: the command line is still to go
    QString m_message;
    QTimer m_next;
    QElapsedTimer m_clock;
    std::unique_ptr<QSocketNotifier> m_stopNotifier;
    bool m_stepping = false;
};
