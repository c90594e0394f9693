/*
 * Splits received bytes into printable runs, controls and escape sequences, and carries out the
 * ones it knows as calls on the screen. feed() loops over the reader for the mode in force; a
 * reader returns when the block ends or a sequence has switched the mode, so the next byte already
 * goes to the new reader. Parse state, parameters and character sets are members, because a block
 * can end inside a sequence. Answers and the bell are held until the caller takes them.
 */
#include "components/terminal/TerminalParser.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint8_t BEL = 0x07;
constexpr uint8_t BS = 0x08;
constexpr uint8_t HT = 0x09;
constexpr uint8_t LF = 0x0a;
constexpr uint8_t VT = 0x0b;
constexpr uint8_t FF = 0x0c;
constexpr uint8_t CR = 0x0d;
constexpr uint8_t SO = 0x0e;
constexpr uint8_t SI = 0x0f;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1a;
constexpr uint8_t ESC = 0x1b;
constexpr uint8_t DEL = 0x7f;

// Everything from space up, but DEL, is shown: 0x80..0x9F are code-page characters.
inline bool printable(uint8_t c)
{
    return c >= 0x20 && c != DEL;
}

// A VT100 with the advanced video option: bold, blink, underline and reverse together.
constexpr char primaryDA[] = "\x1b[?1;2c";
// Terminal type 0 (VT100), firmware 10, no cartridge.
constexpr char secondaryDA[] = "\x1b[>0;10;0c";
// No parity, 8 bits, 19200 baud each way, clock multiplier 1, no flags; the
// first figure is the request's plus two.
constexpr char terminalParameters[] = "\x1b[2;1;1;120;120;1;0x";

// What follows a 38 or 48 at params[i]: 5 and an index, or 2 and red, green
// and blue. A form out of range gives no colour; an unknown one takes the rest
// of the list.
struct ExtendedColor {
    // Parameters after the 38 or 48 that belong to the colour. The caller skips them even when the
    // colour is not valid, or they would be read as attributes.
    int used;
    bool valid;
    uint32_t color;
};

// Bounds are checked against count, since slots past it hold leftovers of earlier sequences. In
// 38;5;196;1 with i = 0 this uses 2, so the caller's loop goes on at the 1, which is bold.
ExtendedColor extendedColor(const int *params, int i, int count)
{
    if (i + 2 < count && params[i + 1] == 5) {
        const int index = params[i + 2];
        return {2, index <= 255, uint32_t(index)};
    }
    if (i + 4 < count && params[i + 1] == 2) {
        const int r = params[i + 2], g = params[i + 3], b = params[i + 4];
        // 255, 128, 0 packs to 0xff8000; the Rgb flag tells it from a palette index.
        return {4, r <= 255 && g <= 255 && b <= 255,
                TermCell::Rgb | uint32_t(r << 16 | g << 8 | b)};
    }
    // Using count as the length pushes the caller's index past the list, so a cut-off 38;5 ends
    // its loop too.
    return {count, false, 0};
}

} // namespace

TerminalParser::TerminalParser(TerminalScreen &screen)
    : m_screen(screen)
{
}

// Drops a half-read sequence, whose state would mean nothing to another reader. Character sets and
// the cursor key and new line modes stay; it takes reset() to clear them.
void TerminalParser::setEmulation(TTermEmulation emulation)
{
    m_emulation = emulation;
    enterEmulation(emulation);
    m_state = State::Ground;
}

// Changes the mode in force but not m_emulation, so reset() can return to the operator's choice.
// Readers compare m_active after a dispatch and hand over the rest of the block.
void TerminalParser::enterEmulation(TTermEmulation emulation)
{
    m_active = emulation;
    // Graphics mode belongs to one stay in VT52 mode.
    m_vt52Graphics = false;
}

// Also undoes a switch of mode made by the peer. Answers not yet taken, a pending bell and the
// 7-bit setting are left alone.
void TerminalParser::reset()
{
    enterEmulation(m_emulation);
    m_state = State::Ground;
    m_appCursorKeys = false;
    m_newLineMode = false;
    m_charsets = m_savedCharsets = Charsets{};
    m_repeat = Repeat{};
}

