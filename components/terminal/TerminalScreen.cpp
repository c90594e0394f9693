/*
 * Keeps the grid of character cells with its caret, margins, tab stops and pen, and turns printed
 * bytes into cells with the pen's look. Rows are reached through an index table and a moving base,
 * so scrolling reorders indices and blanks the rows that come free instead of copying cells. A
 * full row puts off its wrap until another character comes, and caret moves drop that pending
 * wrap, except for tabs. The row is settled before the column, because a double-size row has fewer
 * usable columns.
 */
#include "components/terminal/TerminalScreen.h"

#include <QString>
#include <algorithm>
#include <cstring>

#include "util/CodePage.h"

namespace {

constexpr uint8_t FirstGraphic = 0x5f;
constexpr uint8_t LastGraphic = 0x7e;

// DEC Special Graphics from 0x5F: blank, diamond, checker board, the control
// pictures, degree, plus-minus, the line-drawing pieces, the scan lines, and
// the last few symbols.
constexpr char32_t decGraphics[] = {
    0x00a0, 0x25c6, 0x2592, 0x2409, 0x240c, 0x240d, 0x240a, 0x00b0, 0x00b1, 0x2424, 0x240b,
    0x2518, 0x2510, 0x250c, 0x2514, 0x253c, 0x23ba, 0x23bb, 0x2500, 0x23bc, 0x23bd, 0x251c,
    0x2524, 0x2534, 0x252c, 0x2502, 0x2264, 0x2265, 0x03c0, 0x2260, 0x00a3, 0x00b7,
};

// The VT52's own graphics from 0x5F: two blanks, a solid rectangle, the fractions
// 1/ 3/ 5/ 7/ (three of them have no character of their own), degree,
// plus-minus, arrows, ellipsis, divide, eight scan lines, the subscript
// digits and the paragraph sign.
constexpr char32_t vt52Graphics[] = {
    0x00a0, 0x00a0, 0x25ae, 0x215f, 0x00a0, 0x00a0, 0x00a0, 0x00b0, 0x00b1, 0x2192, 0x2026,
    0x00f7, 0x2193, 0x23ba, 0x23ba, 0x23bb, 0x23bb, 0x23bc, 0x23bc, 0x23bd, 0x23bd, 0x2080,
    0x2081, 0x2082, 0x2083, 0x2084, 0x2085, 0x2086, 0x2087, 0x2088, 0x2089, 0x00b6,
};
// A byte becomes an index by taking off 0x5f, so both tables need exactly 0x7e - 0x5f + 1 = 32
// entries.
static_assert(std::size(decGraphics) == LastGraphic - FirstGraphic + 1);
static_assert(std::size(vt52Graphics) == std::size(decGraphics));

// Fills in blocks of eight cells, which the compiler writes as wide stores.
void fillCells(TermCell *cells, qsizetype n, TermCell with)
{
    // n must not be negative. Twenty cells go as two blocks, and the last fill writes the
    // remaining four.
    if (n >= 8) {
        TermCell block[8];
        std::fill(std::begin(block), std::end(block), with);
        for (; n >= 8; n -= 8, cells += 8)
            std::memcpy(static_cast<void *>(cells), block, sizeof block);
    }
    std::fill(cells, cells + n, with);
}

} // namespace

// Cells keep the byte and its set; translation happens here, on reading. In DEC graphics q is 0x71
// - 0x5f = 18, the horizontal line U+2500. Bytes outside the table come from the code page.
char32_t termGlyph(const TermCell &cell)
{
    const int i = cell.ch - FirstGraphic;
    if (cell.set == TermCell::DecGraphics && i >= 0 && i < int(std::size(decGraphics)))
        return decGraphics[i];
    if (cell.set == TermCell::Vt52Graphics && i >= 0 && i < int(std::size(vt52Graphics)))
        return vt52Graphics[i];
    return CodePage::toUnicode(cell.ch);
}

TerminalScreen::TerminalScreen(int columns, int rows)
{
    // Must come before resize(), which writes default stops right up to MaxColumns.
    m_tabStops.resize(size_t(MaxColumns));
    resize(columns, rows);
}

