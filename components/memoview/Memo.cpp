/*
 * Shows a byte document as word-wrapped rows and edits it by keyboard, mouse, input method and
 * clipboard. The document m_doc holds the bytes, caret and selection, and as its listener the memo
 * keeps m_rows, the ascending byte offsets at which rows start, in step with each edit. Layout,
 * painting, caret placement and hit testing take their widths from the same advance(), so they
 * agree on where a byte stands. An offset where a line wraps is both the end of one row and the
 * start of the next, and m_caretAfterRow says which of them the caret shows at.
 */
#include "components/memoview/Memo.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/memo/TextFile.h"
#include "util/Guard.h"

namespace {

constexpr int kMargin = 2;        // left and right of the text, as an edit control has
constexpr int kDragScrollMs = 50; // row scrolling while a drag is above or below the text

// The memo's own clipboard format: the copied bytes exactly, which a paste into a memo
// takes before the text other programs get.
const QString kBytesFormat = QStringLiteral("application/x-tolvane-bytes");
const QString kTextFormat = QStringLiteral("text/plain");

// Copied bytes; their plain text is made only when a program asks for it, as a large
// copy would otherwise cost twice its size in text at once.
class CopiedBytes : public QMimeData {
public:
    explicit CopiedBytes(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }
    QStringList formats() const override { return {kBytesFormat, kTextFormat}; }
    bool hasFormat(const QString &format) const override
    {
        return format == kBytesFormat || format == kTextFormat;
    }

protected:
    // QMimeData calls this when data is read, so the text is built from the bytes on request and
    // is not kept.
    QVariant retrieveData(const QString &format, QMetaType) const override
    {
        if (format == kBytesFormat)
            return m_bytes;
        if (format == kTextFormat)
            return MemoText::toPlain(m_bytes);
        return {};
    }

private:
    QByteArray m_bytes;
};

// What a paste inserts: the bytes a memo copied, else the text turned into bytes.
QByteArray clipboardBytes()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    // Going through text would not keep the bytes: a lone CR or LF would come back from fromShown
    // as CR LF.
    if (data->hasFormat(kBytesFormat))
        return data->data(kBytesFormat);
    return MemoText::fromShown(data->text());
}

// Control bytes and the code page's five undefined bytes are drawn as a small box
// holding their name: few fonts have glyphs for the control pictures, and the
// undefined bytes would otherwise be invisible.
QString symbolName(unsigned char b)
{
    // The byte is the index, so HT keeps its place although TAB is not looked up here.
    static const char *const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                          "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                          "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                          "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    if (b < 0x20 && b != '\t')
        return QString::fromLatin1(names[b]);
    if (b == 0x7F)
        return QStringLiteral("DEL");
    // These are named by their hex digits, so 0x81 shows as "81".
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
        return QString::number(b, 16).toUpper();
    // An empty name marks a byte drawn as its character; advances() and paintEvent test for it.
    return QString();
}

} // namespace

TMemo::TMemo(QWidget *parent)
    : QAbstractScrollArea(parent)
    // One empty line, as the memo starts.
    , m_doc(QByteArray(MemoText::LineBreak.data(), MemoText::LineBreak.size()))
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    // Filled before any width is measured, as advances() chooses between box and character by
    // whether the name is empty.
    for (int b = 0; b < 256; ++b)
        m_symbol[size_t(b)] = symbolName(uchar(b));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    setFont(f);

    // setFont may already have led here through changeEvent, but an unchanged font sends no event,
    // so the metrics and rows are made explicitly.
    updateMetrics();
    layoutAll();
    // Set last, so that no callback from the document arrives before there are metrics and rows.
    m_doc.setListener(this);
}

TMemo::~TMemo() = default;

// ---- public operations -------------------------------------------------------------

void TMemo::setText(QByteArray text)
{
    // When the document returns false, the caret state, the scroll position and the Change signal
    // are all left alone.
    if (!m_doc.setText(std::move(text)))
        return;
    selectionReplaced();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit Change();
}

void TMemo::Clear()
{
    // Clear emits no Change itself, unlike setText and appendLine.
    m_doc.clear();
    selectionReplaced();
    viewport()->update();
}

void TMemo::appendLine(QByteArray line)
{
    m_doc.appendLine(std::move(line));
    selectionReplaced();
    // Scrolls to wherever the document left the caret after adding the line.
    ensureCursorVisible();
    viewport()->update();
    emit Change();
}

void TMemo::SelectAll()
{
    // The caret ends up at the end of the text, but setSelection does not scroll, so the view
    // stays where it is.
    setSelection(0, m_doc.size());
}

