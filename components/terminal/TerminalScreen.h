#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <vector>

// One character cell: the received byte, the set that gives it its glyph, and
// its attributes. A colour is an index 0..255 (0..7 the normal and 8..15 the
// bright ones), DefaultColor, or Rgb with the red, green and blue bytes.
// Concealed text has Concealed as its foreground and, in bg, the one colour
// it shows: the text colour when reversed (then read as a foreground), else
// the background. Packed in eight bytes: cells are written and scrolled in bulk.
struct TermCell {
    static constexpr uint32_t DefaultColor = 256;
    static constexpr uint32_t Concealed = 257;
    static constexpr uint32_t Rgb = 0x1000000;
    enum Attr : uint8_t { Bold = 1, Underline = 2, Reverse = 4, Blink = 8 };
    // CodePage: the byte is a code-page character; the graphics sets give
    // 0x5F..0x7E glyphs of their own.
    enum Set : uint8_t { CodePage, DecGraphics, Vt52Graphics };

    uint64_t ch : 8 = ' ';
    uint64_t attr : 4 = 0;
    uint64_t set : 2 = CodePage;
    uint64_t fg : 25 = DefaultColor;
    uint64_t bg : 25 = DefaultColor;
    bool operator==(const TermCell &) const = default;
};
static_assert(sizeof(TermCell) == 8);

// The attributes that the next characters are written with, unpacked: the
// cell's attributes and Conceal.
struct TermPen {
    static constexpr uint8_t Conceal = 16;
    uint8_t attr = 0;
    uint32_t fg = TermCell::DefaultColor;
    uint32_t bg = TermCell::DefaultColor;
    bool operator==(const TermPen &) const = default;
};

// The character a cell shows, for drawing and for comparing screens as text.
char32_t termGlyph(const TermCell &cell);

// How a row is drawn: single size, double width, or the top or bottom half
// of double width and height. A row other than single holds half the columns.
enum class TermLineSize : uint8_t { Single, DoubleWidth, DoubleTop, DoubleBottom };

// The sets that printable bytes may be in: what ESC ( and ESC ) designate,
// and the VT52's graphics mode.
enum class TermCharset : uint8_t { Ascii, British, DecGraphics, Vt52Graphics };

// The terminal's grid of Columns x Rows cells with its caret; no widgets.
// Rows are kept in a ring (a logical-to-physical row map with a moving base),
// so scrolling moves row indices, never cell contents.
class TerminalScreen {
public:
    static constexpr int MaxColumns = 512;
    static constexpr int MaxRows = 1000;
    static constexpr int WideColumns = 132;

    explicit TerminalScreen(int columns = 64, int rows = 100);

    // The configured size, clamped to 1..MaxColumns and 1..MaxRows; the screen
    // is emptied and leaves 132-column mode.
    void resize(int columns, int rows);
    // Every cell blank, caret top left; attributes and modes stay.
    void clear();
    // As after a power-on: clear, the configured size and wrapping, default
    // pen, whole-screen region, tab stops every eight columns, every mode off,
    // caret visible.
    void reset();

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    // The width that resize() chose; 132-column mode leaves it alone.
    int configuredColumns() const { return m_configuredColumns; }
    int caretRow() const { return m_row; }
    int caretColumn() const { return m_column; }
    // The last column has been written; the next printable byte wraps first.
    bool wrapPending() const { return m_wrapPending; }
    bool caretVisible() const { return m_caretVisible; }
    void setCaretVisible(bool on) { m_caretVisible = on; }

    // The configured wrapping; also puts the mode in force.
    bool wrapLines() const { return m_wrapLines; }
    void setWrapLines(bool on);
    // The wrapping in force (DECAWM), which the peer may change.
    bool autowrap() const { return m_autowrap; }
    void setAutowrap(bool on);
    bool insertMode() const { return m_insert; }
    void setInsertMode(bool on) { m_insert = on; }
    bool reverseScreen() const { return m_reverseScreen; }
    void setReverseScreen(bool on) { m_reverseScreen = on; }
    // DECCOLM: 132 columns, or back to the configured width; either way the
    // screen is emptied, the caret homed and the region reset.
    bool wideMode() const { return m_columns != m_configuredColumns; }
    void setWideMode(bool on);