// Contents, margins and the saved cursor are lost; the pen stays and becomes the saved one. The
// width is remembered for setWideMode(false) and reset() to return to.
void TerminalScreen::resize(int columns, int rows)
{
    m_configuredColumns = std::clamp(columns, 1, MaxColumns);
    allocate(m_configuredColumns, rows);
    resetTabStops();
    m_originMode = false;
    m_saved = Saved{};
    m_saved.pen = m_pen;
}

// Row r of the screen lies at m_map[(m_base + r) % m_rows]. The map starts as the identity, and
// scrolling must keep it a permutation, or two rows would share the same cells.
void TerminalScreen::allocate(int columns, int rows)
{
    m_columns = columns;
    m_rows = std::clamp(rows, 1, MaxRows);
    m_cells.assign(size_t(m_columns) * size_t(m_rows), TermCell{});
    m_map.resize(size_t(m_rows));
    m_lineSize.assign(size_t(m_rows), uint8_t(TermLineSize::Single));
    for (int i = 0; i < m_rows; ++i)
        m_map[size_t(i)] = i;
    m_base = 0;
    m_scratch.reserve(size_t(m_rows));
    m_top = 0;
    m_bottom = m_rows - 1;
    m_row = m_column = 0;
    m_wrapPending = false;
}

void TerminalScreen::setWideMode(bool on)
{
    const int columns = on ? WideColumns : m_configuredColumns;
    if (columns != m_columns)
        allocate(columns, m_rows);
    else
        clear();
    // Set before homing, since in origin mode home is the top margin. The screen is emptied even
    // if the width stays the same.
    m_top = 0;
    m_bottom = m_rows - 1;
    cursorPosition(0, 0);
}

void TerminalScreen::clear()
{
    fillCells(m_cells.data(), qsizetype(m_cells.size()), TermCell{});
    std::fill(m_lineSize.begin(), m_lineSize.end(), uint8_t(TermLineSize::Single));
    m_row = m_column = 0;
    m_wrapPending = false;
}

// The pen goes first because resize() copies it into the saved cursor. Autowrap returns to what
// setWrapLines() last chose, not simply to on.
void TerminalScreen::reset()
{
    m_pen = TermPen{};
    resize(m_configuredColumns, m_rows);
    m_caretVisible = true;
    m_autowrap = m_wrapLines;
    m_insert = false;
    m_reverseScreen = false;
}

void TerminalScreen::resetTabStops()
{
    std::fill(m_tabStops.begin(), m_tabStops.end(), uint8_t(0));
    for (int c = 8; c < MaxColumns; c += 8)
        m_tabStops[size_t(c)] = 1;
}

void TerminalScreen::setWrapLines(bool on)
{
    m_wrapLines = on;
    setAutowrap(on);
}

// A wrap still waiting must go too, or the next character would start a new line after all.
void TerminalScreen::setAutowrap(bool on)
{
    m_autowrap = on;
    if (!on)
        m_wrapPending = false;
}

// Gives stored bytes, with graphics untranslated and the hidden half of a double-size row
// included; shownText() gives what is seen.
QByteArray TerminalScreen::rowText(int r) const
{
    const TermCell *cells = row(r);
    int end = m_columns;
    while (end > 0 && cells[end - 1].ch == ' ')
        --end;
    QByteArray out(end, Qt::Uninitialized);
    for (int c = 0; c < end; ++c)
        out[c] = char(cells[c].ch);
    return out;
}

QByteArray TerminalScreen::text() const
{
    int last = m_rows;
    while (last > 0 && rowText(last - 1).isEmpty())
        --last;
    QByteArray out;
    for (int r = 0; r < last; ++r) {
        if (r > 0)
            out += '\n';
        out += rowText(r);
    }
    return out;
}

QByteArray TerminalScreen::shownText() const
{
    QString out;
    for (int r = 0; r < m_rows; ++r) {
        if (r > 0)
            out += u'\n';
        const TermCell *cells = row(r);
        const int shown = lineColumns(r);
        for (int c = 0; c < shown; ++c) {
            const char32_t g = termGlyph(cells[c]);
            // Blank glyphs and concealed cells become plain spaces, so the trimming below removes
            // them too.
            out += g == 0x00a0 || cells[c].fg == TermCell::Concealed ? QString(u' ')
                                                                     : QString::fromUcs4(&g, 1);
        }
        while (out.endsWith(u' '))
            out.chop(1);
    }
    while (out.endsWith(u'\n'))
        out.chop(1);
    return out.toUtf8();
}

