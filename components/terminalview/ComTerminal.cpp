/*
 * Draws a terminal session's character grid in a scrolling widget and turns key presses into typed
 * bytes, cursor sequences or local caret moves. A change in the session arrives at screenChanged,
 * which refits the scroll bars if the grid has a new size and then asks for a repaint; a timer
 * merges requests that follow each other closely. paintEvent reads the cells straight from the
 * screen, so the view keeps no copy of them. Fonts and cell size come from updateMetrics, which
 * has to run before painting or scrolling, as both calculate with them.
 */
#include "components/terminalview/ComTerminal.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/terminalview/ComTrmSetForm.h"
#include "util/CodePage.h"
#include "util/Guard.h"

namespace {

// After a frame, changes wait this long for the next: at most about sixty
// repaints a second, however fast blocks arrive.
constexpr int RepaintIntervalMs = 17;
// Blinking text shows for one half-second and hides for the next.
constexpr int BlinkIntervalMs = 500;

// Bit 0 of the index adds red, bit 1 green and bit 2 blue; adding 8 gives the bright version.
// Index 3 breaks the pattern with a halved green, which makes it brown.
const QColor palette16[16] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

// The 256-colour palette past the first sixteen: a 6 x 6 x 6 cube, then 24 greys.
QColor indexedColor(uint32_t index)
{
    if (index < 16)
        return palette16[index];
    if (index < 232) {
        static constexpr int level[] = {0, 95, 135, 175, 215, 255};
        // The cube index counts blue fastest and red slowest. For 208, i is 192: red 192 / 36 = 5,
        // green 32 % 6 = 2 and blue 192 % 6 = 0, which gives 255, 135, 0.
        const uint32_t i = index - 16;
        return {level[i / 36], level[i / 6 % 6], level[i % 6]};
    }
    // The greys run from 8 at index 232 to 238 at index 255. The index has to be below 256, which
    // colorOf checks before it calls.
    const int grey = 8 + 10 * int(index - 232);
    return {grey, grey, grey};
}

// The graphics sets' line pieces, scan lines and blocks as shapes that reach
// the cell's edges, so they join whatever the face's height; false for the
// glyphs that are drawn as characters.
bool paintShape(QPainter &p, const QRect &box, const TermCell &cell, const QColor &color)
{
    const int w = box.width();
    const int h = box.height();
    // About a tenth of the smaller side, rounded: a cell of 8 x 16 gets 1 pixel, one of 16 x 32
    // gets 2. At least 1, or the lines would vanish in tiny cells.
    const int t = std::max(1, (std::min(w, h) + 4) / 10); // line thickness
    const int cx = box.x() + (w - t) / 2;
    const int cy = box.y() + (h - t) / 2;
    auto scanLine = [&](int level, int levels) {
        // Spreads the levels over h - t, so that level 0 touches the top edge and the last one
        // ends exactly at the bottom. With h = 16, t = 1 and five levels, p (level 1) lies 3
        // pixels down and s (level 4) 15.
        p.fillRect(box.x(), box.y() + (h - t) * level / (levels - 1), w, t, color);
        return true;
    };
    enum { Up = 1, Down = 2, Left = 4, Right = 8 };
    int arms = 0;
    if (cell.set == TermCell::DecGraphics) {
        switch (cell.ch) {
        case '`': {
            const QPointF c(box.x() + w / 2.0, box.y() + h / 2.0);
            // The width also limits the height, so a tall cell does not stretch the diamond: at 8
            // x 16, ry is 4.8 rather than 6.4.
            const qreal rx = w * 0.4, ry = std::min(h * 0.4, w * 0.6);
            const QPointF diamond[] = {
                {c.x(), c.y() - ry}, {c.x() + rx, c.y()}, {c.x(), c.y() + ry}, {c.x() - rx, c.y()}};
            // Antialiasing, pen and brush are set for the diamond alone. Without the restore,
            // later shapes would be smoothed, and the outlined caret in paintEvent would be filled
            // with this brush.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPolygon(diamond, 4);
            p.restore();
            return true;
        }
        case 'a':
            p.fillRect(box, QBrush(color, Qt::Dense4Pattern));
            return true;
        case 'o':
        case 'p':
        case 'r':
        case 's': // q, the middle one, is a line piece
            return scanLine(cell.ch - 'o', 5);
        default:
            if (cell.ch < 'j' || cell.ch > 'x')
                return false;
            // The line pieces from j to x; the scan lines among them are above.
            static constexpr uint8_t pieces[] = {
                Up | Left,                // j
                Down | Left,              // k
                Down | Right,             // l
                Up | Right,               // m
                Up | Down | Left | Right, // n
                0,                        // o
                0,                        // p
                Left | Right,             // q
                0,                        // r
                0,                        // s
                Up | Down | Right,        // t
                Up | Down | Left,         // u
                Up | Left | Right,        // v
                Down | Left | Right,      // w
                Up | Down,                // x
            };
            // The range check above keeps the index within 0..14, and the zero entries are not
            // reached, since o, p, r and s have returned already.
            arms = pieces[cell.ch - 'j'];
            break;
        }
    } else if (cell.set == TermCell::Vt52Graphics) {
        if (cell.ch >= 'l' && cell.ch <= 's')
            return scanLine(cell.ch - 'l', 8);
        if (cell.ch != 'a')
            return false;
        // Inset from the cell's edges, so neighbouring blocks stay apart: a cell of 12 x 16 loses
        // 2 pixels on each side and shows a block of 8 x 12.
        p.fillRect(box.adjusted(w / 6, h / 8, -w / 6, -h / 8), color);
        return true;
    } else {
        return false;
    }
    // Each arm runs from its edge through the whole t x t square at the centre, so two arms
    // meeting at a corner leave no notch. The + 1 for right and down is needed because QRect's
    // right() and bottom() are the last pixel inside, not the one after it.
    if (arms & Left)
        p.fillRect(box.x(), cy, cx - box.x() + t, t, color);
    if (arms & Right)
        p.fillRect(cx, cy, box.right() - cx + 1, t, color);
    if (arms & Up)
        p.fillRect(cx, box.y(), t, cy - box.y() + t, color);
    if (arms & Down)
        p.fillRect(cx, cy, t, box.bottom() - cy + 1, color);
    return true;
}

// Two small letters, one above and left of the other, as the terminal's own
// control pictures and fractions look; for faces that lack the character.
void paintPair(QPainter &p, const QRect &box, const QFont &font, const QString &pair,
               const QColor &color)
{
    QFont small = font;
    // The font passed in carries the spacing that fits full-size letters to the cell; at half the
    // size it would push the single letter off centre.
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    small.setPixelSize(std::max(4, box.height() / 2));
    p.save();
    p.setFont(small);
    p.setPen(color);
    const QRect upper(box.x(), box.y(), box.width() / 2 + 1, box.height() / 2);
    const QRect lower(box.x() + box.width() / 2, box.y() + box.height() / 2, box.width() / 2,
                      box.height() / 2);
    p.drawText(upper, Qt::AlignCenter, pair.left(1));
    p.drawText(lower, Qt::AlignCenter, pair.mid(1));
    p.restore();
}

// The stand-in letters of the control pictures and fractions, or nothing.
QString pairOf(const TermCell &cell)
{
    if (cell.set == TermCell::DecGraphics) {
        static constexpr std::pair<char, const char *> pictures[] = {
            {'b', "HT"}, {'c', "FF"}, {'d', "CR"}, {'e', "LF"}, {'h', "NL"}, {'i', "VT"}};
        for (const auto &[ch, pair] : pictures)
            if (cell.ch == uint8_t(ch))
                return QString::fromLatin1(pair);
    } else if (cell.set == TermCell::Vt52Graphics && cell.ch >= 'b' && cell.ch <= 'e') {
        // Steps through the odd digits: b gives 1/, c 3/, d 5/ and e 7/. paintPair then puts the
        // digit at the upper left and the stroke at the lower right.
        return QString(QChar(u'1' + 2 * (cell.ch - 'b'))) + u'/';
    }
    return {};
}

} // namespace

