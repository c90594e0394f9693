#include "components/terminal/TerminalParser.h"

#include <algorithm>

namespace {

constexpr uint8_t BEL = 0x07;
constexpr uint8_t BS = 0x08;
constexpr uint8_t HT = 0x09;
constexpr uint8_t LF = 0x0a;
constexpr uint8_t VT = 0x0b;
constexpr uint8_t FF = 0x0c;
constexpr uint8_t CR = 0x0d;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t SUB = 0x1a;
constexpr uint8_t ESC = 0x1b;
constexpr uint8_t DEL = 0x7f;

// Everything from space up, but DEL, is shown: 0x80..0x9F are code-page characters.
inline bool printable(uint8_t c)
{
    return c >= 0x20 && c != DEL;
}

} // namespace

TerminalParser::TerminalParser(TerminalScreen &screen)
    : m_screen(screen)
{
}

void TerminalParser::setEmulation(TTermEmulation emulation)
{
    m_emulation = emulation;
    m_active = emulation;
    m_state = State::Ground;
}

void TerminalParser::reset()
{
    m_active = m_emulation;
    m_state = State::Ground;
    m_appCursorKeys = false;
}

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

void TerminalParser::reply(const char *text, qsizetype size)
{
    // A peer that floods requests gets no more answers in this block.
    if (m_replies.size() + size <= MaxReplyBytes)
        m_replies.append(text, size);
}

void TerminalParser::feed(const char *data, qsizetype size)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(data);
    if (m_force7Bit && size > 0) {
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

void TerminalParser::execute(uint8_t c)
{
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
        break;
    case CR:
        m_screen.carriageReturn();
        break;
    default:
        break; // ENQ gets no answerback; SO, SI and the rest do nothing
    }
}

void TerminalParser::clearSequence()
{
    // Slots are zeroed as parameters start, not here: ESC is frequent.
    m_paramCount = 0;
    m_private = 0;
    m_intermediate = 0;
    m_manyIntermediates = false;
}

void TerminalParser::param(uint8_t c)
{
    if (m_paramCount == 0) {
        m_paramCount = 1;
        m_params[0] = 0;
    }
    if (c == ';' || c == ':') {
        // Parameters past the last slot are dropped; the count stops growing.
        if (m_paramCount <= MaxParams) {
            if (m_paramCount < MaxParams)
                m_params[m_paramCount] = 0;
            ++m_paramCount;
        }
        return;
    }
    if (m_paramCount > MaxParams)
        return;
    int &v = m_params[m_paramCount - 1];
    v = std::min(v * 10 + (c - '0'), MaxParamValue);
}

int TerminalParser::arg(int i, int fallback) const
{
    if (i >= std::min(m_paramCount, MaxParams) || m_params[i] == 0)
        return fallback;
    return m_params[i];
}