// The cursor state has two halves, position and pen in the screen and character sets here, which
// must be saved and restored together. ESC 7 and CSI s share this one slot.
void TerminalParser::saveCursor()
{
    m_screen.saveCursor();
    m_savedCharsets = m_charsets;
}

void TerminalParser::restoreCursor()
{
    m_screen.restoreCursor();
    m_charsets = m_savedCharsets;
}

// The swap empties m_replies, which also gives reply() its full room again.
QByteArray TerminalParser::takeReplies()
{
    QByteArray out;
    out.swap(m_replies);
    return out;
}

bool TerminalParser::takeBell()
{
    const bool bell = m_bell;
    m_bell = false;
    return bell;
}

// Up gives ESC A in VT52 mode, ESC O A in ANSI mode with application cursor keys, and ESC [ A
// otherwise. The letters are indexed by CursorKey, so they must follow the enum's order.
QByteArray TerminalParser::cursorKeySequence(CursorKey key) const
{
    static constexpr char letters[] = {'A', 'B', 'C', 'D'};
    const char letter = letters[int(key)];
    switch (m_active) {
    case TTermEmulation::teVT52:
        return QByteArray("\x1b") + letter;
    case TTermEmulation::teVT100orANSI:
        if (m_appCursorKeys)
            return QByteArray("\x1bO") + letter;
        break;
    case TTermEmulation::teNone:
        break;
    }
    return QByteArray("\x1b[") + letter;
}

// An answer goes in whole or not at all, so none is sent cut. Of the 7-byte primary attributes 146
// fit, 1022 bytes; one more would make 1029 and is dropped.
void TerminalParser::reply(const char *text, qsizetype size)
{
    // A peer that floods requests gets no more answers in this block.
    if (m_replies.size() + size <= MaxReplyBytes)
        m_replies.append(text, size);
}

// A reader takes at least one byte before it returns, so a switch of mode cannot stall the loop.
void TerminalParser::feed(const char *data, qsizetype size)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(data);
    if (m_force7Bit && size > 0) {
        // Masking comes before parsing: 0xc1 becomes 0x41, an A, and 0x9b becomes 0x1b and starts
        // an escape sequence. The copy is a member because p points into it until the loop is
        // done.
        m_masked.resize(size);
        char *out = m_masked.data();
        for (qsizetype i = 0; i < size; ++i)
            out[i] = char(data[i] & 0x7f);
        p = reinterpret_cast<const uint8_t *>(m_masked.constData());
    }
    const uint8_t *end = p + size;
    while (p < end) {
        switch (m_active) {
        case TTermEmulation::teVT100orANSI:
            p = feedAnsi(p, end);
            break;
        case TTermEmulation::teVT52:
            p = feedVt52(p, end);
            break;
        case TTermEmulation::teNone:
            p = feedNone(p, end);
            break;
        }
    }
}

// Also called in the middle of a sequence. Whatever the control, REP then has no character to
// repeat.
void TerminalParser::execute(uint8_t c)
{
    m_repeat.valid = false;
    switch (c) {
    case BEL:
        m_bell = true;
        break;
    case BS:
        m_screen.backspace();
        break;
    case HT:
        m_screen.tab();
        break;
    case LF:
    case VT:
    case FF:
        m_screen.lineFeed();
        // Not tied to the emulation: once set, it still holds after a switch to VT52 mode.
        if (m_newLineMode)
            m_screen.carriageReturn();
        break;
    case CR:
        m_screen.carriageReturn();
        break;
    case SO:
    case SI:
        if (m_active == TTermEmulation::teVT100orANSI)
            m_charsets.shift = c == SO ? 1 : 0;
        break;
    default:
        break; // ENQ gets no answerback; the rest do nothing
    }
}

inline void TerminalParser::clearSequence()
{
    // Slots are zeroed as parameters start, not here: ESC is frequent.
    m_paramCount = 0;
    m_private = 0;
    m_intermediate = 0;
    m_manyIntermediates = false;
}