QFont TComTerminal::defaultFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The families are tried in this order, with the system's own fixed font last, so a machine
    // that has none of the named ones still gets a fixed-pitch face.
    f.setFamilies({QStringLiteral("Fixedsys"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("Liberation Mono"), f.family()});
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPixelSize(12);
    return f;
}

TComTerminal::TComTerminal(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // paintEvent fills the exposed area itself, so a fill by Qt before it would be wasted work.
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    m_repaintTimer.setSingleShot(true);
    m_repaintTimer.setInterval(RepaintIntervalMs);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] {
        // If nothing changed during the interval the timer just runs out, and the next change is
        // painted at once again.
        if (m_repaintWaiting)
            repaintNow();
    });
    m_blinkTimer.setInterval(BlinkIntervalMs);
    // Only connected here; paintEvent starts the timer when it meets blinking text, so a screen
    // without any causes no periodic repaints.
    connect(&m_blinkTimer, &QTimer::timeout, this, &TComTerminal::toggleBlink);
    connect(&m_session, &TerminalSession::screenChanged, this, &TComTerminal::screenChanged);
    connect(&m_session, &TerminalSession::bell, this, [] { QApplication::beep(); });
    QAbstractScrollArea::setFont(defaultFont());
    // Called outright rather than left to the font change event, which Qt sends only when the font
    // really differs; the cell size must be set in either case.
    updateMetrics();
}