void TMemo::CopyToClipboard()
{
    if (!m_doc.hasSelection())
        return;
    // The clipboard takes ownership of the object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(new CopiedBytes(selectedText()));
}

void TMemo::CutToClipboard()
{
    if (!m_doc.hasSelection())
        return;
    // The copy has to come first, as the deletion removes the bytes it is made from.
    CopyToClipboard();
    deleteSelection();
}

bool TMemo::clipboardHasText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && (data->hasFormat(kBytesFormat) || data->hasText());
}

void TMemo::PasteFromClipboard()
{
    if (!clipboardHasText())
        return;
    // EMemoCapacity is not caught here as it is in typeBytes: it goes on to the caller, which for
    // keys and the context menu is Guard::guarded.
    if (m_doc.replaceSelection(clipboardBytes(), MemoDocument::EditKind::Other))
        edited();
    else
        emit Change(); // a paste counts as a change even when the text was empty
}

void TMemo::LoadFromFile(const QString &path)
{
    // The file is read completely before setText runs, so a load that throws leaves the present
    // text in place.
    setText(TextFile::load(path, m_doc.capacity()));
}

void TMemo::SaveToFile(const QString &path) const
{
    TextFile::save(path, m_doc.bytes());
}

void TMemo::setSelection(qsizetype anchor, qsizetype caret)
{
    m_doc.setSelection(anchor, caret);
    selectionReplaced();
    restartBlink();
    viewport()->update();
}

void TMemo::undo()
{
    if (m_doc.undo())
        edited();
}

void TMemo::redo()
{
    if (m_doc.redo())
        edited();
}

int TMemo::cursorRow() const
{
    return rowOf(m_doc.caret(), m_caretAfterRow);
}

void TMemo::ensureCursorVisible()
{
    const int row = cursorRow();
    QScrollBar *bar = verticalScrollBar();
    const int rows = visibleRows();
    // Scrolls no further than needed. With 10 visible rows and the caret in row 25 below the view,
    // the value becomes 16, which makes row 25 the last one shown.
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + rows)
        bar->setValue(row - rows + 1);
    restartBlink();
}

// ---- rows ------------------------------------------------------------------------

void TMemo::aboutToReplace(qsizetype pos, qsizetype removed)
{
    // Has to happen before the bytes change: the search needs m_rows and the text to match. The
    // span waits in m_replacing for replaced().
    m_replacing = affectedRows(pos, removed);
}

void TMemo::replaced(qsizetype, qsizetype removed, qsizetype inserted)
{
    // The difference is how far the offsets after the edit move, negative when the text shrinks.
    rebuildRows(m_replacing, inserted - removed);
    viewport()->update();
}

void TMemo::reset()
{
    // Without a known place of change every row is laid out again.
    layoutAll();
}

// Rows are laid out again from the start of the line the edit begins in to the end
// of the line it ends in: joining or splitting a CR LF, and word wrap, reach no
// further.
TMemo::RowSpan TMemo::affectedRows(qsizetype pos, qsizetype removed) const
{
    // Goes back over wrapped rows to the start of the line, since an edit can change where the
    // words before it wrap.
    int first = rowOf(pos, false);
    while (first > 0 && !isLineStartRow(first))
        --first;
    const qsizetype last = pos + removed;
    // One past the last row to lay out again. With last = 10, a row starting at 11 has its CR LF
    // at 9 and 10, so the edit touches its CR; a line starting at 12 is the first that can be
    // kept.
    int end = rowOf(last, false) + 1;
    // The kept row's line break must lie wholly after the edit.
    while (end < rowCount() && (m_rows[size_t(end)] < last + 2 || !isLineStartRow(end)))
        ++end;
    return {first, end};
}

