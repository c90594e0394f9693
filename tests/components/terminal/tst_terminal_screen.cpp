// The parser and screen model on their own: bytes in, grid, attributes, caret
// and answers out.
#include <QRandomGenerator>
#include <QtTest>

#include "components/terminal/TerminalParser.h"
#include "components/terminal/TerminalScreen.h"

namespace {

// Feeds byte strings to a terminal parser and checks the grid, caret, attributes, row sizes and
// replies that come out. Term joins one screen to one parser, so a test feeds bytes through
// t.parser and reads the outcome from t.screen, while answers to the peer are fetched with
// takeReplies(). Most cases are rows of tables built in the _data slots and run one by one by the
// slot of the same name. The random test instead compares whole snapshots of the state, to show
// that the places where input is split do not matter.
struct Term {
    // The default 64 x 100 size matters to callers: lastRowScrollsFirstRowAway() and the scroll
    // case in attributes() look at row 99, and a CUP to row 100 has to land on the last row.
    explicit Term(int columns = 64, int rows = 100,
                  TTermEmulation emulation = TTermEmulation::teVT100orANSI)
        : screen(columns, rows)
    {
        parser.setEmulation(emulation);
    }
    TerminalScreen screen;
    // The parser is built from the screen, and members are constructed in the order they are
    // declared, so screen has to stay above it.
    TerminalParser parser{screen};
};

// Every bit of state that shows or that later input depends on.
QByteArray snapshot(const Term &t)
{
    const TerminalScreen &s = t.screen;
    QByteArray out;
    // The comma keeps neighbouring numbers apart. Without it 1 followed by 23 and 12 followed by 3
    // would give the same bytes, and two different states could compare equal.
    auto add = [&](auto v) { out += QByteArray::number(v) + ','; };
    for (int r = 0; r < s.rows(); ++r)
        for (int c = 0; c < s.columns(); ++c) {
            const TermCell &cell = s.cell(r, c);
            // These three go in as single raw bytes of fixed width, so they need no separator. The
            // colours can be larger than a byte, being palette numbers, a default marker or an RGB
            // value, so they go through add().
            out += char(cell.ch);
            out += char(cell.attr);
            out += char(cell.set);
            add(cell.fg);
            add(cell.bg);
        }
    for (auto v : {s.columns(), s.caretRow(), s.caretColumn(), s.scrollTop(), s.scrollBottom()})
        add(v);
    // New line mode is read from the parser, unlike the other flags here, which the screen holds.
    for (bool v : {s.wrapPending(), s.caretVisible(), s.originMode(), s.autowrap(), s.insertMode(),
                   s.reverseScreen(), t.parser.newLineMode()})
        add(int(v));
    add(s.pen().attr);
    add(s.pen().fg);
    add(s.pen().bg);
    add(int(t.parser.activeEmulation()));
    // The key sequence stands in for the cursor key mode: Up gives ESC [ A or ESC O A in ANSI
    // mode, and ESC A in VT52 mode.
    out += t.parser.cursorKeySequence(TerminalParser::CursorKey::Up);
    return out;
}

// A 5 x 4 grid filled row by row: "abcde", "fghij", "klmno", "pqrst".
const QByteArray fill = "abcdefghijklmnopqrst";

} // namespace

// Qt Test runs the private slots as tests. A slot named like another with _data added fills that
// one's table, and the test then runs once for each row. The two names must match exactly, or
// QFETCH finds no data.
class TestTerminalScreen : public QObject {
    Q_OBJECT

private slots:
    void screen_data();
    void screen();
    void charsets_data();
    void charsets();
    void reverseScreen();
    void lastRowScrollsFirstRowAway();
    void attributes_data();
    void attributes();
    void replies_data();
    void replies();
    void cursorReports_data();
    void cursorReports();
    void splitAnywhereGivesTheSameScreen();
    void boundedInput();
    void vt52AddressAcrossBlocks();
    void cursorKeys();
    void resizeEmpties();
};

