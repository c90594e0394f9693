/*
 * Holds a text as bytes and carries out selection, motion, edits and undo on it. Edits at the
 * caret or selection pass through edit(), which checks the capacity, records a step, changes the
 * bytes through replaceBytes() and then places the caret; undo() and redo() replay steps through
 * the same replaceBytes(). New whole texts go through reset(), which forgets the history. A step's
 * offset fits only the text its edit met, so steps must be undone and redone strictly in order.
 */
#include "components/memo/MemoDocument.h"

#include <QChar>

MemoDocument::MemoDocument(QByteArray text)
    : m_bytes(std::move(text))
{
}

// ---- whole text ------------------------------------------------------------------

bool MemoDocument::setText(QByteArray text)
{
    if (text == m_bytes)
        return false;
    // Checked before reset(), so a text that is too large leaves bytes, caret and history as they
    // were.
    if (text.size() > m_capacity)
        throw EMemoCapacity();
    reset(std::move(text));
    return true;
}

void MemoDocument::clear()
{
    reset(QByteArray());
}

void MemoDocument::reset(QByteArray text)
{
    // The old steps hold offsets into the old bytes and would not fit the new text.
    clearUndo();
    m_bytes = std::move(text);
    keepTypingRoom();
    // Set before the listener is called, so the caret it can read lies inside the new text.
    m_anchor = m_caret = 0;
    if (m_listener)
        m_listener->reset();
}

// An insertion into a full array copies the whole text into a larger one: with many
// megabytes loaded the first key cost tens of times what the next did. The room is made
// while the text comes in; an array no one shares grows in place.
void MemoDocument::keepTypingRoom()
{
    // A 3 MiB text with no spare room gets 4 MiB reserved; one under 1 MiB is left to the array's
    // own growth.
    if (m_bytes.size() >= TypingRoom && m_bytes.capacity() - m_bytes.size() < TypingRoom)
        m_bytes.reserve(m_bytes.size() + TypingRoom);
}

void MemoDocument::appendLine(QByteArray line)
{
    checkRoom(0, line.size() + MemoText::LineBreak.size());
    clearUndo();
    const qsizetype old = m_bytes.size();
    if (m_listener)
        m_listener->aboutToReplace(old, 0);
    MemoText::appendLine(m_bytes, std::move(line));
    keepTypingRoom();
    // The inserted count is taken from the sizes, so it matches what MemoText::appendLine() really
    // added.
    if (m_listener)
        m_listener->replaced(old, 0, m_bytes.size() - old);
    // As a memo adds a line: through the caret, which ends up after it.
    m_anchor = m_caret = m_bytes.size();
}

void MemoDocument::checkRoom(qsizetype removed, qsizetype inserted) const
{
    // With 10 bytes and a capacity of 10, replacing 3 bytes by 3 passes; by 4 gives 11 and throws.
    if (m_bytes.size() - removed + inserted > m_capacity)
        throw EMemoCapacity();
}

// ---- selection and motion --------------------------------------------------------

QByteArray MemoDocument::selectedText() const
{
    return m_bytes.mid(selectionStart(), selectionEnd() - selectionStart());
}

void MemoDocument::setSelection(qsizetype anchor, qsizetype caret)
{
    m_anchor = snap(std::clamp<qsizetype>(anchor, 0, m_bytes.size()));
    m_caret = snap(std::clamp<qsizetype>(caret, 0, m_bytes.size()));
}

void MemoDocument::moveCaret(qsizetype pos, bool extend)
{
    m_caret = snap(std::clamp<qsizetype>(pos, 0, m_bytes.size()));
    if (!extend)
        m_anchor = m_caret;
}

void MemoDocument::moveLeft(bool byWord, bool extend)
{
    // By word, the move starts from the caret even when there is a selection.
    if (!extend && hasSelection() && !byWord)
        return moveCaret(selectionStart(), false);
    moveCaret(byWord ? prevWord(m_caret) : prevPos(m_caret), extend);
}