void TMemo::rebuildRows(RowSpan span, qsizetype delta)
{
    // A new width makes the kept rows wrong too, so the whole text is laid out instead of the
    // span.
    if (syncWrapWidth())
        return layoutAll();
    // This offset holds in the old and the new text alike, because the edit begins at or after it.
    const qsizetype from = m_rows[span.first];
    if (span.end == rowCount()) {
        // To the end, as an added line: laid out in place, without a second list of rows.
        m_rows.resize(size_t(span.first));
        layoutRange(from, m_doc.size(), m_rows);
        return updateScrollBar();
    }
    // The first kept row's start as it is in the new text, which is the one layoutRange reads.
    const qsizetype to = m_rows[span.end] + delta;
    std::vector<qint32> fresh;
    layoutRange(from, to, fresh);
    // A kept row at the very end (the empty line after a final CR LF) is not laid out again.
    if (!fresh.empty() && fresh.back() == to)
        fresh.pop_back();
    // The kept rows hold the same bytes, only further along: after inserting 3 bytes a start of 40
    // becomes 43.
    for (auto it = m_rows.begin() + span.end; it != m_rows.end(); ++it)
        *it = qint32(*it + delta);
    // Overwrites the starts both lists have room for, then inserts or erases the difference, so
    // the tail moves at most once. When 3 rows replace 2, two are overwritten and one is inserted
    // at span.end.
    const qsizetype replaced = span.end - span.first;
    const qsizetype common = std::min<qsizetype>(replaced, qsizetype(fresh.size()));
    std::copy(fresh.begin(), fresh.begin() + common, m_rows.begin() + span.first);
    if (qsizetype(fresh.size()) > replaced)
        m_rows.insert(m_rows.begin() + span.end, fresh.begin() + common, fresh.end());
    else
        m_rows.erase(m_rows.begin() + span.first + common, m_rows.begin() + span.end);
    updateScrollBar();
}

void TMemo::layoutAll()
{
    // The result can be dropped here, as every row is made anew in either case.
    syncWrapWidth();
    // The old rows go first: for a large text of short lines they are its size again.
    std::vector<qint32>().swap(m_rows);
    layoutRange(0, m_doc.size(), m_rows);
    // Room for rows that keys add, made now rather than by the first key that wraps.
    constexpr size_t kRowRoom = 4096;
    if (m_rows.capacity() - m_rows.size() < kRowRoom)
        m_rows.reserve(m_rows.size() + kRowRoom);
    updateScrollBar();
}

// Rows of the lines that start in [from, to): from is a line start, to the end of
// the text or a line start.
void TMemo::layoutRange(qsizetype from, qsizetype to, std::vector<qint32> &out) const
{
    const char *d = m_doc.bytes().constData();
    const qsizetype n = m_doc.size();
    qsizetype pos = from;
    for (;;) {
        qsizetype end = pos;
        // Looks for the next CR LF. A lone CR is an ordinary byte of the line, so the search goes
        // on behind it.
        for (;;) {
            const void *cr = end < to ? std::memchr(d + end, '\r', size_t(to - end)) : nullptr;
            if (!cr) {
                end = to;
                break;
            }
            end = static_cast<const char *>(cr) - d;
            if (MemoText::breakStartsAt(m_doc.bytes(), end))
                break;
            ++end;
        }
        layoutLine(pos, end, out);
        // No break was found before to, so this was the last line of the range.
        if (end >= to)
            break;
        // Steps over CR LF: in "ab\r\ncd" the first line is 0 to 2 and the next starts at 4.
        pos = end + 2;
        if (pos >= to) {
            if (to == n)
                out.push_back(qint32(pos)); // the empty line after a final CR LF
            break;
        }
    }
}

// Word wrap: a row breaks after its last blank that fits, else before the first
// character that does not fit. One blank may hang over the edge.
void TMemo::layoutLine(qsizetype from, qsizetype to, std::vector<qint32> &out) const
{
    const unsigned char *d = reinterpret_cast<const unsigned char *>(m_doc.bytes().constData());
    const qreal width = m_wrapWidth;
    // Pushed before any byte is looked at, so an empty line, and with it an empty text, still gets
    // a row. rowOf and posAt count on there being at least one.
    out.push_back(qint32(from));
    qsizetype start = from;
    // The offset just after the row's last blank, where it can be broken, or -1 while there is
    // none.
    qsizetype afterBlank = -1;
    qreal x = 0;
    for (qsizetype i = from; i < to; ++i) {
        const unsigned char c = d[i];
        qreal w = advance(c, x);
        // The test i > start gives every row at least one character, so one wider than the memo
        // cannot hold the layout up.
        if (x + w > width && i > start) {
            if (MemoDocument::isBlank(char(c))) {
                // The blank hangs over the edge and the next row starts behind it. As the line's
                // last byte it starts no row, which would be empty.
                if (i + 1 < to) {
                    out.push_back(qint32(i + 1));
                    start = i + 1;
                    afterBlank = -1;
                    x = 0;
                }
                continue;
            }
            // Moves the unfinished word down. With room for 5 equal characters, "abc defg"
            // overflows at index 5; afterBlank is 4, so the rows are "abc " and "defg".
            if (afterBlank > start) {
                start = afterBlank;
                out.push_back(qint32(start));
                afterBlank = -1;
                x = 0;
                // x must become the width of the characters that moved down, here "d", before c is
                // measured behind them.
                for (qsizetype k = start; k < i; ++k)
                    x += advance(d[k], x);
                w = advance(c, x);
            }
            // Splits the word itself when the row has no blank to break at, or when c still does
            // not fit after the move. With room for 5, "abcdefg" gives rows at 0 and 5.
            if (x + w > width && i > start) {
                start = i;
                out.push_back(qint32(start));
                x = 0;
                w = advance(c, x);
            }
        }
        x += w;
        if (MemoDocument::isBlank(char(c)))
            afterBlank = i + 1;
    }
}