// The inputs use the protocol's positions, which count from 1, while row and column are the
// screen's, which count from 0. ESC [3;5H is therefore expected at 2, 4.
void TestTerminalScreen::screen_data()
{
    // The columns must be added in the order in which the row lambda streams its values, and
    // QFETCH in screen() must ask for the same names and types. The emulation travels as a plain
    // int and is cast back there.
    QTest::addColumn<int>("emulation");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("force7Bit");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    // Each row's size up to the last double one: '-' single, 'W' double
    // width, 'T' and 'B' the top and bottom halves of double height.
    QTest::addColumn<QByteArray>("sizes");

    const int ansi = int(TTermEmulation::teVT100orANSI);
    const int vt52 = int(TTermEmulation::teVT52);
    const int none = int(TTermEmulation::teNone);
    // The defaults describe the usual case: wrapping on, all eight bits kept, and no double-size
    // row on the screen at the end.
    auto row = [&](const char *name, int emulation, int cols, int rows, const QByteArray &in,
                   const QByteArray &text, int r, int c, bool wrap = true, bool force7 = false,
                   const QByteArray &sizes = {}) {
        QTest::newRow(name) << emulation << cols << rows << wrap << force7 << in << text << r << c
                            << sizes;
    };
    // A shortcut for the double-size cases, which all run in ANSI mode with wrapping on, so that
    // sizes can be given without spelling out the two flags before it.
    auto sized = [&](const char *name, int cols, int rows, const QByteArray &in,
                     const QByteArray &text, int r, int c, const QByteArray &sizes) {
        row(name, ansi, cols, rows, in, text, r, c, true, false, sizes);
    };

    // Control characters.
    row("plain", ansi, 10, 5, "abc", "abc", 0, 3);
    row("CR", ansi, 10, 5, "abc\rX", "Xbc", 0, 1);
    // LF moves down only. The caret was at column 3, so X lands at column 3 of the next row, after
    // three blanks.
    row("LF keeps the column", ansi, 10, 5, "abc\nX", "abc\n   X", 1, 4);
    // The literals are split because a hex escape takes in as many hex digits as follow: \x0b
    // directly before the letter b would be read as one longer escape. The same split appears
    // wherever a digit or one of a to f follows an escape.
    row("VT and FF act as LF", ansi, 10, 5,
        "a\x0b"
        "b\x0c"
        "c",
        "a\n b\n  c", 2, 3);
    // BS moves the caret and erases nothing: from column 3 it goes back to 1, X replaces b there,
    // and c stays.
    row("BS", ansi, 10, 5, "abc\b\bX", "aXc", 0, 2);
    row("BS at column 0", ansi, 10, 5, "\bX", "X", 0, 1);
    // The length 6 is given because of the NUL inside. Without it the array would end after the
    // second byte and the rest would go untested.
    row("BEL, NUL, DEL not shown", ansi, 10, 5,
        QByteArray("a\x07\0b\x7f"
                   "c",
                   6),
        "abc", 0, 3);
    // screen() also checks that no reply is waiting, so this row proves that ENQ is not answered
    // either.
    row("ENQ not shown", ansi, 10, 5,
        "a\x05"
        "b",
        "ab", 0, 2);

    // Cursor movement.
    row("CUP", ansi, 10, 5, "\x1b[3;5H", "", 2, 4);
    row("CUP default", ansi, 10, 5, "\x1b[3;5H\x1b[H", "", 0, 0);
    // An empty parameter counts as 1, so only the column is set here.
    row("CUP empty row", ansi, 10, 5, "\x1b[;5H", "", 0, 4);
    row("CUP clamps", ansi, 10, 5, "\x1b[99;99H", "", 4, 9);
    // The row number does not fit in 32 bits. It has to clamp to the last row instead of
    // overflowing into a small or negative one.
    row("CUP huge", ansi, 10, 5, "\x1b[99999999999;2H", "", 4, 1);
    row("HVP", ansi, 10, 5, "\x1b[2;3f", "", 1, 2);
    row("CUU", ansi, 10, 5, "\x1b[3;5H\x1b[2A", "", 0, 4);
    row("CUU clamps", ansi, 10, 5, "\x1b[3;5H\x1b[9A", "", 0, 4);
    // A count of 0 moves by one, from row 2 to row 1.
    row("CUU 0 is 1", ansi, 10, 5, "\x1b[3;5H\x1b[0A", "", 1, 4);
    row("CUD", ansi, 10, 5, "\x1b[B", "", 1, 0);
    row("CUD clamps", ansi, 10, 5, "\x1b[9B", "", 4, 0);
    row("CUF", ansi, 10, 5, "\x1b[3C", "", 0, 3);
    row("CUF clamps", ansi, 10, 5, "\x1b[99C", "", 0, 9);
    row("CUB", ansi, 10, 5, "\x1b[5G\x1b[2D", "", 0, 2);
    row("CUB clamps", ansi, 10, 5, "\x1b[D", "", 0, 0);
    row("CNL", ansi, 10, 5, "\x1b[3;5H\x1b[E", "", 3, 0);
    // CPL goes up two rows and also returns to column 0, whereas CUU keeps the column.
    row("CPL", ansi, 10, 5, "\x1b[3;5H\x1b[2F", "", 0, 0);
    row("CHA", ansi, 10, 5, "\x1b[7G", "", 0, 6);
    row("VPA", ansi, 10, 5, "\x1b[4d", "", 3, 0);

    // Erasing and editing, on the filled 5 x 4 grid.
    row("ED 0", ansi, 5, 4, fill + "\x1b[2;3H\x1b[J", "abcde\nfg", 1, 2);
    // ED 1 includes the caret's cell as well, so columns 0 to 2 of row 1 are blanked and "ij"
    // stays. The emptied top row still shows as a bare line break.
    row("ED 1", ansi, 5, 4, fill + "\x1b[2;3H\x1b[1J", "\n   ij\nklmno\npqrst", 1, 2);
    row("ED 2", ansi, 5, 4, fill + "\x1b[2;3H\x1b[2J", "", 1, 2);
    row("EL 0", ansi, 5, 4, fill + "\x1b[2;3H\x1b[K", "abcde\nfg\nklmno\npqrst", 1, 2);
    row("EL 1", ansi, 5, 4, fill + "\x1b[2;3H\x1b[1K", "abcde\n   ij\nklmno\npqrst", 1, 2);
    row("EL 2", ansi, 5, 4, fill + "\x1b[2;3H\x1b[2K", "abcde\n\nklmno\npqrst", 1, 2);
    // ECH blanks cells in place. ICH, next, pushes the rest to the right and loses "ij" at the
    // edge, and DCH pulls the rest to the left.
    row("ECH", ansi, 5, 4, fill + "\x1b[2;2H\x1b[2X", "abcde\nf  ij\nklmno\npqrst", 1, 1);
    row("ICH", ansi, 5, 4, fill + "\x1b[2;2H\x1b[2@", "abcde\nf  gh\nklmno\npqrst", 1, 1);
    row("DCH", ansi, 5, 4, fill + "\x1b[2;2H\x1b[2P", "abcde\nfij\nklmno\npqrst", 1, 1);
    row("DCH past the end", ansi, 5, 4, fill + "\x1b[2;2H\x1b[99P", "abcde\nf\nklmno\npqrst", 1, 1);
    // IL also takes the caret to column 0. The last row, "pqrst", is pushed off the bottom.
    row("IL", ansi, 5, 4, fill + "\x1b[2;3H\x1b[L", "abcde\n\nfghij\nklmno", 1, 0);
    row("IL many", ansi, 5, 4, fill + "\x1b[2;3H\x1b[99L", "abcde", 1, 0);
    row("DL", ansi, 5, 4, fill + "\x1b[2;3H\x1b[M", "abcde\nklmno\npqrst", 1, 0);
    // SU and SD move the content under the caret, which stays where the fill left it, in the last
    // column of the last row.
    row("SU", ansi, 5, 4, fill + "\x1b[S", "fghij\nklmno\npqrst", 3, 4);
    row("SD", ansi, 5, 4, fill + "\x1b[T", "\nabcde\nfghij\nklmno", 3, 4);

    // The last column.
    row("last column waits", ansi, 5, 4, "abcde", "abcde", 0, 4);
    row("next character wraps", ansi, 5, 4, "abcdef", "abcde\nf", 1, 1);
    // The pending wrap must not count as a line of its own: CR LF leads to row 1, not to row 2
    // with an empty row between.
    row("CR LF after a full row", ansi, 5, 4, "abcde\r\n", "abcde", 1, 0);
    row("CR cancels the wrap", ansi, 5, 4, "abcde\rX", "Xbcde", 0, 1);
    // After LF the caret is still in column 4 but nothing is pending, so X goes there and not to
    // the start of a further row.
    row("LF cancels the wrap", ansi, 5, 4, "abcde\nX", "abcde\n    X", 1, 4);
    // BS counts from column 4, where the caret stands, and not from a place past the edge. X
    // therefore replaces d at column 3.
    row("BS cancels the wrap", ansi, 5, 4, "abcde\bX", "abcXe", 0, 4);
    // The wrap does what a line feed does on the last row: the grid scrolls by one and u opens the
    // new bottom row.
    row("wrap on the last row scrolls", ansi, 5, 4, fill + "u", "fghij\nklmno\npqrst\nu", 3, 1);
    row("65th character", ansi, 64, 100, QByteArray(64, 'x') + 'y', QByteArray(64, 'x') + "\ny", 1,
        1);
    row("no wrap overwrites", ansi, 5, 4, "abcdefg", "abcdg", 0, 4, false);
    row("no wrap then CR", ansi, 5, 4, "abcdefg\rX", "Xbcdg", 0, 1, false);
    // A long run of equal characters has to end as it would one by one: the z fill the row, the
    // rest overwrite the last cell, and q replaces the last of them.
    row("no wrap, long run", ansi, 5, 4, "ab" + QByteArray(100, 'z') + 'q', "abzzq", 0, 4, false);

    // Modes the peer sets.
    row("DECAWM off overwrites the last column", ansi, 5, 4, "\x1b[?7labcdefg", "abcdg", 0, 4);
    row("DECAWM on again wraps", ansi, 5, 4, "\x1b[?7l\x1b[?7habcdef", "abcde\nf", 1, 1);
    // Turning DECAWM off has to clear the pending wrap as well as the mode, or X would still go to
    // the next row. It replaces e instead.
    row("DECAWM off drops a pending wrap", ansi, 5, 4, "abcde\x1b[?7lX", "abcdX", 0, 4);
    // The peer's mode overrides the configured setting, which is off here. RIS brings the setting
    // back, as a later row checks.
    row("DECAWM on without the setting", ansi, 5, 4, "\x1b[?7habcdef", "abcde\nf", 1, 1, false);
    // Each inserted character shifts the row once: "fghij" becomes "fXghi" and then "fXYgh", with
    // the cells pushed past the edge lost.
    row("IRM pushes the row right", ansi, 5, 4, fill + "\x1b[2;2H\x1b[4hXY",
        "abcde\nfXYgh\nklmno\npqrst", 1, 3);
    row("IRM off replaces", ansi, 5, 4, fill + "\x1b[2;2H\x1b[4h\x1b[4lX",
        "abcde\nfXhij\nklmno\npqrst", 1, 2);
    row("IRM in the last column, then wrapping", ansi, 5, 4, "abcd\x1b[4hXY", "abcdX\nY", 1, 1);
    // The run is longer than the row. XYZUV takes all five cells and pushes a and b out, and W
    // wraps to a row of its own.
    row("IRM with a long run", ansi, 5, 4, "ab\r\x1b[4hXYZUVW", "XYZUV\nW", 1, 1);
    // With no wrapping, W is put in the last column once the row is full and replaces V. It does
    // not shift X to U.
    row("IRM without wrapping", ansi, 5, 4, "abcde\r\x1b[4h\x1b[?7lXYZUVW", "XYZUW", 0, 4);
    row("LNM: LF, VT and FF return the caret", ansi, 10, 5,
        "\x1b[20habc\ndef\x0bg\x0c"
        "h",
        "abc\ndef\ng\nh", 3, 1);
    row("LNM reset", ansi, 10, 5, "\x1b[20h\x1b[20labc\nd", "abc\n   d", 1, 4);
    // A CHA far past the edge shows the width: column 200 clamps to index 131.
    row("DECCOLM gives 132 columns", ansi, 10, 3, "\x1b[?3h\x1b[200G", "", 0, 131);
    row("DECCOLM empties and homes", ansi, 10, 3, "abc\x1b[2;3H\x1b[?3hX", "X", 0, 1);
    // CUD stops at the bottom of the scroll region. Reaching row 3 shows that the region of rows 1
    // and 2 is gone.
    row("DECCOLM resets the region", ansi, 10, 4, "\x1b[1;2r\x1b[?3h\x1b[9B", "", 3, 0);
    // The width after a reset is the one the screen was made with, 10 here, so column 200 clamps
    // to index 9.
    row("DECCOLM reset gives the configured width", ansi, 10, 3, "\x1b[?3habc\x1b[?3l\x1b[200GX",
        "         X", 0, 9);
    row("DECCOLM reset empties the same width", ansi, 10, 3, "abc\x1b[2;2H\x1b[?3lX", "X", 0, 1);
    row("DECALN", ansi, 3, 2, "ab\x1b#8", "EEE\nEEE", 0, 0);
    row("DECALN resets region and origin mode", ansi, 3, 3, "\x1b[2;3r\x1b[?6h\x1b#8\x1b[3;1HX",
        "EEE\nEEE\nXEE", 2, 1);
    // Both sequences set the size of the same row and the later one wins, so it ends as double
    // width.
    row("other ESC # sequences", ansi, 10, 5, "a\x1b#3b\x1b#6c", "abc", 0, 3, true, false, "W");
    // The text after RIS tests each mode: f wraps, so autowrap is on; X replaces f and does not
    // push it, so insert mode is off; the last LF keeps column 1, so new line mode is off.
    // Wrapping after five characters shows that the 132 columns are gone too.
    row("RIS ends the modes", ansi, 5, 4,
        "\x1b[?7l\x1b[4h\x1b[20h\x1b[?3h\x1b"
        "cabcdef\rX\n",
        "abcde\nX", 2, 1);
    row("RIS goes back to the configured wrapping", ansi, 5, 4,
        "\x1b[?7h\x1b"
        "cabcdefg",
        "abcdg", 0, 4, false);

    // Scrolling and the scroll region.
    row("LF on the last row", ansi, 5, 4, "1\r\n2\r\n3\r\n4\r\n5", "2\n3\n4\n5", 3, 1);
    row("DECSTBM homes", ansi, 5, 4, fill + "\x1b[2;3r", fill.left(5) + "\nfghij\nklmno\npqrst", 0,
        0);
    // The region is rows 1 and 2 counted from 0. LF on its bottom row scrolls just these two, so
    // "fghij" goes, a blank row comes in at row 2, and "pqrst" below does not move.
    row("LF at the region bottom", ansi, 5, 4, fill + "\x1b[2;3r\x1b[3;1H\n",
        "abcde\nklmno\n\npqrst", 2, 0);
    row("IND at the region bottom", ansi, 5, 4,
        fill + "\x1b[2;3r\x1b[3;1H\x1b"
               "D",
        "abcde\nklmno\n\npqrst", 2, 0);
    row("NEL at the region bottom", ansi, 5, 4,
        fill + "\x1b[2;3r\x1b[3;3H\x1b"
               "E",
        "abcde\nklmno\n\npqrst", 2, 0);
    row("RI at the region top", ansi, 5, 4, fill + "\x1b[2;3r\x1b[2;1H\x1bM",
        "abcde\n\nfghij\npqrst", 1, 0);
    // RI on the top row scrolls the content down and keeps the caret's column, 3.
    row("RI at the top row", ansi, 5, 4, "abc\x1bM", "\nabc", 0, 3);
    // Below the region there is nothing to scroll: on the last row the LF neither moves the caret
    // nor touches the content.
    row("LF below the region", ansi, 5, 4, fill + "\x1b[1;2r\x1b[4;1H\n",
        "abcde\nfghij\nklmno\npqrst", 3, 0);
    // A region needs at least two rows. A refused one must not home the caret either, so it stays
    // at column 2.
    row("invalid region ignored", ansi, 5, 4, "ab\x1b[3;3r", "ab", 0, 2);
    // In origin mode row 1 means the first row of the region, which is row 1 counted from 0.
    row("origin mode", ansi, 5, 4, fill + "\x1b[2;3r\x1b[?6h\x1b[1;1HX",
        "abcde\nXghij\nklmno\npqrst", 1, 1);
    row("origin mode clamps", ansi, 5, 4, "\x1b[2;3r\x1b[?6h\x1b[9;9H", "", 2, 4);
    row("CUU stops at the region", ansi, 5, 4, "\x1b[2;3r\x1b[3;1H\x1b[9A", "", 1, 0);
    row("CUD stops at the region", ansi, 5, 4, "\x1b[2;3r\x1b[2;1H\x1b[9B", "", 2, 0);
    row("region reset", ansi, 5, 4, "\x1b[2;3r\x1b[r\x1b[9B", "", 3, 0);

    // Tab stops.
    row("HT", ansi, 10, 2, "\tX", "        X", 0, 9);
    // A tab in the last column must leave the wrap pending. If it were cleared, X would overwrite
    // e.
    row("HT after a full row keeps its last character", ansi, 5, 4, "abcde\tX", "abcde\nX", 1, 1);
    row("CHT after a full row", ansi, 5, 4, "abcde\x1b[2IX", "abcde\nX", 1, 1);
    row("CBT", ansi, 20, 2, "\x1b[19G\x1b[ZX", QByteArray(16, ' ') + 'X', 0, 17);
    // Column 17 is index 16, itself a stop. CBT looks for a stop strictly to the left and so goes
    // to 8.
    row("CBT from a stop", ansi, 20, 2, "\x1b[17G\x1b[ZX", QByteArray(8, ' ') + 'X', 0, 9);
    row("CBT twice", ansi, 20, 2, "\x1b[19G\x1b[2ZX", QByteArray(8, ' ') + 'X', 0, 9);
    row("CBT stops at the first column", ansi, 20, 2, "\x1b[5G\x1b[9ZX", "X", 0, 1);
    // The caret stands on index 9 with a wrap pending. CBT goes to the stop at 8, X replaces i,
    // and j stays.
    row("CBT after a full row", ansi, 10, 2, "abcdefghij\x1b[ZX", "abcdefghXj", 0, 9);
    // Past the last stop, tabs end in the last column and stay there: 8, then 9, then 9 again.
    row("HT to the last column", ansi, 10, 2, "a\t\t\tb", "a        b", 0, 9);
    row("HTS", ansi, 10, 2, "\x1b[4G\x1bH\r\tX", "   X", 0, 4);
    // The stop at index 8 is cleared, and with no other stop left the tab runs to the last column.
    row("TBC 0", ansi, 10, 2, "\x1b[9G\x1b[g\r\tX", "         X", 0, 9);
    row("TBC 3", ansi, 10, 2, "\x1b[3g\tX", "         X", 0, 9);

    // Save and restore.
    row("ESC 7 / 8", ansi, 10, 5,
        "ab\x1b"
        "7\x1b[3;4Hcd\x1b"
        "8X",
        "abX\n\n   cd", 0, 3);
    row("CSI s / u", ansi, 10, 5, "ab\x1b[s\x1b[2;2H\x1b[uX", "abX", 0, 3);

    // Double-size rows hold half the columns; the cells past the half stay
    // (xterm keeps them too) and show again at single size.
    sized("DECDWL wraps at the half", 10, 4, "\x1b#6abcdefg", "abcde\nfg", 1, 2, "W");
    sized("DECDWL caret stops at the half", 10, 4, "\x1b#6\x1b[9CX", "    X", 0, 4, "W");
    // The caret was at column 8, past the half of 5, and is brought to column 4. X replaces e, and
    // "fgh" stays in the cells beyond the half.
    sized("DECDWL brings the caret into the half", 10, 4, "abcdefgh\x1b#6X", "abcdXfgh", 0, 4, "W");
    sized("DECSWL shows the right half again", 10, 4, "abcdefgh\x1b#6\x1b#5", "abcdefgh", 0, 4, "");
    sized("DECDHL top and bottom", 10, 4, "\x1b#3ab\r\n\x1b#4ab", "ab\nab", 1, 2, "TB");
    sized("DECDHL wraps at the half", 10, 4, "\x1b#3abcdef", "abcde\nf", 1, 1, "T");
    // Half of an odd width is rounded down: 5 columns leave room for two characters.
    sized("odd width", 5, 4, "\x1b#6abc", "ab\nc", 1, 1, "W");
    sized("CUP on a double row", 10, 4, "\x1b[2;1H\x1b#6\x1b[2;9HX", "\n    X", 1, 4, "-W");
    // The limit is that of the row the caret arrives on. Column 8 is fine on row 0 but becomes 4
    // on the double row below.
    sized("down into a double row", 10, 4, "\x1b[2;1H\x1b#6\x1b[1;9H\x1b[BX", "\n    X", 1, 4,
          "-W");
    sized("up into a double row", 10, 4, "\x1b#6\x1b[2;9H\x1b[AX", "    X", 0, 4, "W");
    sized("LF into a double row", 10, 4, "\x1b[2;1H\x1b#6\x1b[1;9H\nX", "\n    X", 1, 4, "-W");
    // Here the caret does not move, but the scroll puts a double row under it, so the column has
    // to be checked after scrolling too.
    sized("SD brings a double row under the caret", 10, 4, "\x1b#6\x1b[2;9H\x1b[TX", "\n    X", 1,
          4, "-W");
    sized("SU brings a double row under the caret", 10, 4, "\x1b[2;1H\x1b#6\x1b[1;9H\x1b[SX",
          "    X", 0, 4, "W");
    // Half of 20 is 10 columns. The first tab reaches 8, and the second stops at 9, the last
    // column of the half.
    sized("HT on a double row", 20, 4, "\x1b#6\t\tX", "         X", 0, 9, "W");
    sized("restore onto a double row", 10, 4,
          "\x1b[1;9H\x1b"
          "7\x1b#6\x1b"
          "8X",
          "    X", 0, 4, "W");
    // Inserting and deleting work on all ten cells and not on the shown half, so the right part
    // stays in step when the row becomes single again.
    sized("ICH shifts the whole row", 10, 4, "abcdefghi\x1b#6\x1b[1G\x1b[@", " abcdefghi", 0, 0,
          "W");
    sized("DCH shifts the whole row", 10, 4, "abcdefghij\x1b#6\x1b[1G\x1b[P", "bcdefghij", 0, 0,
          "W");
    // With no wrap the caret stays at column 4, so y pushes x and z pushes y into cells beyond the
    // half. ESC # 5 then shows them in the order "zyx".
    row("inserting past the half without wrapping", ansi, 10, 4, "\x1b[4h\x1b#6\x1b[5Gxyz\x1b#5",
        "    zyx", 0, 4, false);
    sized("ED 2 makes rows single", 10, 4, "\x1b#6ab\x1b[2Jc", "  c", 0, 3, "");
    // The caret is on row 0 and the double row is below it. A row that is erased in full goes back
    // to single size.
    sized("ED 0 from the first column", 10, 4, "\x1b[2;1H\x1b#6\x1b[1;1H\x1b[Jx", "x", 0, 1, "");
    // Erasing begins at column 2, so part of the row stays, and so does its size.
    sized("ED 0 keeps the caret's row", 10, 4, "\x1b#6ab\x1b[J", "ab", 0, 2, "W");
    sized("EL keeps the size", 10, 4, "\x1b#6ab\x1b[2Kc", "  c", 0, 3, "W");
    // The first double row scrolls off, the second moves up to row 0 with its size, and the new
    // bottom row is single.
    sized("rows scrolled in are single", 10, 2, "\x1b#6a\r\n\x1b#6b\r\n", "b", 1, 0, "W");
    sized("RI scrolls a single row in", 10, 2, "\x1b#6a\x1bMb", " b\na", 0, 2, "-W");
    sized("IL moves the size with the row", 10, 4, "\x1b#6x\x1b[L\x1b[2;1Hy", "\ny", 1, 1, "-W");
    sized("DECALN makes rows single", 3, 2, "\x1b#6\x1b#8", "EEE\nEEE", 0, 0, "");
    sized("RIS makes rows single", 10, 2,
          "\x1b#6\x1b"
          "c",
          "", 0, 0, "");
    // VT52 mode has no ESC # sequence with a further byte, so the sequence ends at # and the 6 is
    // shown as text.
    sized("double size alone in VT52 mode is text", 10, 2, "\x1b[?2l\x1b#6", "6", 0, 1, "");

    // REP repeats the character just written, and only that.
    row("REP", ansi, 10, 2, "a\x1b[3bX", "aaaaX", 0, 5);
    row("REP once by default", ansi, 10, 2, "a\x1b[b", "aa", 0, 2);
    // The copies wrap like typed characters: two fill row 0 and the other two go to row 1.
    row("REP wraps", ansi, 5, 2, "abc\x1b[4b", "abccc\ncc", 1, 2);
    row("REP without wrapping", ansi, 5, 2, "abc\x1b[9b", "abccc", 0, 4, false);
    // The control clears the character to be repeated, so the REP does nothing and a stays single.
    row("REP after a control", ansi, 10, 2, "a\r\x1b[3b", "a", 0, 0);
    row("REP after a sequence", ansi, 10, 2, "a\x1b[1m\x1b[3b", "a", 0, 1);
    // The BS inside the sequence acts at once, moving the caret to 0, and it also clears what REP
    // would repeat.
    row("REP after a control inside it", ansi, 10, 2, "a\x1b[\b3b", "a", 0, 0);
    row("REP with nothing before", ansi, 10, 2, "\x1b[3bZ", "Z", 0, 1);
    // The second REP finds nothing to repeat, because a sequence came after the last character
    // written. The result is three letters, not five.
    row("REP twice", ansi, 10, 2, "a\x1b[2b\x1b[2b", "aaa", 0, 3);
    row("REP of the last of a run", ansi, 10, 2, "xyz\x1b[2b", "xyzzz", 0, 5);
    sized("REP on a double row", 10, 4, "\x1b#6a\x1b[6b", "aaaaa\naa", 1, 2, "W");
    row("REP split across blocks", ansi, 10, 2, "q\x1b[2b", "qqq", 0, 3);

    // Eight-bit bytes are characters.
    row("0x9B is a character", ansi, 10, 5,
        "\x9b"
        "1mA",
        "\x9b"
        "1mA",
        0, 4);
    row("0x80..0x9F and 0xFF", ansi, 10, 5, "\x80\x8d\x9f\xff", "\x80\x8d\x9f\xff", 0, 4);
    // The top bit is cleared before anything is read: 0xC1 becomes 0x41, which is A, and 0xE2
    // becomes 0x62, which is b.
    row("force 7 bit", ansi, 10, 5, "\xc1\xe2", "Ab", 0, 2, true, true);
    // Clearing the top bit comes before the control codes are recognised, so 0x9B becomes 0x1B,
    // and with the [ it begins a CSI sequence.
    row("force 7 bit makes ESC", ansi, 10, 5, "\x9b[2;2HX", "\n X", 1, 2, true, true);

    // Sequences that are read and dropped.
    row("OSC with BEL", ansi, 10, 5,
        "a\x1b]0;title\x07"
        "b",
        "ab", 0, 2);
    row("OSC with ST", ansi, 10, 5, "a\x1b]2;title\x1b\\b", "ab", 0, 2);
    // Since 0x9C is data, the string goes on through b until BEL. Only c is shown after a.
    row("0x9C does not end OSC", ansi, 10, 5,
        "a\x1b]0;t\x9c"
        "b\x07"
        "c",
        "ac", 0, 2);
    row("DCS", ansi, 10, 5, "a\x1bPq#0;1\x1b\\b", "ab", 0, 2);
    row("APC SOS PM", ansi, 10, 5, "a\x1b_x\x1b\\\x1bXy\x1b\\\x1b^z\x1b\\b", "ab", 0, 2);
    row("charset designation", ansi, 10, 5, "a\x1b(0\x1b(Bb", "ab", 0, 2);
    row("G2 and G3 designations", ansi, 10, 5, "a\x1b*0\x1b+0b", "ab", 0, 2);
    // Every intermediate byte is read up to the final one. If the parser stopped at the first, the
    // 0 would show up as text.
    row("many intermediates", ansi, 10, 5, "a\x1b(%0b", "ab", 0, 2);
    row("private mode", ansi, 10, 5, "a\x1b[?1049hb", "ab", 0, 2);
    row("intermediate", ansi, 10, 5, "a\x1b[2$pb", "ab", 0, 2);
    row("unknown final", ansi, 10, 5, "\x1b[5za", "a", 0, 1);
    row("CAN aborts", ansi, 10, 5,
        "a\x1b[3\x18"
        "b",
        "ab", 0, 2);
    row("SUB aborts", ansi, 10, 5,
        "a\x1b]0;x\x1a"
        "b",
        "ab", 0, 2);
    // CR inside the sequence runs at once, and the sequence then goes on: the caret goes to 0,
    // then one to the right, and X replaces b.
    row("controls act inside CSI", ansi, 10, 5, "ab\x1b[\r1CX", "aX", 0, 2);
    row("ESC restarts", ansi, 10, 5, "a\x1b\x1b[Cb", "a b", 0, 3);
    // A byte above 0x7F cannot belong to a CSI sequence. It ends the sequence without any effect
    // and is itself shown.
    row("8-bit byte ends CSI", ansi, 10, 5,
        "a\x1b[3\xe9"
        "b",
        "a\xe9"
        "b",
        0, 3);
    // DEL is skipped and leaves the parameter as it was, so the caret moves by 2.
    row("DEL inside CSI", ansi, 10, 5,
        "\x1b[2\x7f"
        "CX",
        "  X", 0, 3);
    row("many parameters", ansi, 10, 5, "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19H", "",
        0, 1);
    // The 7 is the 41st parameter, after forty zeros, and lies past the 32 that are kept. Autowrap
    // therefore stays on and k wraps. The l after the 7 ends the sequence and is not text.
    row("modes past the last parameter", ansi, 10, 5,
        "\x1b[?" + QByteArray(40, '0').replace("0", "0;") + "7labcdefghijkl", "abcdefghij\nkl", 1,
        2);
    row("RIS", ansi, 10, 5,
        "ab\x1b[2;3r\x1b"
        "c",
        "", 0, 0);

    // VT52.
    row("VT52 Y", vt52, 5, 4, "\x1bY\"#X", "\n\n   X", 2, 4);
    row("VT52 Y clamps", vt52, 5, 4, "\x1bY~~", "", 3, 4);
    row("VT52 A", vt52, 5, 4,
        "\x1bY\"\"\x1b"
        "A",
        "", 1, 2);
    row("VT52 B", vt52, 5, 4,
        "\x1bY\"\"\x1b"
        "B",
        "", 3, 2);
    row("VT52 C", vt52, 5, 4,
        "\x1bY\"\"\x1b"
        "C",
        "", 2, 3);
    row("VT52 D", vt52, 5, 4,
        "\x1bY\"\"\x1b"
        "D",
        "", 2, 1);
    row("VT52 H", vt52, 5, 4, "ab\x1bHX", "Xb", 0, 1);
    row("VT52 I scrolls at the top", vt52, 5, 4, "ab\x1bI", "\nab", 0, 2);
    row("VT52 I moves up", vt52, 5, 4, "a\r\nb\x1bIX", "aX\nb", 0, 2);
    row("VT52 J", vt52, 5, 4, fill + "\x1bY!\"\x1bJ", "abcde\nfg", 1, 2);
    row("VT52 K", vt52, 5, 4, fill + "\x1bY!\"\x1bK", "abcde\nfg\nklmno\npqrst", 1, 2);
    row("VT52 F G = >", vt52, 5, 4,
        "a\x1b"
        "F\x1bG\x1b=\x1b>b",
        "ab", 0, 2);
    row("VT52 ignores SO", vt52, 5, 4,
        "\x0e"
        "a",
        "a", 0, 1);
    row("VT52 < enters ANSI", vt52, 5, 4, "\x1b<\x1b[2;2HX", "\n X", 1, 2);
    // ESC [ is an unknown sequence of two bytes here, so the parser drops just those and shows the
    // rest.
    row("VT52 shows CSI text", vt52, 10, 4, "\x1b[2;2H", "2;2H", 0, 4);
    row("VT52 controls", vt52, 10, 4, "ab\bX\r\nc\td", "aX\nc       d", 1, 9);
    row("DECANM enters VT52", ansi, 5, 4, "\x1b[?2l\x1bY!!X", "\n X", 1, 2);

    // No emulation.
    row("none drops ESC", none, 10, 4, "a\x1b[31mb", "a[31mb", 0, 6);
    row("none controls", none, 10, 4, "ab\bX\r\nc\td", "aX\nc       d", 1, 9);
    row("none drops other controls", none, 10, 4,
        "a\x0b\x0c\x05"
        "b",
        "ab", 0, 2);
}

