#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <array>
#include <cstdint>

// Telnet (RFC 854/855) with the binary, suppress-go-ahead and COM port
// control (RFC 2217) options, the client's side. Pure bytes in, bytes out:
// no socket here.
namespace Rfc2217 {

// Telnet commands.
enum : uint8_t {
    SE = 240,
    NOP = 241,
    SB = 250,
    WILL = 251,
    WONT = 252,
    DO = 253,
    DONT = 254,
    IAC = 255,
};

// Telnet options.
enum Option : uint8_t {
    Binary = 0,
    SuppressGoAhead = 3,
    ComPortOption = 44,
};

// COM port control commands as the client sends them; the server answers
// with the same code plus kServerOffset.
enum Command : uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
constexpr uint8_t kServerOffset = 100;

// Values of the commands.
enum : uint8_t {
    ParityNone = 1,
    ParityOdd = 2,
    ParityEven = 3,
    ParityMark = 4,
    ParitySpace = 5,
    StopOne = 1,
    StopTwo = 2,
    StopOneAndHalf = 3,
    ControlFlowNone = 1,
    ControlFlowXonXoff = 2,
    ControlFlowHardware = 3,
    ControlDtrOn = 8,
    ControlDtrOff = 9,
    ControlRtsOn = 11,
    ControlRtsOff = 12,
    PurgeReceive = 1,
    PurgeTransmit = 2,
    PurgeBoth = 3,
    ModemCts = 0x10,
};

// Data for the line: every IAC doubled; without the binary option a CR is
// followed by NUL (RFC 854), so that the far end keeps it as a CR.
QByteArray escape(QByteArrayView data, bool binary = true);
// IAC SB COM-PORT-OPTION command value IAC SE, the value's IACs doubled.
QByteArray command(Command c, QByteArrayView value);
QByteArray command(Command c, uint8_t value);
// SET-BAUDRATE carries four bytes, most significant first.
QByteArray baudRateValue(uint32_t baud);
// The rate from the first four bytes of a server's answer; 0 when it has fewer.
uint32_t baudRateFromValue(QByteArrayView value);

// One answer or notice of the server under the COM port option.
struct Answer {
    uint8_t command = 0; // the client's code (kServerOffset taken off)
    QByteArray value;
    bool operator==(const Answer &) const = default;
};

// The telnet state of one connection: option negotiation after RFC 1143
// (no queueing: we never change our mind while a request is pending), and the
// decoder, whose state carries over from one block to the next.
class Session {
public:
    enum class State : uint8_t { No, Yes, WantNo, WantYes };

    // Our first offers: WILL and DO BINARY, WILL and DO SGA, WILL COM-PORT-OPTION.
    QByteArray start();

    struct Output {
        QByteArray data;         // the line's bytes, telnet taken off
        QByteArray reply;        // to be sent back, before any later data
        QList<Answer> answers;   // the server's answers, in order of arrival
        int modemState = -1;     // the last NOTIFY-MODEMSTATE, or -1
        int suspended = -1;      // 1 on FLOWCONTROL-SUSPEND, 0 on RESUME, the last one
        bool negotiated = false; // an option's state changed
    };
    // Decodes a block of what the server sent; appends to out.
    void feed(QByteArrayView in, Output &out);

    // Our side of an option (we WILL) and the server's (it WILL).
    State local(Option o) const { return m_us[o]; }
    State remote(Option o) const { return m_him[o]; }
    // An option we asked for that the server declined.
    bool refusedLocal(Option o) const { return m_refusedUs[o]; }
    bool refusedRemote(Option o) const { return m_refusedHim[o]; }
    // No request of ours is waiting for its answer.
    bool settled() const;
    // The outgoing data needs CR NUL: we do not send in binary.
    bool sendBinary() const { return m_us[Binary] == State::Yes; }

private:
    void option(uint8_t verb, uint8_t opt, Output &out);
    void subnegotiation(Output &out);
    void request(uint8_t verb, uint8_t opt, QByteArray &into);

    enum class Parse : uint8_t { Data, Cr, Iac, Verb, SbOption, Sb, SbIac };
    Parse m_parse = Parse::Data;
    uint8_t m_verb = 0;
    QByteArray m_sb; // the subnegotiation being read, option byte first
    bool m_sbTooLong = false;
    std::array<State, 256> m_us{};
    std::array<State, 256> m_him{};
    std::array<bool, 256> m_refusedUs{};
    std::array<bool, 256> m_refusedHim{};
};

} // namespace Rfc2217