TComTerminal::~TComTerminal() = default;

void TComTerminal::setCaret(TTermCaret v)
{
    m_caret = v;
    scheduleRepaint();
}

void TComTerminal::setFont(const QFont &f)
{
    QAbstractScrollArea::setFont(f);
    updateMetrics();
}

void TComTerminal::setFontColor(const QColor &c)
{
    m_fontColor = c;
    scheduleRepaint();
}

void TComTerminal::setColor(const QColor &c)
{
    m_color = c;
    scheduleRepaint();
}

TermSettings TComTerminal::settings() const
{
    TermSettings s;
    s.localEcho = LocalEcho();
    s.sendLF = SendLF();
    s.wrapLines = WrapLines();
    s.force7Bit = Force7Bit();
    s.appendLF = AppendLF();
    s.caret = m_caret;
    s.emulation = Emulation();
    s.columns = Columns();
    s.rows = Rows();
    s.arrowKeys = m_arrowKeys;
    return s;
}

void TComTerminal::applySettings(const TermSettings &s)
{
    setLocalEcho(s.localEcho);
    setSendLF(s.sendLF);
    setWrapLines(s.wrapLines);
    setForce7Bit(s.force7Bit);
    setAppendLF(s.appendLF);
    setCaret(s.caret);
    setEmulation(s.emulation);
    // Both dimensions go in one call, because each change of size empties the screen; an unchanged
    // size keeps what is shown.
    m_session.setGridSize(s.columns, s.rows);
    setArrowKeys(s.arrowKeys);
}

void TComTerminal::ClearDisplay()
{
    // This reaches the screen directly, past the session, so no screenChanged follows and the
    // repaint has to be asked for here. The grid keeps its size, so the scroll bars need no
    // update.
    m_session.screen().clear();
    repaintNow();
}

void TComTerminal::ShowTerminalSetup()
{
    TComTrmSetForm form(this);
    form.setSettings(settings());
    // A runner, when set, takes the place of the modal exec() and returns a dialog result in the
    // same way. With any result but Accepted the terminal's settings stay untouched.
    const int result = m_setupRunner ? m_setupRunner(form) : form.exec();
    if (result == QDialog::Accepted)
        applySettings(form.settings());
}

void TComTerminal::cursorKey(TerminalParser::CursorKey key)
{
    using K = TerminalParser::CursorKey;
    if (m_arrowKeys == TArrowKeys::akWindows) {
        // In this mode the key moves the caret on the local screen and nothing is sent. Up in row
        // 0 asks for row -1, so keeping the caret on the grid is left to moveCaret.
        const int dr = key == K::Up ? -1 : key == K::Down ? 1 : 0;
        const int dc = key == K::Left ? -1 : key == K::Right ? 1 : 0;
        TerminalScreen &screen = m_session.screen();
        screen.moveCaret(screen.caretRow() + dr, screen.caretColumn() + dc);
        scheduleRepaint();
        return;
    }
    m_session.sendKeys(m_session.parser().cursorKeySequence(key));
}