// Both settings are made before the input is fed, since they change how the bytes are taken. The
// whole input goes in as one block.
void TestTerminalScreen::screen()
{
    QFETCH(int, emulation);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(bool, wrap);
    QFETCH(bool, force7Bit);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, text);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QByteArray, sizes);

    Term t(columns, rows, TTermEmulation(emulation));
    t.screen.setWrapLines(wrap);
    t.parser.setForce7Bit(force7Bit);
    t.parser.feed(input);
    QCOMPARE(t.screen.text(), text);
    QCOMPARE(t.screen.caretRow(), row);
    QCOMPARE(t.screen.caretColumn(), column);
    // No input in this table asks for an answer, so a waiting reply would mean that one was sent
    // unasked.
    QVERIFY(t.parser.takeReplies().isEmpty());
    // The line size serves as an index into the four letters, so this relies on the enum counting
    // single, double width, top half and bottom half from 0.
    QByteArray shownSizes;
    for (int r = 0; r < t.screen.rows(); ++r)
        shownSizes += "-WTB"[int(t.screen.lineSize(r))];
    // Single rows at the end are cut off, so a table row names sizes only as far as the last
    // double one, and a plain screen gives an empty string.
    while (shownSizes.endsWith('-'))
        shownSizes.chop(1);
    QCOMPARE(shownSizes, sizes);
}