bool TMemo::isLineStartRow(int row) const
{
    // Whether a row begins a line or continues one is not stored but read from the bytes before
    // it, so m_rows must match the text whenever this is called.
    return row == 0 || MemoText::breakEndsAt(m_doc.bytes(), m_rows[size_t(row)]);
}

// Where the row's characters end, before its line break if it has one.
qsizetype TMemo::rowEnd(int row) const
{
    if (row + 1 >= rowCount())
        return m_doc.size();
    const qsizetype next = m_rows[size_t(row) + 1];
    // A row before a line start ends ahead of the CR LF: with rows at 0 and 4 in "ab\r\ncd", row 0
    // ends at 2. A wrapped row ends where the next one starts.
    return isLineStartRow(row + 1) ? next - 2 : next;
}

bool TMemo::endsWrapped(int row) const
{
    return row + 1 < rowCount() && !isLineStartRow(row + 1);
}

int TMemo::rowOf(qsizetype pos, bool afterRow) const
{
    // upper_bound finds the first row starting after pos, and the one before it holds pos. With
    // rows at 0, 4 and 9, pos 4 gives row 1.
    int row = int(std::upper_bound(m_rows.begin(), m_rows.end(), pos) - m_rows.begin()) - 1;
    row = std::max(row, 0);
    // Only a wrap point can belong to the row above; the offset after a CR LF is the start of the
    // new line and nothing else.
    if (afterRow && row > 0 && m_rows[size_t(row)] == pos && !isLineStartRow(row))
        --row;
    return row;
}

// ---- geometry --------------------------------------------------------------------

void TMemo::updateMetrics()
{
    // Without kerning or shaping a row is exactly as wide as its characters.
    m_paintFont = font();
    m_paintFont.setKerning(false);
    m_paintFont.setStyleStrategy(
        QFont::StyleStrategy(m_paintFont.styleStrategy() | QFont::PreferNoShaping));
    const QFontMetricsF fm(m_paintFont);
    m_symbolFont = m_paintFont;
    // About half the text's height, so that the name fits in its box: a height of 13 gives 7
    // pixels, and 6 is the least.
    m_symbolFont.setPixelSize(std::max(6, int(std::lround(fm.height() * 0.55))));
    const QFontMetricsF small(m_symbolFont);
    // The stored widths belong to the former fonts; advances() measures again when next asked.
    m_advancesKnown = false;
    m_symbolAscent = small.ascent();
    m_symbolHeight = std::ceil(small.height()) + 1;
    // At least 1, since advance() divides by it. The same holds for m_lineHeight, by which
    // visibleRows and posAt divide.
    m_tabWidth = std::max<qreal>(1, 8 * fm.averageCharWidth());
    m_lineHeight = std::max(1, int(std::ceil(fm.lineSpacing())));
    m_ascent = int(std::ceil(fm.ascent()));
}

// A hidden memo gets no resize events, so the width is taken from the geometry
// whenever rows are laid out.
bool TMemo::syncWrapWidth()
{
    // A viewport estimated at 200 pixels leaves 195 for the text. The lower limit of 1 keeps the
    // width positive in a very narrow widget.
    const int width = std::max(1, viewportEstimate().width() - 2 * kMargin - 1);
    if (width == m_wrapWidth)
        return false;
    m_wrapWidth = width;
    return true;
}

// The viewport's size from the widget's own, valid also while it is hidden and the
// viewport not yet laid out.
QSize TMemo::viewportEstimate() const
{
    const QRect r = contentsRect();
    // The scroll bar's width always comes off, as the constructor sets that bar to be always on.
    return {r.width() - verticalScrollBar()->sizeHint().width(), r.height()};
}

int TMemo::visibleRows() const
{
    // A row that is cut off at the bottom is not counted, but there is at least one, so that
    // paging moves.
    return std::max(1, viewportEstimate().height() / m_lineHeight);
}