// Erased cells take the present background colour, as colour terminals do.
TermCell TerminalScreen::blank() const
{
    TermCell b;
    b.bg = m_pen.bg;
    return b;
}

// With colours 1 on 4, conceal and reverse together give foreground Concealed and background 1,
// because in reverse the pen's foreground is the ground that shows.
TermCell TerminalScreen::penCell() const
{
    TermCell c;
    c.attr = m_pen.attr & ~TermPen::Conceal;
    c.fg = m_pen.fg;
    c.bg = m_pen.bg;
    if (m_pen.attr & TermPen::Conceal) {
        // Only the colour that shows is kept: the bits hold no more.
        c.fg = TermCell::Concealed;
        if (m_pen.attr & TermCell::Reverse)
            c.bg = m_pen.fg;
    }
    return c;
}

void TerminalScreen::fillRow(int r, int from, int to, TermCell with)
{
    if (from >= to)
        return;
    TermCell *cells = rowPtr(r);
    fillCells(cells + from, to - from, with);
}

// Writes at most one row per turn. On 80 columns, five characters from column 78 fill 78 and 79
// and leave a pending wrap; the next turn wraps and puts three on the row below. cellAt must
// depend on its index alone, as it is not always called in rising order.
template <typename CellAt> void TerminalScreen::write(qsizetype count, CellAt cellAt)
{
    qsizetype i = 0;
    while (i < count) {
        if (m_wrapPending) {
            m_column = 0;
            lineFeed();
        }
        TermCell *cells = rowPtr(m_row);
        const int end = lineColumns(m_row);
        // The caret is kept inside the usable columns, so room is at least 1 and the loop moves
        // on.
        const qsizetype room = end - m_column;
        const qsizetype k = std::min(count - i, room);
        // Insertion shifts the whole row, the hidden half of a double-size one too.
        if (m_insert)
            std::move_backward(cells + m_column, cells + m_columns - k, cells + m_columns);
        TermCell *dst = cells + m_column;
        for (qsizetype j = 0; j < k; ++j)
            dst[j] = cellAt(i + j);
        i += k;
        // The caret stays on the last column while the wrap waits, so text that ends exactly at
        // the edge of the bottom row does not scroll yet.
        if (k == room) {
            m_column = end - 1;
            if (m_autowrap) {
                m_wrapPending = true;
            } else if (i < count) {
                // Without wrapping the rest overwrites the last column: only its
                // last byte stays there. Inserting, each byte first pushes the
                // one before it on into a double-size row's hidden half.
                const qsizetype pushed =
                    m_insert ? std::min(count - i, qsizetype(m_columns - m_column)) : 1;
                if (m_insert)
                    std::move_backward(cells + m_column, cells + m_columns - pushed,
                                       cells + m_columns);
                // Filled from the last byte backwards: inserting on a double-size row with 40 of
                // 80 columns showing, a leftover abc puts c at 39, b at 40 and a at 41. On a
                // single-size row only c stays.
                for (qsizetype j = 0; j < pushed; ++j)
                    cells[m_column + j] = cellAt(count - 1 - j);
                i = count;
            }
        } else {
            m_column += int(k);
        }
    }
}

void TerminalScreen::print(const uint8_t *bytes, qsizetype count, TermCharset set)
{
    if (set != TermCharset::Ascii) {
        printTranslated(bytes, count, set);
        return;
    }
    TermCell c = penCell();
    write(count, [&](qsizetype i) {
        c.ch = bytes[i];
        return c;
    });
}

// Bytes 0x5f to 0x7e are marked with the graphics set but stored unchanged; capitals and digits
// print as usual. With the British set # alone differs.
void TerminalScreen::printTranslated(const uint8_t *bytes, qsizetype count, TermCharset set)
{
    const TermCell pen = penCell();
    const uint8_t graphics = set == TermCharset::DecGraphics    ? TermCell::DecGraphics
                             : set == TermCharset::Vt52Graphics ? TermCell::Vt52Graphics
                                                                : TermCell::CodePage;
    write(count, [&](qsizetype i) {
        TermCell c = pen;
        const uint8_t b = bytes[i];
        c.ch = b;
        if (b >= FirstGraphic && b <= LastGraphic)
            c.set = graphics;
        else if (b == '#' && set == TermCharset::British)
            c.ch = 0xa3; // the pound sign in the code page
        return c;
    });
}