void TestTerminalScreen::charsets_data()
{
    QTest::addColumn<int>("emulation");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("shown");

    const int ansi = int(TTermEmulation::teVT100orANSI);
    const int vt52 = int(TTermEmulation::teVT52);
    const int none = int(TTermEmulation::teNone);
    auto row = [](const char *name, int emulation, const QByteArray &in, const char *shown) {
        QTest::newRow(name) << emulation << in << QString::fromUtf8(shown);
    };

    // The underscore comes first and shows as a blank. The set changes the 32 codes from 0x5F to
    // 0x7E, and each of them appears here once.
    row("DEC Special Graphics", ansi, "\x1b(0_`abcdefghijklmnopqrstuvwxyz{|}~",
        " ◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·");
    row("graphics leave the rest alone", ansi, "\x1b(0AZ^09 \xe9", "AZ^09 é");
    // The set is kept with each cell: going back to ASCII changes the q that follows, not the
    // three line characters already written.
    row("back to ASCII", ansi, "\x1b(0lqk\x1b(Bq", "┌─┐q");
    row("G1 by SO, G0 by SI", ansi, "\x1b)0a\x0eqx\x0fq", "a─│q");
    // SO selects G1 even when nothing was designated to it. It is then ASCII, so the q is shown as
    // it is.
    row("SO without a G1 designation", ansi, "\x0eq", "q");
    row("G1 designation alone", ansi, "\x1b)0q", "q");
    row("British", ansi, "\x1b(A#q\x1b(B#", "£q#");
    row("British as G1", ansi, "\x1b)A\x0e#\x0f#", "£#");
    row("alternate ROMs", ansi, "\x1b(1q\x1b(2q", "qq");
    row("unknown set keeps the designation", ansi, "\x1b(0\x1b(Kq", "─");
    // Saved are G1 as graphics and the fact that G1 is in use. Both are changed before the second
    // q is written at column 1. The restore brings back the sets and column 0, so the last q is a
    // line in front of it.
    row("DECSC keeps the sets", ansi,
        "\x1b)0\x0e\x1b"
        "7\x1b)B\x0f\x1b[2Gq\x1b"
        "8q",
        "─q");
    row("CSI s keeps the sets", ansi, "\x1b(0\x1b[s\x1b(B\x1b[2Gq\x1b[uq", "─q");
    row("RIS", ansi,
        "\x1b(0\x1b)0\x0e\x1b"
        "cq",
        "q");
    row("VT52 graphics", vt52,
        "\x1b"
        "F^_`abcdefghijklmnopqrstuvwxyz{|}~\x1bGa",
        "^  ▮⅟   °±→…÷↓⎺⎺⎻⎻⎼⎼⎽⎽₀₁₂₃₄₅₆₇₈₉¶a");
    // VT52 mode does not use the designated sets but does not drop them either: the first q is
    // plain and the one after ESC < is a line again.
    row("VT52 mode leaves G0 alone", ansi, "\x1b(0\x1b[?2lq\x1b<q", "q─");
    // Leaving VT52 mode ends its graphics for good. Entering it a second time begins with plain
    // text, as the last q shows.
    row("ANSI mode ends VT52 graphics", ansi,
        "\x1b[?2l\x1b"
        "Fq\x1b<q\x1b[?2lq",
        "⎼qq");
    row("graphics mode is VT52's", ansi,
        "\x1b"
        "Fq",
        "q");
    row("no emulation", none, "\x1b(0q\x0eq", "(0qq");
    // Concealed text is not shown; its bytes stay.
    row("concealed", ansi, "a\x1b[8mbc\x1b[28md", "a  d");
    row("concealed graphics", ansi, "\x1b(0a\x1b[8mqq\x1b[28mx", "▒  │");
    // REP repeats in the set the character was written in.
    row("REP of a graphic", ansi, "\x1b(0q\x1b[3b", "────");
    // The designation is a sequence, so the REP after it has nothing to repeat. One line character
    // and one q are left.
    row("REP after a designation", ansi, "\x1b(0q\x1b(B\x1b[3bq", "─q");
    row("REP by SO and SI", ansi, "\x1b)0\x0eq\x1b[2b\x0fq\x1b[2b", "───qqq");
}

