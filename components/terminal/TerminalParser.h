#pragma once

#include <QByteArray>
#include <cstdint>

#include "components/terminal/TerminalScreen.h"
#include "components/terminal/TerminalTypes.h"

// Turns received bytes into screen operations: a DEC-style state machine for
// ANSI/VT100, the VT52 escapes, or control characters only. Its state lives
// across calls, so a sequence may be split anywhere between blocks.
//
// Bytes 0x80..0x9F are printable characters, never C1 controls. The only
// answers it produces are fixed forms: primary and secondary device
// attributes, the status, cursor-position and terminal-parameter reports and
// the VT52 identify; they are collected for the caller to send.
class TerminalParser {
public:
    static constexpr int MaxParams = 32;
    static constexpr int MaxParamValue = 65535;
    static constexpr qsizetype MaxReplyBytes = 1024;

    enum class CursorKey { Up, Down, Right, Left };

    explicit TerminalParser(TerminalScreen &screen);

    // The operator's choice; also where ESC < and DECANM start from.
    void setEmulation(TTermEmulation emulation);
    TTermEmulation emulation() const { return m_emulation; }
    // The mode in force after the peer switched between VT52 and ANSI.
    TTermEmulation activeEmulation() const { return m_active; }

    bool force7Bit() const { return m_force7Bit; }
    void setForce7Bit(bool on) { m_force7Bit = on; }

    void feed(const char *data, qsizetype size);
    void feed(const QByteArray &data) { feed(data.constData(), data.size()); }

    // Drops a half-read sequence and the peer's modes (RIS does this too).
    void reset();

    // Answers collected since the last call.
    QByteArray takeReplies();
    // Whether BEL arrived since the last call.
    bool takeBell();

    bool applicationCursorKeys() const { return m_appCursorKeys; }
    // LNM: a received LF, VT or FF also returns the caret, and Enter sends CR LF.
    bool newLineMode() const { return m_newLineMode; }
    // What a cursor key sends in the mode in force.
    QByteArray cursorKeySequence(CursorKey key) const;

private:
    enum class State : uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        OscString,
        IgnoredString, // DCS, SOS, PM, APC: read to ST and dropped
        Vt52Escape,
        Vt52Row,
        Vt52Column,
    };

    const uint8_t *feedAnsi(const uint8_t *p, const uint8_t *end);
    const uint8_t *feedVt52(const uint8_t *p, const uint8_t *end);
    const uint8_t *feedNone(const uint8_t *p, const uint8_t *end);

    void execute(uint8_t c);
    void clearSequence();
    void param(uint8_t c);
    int arg(int i, int fallback) const; // 0 or missing gives fallback
    void escDispatch(uint8_t final);
    void escIntermediateDispatch(uint8_t final);
    void csiDispatch(uint8_t final);
    void setModes(bool on);
    void setPrivateModes(bool on);
    void enterEmulation(TTermEmulation emulation);
    // The set that printable bytes are in, in the mode in force.
    TermCharset printSet() const
    {
        if (m_active == TTermEmulation::teVT100orANSI)
            return m_charsets.g[m_charsets.shift];
        if (m_active == TTermEmulation::teVT52 && m_vt52Graphics)
            return TermCharset::Vt52Graphics;
        return TermCharset::Ascii;
    }
    void saveCursor();
    void restoreCursor();
    void selectGraphicRendition();
    void vt52Dispatch(uint8_t c);
    void reply(const char *text, qsizetype size);
    void reply(const QByteArray &text) { reply(text.constData(), text.size()); }

    TerminalScreen &m_screen;
    TTermEmulation m_emulation = TTermEmulation::teVT100orANSI;
    TTermEmulation m_active = TTermEmulation::teVT100orANSI;
    bool m_force7Bit = false;
    bool m_appCursorKeys = false;
    bool m_newLineMode = false;
    bool m_bell = false;

    // G0 and G1, the one in use, and the VT52's graphics mode; DECSC keeps the first two.
    struct Charsets {
        TermCharset g[2] = {TermCharset::Ascii, TermCharset::Ascii};
        int shift = 0;
    } m_charsets, m_savedCharsets;
    bool m_vt52Graphics = false;

    // The last character written, for REP, while nothing else came after it.
    struct Repeat {
        uint8_t byte = 0;
        TermCharset set = TermCharset::Ascii;
        bool valid = false;
    } m_repeat;
    QByteArray m_repeatBuffer;

    State m_state = State::Ground;
    int m_params[MaxParams] = {};
    int m_paramCount = 0;  // parameters started
    uint8_t m_private = 0; // '<', '=', '>' or '?' marker
    uint8_t m_intermediate = 0;
    bool m_manyIntermediates = false;
    int m_vt52Row = 0;

    QByteArray m_replies;
    QByteArray m_masked;
};