void TMemo::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const int rows = visibleRows();
    // The highest value puts the last row at the bottom: 30 rows with 10 visible give 20.
    bar->setRange(0, std::max(0, rowCount() - rows));
    bar->setPageStep(rows);
    bar->setSingleStep(1);
}

qreal TMemo::advance(unsigned char byte, qreal x) const
{
    // A tab reaches to the next multiple of m_tabWidth: with a tab width of 48 and x at 50 it is
    // 46 wide. So x has to be measured from the start of the row.
    if (byte == '\t')
        return m_tabWidth - std::fmod(x, m_tabWidth);
    return advances()[byte];
}

// Measured when first laid out or drawn, not when made: the characters of the code page's
// upper half come from fallback faces, whose loading the window's start need not wait for.
const std::array<qreal, 256> &TMemo::advances() const
{
    if (!m_advancesKnown) {
        const QFontMetricsF fm(m_paintFont);
        const QFontMetricsF small(m_symbolFont);
        // A named byte is as wide as its box: the name's width rounded up, plus 3 for the box's
        // edge and the gap that paintEvent leaves.
        for (int b = 0; b < 256; ++b)
            m_advance[size_t(b)] =
                m_symbol[size_t(b)].isEmpty()
                    ? fm.horizontalAdvance(QChar(MemoText::shownChar(uchar(b))))
                    : std::ceil(small.horizontalAdvance(m_symbol[size_t(b)])) + 3;
        m_advancesKnown = true;
    }
    return m_advance;
}

qreal TMemo::xInRow(int row, qsizetype pos) const
{
    const unsigned char *d = reinterpret_cast<const unsigned char *>(m_doc.bytes().constData());
    qreal x = 0;
    // Added up byte by byte, because a tab's width depends on what stands before it. A pos at the
    // row's start gives 0.
    for (qsizetype i = m_rows[size_t(row)]; i < pos; ++i)
        x += advance(d[i], x);
    return x;
}

// The offset nearest to x in the row. Past the last character it is the row's end, and afterRow is
// then set if the row is wrapped, as that offset would otherwise be shown at the start of the next
// row.
qsizetype TMemo::posInRow(int row, qreal x, bool *afterRow) const
{
    const unsigned char *d = reinterpret_cast<const unsigned char *>(m_doc.bytes().constData());
    const qsizetype end = rowEnd(row);
    qreal cx = 0;
    *afterRow = false;
    for (qsizetype i = m_rows[size_t(row)]; i < end; ++i) {
        const qreal w = advance(d[i], cx);
        // The middle of a character decides: for one 8 wide at 16, an x of 19 gives the offset
        // before it and 20 the one after.
        if (x < cx + w / 2)
            return i;
        cx += w;
    }
    *afterRow = endsWrapped(row);
    return end;
}

qsizetype TMemo::posAt(const QPoint &point, bool *afterRow) const
{
    // Division rounds towards zero, so with rows 13 high a y of -5 would give the top row; the
    // extra 1 makes it the row above. Points beyond the text get its first or last row.
    const int row = std::clamp(verticalScrollBar()->value() + point.y() / m_lineHeight -
                                   (point.y() < 0 ? 1 : 0),
                               0, rowCount() - 1);
    return posInRow(row, point.x() - kMargin, afterRow);
}

QRect TMemo::caretRect() const
{
    const int row = cursorRow();
    const int x = kMargin + int(std::floor(xInRow(row, m_doc.caret())));
    const int y = (row - verticalScrollBar()->value()) * m_lineHeight;
    // A blank hanging over the edge can put the caret outside the viewport, so it is held at the
    // last pixel column.
    return {std::min(x, viewport()->width() - 1), y, 1, m_lineHeight};
}

void TMemo::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    // A change of height alone leaves the rows as they are; only the scroll range and page step
    // follow it.
    if (syncWrapWidth())
        layoutAll();
    else
        updateScrollBar();
}

void TMemo::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        // The new metrics come first, because the layout measures with them.
        updateMetrics();
        layoutAll();
        viewport()->update();
    }
}