// text() gives the received bytes, while shownText() gives UTF-8 with the character sets applied
// and concealed text blanked. The comparison is made on what a user would see.
void TestTerminalScreen::charsets()
{
    QFETCH(int, emulation);
    QFETCH(QByteArray, input);
    QFETCH(QString, shown);

    Term t(64, 4, TTermEmulation(emulation));
    t.parser.feed(input);
    QCOMPARE(QString::fromUtf8(t.screen.shownText()), shown);
    // The received bytes stay as they came, but the British pound sign.
    if (!input.contains("\x1b(A") && !input.contains("\x1b)A"))
        QCOMPARE(t.screen.rowText(0).size(), shown.size());
}

// Reverse screen is one flag for the whole screen. The cells are not rewritten, so turning it off
// needs no repair, and RIS has to clear it.
void TestTerminalScreen::reverseScreen()
{
    Term t;
    t.parser.feed("ab\x1b[?5h");
    QVERIFY(t.screen.reverseScreen());
    QCOMPARE(t.screen.text(), QByteArray("ab")); // the content stays
    t.parser.feed("\x1b[?5l");
    QVERIFY(!t.screen.reverseScreen());
    t.parser.feed("\x1b[?5h\x1b"
                  "c");
    QVERIFY(!t.screen.reverseScreen());
}

// Each of the 100 lines ends in a line feed, so the last one scrolls once: L0 is gone, L99 is on
// row 98 and the bottom row is empty.
void TestTerminalScreen::lastRowScrollsFirstRowAway()
{
    Term t;
    QByteArray in;
    for (int i = 0; i < 100; ++i)
        in += "L" + QByteArray::number(i) + "\r\n";
    t.parser.feed(in);
    QCOMPARE(t.screen.rowText(0), QByteArray("L1"));
    QCOMPARE(t.screen.rowText(98), QByteArray("L99"));
    QCOMPARE(t.screen.rowText(99), QByteArray());
    QCOMPARE(t.screen.caretRow(), 99);
    QCOMPARE(t.screen.caretColumn(), 0);

    // Many more lines go round the ring many times.
    in.clear();
    for (int i = 100; i < 1000; ++i)
        in += "L" + QByteArray::number(i) + "\r\n";
    t.parser.feed(in);
    // After 1000 lines, 99 are still on the screen above the empty bottom row, which makes L901
    // the first.
    QCOMPARE(t.screen.rowText(0), QByteArray("L901"));
    QCOMPARE(t.screen.rowText(98), QByteArray("L999"));
}