// The first byte opens the first parameter, so CSI m has a count of 0 but CSI ;m has 2. A
// separator opens and zeroes the next slot, and digits go to the slot last opened: 5;;7 gives 5, 0
// and 7.
inline void TerminalParser::param(uint8_t c)
{
    if (m_paramCount == 0) {
        m_paramCount = 1;
        m_params[0] = 0;
    }
    if (c == ';' || c == ':') {
        // Parameters past the last slot are dropped; the count stops growing.
        if (m_paramCount <= MaxParams) {
            // With all 32 slots used, one more separator takes the count to 33. That marks the
            // overflow, and later digits are dropped instead of running into the last slot.
            if (m_paramCount < MaxParams)
                m_params[m_paramCount] = 0;
            ++m_paramCount;
        }
        return;
    }
    if (m_paramCount > MaxParams)
        return;
    int &v = m_params[m_paramCount - 1];
    // Clamping at each digit keeps the sum inside an int: the largest step is 65535 * 10 + 9 =
    // 655359.
    v = std::min(v * 10 + (c - '0'), MaxParamValue);
}

// The count can be one more than the slots, hence the min. A written 0 counts as missing, so CSI 0
// A moves up one row, as CSI A does.
int TerminalParser::arg(int i, int fallback) const
{
    if (i >= std::min(m_paramCount, MaxParams) || m_params[i] == 0)
        return fallback;
    return m_params[i];
}

// Bytes that mean the same in many states are handled before the switch, and their order matters:
// cancel and ESC come before strings, so that they can end one, and strings before controls, so
// that they swallow them.
const uint8_t *TerminalParser::feedAnsi(const uint8_t *p, const uint8_t *end)
{
    while (p < end) {
        uint8_t c = *p;
        if (m_state == State::Ground) {
            if (printable(c)) {
                const uint8_t *run = p;
                while (p < end && printable(*p))
                    ++p;
                // A whole run goes to the screen in one call, and its last byte is what REP would
                // write again. The ESC branch below leaves that record alone, because REP itself
                // begins with ESC.
                m_screen.print(run, p - run, printSet());
                m_repeat = {p[-1], printSet(), true};
                continue;
            }
            ++p;
            if (c == ESC) {
                clearSequence();
                m_state = State::Escape;
            } else {
                execute(c);
            }
            continue;
        }

        ++p;
        if (c == CAN || c == SUB) {
            m_state = State::Ground;
            continue;
        }
        // ESC starts afresh from any state, which is also how ST ends a string: its backslash then
        // reaches escDispatch() and does nothing.
        if (c == ESC) {
            clearSequence();
            m_state = State::Escape;
            continue;
        }
        // The string's bytes are thrown away, those from 0x80 up too, so a window title does not
        // show as text. The BEL that ends it does not ring.
        if (m_state == State::OscString) {
            if (c == BEL)
                m_state = State::Ground;
            continue;
        }
        // BEL does not end these strings; they run on until ESC, CAN or SUB, over several blocks
        // if need be.
        if (m_state == State::IgnoredString)
            continue;
        if (c < 0x20) {
            execute(c); // controls act in the middle of a sequence
            continue;
        }
        if (c == DEL)
            continue;
        if (c >= 0x80) {
            // Not part of any sequence: the sequence ends and the byte is shown.
            m_state = State::Ground;
            // Stepping back lets the Ground branch read the byte again, as the start of a
            // printable run.
            --p;
            continue;
        }

        switch (m_state) {
        case State::Escape:
            if (c <= 0x2f) {
                m_intermediate = c;
                m_state = State::EscapeIntermediate;
            } else {
                // Ground is set before the dispatch, because the openers of longer sequences set a
                // state of their own there.
                m_state = State::Ground;
                escDispatch(c);
            }
            break;
        case State::EscapeIntermediate:
            if (c <= 0x2f) {
                // The second intermediate is not stored. The flag has the sequence read to its
                // final byte and then dropped, so no part of it shows as text.
                m_manyIntermediates = true;
            } else {
                m_state = State::Ground;
                if (!m_manyIntermediates)
                    escIntermediateDispatch(c);
            }
            break;
        case State::CsiEntry:
            // A private marker counts only straight after the [; later in the list it sends the
            // sequence to CsiIgnore.
            if (c >= 0x3c && c <= 0x3f) {
                m_private = c;
                m_state = State::CsiParam;
                break;
            }
            [[fallthrough]];
        case State::CsiParam:
            if (c <= 0x2f) {
                m_intermediate = c;
                m_state = State::CsiIntermediate;
            } else if (c <= 0x3b) {
                param(c);
                m_state = State::CsiParam;
            } else if (c <= 0x3f) {
                m_state = State::CsiIgnore;
            } else {
                m_state = State::Ground;
                csiDispatch(c);
            }
            break;
        case State::CsiIntermediate:
            if (c <= 0x2f) {
                m_manyIntermediates = true;
            } else if (c <= 0x3f) {
                m_state = State::CsiIgnore;
            } else {
                m_state = State::Ground;
                csiDispatch(c);
            }
            break;
        case State::CsiIgnore:
            if (c >= 0x40)
                m_state = State::Ground;
            break;
        default:
            m_state = State::Ground;
            break;
        }
        // CSI ? 2 l and RIS can change the mode; feed() then goes on from p with the other reader.
        if (m_active != TTermEmulation::teVT100orANSI)
            return p;
    }
    return p;
}