void TMemo::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TMemo::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setFont(m_paintFont);
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor text = palette().color(group, QPalette::Text);
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const QColor highlighted = palette().color(group, QPalette::HighlightedText);
    const unsigned char *d = reinterpret_cast<const unsigned char *>(m_doc.bytes().constData());
    const qsizetype selStart = selectionStart();
    const qsizetype selEnd = selectionEnd();

    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    QString run;
    // Starts at the scrolled row and stops at the viewport's bottom, so the cost does not grow
    // with the number of rows in the text.
    for (int row = top, y = 0; row < rowCount() && y < height; ++row, y += m_lineHeight) {
        const qsizetype start = m_rows[size_t(row)];
        const qsizetype end = rowEnd(row);
        // Tells a CR LF after the row from a wrap or the end of the text.
        const bool hasBreak = end < m_doc.size() && !endsWrapped(row);

        // Clamped to the row, a selection that lies elsewhere gives a equal to b and nothing is
        // filled.
        const qsizetype a = std::clamp(selStart, start, end);
        const qsizetype b = std::clamp(selEnd, start, end);
        if (a < b)
            p.fillRect(
                QRectF(kMargin + xInRow(row, a), y, xInRow(row, b) - xInRow(row, a), m_lineHeight),
                highlight);
        // A selected line break has no character of its own, so it shows as a highlight one space
        // wide. It counts as selected only with both of its bytes.
        if (hasBreak && selStart <= end && selEnd >= end + 2)
            p.fillRect(QRectF(kMargin + xInRow(row, end), y, advances()[' '], m_lineHeight),
                       highlight);

        // Runs of one colour, broken at tabs, which are not drawn, and at symbols.
        qreal x = 0;
        qreal runX = 0;
        bool runSelected = false;
        const auto flush = [&] {
            if (!run.isEmpty()) {
                p.setPen(runSelected ? highlighted : text);
                p.drawText(QPointF(kMargin + runX, y + m_ascent), run);
                run.clear();
            }
        };
        for (qsizetype i = start; i < end; ++i) {
            const bool selected = i >= selStart && i < selEnd;
            const QString &symbol = m_symbol[d[i]];
            // The pending run is drawn before runSelected changes, as flush takes its colour from
            // there.
            if (selected != runSelected || d[i] == '\t' || !symbol.isEmpty()) {
                flush();
                runSelected = selected;
                runX = x;
            }
            const qreal w = advance(d[i], x);
            if (!symbol.isEmpty()) {
                const QColor ink = selected ? highlighted : text;
                const QRectF box(kMargin + x + 0.5, y + (m_lineHeight - m_symbolHeight) / 2, w - 2,
                                 m_symbolHeight);
                QColor fill = ink;
                fill.setAlphaF(0.55f);
                p.fillRect(box, fill);
                // The small font is for the name only; the text font goes back in before the next
                // run is drawn.
                p.setFont(m_symbolFont);
                p.setPen(selected ? highlight : palette().color(group, QPalette::Base));
                p.drawText(QPointF(box.left() + 1, box.top() + 0.5 + m_symbolAscent), symbol);
                p.setFont(m_paintFont);
                // The next run starts behind the box, not where the box began.
                runX = x + w;
            } else if (d[i] == '\t') {
                runX = x + w;
            } else {
                run += QChar(MemoText::shownChar(d[i]));
            }
            x += w;
        }
        // Draws what is left while y, x and the colour still belong to this row, and leaves run
        // empty for the next.
        flush();
    }

    // Drawn last, so that the highlight does not cover the caret.
    if (hasFocus() && m_caretShown)
        p.fillRect(caretRect(), text);
}

// ---- editing ---------------------------------------------------------------------

// The caret was moved within the text: drawn where it is, kept in sight.
void TMemo::caretMoved(bool afterRow)
{
    // Set before scrolling, because ensureCursorVisible finds the caret's row through this flag.
    m_caretAfterRow = afterRow;
    ensureCursorVisible();
    viewport()->update();
}

// The document placed the selection itself: no column is kept for Up and Down.
void TMemo::selectionReplaced()
{
    m_caretAfterRow = false;
    // A negative value means that no column is set; moveVertically then takes the caret's own.
    m_preferredX = -1;
}

void TMemo::edited()
{
    // The flag is cleared before the caret's row is looked up, and Change goes out last, when
    // caret and view are settled.
    selectionReplaced();
    ensureCursorVisible();
    emit Change();
}

void TMemo::moveCaret(qsizetype pos, bool extend, bool afterRow)
{
    m_doc.moveCaret(pos, extend);
    caretMoved(afterRow);
}

void TMemo::moveVertically(int rows, bool extend)
{
    const int row = cursorRow();
    if (m_preferredX < 0)
        m_preferredX = xInRow(row, m_doc.caret());
    // When the clamp leaves the row unchanged, the caret is on the first or last row already:
    // moving up then goes to the start of the text and moving down to its end.
    const int target = std::clamp(row + rows, 0, rowCount() - 1);
    qsizetype pos = m_doc.caret();
    bool afterRow = false;
    if (target != row)
        pos = posInRow(target, m_preferredX, &afterRow);
    else if (rows < 0)
        pos = 0;
    else
        pos = m_doc.size();
    const qreal keep = m_preferredX;
    moveCaret(pos, extend, afterRow);
    if (target != row)
        m_preferredX = keep;
}