// Each row looks at one cell after the input. The column says which, because some cases look at a
// second character or at a cell that was never written.
void TestTerminalScreen::attributes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("ch");
    QTest::addColumn<int>("attr");
    QTest::addColumn<int>("fg");
    QTest::addColumn<int>("bg");

    // The default colour is a value of its own and not palette entry 0, since black set by the
    // peer has to differ from no colour at all.
    const int D = TermCell::DefaultColor;
    const int B = TermCell::Bold, U = TermCell::Underline, R = TermCell::Reverse;
    const int Bl = TermCell::Blink;
    QTest::newRow("bold") << QByteArray("\x1b[1mA") << 0 << int('A') << B << D << D;
    QTest::newRow("underline") << QByteArray("\x1b[4mA") << 0 << int('A') << U << D << D;
    QTest::newRow("reverse") << QByteArray("\x1b[7mA") << 0 << int('A') << R << D << D;
    QTest::newRow("all three") << QByteArray("\x1b[1;4;7mA") << 0 << int('A') << (B | U | R) << D
                               << D;
    QTest::newRow("each off") << QByteArray("\x1b[1;4;7m\x1b[22;24;27mA") << 0 << int('A') << 0 << D
                              << D;
    QTest::newRow("colours") << QByteArray("\x1b[31;42mA") << 0 << int('A') << 0 << 1 << 2;
    QTest::newRow("black on black") << QByteArray("\x1b[30;40mA") << 0 << int('A') << 0 << 0 << 0;
    QTest::newRow("white on white") << QByteArray("\x1b[37;47mA") << 0 << int('A') << 0 << 7 << 7;
    // The bright colours follow the first eight: 91 gives 9, and 102 gives 10.
    QTest::newRow("bright") << QByteArray("\x1b[91;102mA") << 0 << int('A') << 0 << 9 << 10;
    QTest::newRow("bright white") << QByteArray("\x1b[97;107mA") << 0 << int('A') << 0 << 15 << 15;
    QTest::newRow("default colours")
        << QByteArray("\x1b[31;42m\x1b[39;49mA") << 0 << int('A') << 0 << D << D;
    QTest::newRow("reset") << QByteArray("\x1b[1;31;42m\x1b[0mA") << 0 << int('A') << 0 << D << D;
    QTest::newRow("empty reset") << QByteArray("\x1b[1;31m\x1b[mA") << 0 << int('A') << 0 << D << D;
    // Parameters act from left to right, so the 0 clears bold and red, and the 4 after it still
    // sets underline.
    QTest::newRow("reset in a list")
        << QByteArray("\x1b[1;31;0;4mA") << 0 << int('A') << U << D << D;
    QTest::newRow("indexed low") << QByteArray("\x1b[38;5;3;48;5;12mA") << 0 << int('A') << 0 << 3
                                 << 12;
    QTest::newRow("indexed high") << QByteArray("\x1b[38;5;200;48;5;255mA") << 0 << int('A') << 0
                                  << 200 << 255;
    // The bad index is read and dropped, so the colour stays 1. The 4 after it must still be taken
    // as underline and not as part of the colour.
    QTest::newRow("indexed out of range")
        << QByteArray("\x1b[31;38;5;256;4mA") << 0 << int('A') << U << 1 << D;
    // With its index missing, the colour request changes nothing, and the underline set before it
    // stays.
    QTest::newRow("indexed without an index")
        << QByteArray("\x1b[4;38;5mA") << 0 << int('A') << U << D << D;
    // The Rgb flag marks a direct colour. Without it 0x000005 could not be told from palette entry
    // 5.
    QTest::newRow("direct colour") << QByteArray("\x1b[38;2;1;2;3;4mA") << 0 << int('A') << U
                                   << int(TermCell::Rgb | 0x010203) << D;
    QTest::newRow("direct background") << QByteArray("\x1b[48;2;255;128;0mA") << 0 << int('A') << 0
                                       << D << int(TermCell::Rgb | 0xff8000);
    // One component above 255 spoils the whole colour, but all three are still read past, so the 4
    // sets underline.
    QTest::newRow("direct colour out of range")
        << QByteArray("\x1b[38;2;256;0;0;4mA") << 0 << int('A') << U << D << D;
    QTest::newRow("direct colour cut short")
        << QByteArray("\x1b[4;38;2;1;2mA") << 0 << int('A') << U << D << D;
    QTest::newRow("blink") << QByteArray("\x1b[5mA") << 0 << int('A') << Bl << D << D;
    QTest::newRow("rapid blink") << QByteArray("\x1b[1;6mA") << 0 << int('A') << (B | Bl) << D << D;
    QTest::newRow("blink off") << QByteArray("\x1b[5;4m\x1b[25mA") << 0 << int('A') << U << D << D;
    QTest::newRow("32 parameters")
        << QByteArray("\x1b[" + QByteArray(18, '0').replace("0", "0;") + "1;31mA") << 0 << int('A')
        << B << 1 << D;
    // After 31 zeros the 1 is the 32nd parameter and still counts, while the 4 is the 33rd and is
    // dropped. The cell is bold but not underlined.
    QTest::newRow("past the 32nd parameter")
        << QByteArray("\x1b[" + QByteArray(31, '0').replace("0", "0;") + "1;4mA") << 0 << int('A')
        << B << D << D;
    QTest::newRow("unknown ignored") << QByteArray("\x1b[2;3;9mA") << 0 << int('A') << 0 << D << D;
    // Concealed text keeps only the colour it shows.
    const int C = int(TermCell::Concealed);
    QTest::newRow("concealed") << QByteArray("\x1b[8mA") << 0 << int('A') << 0 << C << D;
    QTest::newRow("concealed on a colour")
        << QByteArray("\x1b[31;42;8mA") << 0 << int('A') << 0 << C << 2;
    // On a reversed cell the text colour is the one that fills it. That is the colour to keep, so
    // bg holds 1 and not 2.
    QTest::newRow("concealed reversed shows the text colour")
        << QByteArray("\x1b[31;42;7;8mA") << 0 << int('A') << R << C << 1;
    QTest::newRow("revealed") << QByteArray("\x1b[8m\x1b[28mA") << 0 << int('A') << 0 << D << D;
    QTest::newRow("revealed in a list")
        << QByteArray("\x1b[8;28;31mA") << 0 << int('A') << 0 << 1 << D;
    QTest::newRow("reset reveals") << QByteArray("\x1b[8m\x1b[mA") << 0 << int('A') << 0 << D << D;
    QTest::newRow("concealed is not bold")
        << QByteArray("\x1b[1;8mA") << 0 << int('A') << B << C << D;
    QTest::newRow("next cell after reset")
        << QByteArray("\x1b[31mA\x1b[0mB") << 1 << int('B') << 0 << D << D;
    // Column 5 was never written. Erased cells take the pen's background only, so neither bold nor
    // red may appear in them.
    QTest::newRow("erase takes the background")
        << QByteArray("\x1b[1;31;44m\x1b[2J") << 5 << int(' ') << 0 << D << 4;
    // CUP goes to the last row and LF scrolls there. attributes() then looks at row 99, which it
    // picks by the tag beginning with "scroll".
    QTest::newRow("scroll takes the background")
        << QByteArray("\x1b[44m\x1b[100;1H\n") << 3 << int(' ') << 0 << D << 4;
    QTest::newRow("restore brings the pen back") << QByteArray("\x1b[1;31mA\x1b"
                                                               "7\x1b[0m\x1b"
                                                               "8B")
                                                 << 1 << int('B') << B << 1 << D;
    QTest::newRow("RIS resets the pen") << QByteArray("\x1b[1;31m\x1b"
                                                      "cA")
                                        << 0 << int('A') << 0 << D << D;
    // Erasing with a reset pen has to bring the cell back to the default colours, not leave the
    // blue of the A.
    QTest::newRow("clear keeps default cells")
        << QByteArray("\x1b[44mA\x1b[H\x1b[0m\x1b[K") << 0 << int(' ') << 0 << D << D;
}

void TestTerminalScreen::attributes()
{
    QFETCH(QByteArray, input);
    QFETCH(int, column);
    QFETCH(int, ch);
    QFETCH(int, attr);
    QFETCH(int, fg);
    QFETCH(int, bg);

    Term t;
    t.parser.feed(input);
    // The scroll case looks at the row that was scrolled in at the bottom.
    const int r = QByteArray(QTest::currentDataTag()).startsWith("scroll") ? 99 : 0;
    const TermCell &cell = t.screen.cell(r, column);
    QCOMPARE(int(cell.ch), ch);
    QCOMPARE(int(cell.attr), attr);
    QCOMPARE(int(cell.fg), fg);
    QCOMPARE(int(cell.bg), bg);
    // No input in this table designates another set, so the cell must be marked with the normal
    // one.
    QCOMPARE(int(cell.set), int(TermCell::CodePage));
}

void TestTerminalScreen::replies_data()
{
    QTest::addColumn<int>("emulation");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("reply");

    const int ansi = int(TTermEmulation::teVT100orANSI);
    const int vt52 = int(TTermEmulation::teVT52);
    const int none = int(TTermEmulation::teNone);
    const QByteArray da = "\x1b[?1;2c";
    const QByteArray da2 = "\x1b[>0;10;0c";
    // The two DECREQTPARM answers share this tail. They differ in the first number, which is 2 for
    // request 0 or none and 3 for request 1.
    const QByteArray parameters = ";1;1;120;120;1;0x";

    QTest::newRow("DA") << ansi << QByteArray("\x1b[c") << da;
    QTest::newRow("secondary DA") << ansi << QByteArray("\x1b[>c") << da2;
    QTest::newRow("secondary DA 0") << ansi << QByteArray("\x1b[>0c") << da2;
    QTest::newRow("DECREQTPARM") << ansi << QByteArray("\x1b[x") << "\x1b[2" + parameters;
    QTest::newRow("DECREQTPARM 0") << ansi << QByteArray("\x1b[0x") << "\x1b[2" + parameters;
    QTest::newRow("DECREQTPARM 1") << ansi << QByteArray("\x1b[1x") << "\x1b[3" + parameters;
    QTest::newRow("DA 0") << ansi << QByteArray("\x1b[0c") << da;
    QTest::newRow("DECID") << ansi << QByteArray("\x1bZ") << da;
    QTest::newRow("status") << ansi << QByteArray("\x1b[5n") << QByteArray("\x1b[0n");
    QTest::newRow("CPR home") << ansi << QByteArray("\x1b[6n") << QByteArray("\x1b[1;1R");
    QTest::newRow("CPR") << ansi << QByteArray("\x1b[12;34H\x1b[6n") << QByteArray("\x1b[12;34R");
    // A pending wrap is not a column: the report names 64, the last one, and never 65.
    QTest::newRow("CPR last column waiting")
        << ansi << QByteArray(64, 'x') + "\x1b[6n" << QByteArray("\x1b[1;64R");
    // In origin mode the report counts from the top of the region, as CUP does. The caret is on
    // row 12 of the screen, yet the answer is row 3.
    QTest::newRow("CPR in origin mode")
        << ansi << QByteArray("\x1b[10;20r\x1b[?6h\x1b[3;4H\x1b[6n") << QByteArray("\x1b[3;4R");
    // Answers collect in the order of the requests and come out together.
    QTest::newRow("two requests") << ansi << QByteArray("\x1b[5n\x1b[c") << "\x1b[0n" + da;
    QTest::newRow("split request")
        << ansi << QByteArray("\x1b[") + "6" + "n" << QByteArray("\x1b[1;1R");
    QTest::newRow("VT52 identify") << vt52 << QByteArray("\x1bZ") << QByteArray("\x1b/Z");

    // Requests that get no answer: nothing received is ever sent back.
    const char *silent[] = {
        "\x1b]0;?\x07",      // title query
        "\x1b]l\x1b\\",      // title report
        "\x1b]4;1;?\x07",    // palette query
        "\x1b]10;?\x07",     // colour query
        "\x1b]52;c;?\x07",   // clipboard query
        "\x1bP$qm\x1b\\",    // DECRQSS
        "\x1bP+q544e\x1b\\", // terminfo query
        "\x05",              // ENQ: no answerback
        "\x1b[21t",          // title report
        "\x1b[14t",          // window size
        "\x1b[18t",          // text area size
        "\x1b[>1c",          // secondary DA with a parameter
        "\x1b[=c",           // tertiary DA
        "\x1b[1c",           // DA with a parameter
        "\x1b[?6n",          // DEC cursor report
        "\x1b[?15n",         // printer status
        "\x1b[6;1n",         // CPR with an extra parameter
        "\x1b[2x",           // DECREQTPARM with an unknown request
        "\x1b[1;1x",         // DECREQTPARM with two
        "\x1b[?x",           // private DECREQTPARM
        "\x1b[?2$p",         // DECRQM
        "\x1b[2$p",          // ANSI DECRQM
        "\x1b[>q",           // version query
        "\033[\0306n",       // cancelled
    };
    for (const char *s : silent) {
        // The inputs hold control characters, so the row names are percent-encoded to stay
        // readable in the test log.
        QTest::newRow(QByteArray(s).toPercentEncoding().constData())
            << ansi << QByteArray(s) << QByteArray();
    }
    QTest::newRow("VT52 ignores CSI") << vt52 << QByteArray("\x1b[6n") << QByteArray();
    QTest::newRow("none ignores ESC") << none << QByteArray("\x1b[6n\x1bZ") << QByteArray();
}