void TerminalParser::escDispatch(uint8_t final)
{
    // A sequence between a character and REP leaves nothing to repeat.
    if (final != '[')
        m_repeat.valid = false;
    switch (final) {
    case '[':
        m_state = State::CsiEntry;
        break;
    case ']':
        m_state = State::OscString;
        break;
    case 'P': // DCS
    case 'X': // SOS
    case '^': // PM
    case '_': // APC
        m_state = State::IgnoredString;
        break;
    case '7':
        saveCursor();
        break;
    case '8':
        restoreCursor();
        break;
    case 'D':
        // Called on the screen and not through execute(), so new line mode adds no carriage return
        // to IND.
        m_screen.lineFeed();
        break;
    case 'E':
        m_screen.nextLine();
        break;
    case 'H':
        m_screen.setTabStop();
        break;
    case 'M':
        m_screen.reverseIndex();
        break;
    case 'Z': // DECID asks the same as DA
        reply(primaryDA, qsizetype(sizeof primaryDA - 1));
        break;
    case 'c':
        m_screen.reset();
        reset();
        break;
    default:
        break; // keypad modes, ST and the rest: nothing to do
    }
}

// ESC ( 0 puts the line-drawing set into G0 and ESC ) 0 into G1. This affects later text, while SI
// or SO has that one in use.
void TerminalParser::escIntermediateDispatch(uint8_t final)
{
    m_repeat.valid = false;
    switch (m_intermediate) {
    case '(':
    case ')': {
        TermCharset &g = m_charsets.g[m_intermediate == ')' ? 1 : 0];
        if (final == 'B' || final == '1' || final == '2')
            g = TermCharset::Ascii; // the alternate ROMs hold nothing else
        else if (final == 'A')
            g = TermCharset::British;
        else if (final == '0')
            g = TermCharset::DecGraphics;
        break; // other sets are not ours: the designation stays
    }
    case '#':
        switch (final) {
        case '3':
            m_screen.setLineSize(TermLineSize::DoubleTop);
            break;
        case '4':
            m_screen.setLineSize(TermLineSize::DoubleBottom);
            break;
        case '5':
            m_screen.setLineSize(TermLineSize::Single);
            break;
        case '6':
            m_screen.setLineSize(TermLineSize::DoubleWidth);
            break;
        case '8':
            m_screen.alignmentPattern();
            break;
        default:
            break;
        }
        break;
    default:
        break; // G2 and G3, conformance levels and the like
    }
}