void TerminalScreen::carriageReturn()
{
    m_column = 0;
    m_wrapPending = false;
}

// Scrolls only on the bottom margin. Below the region the caret moves down to the last row and
// stops there.
void TerminalScreen::lineFeed()
{
    m_wrapPending = false;
    if (m_row == m_bottom)
        scrollRegionUp(m_top, m_bottom, 1);
    else if (m_row < m_rows - 1)
        ++m_row;
    fitColumn();
}

void TerminalScreen::reverseIndex()
{
    m_wrapPending = false;
    if (m_row == m_top)
        scrollRegionDown(m_top, m_bottom, 1);
    else if (m_row > 0)
        --m_row;
    fitColumn();
}

void TerminalScreen::backspace()
{
    m_wrapPending = false;
    if (m_column > 0)
        --m_column;
}

// From column 3 with default stops, tab(2) goes to 8 and then 16. With no stop left it goes to the
// last column; it does not wrap.
void TerminalScreen::tab(int count)
{
    // After a full row the caret stays where the next character wraps from.
    const int last = lineColumns(m_row) - 1;
    for (int i = 0; i < count && m_column < last; ++i) {
        int c = m_column + 1;
        while (c < last && !m_tabStops[size_t(c)])
            ++c;
        m_column = c;
    }
}

void TerminalScreen::backTab(int count)
{
    m_wrapPending = false;
    for (int i = 0; i < count && m_column > 0; ++i) {
        int c = m_column - 1;
        while (c > 0 && !m_tabStops[size_t(c)])
            --c;
        m_column = c;
    }
}

void TerminalScreen::setTabStop()
{
    m_tabStops[size_t(m_column)] = 1;
}

void TerminalScreen::clearTabStop()
{
    m_tabStops[size_t(m_column)] = 0;
}

void TerminalScreen::clearAllTabStops()
{
    std::fill(m_tabStops.begin(), m_tabStops.end(), uint8_t(0));
}

// The top margin holds the caret if it starts at or below it: with margins 5 and 10, row 12 gets
// no higher than 5, while row 3 can reach 0. cursorDown() mirrors this.
void TerminalScreen::cursorUp(int n)
{
    const int limit = m_row >= m_top ? m_top : 0;
    m_row = std::max(limit, m_row - n);
    m_wrapPending = false;
    fitColumn();
}

void TerminalScreen::cursorDown(int n)
{
    const int limit = m_row <= m_bottom ? m_bottom : m_rows - 1;
    m_row = std::min(limit, m_row + n);
    m_wrapPending = false;
    fitColumn();
}

void TerminalScreen::cursorForward(int n)
{
    m_column = std::min(lineColumns(m_row) - 1, m_column + n);
    m_wrapPending = false;
}

void TerminalScreen::cursorBackward(int n)
{
    m_column = std::max(0, m_column - n);
    m_wrapPending = false;
}

void TerminalScreen::cursorPosition(int row, int column)
{
    setCaretRow(row);
    setCaretColumn(column);
}

void TerminalScreen::setCaretColumn(int column)
{
    m_column = std::clamp(column, 0, lineColumns(m_row) - 1);
    m_wrapPending = false;
}

// In origin mode the row counts from the top margin: with margins 5 and 10, row 2 lands on 7 and
// row 9 is held at 10.
void TerminalScreen::setCaretRow(int row)
{
    if (m_originMode)
        m_row = std::clamp(row + m_top, m_top, m_bottom);
    else
        m_row = std::clamp(row, 0, m_rows - 1);
    m_wrapPending = false;
    fitColumn();
}