// Every case runs twice, as one block and byte by byte, because a request may arrive in pieces of
// any size.
void TestTerminalScreen::replies()
{
    QFETCH(int, emulation);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, reply);

    Term t(64, 100, TTermEmulation(emulation));
    t.parser.feed(input);
    QCOMPARE(t.parser.takeReplies(), reply);
    // takeReplies() hands over what is waiting and empties it, so an answer cannot be sent twice.
    QVERIFY(t.parser.takeReplies().isEmpty());

    // One byte at a time answers the same.
    Term bytewise(64, 100, TTermEmulation(emulation));
    QByteArray got;
    // The replies are fetched after every byte and joined, so an answer that came early, twice or
    // not at all would show up in the comparison.
    for (const char c : input) {
        bytewise.parser.feed(&c, 1);
        got += bytewise.parser.takeReplies();
    }
    QCOMPARE(got, reply);
}

void TestTerminalScreen::cursorReports_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("reports");

    // At 80 x 24; the figures are xterm's, but where xterm names a row outside
    // the region (a restore into a region that moved down, VT52 addresses):
    // there the caret stands on the region's edge; and where xterm leaves a
    // restored caret past the half of a double-width row: here it keeps to
    // the half, as everything else on that row does.
    auto row = [](const char *name, const char *in, const char *reports) {
        QTest::newRow(name) << QByteArray(in) << QByteArray(reports);
    };
    // The caret is saved on row 1 and the region then begins at row 5. The restore puts it on the
    // region's top row, which origin mode reports as 1.
    row("origin, save, margins, restore",
        "\x1b[?6h\x1b"
        "7\x1b[5;20r\x1b"
        "8\x1b[6n",
        "\x1b[1;1R");
    row("the same by CSI s and u", "\x1b[?6h\x1b[s\x1b[5;20r\x1b[u\x1b[6n", "\x1b[1;1R");
    row("restore above the region, then up",
        "\x1b[?6h\x1b"
        "7\x1b[5;20r\x1b"
        "8\x1b[A\x1b[6n",
        "\x1b[1;1R");
    // From the region's top, row 5, CUD by 20 stops at the bottom, row 20, which is 16 counted
    // inside the region. RI on the top row scrolls and leaves the caret in place.
    row("restore above the region, down, restore, RI",
        "\x1b[?6h\x1b"
        "7\x1b[5;20r\x1b"
        "8\x1b[20B\x1b[6n\x1b"
        "8\x1bM\x1b[6n",
        "\x1b[16;1R\x1b[1;1R");
    row("restore below the region",
        "\x1b[?6h\x1b[20;1H\x1b"
        "7\x1b[5;10r\x1b"
        "8\x1b[6n",
        "\x1b[6;1R");
    // Row 10 of a region that begins at 5 is row 14 of the screen. The new region ends at 8, so
    // the caret stops there.
    row("restore below a region moved up",
        "\x1b[5;20r\x1b[?6h\x1b[10;1H\x1b"
        "7\x1b[1;8r\x1b"
        "8\x1b[6n",
        "\x1b[8;1R");
    // The row is saved as a place on the screen and not as one in the region: 5 + 3 is row 8, and
    // in a region that begins at 2 it is reported as 7.
    row("restore inside a region that moved",
        "\x1b[5;20r\x1b[?6h\x1b[4;7H\x1b"
        "7\x1b[2;22r\x1b"
        "8\x1b[6n",
        "\x1b[7;7R");
    row("margins, origin, save, whole screen, restore",
        "\x1b[5;20r\x1b[?6h\x1b[3;1H\x1b"
        "7\x1b[r\x1b"
        "8\x1b[6n",
        "\x1b[7;1R");
    // The whole-screen region in between has no effect on the saved place. Row 20 is limited by
    // the region that holds at the restore, rows 1 to 4.
    row("margins twice between save and restore",
        "\x1b[5;20r\x1b[?6h\x1b[16;80H\x1b"
        "7\x1b[r\x1b[1;4r\x1b"
        "8\x1b[6n",
        "\x1b[4;80R");
    // Origin mode is restored too. It was off when saved, so row 20 is allowed outside the region
    // and is reported as counted on the screen.
    row("saved without origin, restored with it",
        "\x1b[20;1H\x1b"
        "7\x1b[5;10r\x1b[?6h\x1b"
        "8\x1b[6n",
        "\x1b[20;1R");
    // The opposite case: the restore turns origin mode on again, and the saved row 5 is the first
    // of the region.
    row("saved with origin, restored without it",
        "\x1b[5;10r\x1b[?6h\x1b"
        "7\x1b[?6l\x1b[20;1H\x1b"
        "8\x1b[6n",
        "\x1b[1;1R");
    row("origin turned off and back by the restore",
        "\x1b[5;20r\x1b[?6h\x1b"
        "7\x1b[?6l\x1b"
        "8\x1b[6n",
        "\x1b[1;1R");
    row("save, origin, restore",
        "\x1b[3;5H\x1b"
        "7\x1b[?6h\x1b"
        "8\x1b[6n",
        "\x1b[3;5R");
    row("margins, save, origin, restore",
        "\x1b[5;20r\x1b[3;5H\x1b"
        "7\x1b[?6h\x1b"
        "8\x1b[6n",
        "\x1b[3;5R");
    row("origin, margins, save, restore",
        "\x1b[?6h\x1b[5;20r\x1b[4;7H\x1b"
        "7\x1b[H\x1b"
        "8\x1b[6n",
        "\x1b[4;7R");
    row("save, origin, margins, restore",
        "\x1b[20;1H\x1b"
        "7\x1b[?6h\x1b[5;10r\x1b"
        "8\x1b[6n",
        "\x1b[20;1R");
    // Half of 80 columns is 40, so the saved column 70 comes back as 40.
    row("restore onto a double-width row",
        "\x1b[1;70H\x1b"
        "7\x1b#6\x1b"
        "8\x1b[6n",
        "\x1b[1;40R");
    // VT52 addressing is absolute, as xterm's, but kept inside the region.
    row("VT52 address above the region", "\x1b[3;10r\x1b[?6h\x1b[?2l\x1bY  \x1b<\x1b[6n",
        "\x1b[1;1R");
    // The slash is 0x2F, which gives 15 and so row and column 16. The region ends at row 10, its
    // eighth row, hence 8;16.
    row("VT52 address below the region", "\x1b[3;10r\x1b[?6h\x1b[?2l\x1bY//\x1b<\x1b[6n",
        "\x1b[8;16R");
    row("VT52 home", "\x1b[3;10r\x1b[?6h\x1b[?2l\x1bH\x1b<\x1b[6n", "\x1b[1;1R");
    // The saved caret outlives the change of width. Column 100 does not exist at 80 columns and
    // clamps to the last.
    row("restore past a narrower screen",
        "\x1b[?3h\x1b[1;100H\x1b"
        "7\x1b[?3l\x1b"
        "8\x1b[6n",
        "\x1b[1;80R");
}

void TestTerminalScreen::cursorReports()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, reports);

    Term t(80, 24);
    t.parser.feed(input);
    QCOMPARE(t.parser.takeReplies(), reports);
    const TerminalScreen &s = t.screen;
    // While origin mode is on, the caret may not stand outside the region, whichever way it got
    // there. With it off there is no such limit.
    if (s.originMode())
        QVERIFY(s.caretRow() >= s.scrollTop() && s.caretRow() <= s.scrollBottom());
}