void MemoDocument::moveRight(bool byWord, bool extend)
{
    if (!extend && hasSelection() && !byWord)
        return moveCaret(selectionEnd(), false);
    moveCaret(byWord ? nextWord(m_caret) : nextPos(m_caret), extend);
}

void MemoDocument::selectWordAt(qsizetype pos)
{
    pos = snap(std::clamp<qsizetype>(pos, 0, m_bytes.size()));
    const qsizetype n = m_bytes.size();
    qsizetype a = pos;
    qsizetype b = pos;
    // In "ab cd", offset 1 selects "ab" and offset 2 the blank. At the end of the text nextPos()
    // stays put, so the selection is empty.
    if (pos < n && isWordByte(pos)) {
        while (a > 0 && isWordByte(a - 1))
            --a;
        while (b < n && isWordByte(b))
            ++b;
    } else {
        b = nextPos(pos);
    }
    m_anchor = a;
    m_caret = b;
}

qsizetype MemoDocument::snap(qsizetype pos) const
{
    // In "a\r\nb" offset 2 lies between CR and LF and becomes 1.
    return pos > 0 && MemoText::breakStartsAt(m_bytes, pos - 1) ? pos - 1 : pos;
}

qsizetype MemoDocument::nextPos(qsizetype pos) const
{
    if (pos >= m_bytes.size())
        return m_bytes.size();
    return MemoText::breakStartsAt(m_bytes, pos) ? pos + 2 : pos + 1;
}

qsizetype MemoDocument::prevPos(qsizetype pos) const
{
    if (pos <= 0)
        return 0;
    return MemoText::breakEndsAt(m_bytes, pos) ? pos - 2 : pos - 1;
}

bool MemoDocument::isWordByte(qsizetype pos) const
{
    // pos must be below size(). The cast keeps bytes from 0x80 up from turning negative where char
    // is signed.
    const unsigned char b = static_cast<unsigned char>(m_bytes[pos]);
    return b == '_' || QChar(MemoText::shownChar(b)).isLetterOrNumber();
}

qsizetype MemoDocument::nextWord(qsizetype pos) const
{
    const qsizetype n = m_bytes.size();
    if (pos >= n)
        return n;
    // A break is a stop of its own; blanks after it are left for the next move.
    if (MemoText::breakStartsAt(m_bytes, pos))
        return pos + 2;
    if (isWordByte(pos)) {
        while (pos < n && isWordByte(pos))
            ++pos;
    } else if (!isBlank(m_bytes[pos])) {
        ++pos;
    }
    // In "ab  cd" the word from 0 ends at 2, and the blanks carry the caret on to 4.
    while (pos < n && isBlank(m_bytes[pos]))
        ++pos;
    return pos;
}

qsizetype MemoDocument::prevWord(qsizetype pos) const
{
    if (pos <= 0)
        return 0;
    if (MemoText::breakEndsAt(m_bytes, pos))
        return pos - 2;
    while (pos > 0 && isBlank(m_bytes[pos - 1]))
        --pos;
    // The blanks were a line's indent, so stop at the line's start. Going on would step back over
    // the LF alone and land inside the break.
    if (pos > 0 && MemoText::breakEndsAt(m_bytes, pos))
        return pos;
    if (pos > 0 && isWordByte(pos - 1)) {
        while (pos > 0 && isWordByte(pos - 1))
            --pos;
    } else if (pos > 0) {
        --pos;
    }
    return pos;
}

// ---- edits -----------------------------------------------------------------------