// The row is absolute even in origin mode: with margins 5 and 10, row 7 stays 7, where
// setCaretRow(7) would end at 10.
void TerminalScreen::moveCaret(int row, int column)
{
    // Origin mode keeps the caret in the region, where reports can name it.
    if (m_originMode)
        m_row = std::clamp(row, m_top, m_bottom);
    else
        m_row = std::clamp(row, 0, m_rows - 1);
    m_column = std::clamp(column, 0, lineColumns(m_row) - 1);
    m_wrapPending = false;
}

void TerminalScreen::fitColumn()
{
    const int end = lineColumns(m_row);
    if (m_column >= end) {
        m_column = end - 1;
        m_wrapPending = false;
    }
}

void TerminalScreen::setLineSize(TermLineSize size)
{
    if (size == lineSize(m_row))
        return;
    setRowSize(m_row, size);
    m_wrapPending = false;
    fitColumn();
}

void TerminalScreen::eraseInDisplay(int mode)
{
    const TermCell b = blank();
    m_wrapPending = false;
    // Rows erased whole become single size, as on the VT100.
    auto eraseRow = [&](int r) {
        fillRow(r, 0, m_columns, b);
        setRowSize(r, TermLineSize::Single);
    };
    switch (mode) {
    case 0:
        // From column 0 the caret's row is erased whole and becomes single size; otherwise it
        // keeps its size.
        if (m_column == 0)
            eraseRow(m_row);
        else
            fillRow(m_row, m_column, m_columns, b);
        for (int r = m_row + 1; r < m_rows; ++r)
            eraseRow(r);
        break;
    case 1:
        for (int r = 0; r < m_row; ++r)
            eraseRow(r);
        fillRow(m_row, 0, m_column + 1, b);
        break;
    case 2:
        for (int r = 0; r < m_rows; ++r)
            eraseRow(r);
        break;
    default:
        break;
    }
}

// Covers the hidden half too. Unlike eraseInDisplay() it leaves the row's size alone, even when
// the whole row is erased.
void TerminalScreen::eraseInLine(int mode)
{
    const TermCell b = blank();
    m_wrapPending = false;
    switch (mode) {
    case 0:
        fillRow(m_row, m_column, m_columns, b);
        break;
    case 1:
        fillRow(m_row, 0, m_column + 1, b);
        break;
    case 2:
        fillRow(m_row, 0, m_columns, b);
        break;
    default:
        break;
    }
}

void TerminalScreen::eraseCharacters(int n)
{
    m_wrapPending = false;
    fillRow(m_row, m_column, std::min(m_columns, m_column + n), blank());
}

void TerminalScreen::insertCharacters(int n)
{
    m_wrapPending = false;
    // At column 78 of 80 a count of 10 is cut to 2, or the range moved below would begin after its
    // end. Cells pushed off the row are lost.
    n = std::min(n, m_columns - m_column);
    TermCell *cells = rowPtr(m_row);
    std::move_backward(cells + m_column, cells + m_columns - n, cells + m_columns);
    fillCells(cells + m_column, n, blank());
}

void TerminalScreen::deleteCharacters(int n)
{
    m_wrapPending = false;
    n = std::min(n, m_columns - m_column);
    TermCell *cells = rowPtr(m_row);
    std::move(cells + m_column + n, cells + m_columns, cells + m_column);
    fillCells(cells + m_columns - n, n, blank());
}

// The caret's row serves as the top of the scroll, so rows above it stay. Outside the margins
// nothing happens, not even the carriage return.
void TerminalScreen::insertLines(int n)
{
    if (m_row < m_top || m_row > m_bottom)
        return;
    scrollRegionDown(m_row, m_bottom, n);
    carriageReturn();
}

void TerminalScreen::deleteLines(int n)
{
    if (m_row < m_top || m_row > m_bottom)
        return;
    scrollRegionUp(m_row, m_bottom, n);
    carriageReturn();
}

void TerminalScreen::scrollUp(int n)
{
    scrollRegionUp(m_top, m_bottom, n);
}

void TerminalScreen::scrollDown(int n)
{
    scrollRegionDown(m_top, m_bottom, n);
}

