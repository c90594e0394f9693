#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "tools/board/CardImage.h"

namespace Board {

inline constexpr char kStartKey = '@';
// Start key, option digit, two count digits, eight address digits.
inline constexpr int kLineLength = 12;
inline constexpr int kPacketSize = 64;

using Duration = std::chrono::nanoseconds;

// Where the write buffer's timing comes from; tests drive their own.
class Clock {
public:
    virtual ~Clock() = default;
    // Time since a fixed point; never goes back.
    virtual Duration now() const = 0;
};

class SteadyClock final : public Clock {
public:
    Duration now() const override;
};

struct Timing {
    // How long a full packet keeps the buffer busy.
    std::chrono::milliseconds busy{20};
    // A write that gets no byte for this long ends with an error.
    std::chrono::milliseconds idle{2000};
};

// The board's side of the line: reads command lines, answers them and takes
// the data of writes through its 64-byte buffer.
class Controller {
public:
    Controller(CardImage &image, const Clock &clock, Timing timing = {});

    // Bytes read from the line in one go (they count as arriving together);
    // gives what the board sends back.
    QByteArray receive(QByteArrayView bytes);
    // While a write waits for data: the moment it gives up.
    std::optional<Duration> deadline() const;
    // Ends a write whose deadline has passed; gives the reply.
    QByteArray checkTimeout();
    bool isWriting() const { return m_state != State::Command; }

    // One plain line per command and per result, for the board's own output.
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }
    // A faulty board for tests of a verify: every read that covers this card
    // address sends its byte with the lowest bit flipped; the card keeps it right.
    void setFlippedByte(std::optional<qint64> address) { m_flipped = address; }

private:
    enum class State { Command, Data, Discard };

    void takeCommandByte(char byte, Duration now, QByteArray &reply);
    void startWrite(qint64 address, qint64 blocks, Duration now, State state);
    void takeDataByte(char byte, Duration now, QByteArray &reply);
    void execute(const QByteArray &line, Duration now, QByteArray &reply);
    void finishWrite(QByteArray &reply);
    void status(QByteArray &reply, const QString &text);
    void error(QByteArray &reply, const QString &text);
    void hexDump(QByteArray &reply, qint64 address, qint64 blocks) const;
    // The card's bytes as a read sends them.
    QByteArray readOut(qint64 address, qint64 length) const;

    CardImage &m_image;
    const Clock &m_clock;
    Timing m_timing;
    std::function<void(const QString &)> m_log;
    std::optional<qint64> m_flipped;

    State m_state = State::Command;
    QByteArray m_line;

    // The write under way.
    qint64 m_writeAddress = 0;
    qint64 m_writeBlocks = 0;
    qint64 m_expected = 0;
    qint64 m_received = 0;
    QByteArray m_data;
    int m_fill = 0;
    Duration m_busyUntil{};
    Duration m_lastByte{};
};

} // namespace Board
