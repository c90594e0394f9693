#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QFont>
#include <algorithm>
#include <array>
#include <vector>

#include "components/memo/MemoDocument.h"
#include "util/Exception.h"

// A multi-line text editor that holds bytes of the code page: exactly the bytes
// that are sent and saved, CR LF being a line break. Lines wrap at the right edge.
// Its document holds the bytes, the selection and undo; the widget keeps a list of
// row starts and lays out only the rows it draws, so that a text of many megabytes
// stays cheap.
class TMemo : public QAbstractScrollArea, private MemoDocument::Listener {
    Q_OBJECT

public:
    // The capacity a memo starts with.
    static constexpr qsizetype Capacity = MemoDocument::Capacity;

    explicit TMemo(QWidget *parent = nullptr);
    ~TMemo() override;

    QByteArray Text() const { return m_doc.bytes(); }
    const MemoDocument &document() const { return m_doc; }
    // Replaces the text; raises Change unless it is the same.
    void setText(QByteArray text);
    // Empties the memo without raising Change.
    void Clear();
    // Adds line as the last line: after the text when that is empty or ends with a
    // line break (then a line break after it), else after a new line break.
    void appendLine(QByteArray line);
    int length() const { return int(m_doc.size()); }
    // The most bytes the memo takes; a change beyond it fails with EMemoCapacity and
    // changes nothing. A smaller bound leaves the present text alone.
    qsizetype capacity() const { return m_doc.capacity(); }
    void setCapacity(qsizetype capacity) { m_doc.setCapacity(capacity); }

    void SelectAll();
    // The selection on the clipboard, as its exact bytes for memos and as plain text
    // for other programs; an empty selection leaves the clipboard alone.
    void CopyToClipboard();
    void CutToClipboard();
    // The clipboard's bytes, or else its text, in place of the selection.
    void PasteFromClipboard();
    static bool clipboardHasText();

    // Throw EFileError with the message the operator sees.
    void LoadFromFile(const QString &path);
    void SaveToFile(const QString &path) const;

    // Byte offsets. The caret never sits between the CR and LF of a line break.
    qsizetype cursorPosition() const { return m_doc.caret(); }
    qsizetype selectionStart() const { return m_doc.selectionStart(); }
    qsizetype selectionEnd() const { return m_doc.selectionEnd(); }
    QByteArray selectedText() const { return m_doc.selectedText(); }
    void setSelection(qsizetype anchor, qsizetype caret);
    void setCursorPosition(qsizetype pos) { setSelection(pos, pos); }

    bool isUndoAvailable() const { return m_doc.isUndoAvailable(); }
    bool isRedoAvailable() const { return m_doc.isRedoAvailable(); }
    void undo();
    void redo();

    // Rows on screen after wrapping, and the row the caret is drawn in.
    int rowCount() const { return int(m_rows.size()); }
    const std::vector<qint32> &rowStarts() const { return m_rows; }
    int cursorRow() const;
    void ensureCursorVisible();

signals:
    // Every change of the text but Clear().
    void Change();

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct RowSpan {
        int first; // first row to lay out again
        int end;   // first row kept, a line start after the edit
    };

    // Rows, following the document.
    void aboutToReplace(qsizetype pos, qsizetype removed) override;
    void replaced(qsizetype pos, qsizetype removed, qsizetype inserted) override;
    void reset() override;
    RowSpan affectedRows(qsizetype pos, qsizetype removed) const;
    void rebuildRows(RowSpan span, qsizetype delta);
    void layoutAll();
    void layoutRange(qsizetype from, qsizetype to, std::vector<qint32> &out) const;
    void layoutLine(qsizetype from, qsizetype to, std::vector<qint32> &out) const;
    bool isLineStartRow(int row) const;
    qsizetype rowEnd(int row) const;
    int rowOf(qsizetype pos, bool afterRow) const;
    bool endsWrapped(int row) const;

    // Geometry.
    void updateMetrics();
    bool syncWrapWidth();
    void updateScrollBar();
    QSize viewportEstimate() const;
    int visibleRows() const;
    qreal advance(unsigned char byte, qreal x) const;
    const std::array<qreal, 256> &advances() const;
    qreal xInRow(int row, qsizetype pos) const;
    qsizetype posInRow(int row, qreal x, bool *afterRow) const;
    qsizetype posAt(const QPoint &point, bool *afterRow) const;
    QRect caretRect() const;

    // Editing.
    void caretMoved(bool afterRow);
    void selectionReplaced();
    void edited();
    void moveCaret(qsizetype pos, bool extend, bool afterRow = false);
    void moveVertically(int rows, bool extend);
    void typeBytes(const QByteArray &bytes);
    void deleteSelection();
    void handleKey(QKeyEvent *e);
    void restartBlink();

    MemoDocument m_doc;
    std::vector<qint32> m_rows;   // start of each row; a row after a CR LF starts a line
    RowSpan m_replacing{0, 0};    // rows the replacement under way lays out again
    bool m_caretAfterRow = false; // at a wrap point, drawn at the end of the upper row
    qreal m_preferredX = -1;

    QFont m_paintFont;
    mutable std::array<qreal, 256> m_advance{};
    mutable bool m_advancesKnown = false;
    std::array<QString, 256> m_symbol;
    QFont m_symbolFont;
    qreal m_symbolAscent = 0;
    qreal m_symbolHeight = 0;
    qreal m_tabWidth = 8;
    int m_lineHeight = 13;
    int m_ascent = 10;
    int m_wrapWidth = 0;

    QBasicTimer m_blinkTimer;
    QBasicTimer m_dragTimer;
    QPoint m_dragPoint;
    bool m_caretShown = true;
    bool m_selecting = false;
};