    const TermCell *row(int r) const { return &m_cells[size_t(physical(r)) * size_t(m_columns)]; }
    const TermCell &cell(int r, int c) const { return row(r)[c]; }
    TermLineSize lineSize(int r) const { return TermLineSize(m_lineSize[size_t(physical(r))]); }
    // The columns row r shows: all, or half of them on a double-size row.
    int lineColumns(int r) const
    {
        return lineSize(r) == TermLineSize::Single ? m_columns : std::max(1, m_columns / 2);
    }
    // DECDWL, DECDHL, DECSWL for the caret's row. The cells stay (a single
    // size shows the right half again); the caret keeps to the shown half.
    void setLineSize(TermLineSize size);
    // The row's bytes without trailing blanks.
    QByteArray rowText(int r) const;
    // All rows joined by '\n', trailing blank rows and blanks removed.
    QByteArray text() const;
    // The same as shown, graphics as their glyphs, concealed text blank and a
    // double-size row's shown half only, in UTF-8.
    QByteArray shownText() const;

    // The attributes written with the next characters.
    TermPen &pen() { return m_pen; }
    const TermPen &pen() const { return m_pen; }

    int scrollTop() const { return m_top; }
    int scrollBottom() const { return m_bottom; }
    bool originMode() const { return m_originMode; }
    void setOriginMode(bool on);

    // Printable bytes at the caret, wrapping at the last column. In a set
    // other than ASCII the bytes below 0x80 may stand for other glyphs.
    void print(const uint8_t *bytes, qsizetype count, TermCharset set = TermCharset::Ascii);
    void print(uint8_t byte) { print(&byte, 1); }

    void carriageReturn();
    void lineFeed(); // index: down one row, scrolling the region at its bottom
    void reverseIndex();
    void nextLine() { carriageReturn(), lineFeed(); }
    void backspace();
    void tab(int count = 1);
    void backTab(int count = 1);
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
    // 0-based on the whole grid, not relative to the region, but in origin
    // mode clamped to it.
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
    // DECALN: every cell an E, the region reset, origin mode off, caret home.
    void alignmentPattern();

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
    void setRowSize(int r, TermLineSize size) { m_lineSize[size_t(physical(r))] = uint8_t(size); }
    // The caret's column brought into the shown part of its row.
    void fitColumn();
    TermCell blank() const;
    TermCell penCell() const;
    void fillRow(int r, int from, int to, TermCell with); // [from, to)
    void scrollRegionUp(int top, int bottom, int n);
    void scrollRegionDown(int top, int bottom, int n);
    void resetTabStops();
    void allocate(int columns, int rows);
    // Cells for bytes in a set other than ASCII.
    void printTranslated(const uint8_t *bytes, qsizetype count, TermCharset set);
    // Writes count cells at the caret, wrapping or not, inserting or not.
    template <typename CellAt> void write(qsizetype count, CellAt cellAt);

    int m_columns = 0;
    int m_rows = 0;
    int m_configuredColumns = 0;
    std::vector<TermCell> m_cells;
    std::vector<int> m_map;          // ring position -> physical row
    std::vector<uint8_t> m_lineSize; // per physical row
    int m_base = 0;                  // ring position of logical row 0
    std::vector<uint8_t> m_tabStops; // MaxColumns wide, so a width change keeps them
    std::vector<int> m_scratch;

    int m_row = 0;
    int m_column = 0;
    bool m_wrapPending = false;
    bool m_wrapLines = true;
    bool m_autowrap = true;
    bool m_insert = false;
    bool m_reverseScreen = false;
    bool m_caretVisible = true;
    bool m_originMode = false;
    int m_top = 0;
    int m_bottom = 0;
    TermPen m_pen;

    struct Saved {
        int row = 0;
        int column = 0;
        bool wrapPending = false;
        bool originMode = false;
        TermPen pen;
    } m_saved;
};
