/*
 * Builds and decodes the telnet bytes exchanged with a device server. start() gives the opening
 * offers; feed() then takes received blocks byte by byte and sorts them into line data, option
 * verbs and subnegotiations. Verbs go through option(), which keeps one state per option and side
 * and queues a reply where one is due; subnegotiations end as answers, modem state or flow control
 * notices. The parser's place and the option states last between calls, so a connection's blocks
 * must be fed in order, and the caller has to send the replies itself.
 */
#include "components/serialport/net/Rfc2217.h"

namespace Rfc2217 {
namespace {

// Longer subnegotiations are none of ours; a server cannot make us hold more.
constexpr qsizetype kMaxSubnegotiation = 64;

bool weSupport(uint8_t opt)
{
    return opt == Binary || opt == SuppressGoAhead || opt == ComPortOption;
}

// The COM port option is missing here because only our side performs it: an unasked WILL for it is
// answered with DONT.
bool theySupport(uint8_t opt)
{
    return opt == Binary || opt == SuppressGoAhead;
}

void appendVerb(QByteArray &into, uint8_t verb, uint8_t opt)
{
    into.append(char(IAC)).append(char(verb)).append(char(opt));
}

} // namespace

QByteArray escape(QByteArrayView data, bool binary)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 16 + 4);
    // Without binary, the bytes FF 0D leave as FF FF 0D 00; with it, as FF FF 0D.
    for (const char c : data) {
        out.append(c);
        if (uint8_t(c) == IAC)
            out.append(c);
        else if (c == '\r' && !binary)
            out.append('\0');
    }
    return out;
}

QByteArray command(Command c, QByteArrayView value)
{
    QByteArray out;
    out.append(char(IAC)).append(char(SB)).append(char(ComPortOption)).append(char(c));
    // Escaped in the binary form, so a value byte of 13 gets no NUL after it; only an IAC is
    // doubled, as a lone one would end the value early.
    out.append(escape(value));
    out.append(char(IAC)).append(char(SE));
    return out;
}

QByteArray command(Command c, uint8_t value)
{
    const char v = char(value);
    return command(c, QByteArrayView(&v, 1));
}

QByteArray baudRateValue(uint32_t baud)
{
    QByteArray v(4, '\0');
    // 115200 is 0x0001C200 and gives the bytes 00 01 C2 00.
    for (int i = 0; i < 4; ++i)
        v[i] = char(baud >> (24 - 8 * i));
    return v;
}

uint32_t baudRateFromValue(QByteArrayView value)
{
    // sredird answers with eight bytes, the rate and four zero bytes: read as
    // the first four, as other clients do.
    if (value.size() < 4)
        return 0;
    uint32_t baud = 0;
    // The cast matters where char is signed: 0xC2 would otherwise be sign-extended and overwrite
    // the higher bytes with ones.
    for (const char c : value.first(4))
        baud = baud << 8 | uint8_t(c);
    return baud;
}

// Session

QByteArray Session::start()
{
    QByteArray out;
    request(WILL, Binary, out);
    request(DO, Binary, out);
    request(WILL, SuppressGoAhead, out);
    request(DO, SuppressGoAhead, out);
    request(WILL, ComPortOption, out);
    return out;
}

void Session::request(uint8_t verb, uint8_t opt, QByteArray &into)
{
    // Asks only from No, so an option that is on or already asked for adds nothing to the output.
    State &s = verb == WILL ? m_us[opt] : m_him[opt];
    if (s != State::No)
        return;
    s = State::WantYes;
    appendVerb(into, verb, opt);
}

bool Session::settled() const
{
    // Also true before start(), when nothing has been asked yet.
    for (std::size_t i = 0; i < m_us.size(); ++i) {
        if (m_us[i] == State::WantYes || m_us[i] == State::WantNo || m_him[i] == State::WantYes ||
            m_him[i] == State::WantNo)
            return false;
    }
    return true;
}