void TComTerminal::keyPressEvent(QKeyEvent *event)
{
    using K = TerminalParser::CursorKey;
    const int key = event->key();
    // Shift does not count, so Shift with an arrow acts like the arrow alone; with Ctrl or Alt
    // held the key skips the cursor branch.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain &&
        (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right)) {
        const K k = key == Qt::Key_Up     ? K::Up
                    : key == Qt::Key_Down ? K::Down
                    : key == Qt::Key_Left ? K::Left
                                          : K::Right;
        event->accept();
        // Writing to the line may throw, and Qt does not support exceptions that leave an event
        // handler, so whatever sends from here runs inside the guard.
        Guard::guarded([&] { cursorKey(k); });
        return;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        event->ignore(); // Tab moves the focus
        return;
    }
    QByteArray bytes;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        bytes = "\r";
    else if (!(event->modifiers() & Qt::AltModifier)) // Alt+letter belongs to the buttons
        bytes = CodePage::fromUnicode(event->text());
    // Nothing to type: a modifier pressed alone, a key without text, or a combination with Alt
    // other than Return and Enter.
    if (bytes.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event); // page keys scroll the view
        return;
    }
    event->accept();
    Guard::guarded([&] { m_session.type(bytes); });
}

void TComTerminal::scheduleRepaint()
{
    // The first change after a quiet moment is painted at once; later ones
    // wait for the end of the interval that its frame began.
    if (m_repaintTimer.isActive())
        m_repaintWaiting = true;
    else
        repaintNow();
}

void TComTerminal::repaintNow()
{
    // Cleared before the timer starts again; left set, it would make each interval end in another
    // repaint, even with nothing new to show.
    m_repaintWaiting = false;
    ++m_frames;
    // Only posts the request: Qt merges it with others still pending and paints later from the
    // event loop. Blinking and scrolling call update() themselves and so neither count as frames
    // nor wait for the interval.
    viewport()->update();
    m_repaintTimer.start();
}

void TComTerminal::updateMetrics()
{
    const QFont base = font();
    const QFontMetricsF fm(base);
    const qreal advance = fm.horizontalAdvance(QLatin1Char('M'));
    // Cells are whole pixels, rounded up so that letters do not overlap. The 0.01 absorbs
    // measuring noise: an advance of 7.2 gives 8, but 7.005 stays 7 instead of widening every
    // column by a pixel.
    m_cellWidth = std::max(1, int(std::ceil(advance - 0.01)));
    m_cellHeight = std::max(1, int(std::ceil(fm.height())));
    m_ascent = int(std::lround(fm.ascent()));

    m_drawFont = base;
    m_drawFont.setKerning(false);
    // Makes up the difference between the face's advance and the cell, 0.8 pixels for 7.2 in a
    // cell of 8. A run drawn as one string then stays on the column grid. Bold gets its own value
    // below, as its advance may differ.
    m_drawFont.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - advance);
    m_boldFont = base;
    m_boldFont.setBold(true);
    m_boldFont.setKerning(false);
    const qreal boldAdvance = QFontMetricsF(m_boldFont).horizontalAdvance(QLatin1Char('M'));
    m_boldFont.setLetterSpacing(QFont::AbsoluteSpacing, m_cellWidth - boldAdvance);
    const QFontMetrics drawn(m_drawFont);
    m_hasControlPictures = true;
    // The code points of the pictures for HT, FF, CR, LF, NL and VT, the same six that pairOf has
    // letters for. One missing from the face turns all six into letter pairs, so they keep a
    // common look.
    for (const char32_t picture : {0x2409, 0x240c, 0x240d, 0x240a, 0x2424, 0x240b})
        m_hasControlPictures = m_hasControlPictures && drawn.inFontUcs4(picture);

    horizontalScrollBar()->setSingleStep(m_cellWidth);
    verticalScrollBar()->setSingleStep(m_cellHeight);
    updateScrollBars();
    scheduleRepaint();
}