void TerminalParser::csiDispatch(uint8_t final)
{
    const Repeat repeat = std::exchange(m_repeat, Repeat{});
    if (m_manyIntermediates)
        return;
    // For requests where 0 has a meaning of its own, as in the erase modes; arg() would turn it
    // into the fallback.
    const int first = m_paramCount > 0 ? m_params[0] : 0;
    if (m_private) {
        if (m_intermediate)
            return;
        if (m_private == '?' && (final == 'h' || final == 'l'))
            setPrivateModes(final == 'h');
        else if (m_private == '>' && final == 'c' && first == 0)
            reply(secondaryDA, qsizetype(sizeof secondaryDA - 1));
        return; // other private requests (DECXCPR, tertiary DA, ...) go unanswered
    }
    if (m_intermediate)
        return; // DECRQM, DECSCUSR, DECSTR, ...: not answered, not carried out

    TerminalScreen &s = m_screen;
    switch (final) {
    case 'A':
        s.cursorUp(arg(0, 1));
        break;
    case 'B':
    case 'e':
        s.cursorDown(arg(0, 1));
        break;
    case 'C':
    case 'a':
        s.cursorForward(arg(0, 1));
        break;
    case 'D':
        s.cursorBackward(arg(0, 1));
        break;
    case 'E':
        s.cursorDown(arg(0, 1));
        s.carriageReturn();
        break;
    case 'F':
        s.cursorUp(arg(0, 1));
        s.carriageReturn();
        break;
    case 'G':
    case '`':
        s.setCaretColumn(arg(0, 1) - 1);
        break;
    case 'H':
    case 'f':
        // The peer counts from 1 and the screen from 0: CSI 5;10 H becomes row 4, column 9.
        s.cursorPosition(arg(0, 1) - 1, arg(1, 1) - 1);
        break;
    case 'd':
        s.setCaretRow(arg(0, 1) - 1);
        break;
    case 'I':
        s.tab(arg(0, 1));
        break;
    case 'Z':
        s.backTab(arg(0, 1));
        break;
    case 'J':
        s.eraseInDisplay(first);
        break;
    case 'K':
        s.eraseInLine(first);
        break;
    case '@':
        s.insertCharacters(arg(0, 1));
        break;
    case 'P':
        s.deleteCharacters(arg(0, 1));
        break;
    case 'X':
        s.eraseCharacters(arg(0, 1));
        break;
    case 'L':
        s.insertLines(arg(0, 1));
        break;
    case 'M':
        s.deleteLines(arg(0, 1));
        break;
    case 'S':
        s.scrollUp(arg(0, 1));
        break;
    case 'T':
        // With more parameters, T is xterm's highlight mouse tracking and must not scroll.
        if (m_paramCount <= 1)
            s.scrollDown(arg(0, 1));
        break;
    case 'g':
        if (first == 0)
            s.clearTabStop();
        else if (first == 3)
            s.clearAllTabStops();
        break;
    case 'm':
        selectGraphicRendition();
        break;
    case 'b':
        // REP: the character just written, as often again, in its own set;
        // REP itself is not a character, so a second one repeats nothing.
        if (repeat.valid) {
            // The parameter is clamped to MaxParamValue, so this is at most 65535 bytes. An x
            // followed by CSI 3 b stands four times in all.
            m_repeatBuffer.fill(char(repeat.byte), arg(0, 1));
            s.print(reinterpret_cast<const uint8_t *>(m_repeatBuffer.constData()),
                    m_repeatBuffer.size(), repeat.set);
        }
        break;
    case 'r':
        s.setScrollRegion(arg(0, 1) - 1, arg(1, s.rows()) - 1);
        break;
    case 'h':
    case 'l':
        setModes(final == 'h');
        break;
    case 's':
        saveCursor();
        break;
    case 'u':
        restoreCursor();
        break;
    case 'c':
        if (first == 0)
            reply(primaryDA, qsizetype(sizeof primaryDA - 1));
        break;
    case 'x':
        if (m_paramCount <= 1 && (first == 0 || first == 1)) {
            QByteArray answer(terminalParameters, qsizetype(sizeof terminalParameters - 1));
            // Index 2 is the figure after ESC [; request 0 answers 2 and request 1 answers 3.
            answer[2] = char('2' + first);
            reply(answer);
        }
        break;
    case 'n':
        if (m_paramCount != 1)
            break;
        if (first == 5) {
            reply("\x1b[0n", 4);
        } else if (first == 6) {
            // Origin mode counts rows from the top margin: caret row 6 with the margin at 4
            // reports 6 + 1 - 4 = 3.
            const int row = s.caretRow() + 1 - (s.originMode() ? s.scrollTop() : 0);
            reply("\x1b[" + QByteArray::number(row) + ';' +
                  QByteArray::number(s.caretColumn() + 1) + 'R');
        }
        break;
    default:
        break; // window operations (t), answerback, reports: ignored
    }
}