// Typing and Enter beep at a full memo rather than report it.
void TMemo::typeBytes(const QByteArray &bytes)
{
    try {
        if (m_doc.replaceSelection(bytes, MemoDocument::EditKind::Typing))
            edited();
    } catch (const EMemoCapacity &) {
        QApplication::beep();
    }
}

void TMemo::deleteSelection()
{
    if (m_doc.deleteSelection())
        edited();
}

void TMemo::restartBlink()
{
    // The caret shows at once and stays for a full half period: a flash time of 1000 ms toggles it
    // every 500. With a flash time of 0 it stays on without blinking.
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blinkTimer.start(flash / 2, this);
    else
        m_blinkTimer.stop();
}

// ---- events ----------------------------------------------------------------------

bool TMemo::event(QEvent *e)
{
    // Keys an editor owns are not taken by the window's shortcuts.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Keys on the number pad carry this modifier, and without removing it they would not count
        // as unmodified.
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        // Accepting the override makes Qt deliver the key as an ordinary key press, which
        // handleKey then gets. Key codes below Key_Escape are those of printable characters.
        if (k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) ||
            k->matches(QKeySequence::Paste) || k->matches(QKeySequence::SelectAll) ||
            k->matches(QKeySequence::Undo) || k->matches(QKeySequence::Redo) ||
            ((mods == Qt::NoModifier || mods == Qt::ShiftModifier) &&
             (k->key() < Qt::Key_Escape || k->key() == Qt::Key_Return ||
              k->key() == Qt::Key_Enter || k->key() == Qt::Key_Backspace ||
              k->key() == Qt::Key_Delete || k->key() == Qt::Key_Home || k->key() == Qt::Key_End ||
              k->key() == Qt::Key_Left || k->key() == Qt::Key_Right || k->key() == Qt::Key_Up ||
              k->key() == Qt::Key_Down))) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void TMemo::keyPressEvent(QKeyEvent *e)
{
    // Commands such as paste can throw EMemoCapacity, which must not travel through Qt's event
    // handling.
    Guard::guarded([&] { handleKey(e); });
}

void TMemo::handleKey(QKeyEvent *e)
{
    if (e->matches(QKeySequence::SelectAll))
        return SelectAll();
    if (e->matches(QKeySequence::Copy))
        return CopyToClipboard();
    if (e->matches(QKeySequence::Cut))
        return CutToClipboard();
    if (e->matches(QKeySequence::Paste))
        return PasteFromClipboard();
    if (e->matches(QKeySequence::Undo))
        return undo();
    if (e->matches(QKeySequence::Redo))
        return redo();

    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool alt = e->modifiers() & Qt::AltModifier;
    switch (e->key()) {
    case Qt::Key_Left:
        m_doc.moveLeft(ctrl, shift);
        return caretMoved(false);
    case Qt::Key_Right:
        m_doc.moveRight(ctrl, shift);
        return caretMoved(false);
    case Qt::Key_Up:
        return moveVertically(-1, shift);
    case Qt::Key_Down:
        return moveVertically(1, shift);
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int rows = visibleRows() * (e->key() == Qt::Key_PageUp ? -1 : 1);
        // The view moves by the same number of rows as the caret, so away from the ends of the
        // text the caret keeps its height in the view.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + rows);
        return moveVertically(rows, shift);
    }
    case Qt::Key_Home:
        // cursorRow respects m_caretAfterRow, so Home from the end of a wrapped row goes to that
        // row's start and not to the next one's.
        return moveCaret(ctrl ? 0 : m_rows[size_t(cursorRow())], shift);
    case Qt::Key_End: {
        if (ctrl)
            return moveCaret(m_doc.size(), shift);
        const int row = cursorRow();
        // At a wrap this offset is also the next row's start; passing endsWrapped keeps the caret
        // at the end of the row it was on.
        return moveCaret(rowEnd(row), shift, endsWrapped(row));
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Leaves the switch, and as the key's text is a control character it is not typed below
        // but ignored.
        if (ctrl || alt)
            break;
        return typeBytes(QByteArray(MemoText::LineBreak.data(), MemoText::LineBreak.size()));
    case Qt::Key_Backspace:
        if (m_doc.deleteBackward(ctrl))
            edited();
        return;
    case Qt::Key_Delete:
        // Where the platform uses Shift+Delete for Cut, it was matched above and does not get
        // here.
        if (shift)
            break;
        if (m_doc.deleteForward(ctrl))
            edited();
        return;
    default:
        break;
    }

    const QString text = e->text();
    // Keys such as Escape carry a control character as their text, which must not be typed into
    // the memo.
    const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() != 0x7F;
    });
    // Ctrl with Alt is AltGr on some keyboards and gives text.
    if (printable && (!ctrl || alt)) {
        typeBytes(MemoText::fromShown(text));
        return;
    }
    // An ignored key goes on to the parent widget.
    e->ignore();
}