void Session::option(uint8_t verb, uint8_t opt, Output &out)
{
    // WILL and WONT speak of the server's side, DO and DONT of ours. The option may be any byte
    // value: the arrays have 256 entries, so no range check is needed.
    const bool theirSide = verb == WILL || verb == WONT;
    const bool enable = verb == WILL || verb == DO;
    State &s = theirSide ? m_him[opt] : m_us[opt];
    bool &refused = theirSide ? m_refusedHim[opt] : m_refusedUs[opt];
    const bool supported = theirSide ? theySupport(opt) : weSupport(opt);
    // The answers that agree or decline, from our side of the option.
    const uint8_t agree = theirSide ? DO : WILL;
    const uint8_t decline = theirSide ? DONT : WONT;
    const State before = s;

    if (enable) {
        switch (s) {
        case State::No:
            if (supported) {
                s = State::Yes;
                appendVerb(out.reply, agree, opt);
            } else {
                appendVerb(out.reply, decline, opt);
            }
            break;
        // No reply to what already holds; confirming it could set both ends answering each other
        // without end.
        case State::Yes:
            break;
        case State::WantNo: // an answer out of turn: it is off, as we asked
            s = State::No;
            break;
        // The server agrees to our request. The request itself was our half of the exchange, so
        // nothing more is sent.
        case State::WantYes:
            s = State::Yes;
            break;
        }
    } else {
        switch (s) {
        case State::No:
            break;
        // Switching off is always accepted and confirmed once.
        case State::Yes:
            s = State::No;
            appendVerb(out.reply, decline, opt);
            break;
        case State::WantNo:
            s = State::No;
            break;
        // Refused is set only here, so an option that was on and is later switched off does not
        // count as refused.
        case State::WantYes:
            s = State::No;
            refused = true;
            break;
        }
    }
    if (s != before)
        out.negotiated = true;
}

void Session::subnegotiation(Output &out)
{
    // Needs the option byte and a command code. One that ran over the limit is dropped whole
    // rather than used cut short.
    if (m_sbTooLong || m_sb.size() < 2 || uint8_t(m_sb[0]) != ComPortOption)
        return;
    const uint8_t code = uint8_t(m_sb[1]);
    if (code <= kServerOffset)
        return; // the client's commands: not for us to answer
    // The answer to SetBaudRate arrives as 101 and is passed on as 1.
    const uint8_t c = code - kServerOffset;
    const QByteArray value = m_sb.mid(2);
    switch (c) {
    case NotifyModemState:
        if (!value.isEmpty())
            out.modemState = uint8_t(value[0]);
        break;
    case NotifyLineState:
        break; // line errors are not reported
    case FlowControlSuspend:
        out.suspended = 1;
        break;
    case FlowControlResume:
        out.suspended = 0;
        break;
    // Codes not handled above are passed on too; the receiver picks out the ones it awaits.
    default:
        out.answers.append(Answer{c, value});
        break;
    }
}

void Session::feed(QByteArrayView in, Output &out)
{
    for (qsizetype i = 0; i < in.size(); ++i) {
        const uint8_t b = uint8_t(in[i]);
        switch (m_parse) {
        // The CR itself is already in the output. Only a NUL after it is dropped; another byte, an
        // IAC included, is treated as ordinary input.
        case Parse::Cr:
            m_parse = Parse::Data;
            if (b == 0)
                break; // CR NUL stands for a lone CR
            [[fallthrough]];
        case Parse::Data:
            if (b == IAC) {
                m_parse = Parse::Iac;
            } else {
                out.data.append(char(b));
                // In binary a NUL after CR is real data and must stay, so the Cr state is entered
                // only while the server does not send in binary.
                if (b == '\r' && m_him[Binary] != State::Yes)
                    m_parse = Parse::Cr;
            }
            break;
        case Parse::Iac:
            switch (b) {
            case IAC:
                out.data.append(char(b));
                m_parse = Parse::Data;
                break;
            case WILL:
            case WONT:
            case DO:
            case DONT:
                m_verb = b;
                m_parse = Parse::Verb;
                break;
            case SB:
                m_sb.clear();
                m_sbTooLong = false;
                m_parse = Parse::SbOption;
                break;
            default: // NOP, GA, DM and the like carry nothing for us
                m_parse = Parse::Data;
                break;
            }
            break;
        case Parse::Verb:
            option(m_verb, b, out);
            m_parse = Parse::Data;
            break;
        // An IAC here leaves m_sb empty, so a subnegotiation closed at once fails the size test in
        // subnegotiation().
        case Parse::SbOption:
            if (b == IAC) {
                m_parse = Parse::SbIac;
                break;
            }
            m_sb.append(char(b));
            m_parse = Parse::Sb;
            break;
        case Parse::Sb:
            if (b == IAC) {
                m_parse = Parse::SbIac;
            } else if (m_sb.size() < kMaxSubnegotiation) {
                m_sb.append(char(b));
            } else {
                // Reading goes on to the closing IAC SE, so that the excess is not taken for line
                // data.
                m_sbTooLong = true;
            }
            break;
        case Parse::SbIac:
            if (b == IAC) {
                if (m_sb.size() < kMaxSubnegotiation)
                    m_sb.append(char(b));
                else
                    m_sbTooLong = true;
                m_parse = Parse::Sb;
            } else if (b == SE) {
                subnegotiation(out);
                m_parse = Parse::Data;
            } else {
                // A subnegotiation cut off by another command: drop it, take the command.
                m_parse = Parse::Iac;
                // Steps back so that the loop reads the same byte again, now as the command after
                // an IAC.
                --i;
            }
            break;
        }
    }
}

} // namespace Rfc2217