void TerminalParser::setModes(bool on)
{
    const int count = std::min(m_paramCount, MaxParams);
    for (int i = 0; i < count; ++i) {
        switch (m_params[i]) {
        case 4:
            m_screen.setInsertMode(on);
            break;
        case 20:
            m_newLineMode = on;
            break;
        default:
            break; // keyboard lock, send/receive and the rest: not ours
        }
    }
}

void TerminalParser::setPrivateModes(bool on)
{
    const int count = std::min(m_paramCount, MaxParams);
    for (int i = 0; i < count; ++i) {
        switch (m_params[i]) {
        case 1:
            m_appCursorKeys = on;
            break;
        case 2:
            // The set form does nothing, since ANSI mode is already in force here; the way back
            // from VT52 is ESC <. Parameters after this one are still carried out.
            if (!on)
                enterEmulation(TTermEmulation::teVT52);
            break;
        case 3:
            m_screen.setWideMode(on);
            break;
        case 5:
            m_screen.setReverseScreen(on);
            break;
        case 6:
            m_screen.setOriginMode(on);
            break;
        case 7:
            m_screen.setAutowrap(on);
            break;
        case 25:
            m_screen.setCaretVisible(on);
            break;
        default:
            break; // smooth scrolling, auto-repeat, interlace and the rest
        }
    }
}

void TerminalParser::selectGraphicRendition()
{
    TermPen &pen = m_screen.pen();
    const int count = std::min(m_paramCount, MaxParams);
    if (count == 0) {
        pen = TermPen{};
        return;
    }
    // Works on copies and writes the pen once at the end; what the list does not name keeps its
    // value.
    unsigned attr = pen.attr;
    uint32_t fg = pen.fg;
    uint32_t bg = pen.bg;
    for (int i = 0; i < count; ++i) {
        const int v = m_params[i];
        switch (v) {
        case 0:
            attr = 0;
            fg = bg = TermCell::DefaultColor;
            break;
        case 1:
            attr |= TermCell::Bold;
            break;
        case 4:
            attr |= TermCell::Underline;
            break;
        case 5:
        case 6:
            attr |= TermCell::Blink;
            break;
        case 7:
            attr |= TermCell::Reverse;
            break;
        case 8:
            attr |= TermPen::Conceal;
            break;
        case 22:
            attr &= ~unsigned(TermCell::Bold);
            break;
        case 24:
            attr &= ~unsigned(TermCell::Underline);
            break;
        case 25:
            attr &= ~unsigned(TermCell::Blink);
            break;
        case 27:
            attr &= ~unsigned(TermCell::Reverse);
            break;
        case 28:
            attr &= ~unsigned(TermPen::Conceal);
            break;
        case 38:
        case 48: {
            const ExtendedColor e = extendedColor(m_params, i, count);
            if (e.valid)
                (v == 38 ? fg : bg) = e.color;
            i += e.used;
            break;
        }
        case 39:
            fg = TermCell::DefaultColor;
            break;
        case 49:
            bg = TermCell::DefaultColor;
            break;
        default:
            // Palette entries 8 to 15 are the bright colours: 95 gives 95 - 90 + 8 = 13. Other
            // codes are skipped.
            if (v >= 30 && v <= 37)
                fg = uint32_t(v - 30);
            else if (v >= 40 && v <= 47)
                bg = uint32_t(v - 40);
            else if (v >= 90 && v <= 97)
                fg = uint32_t(v - 90 + 8);
            else if (v >= 100 && v <= 107)
                bg = uint32_t(v - 100 + 8);
            break;
        }
    }
    pen = {uint8_t(attr), fg, bg};
}

