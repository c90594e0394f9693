#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <vector>

#include "components/memo/MemoText.h"

// What the memo edits, without widgets: its bytes, the selection, undo and redo,
// moving by characters and words, and the edits. Offsets are byte offsets; the caret
// and the anchor never sit between the CR and LF of a line break.
class MemoDocument {
public:
    // Whoever lays the bytes out is told of every change to them.
    class Listener {
    public:
        // Bytes [pos, pos + removed) are about to be replaced.
        virtual void aboutToReplace(qsizetype pos, qsizetype removed) = 0;
        // They were, by inserted bytes.
        virtual void replaced(qsizetype pos, qsizetype removed, qsizetype inserted) = 0;
        // The whole text is new.
        virtual void reset() = 0;

    protected:
        ~Listener() = default;
    };

    static constexpr qsizetype Capacity = MemoText::Capacity;
    // Undo keeps at most this many steps, and at most UndoBytes bytes in them whatever
    // the text's size: a larger step is not kept, and the steps before it are dropped.
    static constexpr int UndoSteps = 100;
    static constexpr qsizetype UndoBytes = qsizetype(64) * 1024 * 1024;
    // A text of at least this size is given as much room again behind it when it comes in
    // whole, so that the first keys into it find the room there.
    static constexpr qsizetype TypingRoom = qsizetype(1024) * 1024;

    // Typing is undone a run of keys at a time; every other edit is a step of its own.
    enum class EditKind { Typing, Other };

    explicit MemoDocument(QByteArray text = {});

    // Blanks end words and are where rows wrap.
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }

    void setListener(Listener *listener) { m_listener = listener; }

    const QByteArray &bytes() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }

    // The most bytes the document takes; a change beyond it fails with EMemoCapacity
    // and changes nothing. A smaller bound leaves the present text alone.
    qsizetype capacity() const { return m_capacity; }
    void setCapacity(qsizetype capacity)
    {
        m_capacity = std::clamp<qsizetype>(capacity, 0, Capacity);
    }

    // Replaces the text, the caret at its start and no undo; false when it is the same.
    bool setText(QByteArray text);
    void clear();
    // Adds line as the last line (MemoText::appendLine), the caret after it; no undo.
    void appendLine(QByteArray line);

    qsizetype caret() const { return m_caret; }
    qsizetype anchor() const { return m_anchor; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_caret); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }
    QByteArray selectedText() const;
    // Both ends are clamped to the text and kept out of line breaks.
    void setSelection(qsizetype anchor, qsizetype caret);
    void selectAll() { setSelection(0, m_bytes.size()); }
    // The caret to pos; the anchor with it unless the selection is extended.
    void moveCaret(qsizetype pos, bool extend);
    // Left and Right: by a character, a line break being one, or to the start of a word.
    // Without extending, a selection collapses to its side first.
    void moveLeft(bool byWord, bool extend);
    void moveRight(bool byWord, bool extend);
    // The word at pos, or the character there when it is none; pos is kept in the text
    // and out of line breaks as for setSelection.
    void selectWordAt(qsizetype pos);

    // Motion through the bytes from pos in [0, size()], a line break being one step.
    qsizetype snap(qsizetype pos) const;
    qsizetype nextPos(qsizetype pos) const;
    qsizetype prevPos(qsizetype pos) const;
    qsizetype nextWord(qsizetype pos) const;
    qsizetype prevWord(qsizetype pos) const;

    // Replaces bytes [pos, pos + removed) and records the step for undo, the caret
    // after the inserted bytes. False when nothing changed.
    bool edit(qsizetype pos, qsizetype removed, const QByteArray &inserted, EditKind kind);
    bool replaceSelection(const QByteArray &bytes, EditKind kind);
    bool deleteSelection() { return replaceSelection({}, EditKind::Other); }
    // Backspace and Delete: the selection, else a character or a word.
    bool deleteBackward(bool byWord);
    bool deleteForward(bool byWord);

    bool isUndoAvailable() const { return !m_undo.empty(); }
    bool isRedoAvailable() const { return !m_redo.empty(); }
    // Undo selects what it brings back; redo puts the caret after it.
    bool undo();
    bool redo();
    // Undo steps kept and the bytes they hold.
    int undoSteps() const { return int(m_undo.size()); }
    qsizetype undoBytes() const { return m_undoBytes; }

private:
    struct Step {
        qsizetype pos;
        QByteArray removed;
        QByteArray inserted;
        bool typing;
    };

    bool isWordByte(qsizetype pos) const;
    void replaceBytes(qsizetype pos, qsizetype removed, QByteArrayView inserted);
    void reset(QByteArray text);
    void keepTypingRoom();
    void checkRoom(qsizetype removed, qsizetype inserted) const;
    void clearUndo();

    QByteArray m_bytes;
    qsizetype m_capacity = Capacity;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    qsizetype m_undoBytes = 0;
    Listener *m_listener = nullptr;
};