bool MemoDocument::edit(qsizetype pos, qsizetype removed, const QByteArray &inserted, EditKind kind)
{
    if (removed == 0 && inserted.isEmpty())
        return false;
    checkRoom(removed, inserted.size());
    const bool typing = kind == EditKind::Typing;
    // "a" typed at 5 and "b" at 6 join, as 5 + 1 is 6. A key that replaces a selection opens a new
    // step, which later keys can join. The pointer holds only until m_undo changes.
    Step *last = m_undo.empty() ? nullptr : &m_undo.back();
    if (removed + inserted.size() > UndoBytes) {
        // Not kept; the steps before it could not be undone across it.
        clearUndo();
    } else {
        // Keys typed one after another are undone as one step.
        if (typing && removed == 0 && last && last->typing &&
            last->pos + last->inserted.size() == pos)
            last->inserted += inserted;
        else
            m_undo.push_back({pos, m_bytes.mid(pos, removed), inserted, typing});
        // Fits a joined key too: removed is 0 there, and only the new bytes are added.
        m_undoBytes += removed + inserted.size();
    }
    // Redo steps fit the text as it was before this edit.
    m_redo.clear();
    // The oldest go first: undo works back from the newest, so the steps that remain still apply.
    while (!m_undo.empty() && (m_undo.size() > size_t(UndoSteps) || m_undoBytes > UndoBytes)) {
        m_undoBytes -= m_undo.front().removed.size() + m_undo.front().inserted.size();
        m_undo.erase(m_undo.begin());
    }

    // Must follow the recording of the step, which copies the bytes that go away here.
    replaceBytes(pos, removed, inserted);
    // Deleting what stood between a lone CR and a lone LF makes them a line break.
    m_anchor = m_caret = snap(pos + inserted.size());
    return true;
}

bool MemoDocument::replaceSelection(const QByteArray &bytes, EditKind kind)
{
    const qsizetype start = selectionStart();
    return edit(start, selectionEnd() - start, bytes, kind);
}

bool MemoDocument::deleteBackward(bool byWord)
{
    if (hasSelection())
        return deleteSelection();
    if (!byWord && m_caret == 0)
        return false;
    // At offset 0 prevWord() returns 0, and edit() reports the empty change as false.
    const qsizetype to = byWord ? prevWord(m_caret) : prevPos(m_caret);
    return edit(to, m_caret - to, QByteArray(), EditKind::Other);
}

bool MemoDocument::deleteForward(bool byWord)
{
    if (hasSelection())
        return deleteSelection();
    // At the end of the text both motions return the caret itself, so nothing is removed and the
    // result is false.
    return edit(m_caret, (byWord ? nextWord(m_caret) : nextPos(m_caret)) - m_caret, QByteArray(),
                EditKind::Other);
}

void MemoDocument::replaceBytes(qsizetype pos, qsizetype removed, QByteArrayView inserted)
{
    // The listener is called on both sides of the change, and both times caret() and anchor()
    // still have their old values; the callers set them afterwards.
    if (m_listener)
        m_listener->aboutToReplace(pos, removed);
    if (pos == m_bytes.size() && removed == 0)
        m_bytes.append(inserted);
    else
        m_bytes.replace(pos, removed, inserted);
    if (m_listener)
        m_listener->replaced(pos, removed, inserted.size());
}

// ---- undo and redo ---------------------------------------------------------------

bool MemoDocument::undo()
{
    if (m_undo.empty())
        return false;
    Step e = std::move(m_undo.back());
    m_undo.pop_back();
    m_undoBytes -= e.removed.size() + e.inserted.size();
    // If "XY" replaced "b" at 1, the two bytes at 1 become "b" again and 1 to 2 is selected.
    replaceBytes(e.pos, e.inserted.size(), e.removed);
    m_anchor = e.pos;
    m_caret = e.pos + e.removed.size();
    // Once redone, the step must not take in further keys; they start a step of their own.
    e.typing = false;
    m_redo.push_back(std::move(e));
    return true;
}

bool MemoDocument::redo()
{
    if (m_redo.empty())
        return false;
    Step e = std::move(m_redo.back());
    m_redo.pop_back();
    replaceBytes(e.pos, e.removed.size(), e.inserted);
    m_anchor = m_caret = snap(e.pos + e.inserted.size());
    // m_undoBytes counts the undo steps alone, so undo() took these bytes off and they return
    // here. No trimming is needed: the history held this step within its bounds before, and an
    // edit in between would have emptied m_redo.
    m_undoBytes += e.removed.size() + e.inserted.size();
    m_undo.push_back(std::move(e));
    return true;
}

void MemoDocument::clearUndo()
{
    m_undo.clear();
    m_redo.clear();
    m_undoBytes = 0;
}
