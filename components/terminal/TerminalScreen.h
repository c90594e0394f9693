#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

// One character cell: the received byte (shown through the code page) and its
// attributes. Colours 0..7 are the normal and 8..15 the bright ones.
struct TermCell {
    static constexpr uint8_t DefaultColor = 16;
    enum Attr : uint8_t { Bold = 1, Underline = 2, Reverse = 4 };

    uint8_t ch = ' ';
    uint8_t attr = 0;
    uint8_t fg = DefaultColor;
    uint8_t bg = DefaultColor;
    bool operator==(const TermCell &) const = default;
};

// The terminal's grid of Columns x Rows cells with its caret; no widgets.
// Rows are kept in a ring (a logical-to-physical row map with a moving base),
// so scrolling moves row indices, never cell contents.
class TerminalScreen {
public:
    static constexpr int MaxColumns = 512;
    static constexpr int MaxRows = 1000;

    explicit TerminalScreen(int columns = 64, int rows = 100);

    // Sizes are clamped to 1..MaxColumns and 1..MaxRows; the screen is emptied.
    void resize(int columns, int rows);
    // Every cell blank, caret top left; attributes and modes stay.
    void clear();
    // As after a power-on: clear, default pen, whole-screen region, tab stops
    // every eight columns, origin mode off, caret visible.
    void reset();

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int caretRow() const { return m_row; }
    int caretColumn() const { return m_column; }
    // The last column has been written; the next printable byte wraps first.
    bool wrapPending() const { return m_wrapPending; }
    bool caretVisible() const { return m_caretVisible; }
    void setCaretVisible(bool on) { m_caretVisible = on; }

    bool wrapLines() const { return m_wrapLines; }
    void setWrapLines(bool on);

    const TermCell *row(int r) const { return &m_cells[size_t(physical(r)) * size_t(m_columns)]; }
    const TermCell &cell(int r, int c) const { return row(r)[c]; }
    // The row's bytes without trailing blanks.
    QByteArray rowText(int r) const;
    // All rows joined by '\n', trailing blank rows and blanks removed.
    QByteArray text() const;

    // The attributes written with the next characters.
    TermCell &pen() { return m_pen; }
    const TermCell &pen() const { return m_pen; }

    int scrollTop() const { return m_top; }
    int scrollBottom() const { return m_bottom; }
    bool originMode() const { return m_originMode; }
    void setOriginMode(bool on);

    // Printable bytes at the caret, wrapping at the last column.
    void print(const uint8_t *bytes, qsizetype count);
    void print(uint8_t byte) { print(&byte, 1); }

    void carriageReturn();
    void lineFeed(); // index: down one row, scrolling the region at its bottom
    void reverseIndex();
    void nextLine() { carriageReturn(), lineFeed(); }
    void backspace();
    void tab(int count = 1);
    void setTabStop();
    void clearTabStop();
    void clearAllTabStops();

    void cursorUp(int n);
    void cursorDown(int n);
    void cursorForward(int n);
    void cursorBackward(int n);
    // 0-based; relative to the scroll region in origin mode.
    void cursorPosition(int row, int column);
    void setCaretColumn(int column);
    void setCaretRow(int row);
    // 0-based on the whole grid, clamped; ignores origin mode.
    void moveCaret(int row, int column);

    void eraseInDisplay(int mode); // 0: caret to end, 1: start to caret, 2: all
    void eraseInLine(int mode);
    void eraseCharacters(int n);
    void insertCharacters(int n);
    void deleteCharacters(int n);
    void insertLines(int n);
    void deleteLines(int n);
    void scrollUp(int n); // within the scroll region
    void scrollDown(int n);
    // 0-based inclusive; ignored unless top < bottom. Homes the caret.
    void setScrollRegion(int top, int bottom);

    void saveCursor();
    void restoreCursor();

private:
    int physical(int r) const
    {
        int i = m_base + r;
        if (i >= m_rows)
            i -= m_rows;
        return m_map[size_t(i)];
    }
    TermCell *rowPtr(int r) { return &m_cells[size_t(physical(r)) * size_t(m_columns)]; }
    TermCell blank() const;
    void fillRow(int r, int from, int to, TermCell with); // [from, to)
    void scrollRegionUp(int top, int bottom, int n);
    void scrollRegionDown(int top, int bottom, int n);
    void resetTabStops();

    int m_columns = 0;
    int m_rows = 0;
    std::vector<TermCell> m_cells;
    std::vector<int> m_map; // ring position -> physical row
    int m_base = 0;         // ring position of logical row 0
    std::vector<uint8_t> m_tabStops;
    std::vector<int> m_scratch;

    int m_row = 0;
    int m_column = 0;
    bool m_wrapPending = false;
    bool m_wrapLines = true;
    bool m_caretVisible = true;
    bool m_originMode = false;
    int m_top = 0;
    int m_bottom = 0;
    TermCell m_pen;

    struct Saved {
        int row = 0;
        int column = 0;
        bool wrapPending = false;
        bool originMode = false;
        TermCell pen;
    } m_saved;
};
