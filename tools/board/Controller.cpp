/*
 * Answers the card command protocol as a state machine fed byte by byte. receive passes each byte
 * to takeCommandByte or takeDataByte according to m_state; a full line goes to execute, which
 * replies at once or starts a write whose data follows until finishWrite or a timeout returns to
 * commands. Replies are appended to the caller's buffer, and results also go to the log. Nothing
 * here runs by itself, so the owner must call checkTimeout once deadline has passed to end a write
 * on a silent line.
 */
#include "tools/board/Controller.h"

#include "util/Numbers.h"

namespace Board {
namespace {

const QByteArray kReset = "\x1b[0m";
const QByteArray kGreen = "\x1b[32m";
const QByteArray kRed = "\x1b[31m";
const QByteArray kHeader = "\x1b[1;33m";
const QByteArray kAddress = "\x1b[36m";
const QByteArray kLineEnd = "\r\n";

// Expects hexadecimal digits only, as takeCommandByte has checked; hexDigit is negative for other
// bytes. "10" gives 1 * 16 + 0 = 16.
qint64 hexValue(QByteArrayView digits)
{
    qint64 v = 0;
    for (char c : digits)
        v = v * 16 + Numbers::hexDigit(uchar(c));
    return v;
}

QByteArray hex8(qint64 value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
}

QString hexText(qint64 value)
{
    return QString::fromLatin1(hex8(value));
}

// The bytes of a bad line as readable text, control bytes escaped.
QString quoted(QByteArrayView bytes)
{
    QString s = QStringLiteral("\"");
    for (char c : bytes) {
        const auto u = uchar(c);
        // The quote and the backslash are escaped too, so the end of the quoted text and its
        // escapes stay unambiguous.
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\')
            s += QLatin1Char(c);
        else
            s += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
    }
    return s + QLatin1Char('"');
}

QString blocksAt(qint64 blocks, qint64 address)
{
    return QStringLiteral("%1 block(s) at %2").arg(blocks).arg(hexText(address));
}

} // namespace

Duration SteadyClock::now() const
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

Controller::Controller(CardImage &image, const Clock &clock, Timing timing)
    : m_image(image)
    , m_clock(clock)
    , m_timing(timing)
{
}

QByteArray Controller::receive(QByteArrayView bytes)
{
    QByteArray reply;
    // Read once, so all bytes of the call carry the same time. A call whose data runs past the end
    // of a 64-byte packet therefore overflows unless the busy time is 0.
    const Duration now = m_clock.now();
    // A write that ran out of time ends before anything newer is looked at.
    if (isWriting() && now >= *deadline())
        reply += checkTimeout();
    // The state is looked at again for each byte, as one call may bring the end of a write and the
    // next command.
    for (char byte : bytes) {
        if (m_state == State::Command)
            takeCommandByte(byte, now, reply);
        else
            takeDataByte(byte, now, reply);
    }
    return reply;
}

std::optional<Duration> Controller::deadline() const
{
    if (!isWriting())
        return std::nullopt;
    // Counted from the last byte, not from the start of the write, so a long write lives on while
    // data keeps coming.
    return m_lastByte + m_timing.idle;
}

QByteArray Controller::checkTimeout()
{
    QByteArray reply;
    // May be called at any time: outside a write or before the deadline the reply is empty.
    if (!isWriting() || m_clock.now() < *deadline())
        return reply;
    error(reply, QStringLiteral("write timed out after %1 of %2 data bytes: nothing written")
                     .arg(m_received)
                     .arg(m_expected));
    // A write being discarded ends here as well, so a sender that stops after a refusal can give
    // commands again.
    m_state = State::Command;
    m_data.clear();
    return reply;
}

void Controller::takeCommandByte(char byte, Duration now, QByteArray &reply)
{
    if (m_line.isEmpty()) {
        // Typed characters and line ends between commands mean nothing.
        if (byte == kStartKey)
            m_line += byte;
        return;
    }
    // With only the start key held, this byte is the option. All ten digits pass here; execute
    // refuses 4 to 9 once the whole line is in, so its remaining digits are not left over.
    const bool isOption = m_line.size() == 1;
    if (isOption ? (byte >= '0' && byte <= '9') : Numbers::hexDigit(uchar(byte)) >= 0) {
        m_line += byte;
        if (m_line.size() == kLineLength) {
            const QByteArray line = m_line;
            m_line.clear();
            execute(line, now, reply);
        }
        return;
    }
    // The length held tells what was due: 2 or 3 characters mean a count digit, 4 or more an
    // address digit.
    const QString expected = isOption            ? QStringLiteral("an option digit")
                             : m_line.size() < 4 ? QStringLiteral("a hexadecimal count digit")
                                                 : QStringLiteral("a hexadecimal address digit");
    error(reply, QStringLiteral("malformed command line %1: expected %2")
                     .arg(quoted(m_line + byte), expected));
    m_line.clear();
    // A start key that breaks a line begins the next one.
    if (byte == kStartKey)
        m_line += byte;
}

void Controller::execute(const QByteArray &line, Duration now, QByteArray &reply)
{
    // For "@20100000200" this gives option 2, one block and address 0x200, which is 512.
    const int option = line.at(1) - '0';
    const qint64 blocks = hexValue(QByteArrayView(line).sliced(2, 2));
    const qint64 address = hexValue(QByteArrayView(line).sliced(4, 8));
    if (m_log)
        m_log(QString::fromLatin1(line));
    if (option > 3) {
        error(reply, QStringLiteral("unknown option %1 in %2").arg(option).arg(quoted(line)));
        return;
    }
    // This must return before startWrite: takeDataByte counts a byte before it compares, so an
    // expected length of 0 would never be met.
    if (blocks == 0) {
        error(reply, QStringLiteral("block count 0 in %1").arg(quoted(line)));
        return;
    }
    // In 64 bits the end of the range cannot wrap: address FFFFFE00 plus 255 blocks goes past 2^32
    // and is refused below.
    const qint64 length = blocks * kBlockSize;
    QString refusal;
    if (address % kBlockSize != 0)
        refusal = QStringLiteral("address %1 is not a multiple of 512").arg(hexText(address));
    else if (address + length > m_image.size())
        refusal = QStringLiteral("%1 lie outside the card image of %2 block(s)")
                      .arg(blocksAt(blocks, address))
                      .arg(m_image.blocks());
    if (!refusal.isEmpty()) {
        error(reply, refusal);
        // The data of a refused write still follows: it must not be taken for commands.
        if (option == 2)
            startWrite(address, blocks, now, State::Discard);
        return;
    }
    switch (option) {
    case 0:
        hexDump(reply, address, blocks);
        status(reply, QStringLiteral("OK read ") + blocksAt(blocks, address));
        break;
    case 1:
        reply += readOut(address, length);
        reply += kLineEnd;
        status(reply, QStringLiteral("OK read ") + blocksAt(blocks, address));
        break;
    case 2:
        startWrite(address, blocks, now, State::Data);
        break;
    case 3:
        try {
            m_image.fill(address, length, kErasedByte);
            status(reply, QStringLiteral("OK erased ") + blocksAt(blocks, address));
        } catch (const Error &e) {
            error(reply, e.message());
        }
        break;
    }
}

// m_busyUntil is left alone. It is only consulted once a packet is full, and filling that packet
// has set it anew. Setting m_lastByte gives the sender the full idle time for its first byte.
void Controller::startWrite(qint64 address, qint64 blocks, Duration now, State state)
{
    m_state = state;
    m_writeAddress = address;
    m_writeBlocks = blocks;
    m_expected = blocks * kBlockSize;
    m_received = 0;
    m_data.clear();
    if (state == State::Data)
        m_data.reserve(m_expected);
    m_fill = 0;
    m_lastByte = now;
    if (m_log)
        m_log(QString::fromLatin1(state == State::Data ? "waiting for %1 data bytes"
                                                       : "discarding %1 data bytes")
                  .arg(m_expected));
}

void Controller::takeDataByte(char byte, Duration now, QByteArray &reply)
{
    m_lastByte = now;
    ++m_received;
    if (m_state == State::Data) {
        // The busy time matters only when another byte follows a full packet. If byte 64 arrives
        // at time t with 20 ms set, byte 65 is taken from t + 20 ms on and lost before that.
        if (m_fill == kPacketSize) {
            if (now < m_busyUntil) {
                // The packet before is still being stored: this byte is lost, so
                // the whole write is refused; the rest of it is only counted.
                error(reply, QStringLiteral("buffer overflow at data byte %1 of %2: write refused")
                                 .arg(m_received)
                                 .arg(m_expected));
                m_state = State::Discard;
                m_data.clear();
            } else {
                m_fill = 0;
            }
        }
        // Tested again because the overflow above may just have changed the state, and the lost
        // byte must not be stored.
        if (m_state == State::Data) {
            m_data += byte;
            if (++m_fill == kPacketSize)
                m_busyUntil = now + m_timing.busy;
        }
    }
    // Discarded bytes count as well, so the first byte after the announced data is read as a
    // command again.
    if (m_received == m_expected)
        finishWrite(reply);
}

void Controller::finishWrite(QByteArray &reply)
{
    // Comes in addition to the error sent when the write was refused, and tells the sender that
    // all its data has passed.
    if (m_state == State::Discard) {
        error(reply, QStringLiteral("write of %1 refused: nothing written")
                         .arg(blocksAt(m_writeBlocks, m_writeAddress)));
    } else {
        try {
            // Data reaches the card only here, after all of it has arrived, which is why a timeout
            // or an overflow can report that nothing was written.
            m_image.write(m_writeAddress, m_data);
            status(reply, QStringLiteral("OK wrote ") + blocksAt(m_writeBlocks, m_writeAddress));
        } catch (const Error &e) {
            error(reply, e.message() + QStringLiteral(": nothing written"));
        }
    }
    m_state = State::Command;
    m_data.clear();
}

void Controller::status(QByteArray &reply, const QString &text)
{
    reply += kGreen + text.toLatin1() + kReset + kLineEnd;
    if (m_log)
        m_log(text);
}

void Controller::error(QByteArray &reply, const QString &text)
{
    const QString line = QStringLiteral("ERROR ") + text;
    // Only what the line can carry: a file name may hold other characters.
    reply += kRed + line.toLatin1() + kReset + kLineEnd;
    if (m_log)
        m_log(line);
}

void Controller::hexDump(QByteArray &reply, qint64 address, qint64 blocks) const
{
    const QByteArray bytes = readOut(address, blocks * kBlockSize);
    for (qint64 b = 0; b < blocks; ++b) {
        const qint64 blockAddress = address + b * kBlockSize;
        reply += kHeader + "Block " + hex8(blockAddress / kBlockSize) + " at " +
                 hex8(blockAddress) + kReset + kLineEnd;
        // A row takes 8 address digits, a space, four groups of 9, two spaces and 16 characters: 8
        // + 1 + 36 + 2 + 16 = 63 columns.
        for (qint64 row = 0; row < kBlockSize; row += 16) {
            // Counts from the start of the bytes read, not of the card: block 1, row 16 is at 528.
            const qint64 at = b * kBlockSize + row;
            QByteArray text;
            reply += kAddress + hex8(address + at) + kReset + ' ';
            for (qint64 i = 0; i < 16; ++i) {
                const char c = bytes.at(at + i);
                // Four-byte groups keep a line within the 64 columns of a terminal pane.
                if (i % 4 == 0)
                    reply += ' ';
                reply += QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
                text += (uchar(c) >= 0x20 && uchar(c) < 0x7F) ? c : '.';
            }
            reply += "  " + text + kLineEnd;
        }
    }
}

QByteArray Controller::readOut(qint64 address, qint64 length) const
{
    // This is a copy, so the flip below does not reach the card. For a read from 512 and a flipped
    // address of 515, byte 3 of the copy changes.
    QByteArray bytes = m_image.read(address, length);
    if (m_flipped && *m_flipped >= address && *m_flipped < address + length)
        bytes[*m_flipped - address] = char(bytes.at(*m_flipped - address) ^ 0x01);
    return bytes;
}

} // namespace Board