// Random input goes to three equal terminals: whole, byte by byte and in small chunks. All three
// must end in the same state with the same replies, so the parser has to carry every unfinished
// sequence from one block to the next.
void TestTerminalScreen::splitAnywhereGivesTheSameScreen()
{
    // Many pieces are deliberately incomplete, such as a bare ESC, an open CSI or a string with no
    // end. Put together at random they make sequences that are valid, broken or cut off by others.
    static const char *const pieces[] = {
        "abc",
        "Hello",
        "\r",
        "\n",
        "\r\n",
        "\b",
        "\t",
        "\x07",
        "\x1b",
        "\x1b[",
        "[",
        "1",
        "2",
        "9",
        ";",
        "?",
        ">",
        "$",
        " ",
        "H",
        "m",
        "J",
        "K",
        "A",
        "B",
        "C",
        "D",
        "r",
        "s",
        "u",
        "c",
        "n",
        "g",
        "h",
        "l",
        "Y",
        "Z",
        "<",
        "\x1b[2J",
        "\x1b[3;5H",
        "\x1b[1;31;44m",
        "\x1b[0m",
        "\x1b]0;title\x07",
        "\x1b]2;t",
        "\x1b\\",
        "\x1bP",
        "\x1b_",
        "\x1b[?6h",
        "\x1b[?6l",
        "\x1b[?2l",
        "\x1b<",
        "\x1bY",
        "\0337",
        "\0338",
        "\x1bM",
        "\033D",
        "\033E",
        "\x1bH",
        "\x1b[r",
        "\x1b[2;4r",
        "\x1b[6n",
        "\x1b[5n",
        "\x9b",
        "\xe9",
        "\x18",
        "\x1a",
        "\x1b[L",
        "\x1b[M",
        "\x1b[2@",
        "\x1b[3P",
        "\x1b[X",
        "\x1b[S",
        "\x1b[T",
        "\033c",
        "\x1b[38;5;9m",
        "\x1b(0",
        "\x1b#8",
        "\x7f",
        "\x1b[?25l",
        "\x1b[?25h",
        "\x1b[3g",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[20h",
        "\x1b[20l",
        "\x1b[?3h",
        "\x1b[?3l",
        "\x1b[?5h",
        "\x1b)0",
        "\x1b(A",
        "\x1b(B",
        "\x0e",
        "\x0f",
        "\x1b[Z",
        "\x1b"
        "F",
        "\x1b"
        "G",
        "\x1b[>c",
        "\x1b[x",
        "\x1b[5m",
        "\x1b[38;2;1;2;3m",
        "\x1b[48;5;200m",
        "lqkxmj",
        "`a_~",
    };
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    QRandomGenerator rng(20240601);
    for (int round = 0; round < 600; ++round) {
        QByteArray input;
        // The upper bound is not included, so an input has 1 to 79 parts.
        const int parts = int(rng.bounded(1, 80));
        for (int i = 0; i < parts; ++i) {
            // About one part in six is a raw byte from the whole range, NUL included, to reach
            // what the list of pieces does not.
            if (rng.bounded(6) == 0)
                input += char(rng.bounded(256));
            else
                input += pieces[rng.bounded(int(std::size(pieces)))];
        }
        // This relies on the three emulations having the values 0, 1 and 2.
        const auto emulation = TTermEmulation(round % 3);
        // Dividing by 3 first changes the wrapping once for each pass through the emulations. With
        // force7 on in every seventh round, all combinations come up within 42 rounds.
        const bool wrap = (round / 3) % 2 == 0;
        const bool force7 = round % 7 == 0;
        auto make = [&] {
            // A 7 x 5 grid is small enough for wrapping and scrolling to happen often. The Term is
            // held by pointer, so it stays in one place and its parser goes on working on its own
            // screen.
            auto t = std::make_unique<Term>(7, 5, emulation);
            t->screen.setWrapLines(wrap);
            t->parser.setForce7Bit(force7);
            return t;
        };

        auto whole = make();
        whole->parser.feed(input);
        const QByteArray expected = snapshot(*whole);
        const QByteArray expectedReplies = whole->parser.takeReplies();

        auto bytewise = make();
        QByteArray replies;
        for (const char c : input) {
            bytewise->parser.feed(&c, 1);
            replies += bytewise->parser.takeReplies();
        }
        // The input goes into the message percent-encoded, so that a failing case can be read and
        // fed again.
        QVERIFY2(snapshot(*bytewise) == expected, input.toPercentEncoding().constData());
        // boundedInput() shows that waiting replies are capped, and fetching them after each byte
        // makes room again. The inputs must stay too short for the whole block to reach that cap,
        // or the two would differ.
        QCOMPARE(replies, expectedReplies);

        auto chunked = make();
        replies.clear();
        for (qsizetype at = 0; at < input.size();) {
            // Chunks are 1 to 8 bytes long, and the last one is cut to what is left. The sizes
            // come from the same generator as the input, so drawing more or fewer numbers here
            // changes the later rounds.
            const qsizetype n = std::min<qsizetype>(input.size() - at, rng.bounded(1, 9));
            chunked->parser.feed(input.constData() + at, n);
            replies += chunked->parser.takeReplies();
            at += n;
        }
        QVERIFY2(snapshot(*chunked) == expected, input.toPercentEncoding().constData());
        QCOMPARE(replies, expectedReplies);
    }
}

// The peer decides how long its input is, so numbers, parameters, strings and replies must each
// stay within a limit. The steps build on each other's caret position.
void TestTerminalScreen::boundedInput()
{
    Term t(10, 5);
    // An endless number clamps; endless separators drop the extra parameters.
    t.parser.feed("\x1b[" + QByteArray(1 << 20, '9') + "B");
    QCOMPARE(t.screen.caretRow(), 4);
    t.parser.feed("\x1b[" + QByteArray(1 << 20, ';') + "H");
    // All the kept parameters are empty and count as 1, so the caret goes home from row 4.
    QCOMPARE(t.screen.caretRow(), 0);
    QCOMPARE(t.screen.caretColumn(), 0);
    // A long string is read past, not kept.
    t.parser.feed("\x1b]0;" + QByteArray(4 << 20, 'x') + "\x07" + "X");
    t.parser.feed("\x1bP" + QByteArray(1 << 20, 'y') + "\x1b\\Y");
    // X and Y stand side by side from the home position, so nothing of either string was shown and
    // both ended where they should.
    QCOMPARE(t.screen.text(), QByteArray("XY"));
    // Floods of requests get a bounded answer per block.
    QByteArray flood;
    for (int i = 0; i < 10000; ++i)
        flood += "\x1b[6n";
    t.parser.feed(flood);
    const QByteArray replies = t.parser.takeReplies();
    QVERIFY(replies.size() <= TerminalParser::MaxReplyBytes);
    // The caret stands after X and Y, in column 3 counted from 1. The first answer is whole: the
    // limit cuts off later ones. Uncapped, 10000 answers of 6 bytes would make 60000 bytes.
    QVERIFY(replies.startsWith("\x1b[1;3R"));
}

void TestTerminalScreen::vt52AddressAcrossBlocks()
{
    Term t(64, 100, TTermEmulation::teVT52);
    t.parser.feed("\x1bY");
    t.parser.feed("*");
    // With only the row byte received, the caret must not move yet. The address takes effect as a
    // whole.
    QCOMPARE(t.screen.caretRow(), 0);
    t.parser.feed("+X");
    // The asterisk, 0x2A, gives row 10 and the plus sign, 0x2B, gives column 11, so X stands after
    // eleven blanks.
    QCOMPARE(t.screen.rowText(10), QByteArray("           X"));
    QCOMPARE(t.screen.caretColumn(), 12);
}

// What an arrow key sends depends on two things the peer can change: the cursor key mode, which
// swaps [ for O, and the emulation, since VT52 sends the letter right after ESC.
void TestTerminalScreen::cursorKeys()
{
    Term t;
    using K = TerminalParser::CursorKey;
    QCOMPARE(t.parser.cursorKeySequence(K::Up), QByteArray("\x1b[A"));
    QCOMPARE(t.parser.cursorKeySequence(K::Down), QByteArray("\x1b[B"));
    QCOMPARE(t.parser.cursorKeySequence(K::Right), QByteArray("\x1b[C"));
    QCOMPARE(t.parser.cursorKeySequence(K::Left), QByteArray("\x1b[D"));
    t.parser.feed("\x1b[?1h");
    QCOMPARE(t.parser.cursorKeySequence(K::Up), QByteArray("\x1bOA"));
    t.parser.feed("\x1b[?1l");
    QCOMPARE(t.parser.cursorKeySequence(K::Left), QByteArray("\x1b[D"));
    t.parser.feed("\x1b[?2l"); // to VT52
    QCOMPARE(t.parser.activeEmulation(), TTermEmulation::teVT52);
    QCOMPARE(t.parser.cursorKeySequence(K::Up), QByteArray("\x1b"
                                                           "A"));
    t.parser.feed("\x1b<");
    QCOMPARE(t.parser.activeEmulation(), TTermEmulation::teVT100orANSI);
    // emulation() is the one chosen by setEmulation() and activeEmulation() the one the peer has
    // switched to. The round trip through VT52 must leave the chosen one as it was.
    QCOMPARE(t.parser.emulation(), TTermEmulation::teVT100orANSI);

    Term v(64, 100, TTermEmulation::teVT52);
    QCOMPARE(v.parser.cursorKeySequence(K::Right), QByteArray("\x1b"
                                                              "C"));
    // The peer switched to ANSI mode itself, so RIS has to undo that and return to VT52, the
    // chosen one, not to a fixed default.
    v.parser.feed("\x1b<\x1b"
                  "c"); // RIS goes back to the chosen emulation
    QCOMPARE(v.parser.activeEmulation(), TTermEmulation::teVT52);
}

// A new size drops the content, homes the caret and sets the region to the whole screen. The old
// bottom margin may not stay, as it could lie outside the new grid.
void TestTerminalScreen::resizeEmpties()
{
    Term t(10, 5);
    t.parser.feed("abc\x1b[2;3r\x1b[3;4H");
    t.screen.resize(20, 3);
    QCOMPARE(t.screen.columns(), 20);
    QCOMPARE(t.screen.rows(), 3);
    QCOMPARE(t.screen.text(), QByteArray());
    QCOMPARE(t.screen.caretRow(), 0);
    QCOMPARE(t.screen.scrollBottom(), 2);
    t.screen.resize(0, 100000);
    // Sizes out of range are brought to the nearest allowed one: no columns become 1, and too many
    // rows become MaxRows, so a grid is never empty.
    QCOMPARE(t.screen.columns(), 1);
    QCOMPARE(t.screen.rows(), TerminalScreen::MaxRows);
}

// The parser and the screen are driven by direct calls with no events, so the program runs without
// an application object.
QTEST_APPLESS_MAIN(TestTerminalScreen)
#include "tst_terminal_screen.moc"
