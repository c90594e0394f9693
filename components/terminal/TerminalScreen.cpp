#include "components/terminal/TerminalScreen.h"

#include <algorithm>
#include <cstring>

TerminalScreen::TerminalScreen(int columns, int rows)
{
    resize(columns, rows);
}

void TerminalScreen::resize(int columns, int rows)
{
    m_columns = std::clamp(columns, 1, MaxColumns);
    m_rows = std::clamp(rows, 1, MaxRows);
    m_cells.assign(size_t(m_columns) * size_t(m_rows), TermCell{});
    m_map.resize(size_t(m_rows));
    for (int i = 0; i < m_rows; ++i)
        m_map[size_t(i)] = i;
    m_base = 0;
    m_scratch.reserve(size_t(m_rows));
    resetTabStops();
    m_top = 0;
    m_bottom = m_rows - 1;
    m_originMode = false;
    m_row = m_column = 0;
    m_wrapPending = false;
    m_saved = Saved{};
    m_saved.pen = m_pen;
}

void TerminalScreen::clear()
{
    std::fill(m_cells.begin(), m_cells.end(), TermCell{});
    m_row = m_column = 0;
    m_wrapPending = false;
}

void TerminalScreen::reset()
{
    m_pen = TermCell{};
    resize(m_columns, m_rows);
    m_caretVisible = true;
}

void TerminalScreen::resetTabStops()
{
    m_tabStops.assign(size_t(m_columns), 0);
    for (int c = 8; c < m_columns; c += 8)
        m_tabStops[size_t(c)] = 1;
}

void TerminalScreen::setWrapLines(bool on)
{
    m_wrapLines = on;
    if (!on)
        m_wrapPending = false;
}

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

// Erased cells take the present background colour, as colour terminals do.
TermCell TerminalScreen::blank() const
{
    TermCell b;
    b.bg = m_pen.bg;
    return b;
}

void TerminalScreen::fillRow(int r, int from, int to, TermCell with)
{
    if (from >= to)
        return;
    TermCell *cells = rowPtr(r);
    std::fill(cells + from, cells + to, with);
}

void TerminalScreen::print(const uint8_t *bytes, qsizetype count)
{
    TermCell c = m_pen;
    while (count > 0) {
        if (m_wrapPending) {
            m_column = 0;
            lineFeed();
        }
        TermCell *cells = rowPtr(m_row);
        const qsizetype room = m_columns - m_column;
        const qsizetype k = count < room ? count : room;
        TermCell *dst = cells + m_column;
        for (qsizetype i = 0; i < k; ++i) {
            c.ch = bytes[i];
            dst[i] = c;
        }
        bytes += k;
        count -= k;
        if (k == room) {
            m_column = m_columns - 1;
            if (m_wrapLines) {
                m_wrapPending = true;
            } else if (count > 0) {
                // Without wrapping the rest overwrites the last column: only its last byte stays.
                c.ch = bytes[count - 1];
                cells[m_column] = c;
                count = 0;
            }
        } else {
            m_column += int(k);
        }
    }
}

void TerminalScreen::carriageReturn()
{
    m_column = 0;
    m_wrapPending = false;
}

void TerminalScreen::lineFeed()
{
    m_wrapPending = false;
    if (m_row == m_bottom)
        scrollRegionUp(m_top, m_bottom, 1);
    else if (m_row < m_rows - 1)
        ++m_row;
}

void TerminalScreen::reverseIndex()
{
    m_wrapPending = false;
    if (m_row == m_top)
        scrollRegionDown(m_top, m_bottom, 1);
    else if (m_row > 0)
        --m_row;
}

void TerminalScreen::backspace()
{
    m_wrapPending = false;
    if (m_column > 0)
        --m_column;
}

void TerminalScreen::tab(int count)
{
    m_wrapPending = false;
    for (int i = 0; i < count && m_column < m_columns - 1; ++i) {
        int c = m_column + 1;
        while (c < m_columns - 1 && !m_tabStops[size_t(c)])
            ++c;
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

void TerminalScreen::cursorUp(int n)
{
    const int limit = m_row >= m_top ? m_top : 0;
    m_row = std::max(limit, m_row - n);
    m_wrapPending = false;
}

void TerminalScreen::cursorDown(int n)
{
    const int limit = m_row <= m_bottom ? m_bottom : m_rows - 1;
    m_row = std::min(limit, m_row + n);
    m_wrapPending = false;
}

void TerminalScreen::cursorForward(int n)
{
    m_column = std::min(m_columns - 1, m_column + n);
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
    m_column = std::clamp(column, 0, m_columns - 1);
    m_wrapPending = false;
}

void TerminalScreen::setCaretRow(int row)
{
    if (m_originMode)
        m_row = std::clamp(row + m_top, m_top, m_bottom);
    else
        m_row = std::clamp(row, 0, m_rows - 1);
    m_wrapPending = false;
}

void TerminalScreen::moveCaret(int row, int column)
{
    m_row = std::clamp(row, 0, m_rows - 1);
    m_column = std::clamp(column, 0, m_columns - 1);
    m_wrapPending = false;
}

void TerminalScreen::eraseInDisplay(int mode)
{
    const TermCell b = blank();
    m_wrapPending = false;
    switch (mode) {
    case 0:
        fillRow(m_row, m_column, m_columns, b);
        for (int r = m_row + 1; r < m_rows; ++r)
            fillRow(r, 0, m_columns, b);
        break;
    case 1:
        for (int r = 0; r < m_row; ++r)
            fillRow(r, 0, m_columns, b);
        fillRow(m_row, 0, m_column + 1, b);
        break;
    case 2:
        for (int r = 0; r < m_rows; ++r)
            fillRow(r, 0, m_columns, b);
        break;
    default:
        break;
    }
}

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
    n = std::min(n, m_columns - m_column);
    TermCell *cells = rowPtr(m_row);
    std::move_backward(cells + m_column, cells + m_columns - n, cells + m_columns);
    std::fill(cells + m_column, cells + m_column + n, blank());
}

void TerminalScreen::deleteCharacters(int n)
{
    m_wrapPending = false;
    n = std::min(n, m_columns - m_column);
    TermCell *cells = rowPtr(m_row);
    std::move(cells + m_column + n, cells + m_columns, cells + m_column);
    std::fill(cells + m_columns - n, cells + m_columns, blank());
}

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

void TerminalScreen::scrollRegionUp(int top, int bottom, int n)
{
    const int count = bottom - top + 1;
    n = std::min(n, count);
    if (n <= 0)
        return;
    if (count == m_rows) {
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
    for (int r = bottom - n + 1; r <= bottom; ++r)
        fillRow(r, 0, m_columns, b);
}

void TerminalScreen::scrollRegionDown(int top, int bottom, int n)
{
    const int count = bottom - top + 1;
    n = std::min(n, count);
    if (n <= 0)
        return;
    if (count == m_rows) {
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
    for (int r = top; r < top + n; ++r)
        fillRow(r, 0, m_columns, b);
}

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

void TerminalScreen::setOriginMode(bool on)
{
    m_originMode = on;
    cursorPosition(0, 0);
}

void TerminalScreen::saveCursor()
{
    m_saved = {m_row, m_column, m_wrapPending, m_originMode, m_pen};
}

void TerminalScreen::restoreCursor()
{
    m_originMode = m_saved.originMode;
    m_pen = m_saved.pen;
    m_row = std::clamp(m_saved.row, 0, m_rows - 1);
    m_column = std::clamp(m_saved.column, 0, m_columns - 1);
    m_wrapPending = m_saved.wrapPending && m_wrapLines && m_column == m_columns - 1;
}