void TComTerminal::updateScrollBars()
{
    const QSize area = viewport()->size();
    // Remembered so that screenChanged can tell a new grid size from a mere change of content and
    // leave the bars alone for the latter.
    m_scrolledGrid = QSize(screen().columns(), screen().rows());
    const int width = m_scrolledGrid.width() * m_cellWidth;
    const int height = m_scrolledGrid.height() * m_cellHeight;
    // The scroll value is in pixels and covers just what does not fit: 64 columns of 8 pixels in a
    // viewport 400 wide give 0..112. A grid that fits gives 0..0.
    horizontalScrollBar()->setRange(0, std::max(0, width - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setRange(0, std::max(0, height - area.height()));
    verticalScrollBar()->setPageStep(area.height());
}

void TComTerminal::screenChanged()
{
    // A new size, or the peer's 132-column mode, changes the grid under the scroll bars.
    if (QSize(screen().columns(), screen().rows()) != m_scrolledGrid)
        updateScrollBars();
    scheduleRepaint();
}

void TComTerminal::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TComTerminal::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void TComTerminal::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The block caret is solid with the focus and an outline without it, so gaining or losing the
    // focus changes the picture.
    scheduleRepaint();
}

void TComTerminal::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    scheduleRepaint();
}

void TComTerminal::scrollContentsBy(int, int)
{
    // Repaints the whole viewport, since paintEvent works out every position from the scroll bars'
    // values.
    viewport()->update();
}

bool TComTerminal::viewportEvent(QEvent *event)
{
    // The base class runs paintEvent within this call, so painted() is raised only once the frame
    // has been drawn.
    const bool handled = QAbstractScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Paint)
        emit painted();
    return handled;
}

QColor TComTerminal::colorOf(uint32_t color, bool foreground) const
{
    // Tested first because the flag lies above the three colour bytes: 0x1FF8000 is no index but
    // red 255, green 128, blue 0.
    if (color & TermCell::Rgb)
        return QColor::fromRgb(QRgb(color & 0xffffff));
    if (color < TermCell::DefaultColor)
        return indexedColor(color);
    // The reverse screen swaps the default colours only.
    return foreground != screen().reverseScreen() ? m_fontColor : m_color;
}

void TComTerminal::toggleBlink()
{
    m_blinkHidden = !m_blinkHidden;
    viewport()->update();
}

// One cell's character: a shape, a pair of small letters, or the face's glyph.
void TComTerminal::drawGlyph(QPainter &p, const QRect &box, const TermCell &cell,
                             const QColor &color)
{
    if (paintShape(p, box, cell, color))
        return;
    const char32_t glyph = termGlyph(cell);
    const QString pair = pairOf(cell);
    // The fractions are drawn as pairs whatever the face offers; the control pictures only when
    // the face lacks some of them.
    if (!pair.isEmpty() && (cell.set == TermCell::Vt52Graphics || !m_hasControlPictures)) {
        paintPair(p, box, m_drawFont, pair, color);
        return;
    }
    p.setFont(cell.attr & TermCell::Bold ? m_boldFont : m_drawFont);
    p.setPen(color);
    p.drawText(box.x(), box.y() + m_ascent, QString::fromUcs4(&glyph, 1));
}

