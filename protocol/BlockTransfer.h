#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class TComPort;

// One text block transfer, as Send&Text and tolvane-card's write make it: the
// text padded to whole blocks with the pad byte, then, after the command line
// that announces them, written one byte per write with a pause after every
// packet of TextTransfer::kPacketSize bytes.
class BlockTransfer {
public:
    // Block size at least 1; 0 throws EDivByZero.
    BlockTransfer(QByteArray text, int32_t blockSize, char pad);

    // The bytes that follow the command line.
    const QByteArray &data() const { return m_data; }
    // Whether pad bytes were appended.
    bool padded() const { return m_padded; }
    int32_t blocks() const { return m_blocks; }

    // The pause after each packet; StopSignals::pause unless replaced.
    std::function<void(int ms)> pause;
    // Asked before every write; a stop asked of the program unless replaced.
    std::function<bool()> cancelled;
    // Told the number of data bytes written after each one; may stay empty.
    std::function<void(qsizetype written)> progress;

    // Writes the command line, then the data, on the port. SendString returns
    // once its bytes have left the device, so each pause starts after its
    // packet is out. False when cancelled before the end; a failed write's
    // EComPort passes through.
    bool send(TComPort &port, const QByteArray &command, int32_t delayMs) const;

    // The notices both senders give for settings they cannot use.
    static QString padMissingNotice();
    static QString negativeDelayNotice();
    static QString blockSizeNotice();

private:
    QByteArray m_data;
    bool m_padded = false;
    int32_t m_blocks = 0;
};