void TMemo::inputMethodEvent(QInputMethodEvent *e)
{
    // Only committed text is inserted; text still being composed is left out.
    if (!e->commitString().isEmpty())
        Guard::guarded([&] { typeBytes(MemoText::fromShown(e->commitString())); });
    e->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // caretRect counts from the viewport's corner, while the query expects the widget's
        // coordinates.
        return caretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return m_paintFont;
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TMemo::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    bool afterRow = false;
    const qsizetype pos = posAt(e->position().toPoint(), &afterRow);
    moveCaret(pos, e->modifiers() & Qt::ShiftModifier, afterRow);
    // The next Up or Down starts from the column that was clicked.
    m_preferredX = -1;
    m_selecting = true;
    m_dragPoint = e->position().toPoint();
}

void TMemo::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_selecting || !(e->buttons() & Qt::LeftButton))
        return;
    m_dragPoint = e->position().toPoint();
    bool afterRow = false;
    const qsizetype pos = posAt(m_dragPoint, &afterRow);
    // Moves the caret without scrolling to it. Outside the viewport the drag timer does the
    // scrolling, at its own pace.
    m_doc.moveCaret(pos, true);
    m_caretAfterRow = afterRow;
    viewport()->update();
    if (m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height())
        m_dragTimer.start(kDragScrollMs, this);
    else
        m_dragTimer.stop();
}

void TMemo::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        m_selecting = false;
        m_dragTimer.stop();
    }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    bool afterRow = false;
    m_doc.selectWordAt(posAt(e->position().toPoint(), &afterRow));
    // Clears m_caretAfterRow, so the value posAt gave is not needed after a double click.
    selectionReplaced();
    viewport()->update();
}

void TMemo::contextMenuEvent(QContextMenuEvent *e)
{
    const bool selected = m_doc.hasSelection();
    QMenu menu(this);
    const auto add = [&](const QString &label, bool enabled, void (TMemo::*op)()) {
        QAction *action = menu.addAction(label);
        action->setEnabled(enabled);
        // Each command runs inside the guard, as key presses do, because Paste can throw here too.
        connect(action, &QAction::triggered, this,
                [this, op] { Guard::guarded([&] { (this->*op)(); }); });
    };
    add(tr("&Undo"), isUndoAvailable(), &TMemo::undo);
    add(tr("&Redo"), isRedoAvailable(), &TMemo::redo);
    menu.addSeparator();
    add(tr("Cu&t"), selected, &TMemo::CutToClipboard);
    add(tr("&Copy"), selected, &TMemo::CopyToClipboard);
    add(tr("&Paste"), clipboardHasText(), &TMemo::PasteFromClipboard);
    add(tr("Delete"), selected, &TMemo::deleteSelection);
    menu.addSeparator();
    add(tr("Select All"), m_doc.size() > 0, &TMemo::SelectAll);
    // exec returns only when the menu has closed, so the menu can live on the stack.
    menu.exec(e->globalPos());
}

void TMemo::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    // No timer is needed without focus, since paintEvent does not draw the caret then.
    m_blinkTimer.stop();
    viewport()->update();
}

void TMemo::timerEvent(QTimerEvent *e)
{
    if (e->timerId() == m_blinkTimer.timerId()) {
        m_caretShown = !m_caretShown;
        // Only the caret's rectangle is repainted, not the whole text at each blink.
        viewport()->update(caretRect());
    } else if (e->timerId() == m_dragTimer.timerId()) {
        QScrollBar *bar = verticalScrollBar();
        // Scrolls first and then looks up the position, so that the selection grows by the row
        // that came into view even while the mouse is still. m_dragPoint holds the last place the
        // mouse reported.
        bar->setValue(bar->value() + (m_dragPoint.y() < 0 ? -1 : 1));
        bool afterRow = false;
        m_doc.moveCaret(posAt(m_dragPoint, &afterRow), true);
        m_caretAfterRow = afterRow;
        viewport()->update();
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}