// A sequence here is ESC and one character, except ESC Y, which takes two more bytes and so has
// states of its own. Nothing is recorded for REP, which VT52 mode lacks.
const uint8_t *TerminalParser::feedVt52(const uint8_t *p, const uint8_t *end)
{
    while (p < end) {
        const uint8_t c = *p;
        if (m_state == State::Ground) {
            if (printable(c)) {
                const uint8_t *run = p;
                while (p < end && printable(*p))
                    ++p;
                m_screen.print(run, p - run, printSet());
                continue;
            }
            ++p;
            if (c == ESC)
                m_state = State::Vt52Escape;
            else
                execute(c);
            continue;
        }

        ++p;
        if (c == CAN || c == SUB) {
            m_state = State::Ground;
            continue;
        }
        if (c == ESC) {
            m_state = State::Vt52Escape;
            continue;
        }
        if (c < 0x20) {
            execute(c);
            continue;
        }
        switch (m_state) {
        case State::Vt52Escape:
            m_state = State::Ground;
            vt52Dispatch(c);
            break;
        case State::Vt52Row:
            // Row and column are characters offset by a space: ESC Y % * gives 0x25 - 0x20 = 5 and
            // 0x2a - 0x20 = 10. Lower bytes were taken as controls above, so neither is negative,
            // and moveCaret() clamps the upper end.
            m_vt52Row = c - 0x20;
            m_state = State::Vt52Column;
            break;
        case State::Vt52Column:
            m_state = State::Ground;
            m_screen.moveCaret(m_vt52Row, c - 0x20);
            break;
        default:
            m_state = State::Ground;
            break;
        }
        if (m_active != TTermEmulation::teVT52)
            return p;
    }
    return p;
}

void TerminalParser::vt52Dispatch(uint8_t c)
{
    TerminalScreen &s = m_screen;
    switch (c) {
    case 'A':
        s.cursorUp(1);
        break;
    case 'B':
        s.cursorDown(1);
        break;
    case 'C':
        s.cursorForward(1);
        break;
    case 'D':
        s.cursorBackward(1);
        break;
    case 'H':
        s.moveCaret(0, 0);
        break;
    case 'I':
        s.reverseIndex();
        break;
    case 'J':
        s.eraseInDisplay(0);
        break;
    case 'K':
        s.eraseInLine(0);
        break;
    case 'Y':
        m_state = State::Vt52Row;
        break;
    case 'Z':
        reply("\x1b/Z", 3);
        break;
    case '<':
        // Works even if the operator chose VT52; the next reset() goes back to that choice.
        enterEmulation(TTermEmulation::teVT100orANSI);
        break;
    case 'F':
    case 'G':
        m_vt52Graphics = c == 'F';
        break;
    default:
        break; // = and > (keypad): nothing to show
    }
}

// Nothing read here can change the mode, so the block is used up in one call.
const uint8_t *TerminalParser::feedNone(const uint8_t *p, const uint8_t *end)
{
    // Only CR, LF, BS, TAB and BEL act; ESC and the other controls are dropped,
    // so what follows an ESC shows as plain text.
    m_state = State::Ground;
    while (p < end) {
        const uint8_t c = *p;
        if (printable(c)) {
            const uint8_t *run = p;
            while (p < end && printable(*p))
                ++p;
            m_screen.print(run, p - run);
            continue;
        }
        ++p;
        switch (c) {
        case BEL:
        case BS:
        case HT:
        case LF:
        case CR:
            execute(c);
            break;
        default:
            break;
        }
    }
    return p;
}