// With margins 5 and 10 and n = 2, the map entries of rows 5 and 6 rotate to 9 and 10, and those
// two rows are blanked for reuse.
void TerminalScreen::scrollRegionUp(int top, int bottom, int n)
{
    const int count = bottom - top + 1;
    n = std::min(n, count);
    if (n <= 0)
        return;
    if (count == m_rows) {
        // For the whole screen moving the base is enough: on 24 rows, base 23 and one step give 24
        // % 24 = 0, and the old top row becomes the bottom one.
        m_base = (m_base + n) % m_rows;
    } else {
        m_scratch.resize(size_t(count));
        for (int k = 0; k < count; ++k)
            m_scratch[size_t(k)] = m_map[size_t((m_base + top + k) % m_rows)];
        std::rotate(m_scratch.begin(), m_scratch.begin() + n, m_scratch.end());
        for (int k = 0; k < count; ++k)
            m_map[size_t((m_base + top + k) % m_rows)] = m_scratch[size_t(k)];
    }
    const TermCell b = blank();
    for (int r = bottom - n + 1; r <= bottom; ++r) {
        fillRow(r, 0, m_columns, b);
        setRowSize(r, TermLineSize::Single);
    }
    fitColumn(); // a double-size row may have come under the caret
}

void TerminalScreen::scrollRegionDown(int top, int bottom, int n)
{
    const int count = bottom - top + 1;
    n = std::min(n, count);
    if (n <= 0)
        return;
    if (count == m_rows) {
        // Adding m_rows first keeps the sum from going negative: base 0 and one step give 23 on 24
        // rows.
        m_base = (m_base + m_rows - n) % m_rows;
    } else {
        m_scratch.resize(size_t(count));
        for (int k = 0; k < count; ++k)
            m_scratch[size_t(k)] = m_map[size_t((m_base + top + k) % m_rows)];
        std::rotate(m_scratch.begin(), m_scratch.end() - n, m_scratch.end());
        for (int k = 0; k < count; ++k)
            m_map[size_t((m_base + top + k) % m_rows)] = m_scratch[size_t(k)];
    }
    const TermCell b = blank();
    for (int r = top; r < top + n; ++r) {
        fillRow(r, 0, m_columns, b);
        setRowSize(r, TermLineSize::Single);
    }
    fitColumn(); // a double-size row may have come under the caret
}

// Margins off the screen are pulled in. A region of fewer than two rows is refused, and margins
// and caret then stay as they were.
void TerminalScreen::setScrollRegion(int top, int bottom)
{
    top = std::max(0, top);
    bottom = std::min(m_rows - 1, bottom);
    if (top >= bottom)
        return;
    m_top = top;
    m_bottom = bottom;
    cursorPosition(0, 0);
}

// Each stored cell gets the same value, so the order in m_map does not matter. The pen's colours
// are not used.
void TerminalScreen::alignmentPattern()
{
    TermCell e;
    e.ch = 'E';
    fillCells(m_cells.data(), qsizetype(m_cells.size()), e);
    std::fill(m_lineSize.begin(), m_lineSize.end(), uint8_t(TermLineSize::Single));
    m_top = 0;
    m_bottom = m_rows - 1;
    m_originMode = false;
    moveCaret(0, 0);
}

// The flag is set first because home depends on it: the top margin when on, row 0 when off.
void TerminalScreen::setOriginMode(bool on)
{
    m_originMode = on;
    cursorPosition(0, 0);
}

// One slot, overwritten by the next save. It includes the pending wrap, so a save and restore at
// the end of a full row does not lose it.
void TerminalScreen::saveCursor()
{
    m_saved = {m_row, m_column, m_wrapPending, m_originMode, m_pen};
}

void TerminalScreen::restoreCursor()
{
    m_originMode = m_saved.originMode;
    m_pen = m_saved.pen;
    // The margins may have moved since the save: in origin mode the caret
    // comes back inside the present region, so that it stays addressable.
    if (m_originMode)
        m_row = std::clamp(m_saved.row, m_top, m_bottom);
    else
        m_row = std::clamp(m_saved.row, 0, m_rows - 1);
    m_column = std::clamp(m_saved.column, 0, lineColumns(m_row) - 1);
    // The wrap returns only if wrapping is still on and the caret is on the last column, or the
    // next character would wrap from the middle of a row.
    m_wrapPending = m_saved.wrapPending && m_autowrap && m_column == lineColumns(m_row) - 1;
}