const uint8_t *TerminalParser::feedAnsi(const uint8_t *p, const uint8_t *end)
{
    while (p < end) {
        uint8_t c = *p;
        if (m_state == State::Ground) {
            if (printable(c)) {
                const uint8_t *run = p;
                while (p < end && printable(*p))
                    ++p;
                m_screen.print(run, p - run);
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
        if (c == ESC) {
            clearSequence();
            m_state = State::Escape;
            continue;
        }
        if (m_state == State::OscString) {
            if (c == BEL)
                m_state = State::Ground;
            continue;
        }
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
            --p;
            continue;
        }

        switch (m_state) {
        case State::Escape:
            if (c <= 0x2f) {
                m_intermediate = c;
                m_state = State::EscapeIntermediate;
            } else {
                m_state = State::Ground;
                escDispatch(c);
            }
            break;
        case State::EscapeIntermediate:
            // Character-set designations and the like: read and dropped.
            if (c >= 0x30)
                m_state = State::Ground;
            break;
        case State::CsiEntry:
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
        if (m_active != TTermEmulation::teVT100orANSI)
            return p;
    }
    return p;
}

void TerminalParser::escDispatch(uint8_t final)
{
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
        m_screen.saveCursor();
        break;
    case '8':
        m_screen.restoreCursor();
        break;
    case 'D':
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
        reply("\x1b[?1;0c", 7);
        break;
    case 'c':
        m_screen.reset();
        reset();
        break;
    default:
        break; // keypad modes, ST and the rest: nothing to do
    }
}

void TerminalParser::csiDispatch(uint8_t final)
{
    if (m_manyIntermediates)
        return;
    if (m_private) {
        if (m_private == '?' && !m_intermediate && (final == 'h' || final == 'l'))
            setModes(final == 'h');
        return; // other private requests (DECXCPR, secondary DA, ...) go unanswered
    }
    if (m_intermediate)
        return; // DECRQM, DECSCUSR, DECSTR, ...: not answered, not carried out

    TerminalScreen &s = m_screen;
    const int first = m_paramCount > 0 ? m_params[0] : 0;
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
        s.cursorPosition(arg(0, 1) - 1, arg(1, 1) - 1);
        break;
    case 'd':
        s.setCaretRow(arg(0, 1) - 1);
        break;
    case 'I':
        s.tab(arg(0, 1));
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
    case 'r':
        s.setScrollRegion(arg(0, 1) - 1, arg(1, s.rows()) - 1);
        break;
    case 's':
        s.saveCursor();
        break;
    case 'u':
        s.restoreCursor();
        break;
    case 'c':
        if (first == 0)
            reply("\x1b[?1;0c", 7);
        break;
    case 'n':
        if (m_paramCount != 1)
            break;
        if (first == 5) {
            reply("\x1b[0n", 4);
        } else if (first == 6) {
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
        case 1:
            m_appCursorKeys = on;
            break;
        case 2:
            if (!on)
                m_active = TTermEmulation::teVT52;
            break;
        case 6:
            m_screen.setOriginMode(on);
            break;
        case 25:
            m_screen.setCaretVisible(on);
            break;
        default:
            break;
        }
    }
}

void TerminalParser::selectGraphicRendition()
{
    TermCell &pen = m_screen.pen();
    const int count = std::min(m_paramCount, MaxParams);
    if (count == 0) {
        pen = TermCell{};
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int v = m_params[i];
        if (v == 0) {
            pen = TermCell{};
        } else if (v == 1) {
            pen.attr |= TermCell::Bold;
        } else if (v == 4) {
            pen.attr |= TermCell::Underline;
        } else if (v == 7) {
            pen.attr |= TermCell::Reverse;
        } else if (v == 22) {
            pen.attr &= uint8_t(~TermCell::Bold);
        } else if (v == 24) {
            pen.attr &= uint8_t(~TermCell::Underline);
        } else if (v == 27) {
            pen.attr &= uint8_t(~TermCell::Reverse);
        } else if (v >= 30 && v <= 37) {
            pen.fg = uint8_t(v - 30);
        } else if (v == 39) {
            pen.fg = TermCell::DefaultColor;
        } else if (v >= 40 && v <= 47) {
            pen.bg = uint8_t(v - 40);
        } else if (v == 49) {
            pen.bg = TermCell::DefaultColor;
        } else if (v >= 90 && v <= 97) {
            pen.fg = uint8_t(v - 90 + 8);
        } else if (v >= 100 && v <= 107) {
            pen.bg = uint8_t(v - 100 + 8);
        } else if (v == 38 || v == 48) {
            // Extended colours: the first sixteen of the indexed form map to ours,
            // the others and direct colour are read past and not shown.
            if (i + 2 < count && m_params[i + 1] == 5) {
                const int index = m_params[i + 2];
                if (index < 16)
                    (v == 38 ? pen.fg : pen.bg) = uint8_t(index);
                i += 2;
            } else if (i + 1 < count && m_params[i + 1] == 2) {
                i += 4;
            } else {
                i = count;
            }
        }
    }
}

const uint8_t *TerminalParser::feedVt52(const uint8_t *p, const uint8_t *end)
{
    while (p < end) {
        const uint8_t c = *p;
        if (m_state == State::Ground) {
            if (printable(c)) {
                const uint8_t *run = p;
                while (p < end && printable(*p))
                    ++p;
                m_screen.print(run, p - run);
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
        m_active = TTermEmulation::teVT100orANSI;
        break;
    default:
        break; // F, G (graphics), = and > (keypad): nothing to show
    }
}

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