void TComTerminal::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect area = event->rect();
    const QColor screenBg = colorOf(TermCell::DefaultColor, false);
    p.fillRect(area, screenBg);

    const int x0 = -horizontalScrollBar()->value();
    const int y0 = -verticalScrollBar()->value();
    const int cw = m_cellWidth;
    const int ch = m_cellHeight;
    // The scroll offsets are negative origins, so the division finds the cell under the area's
    // edge. Scrolled by 20 with cells 8 wide, x0 is -20 and the first column is 20 / 8 = 2, drawn
    // from x = -4 and cut off by the viewport.
    const int firstRow = std::max(0, (area.top() - y0) / ch);
    const int lastRow = std::min(screen().rows() - 1, (area.bottom() - y0) / ch);
    const int firstCol = std::max(0, (area.left() - x0) / cw);
    const int lastCol = std::min(screen().columns() - 1, (area.right() - x0) / cw);

    struct Colors {
        QColor fg, bg;
    };
    auto resolve = [this](const TermCell &c) {
        uint32_t fg = c.fg;
        // Bold turns the normal colours into bright ones, 1 into 9; the default colour, bright
        // indexes and RGB values stay. It comes before the swap, so bold reversed text has the
        // bright colour as its background.
        if ((c.attr & TermCell::Bold) && fg < 8)
            fg += 8;
        Colors out{colorOf(fg, true), colorOf(c.bg, false)};
        if (c.attr & TermCell::Reverse)
            std::swap(out.fg, out.bg);
        return out;
    };

    bool blinking = false;
    QString text;
    for (int r = firstRow; r <= lastRow; ++r) {
        const TermCell *cells = screen().row(r);
        const int y = y0 + r * ch;
        int c = firstCol;
        while (c <= lastCol) {
            const TermCell &first = cells[c];
            const int start = c;
            // A run shares attributes; characters past ASCII and graphics stand
            // alone, as a fallback face may give them another width.
            const bool single = first.ch >= 0x80 || first.set != TermCell::CodePage;
            ++c;
            while (!single && c <= lastCol && cells[c].attr == first.attr &&
                   cells[c].fg == first.fg && cells[c].bg == first.bg && cells[c].ch < 0x80 &&
                   cells[c].set == TermCell::CodePage)
                ++c;
            const Colors colors = resolve(first);
            const QRect box(x0 + start * cw, y, (c - start) * cw, ch);
            // The area already has the screen's background, so most runs of plain text need no
            // second fill.
            if (colors.bg != screenBg)
                p.fillRect(box, colors.bg);
            const bool blink = first.attr & TermCell::Blink;
            blinking = blinking || blink;
            if (!(blink && m_blinkHidden)) {
                if (single) {
                    drawGlyph(p, box, first, colors.fg);
                } else {
                    text.resize(c - start);
                    // A run of spaces needs no text call; its background and underline are drawn
                    // apart from the text.
                    bool blank = true;
                    for (int i = start; i < c; ++i) {
                        text[i - start] = QChar(CodePage::toUnicode(cells[i].ch));
                        blank = blank && cells[i].ch == ' ';
                    }
                    if (!blank) {
                        p.setFont(first.attr & TermCell::Bold ? m_boldFont : m_drawFont);
                        p.setPen(colors.fg);
                        p.drawText(box.x(), y + m_ascent, text);
                    }
                }
            }
            if (first.attr & TermCell::Underline)
                p.fillRect(box.x(), y + ch - 1, box.width(), 1, colors.fg);
        }
    }
    // The blink goes on while blinking text is on view; a full repaint without
    // any stops it.
    if (blinking && !m_blinkTimer.isActive()) {
        m_blinkTimer.start();
    } else if (!blinking && m_blinkTimer.isActive() && area.contains(viewport()->rect())) {
        m_blinkTimer.stop();
        // Blinking text that turns up later then starts in its visible half.
        m_blinkHidden = false;
    }

    if (!screen().caretVisible())
        return;
    const int cr = screen().caretRow();
    const int cc = screen().caretColumn();
    const QRect caret(x0 + cc * cw, y0 + cr * ch, cw, ch);
    if (!caret.intersects(area))
        return;
    const TermCell &under = screen().cell(cr, cc);
    const Colors colors = resolve(under);
    if (m_caret == TTermCaret::tcUnderline) {
        // bottom() is the last pixel row inside the cell, so starting one above it puts the two
        // rows of the line at the cell's lower edge.
        p.fillRect(caret.x(), caret.bottom() - 1, cw, 2, colors.fg);
    } else if (hasFocus()) {
        p.fillRect(caret, colors.fg);
        // The filled block has covered the character, so it is drawn again in the background
        // colour. This ignores the blink phase: a blinking character under the block stays
        // visible.
        drawGlyph(p, caret, under, colors.bg);
    } else {
        p.setPen(colors.fg);
        // A one-pixel outline from drawRect reaches one pixel beyond the rectangle's width and
        // height; the reduced size keeps it inside the cell.
        p.drawRect(caret.adjusted(0, 0, -1, -1));
    }
}
