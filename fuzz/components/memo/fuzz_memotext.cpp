// The editor's bytes: whatever bytes the memo holds come back unchanged through the
// text it shows; its document's edits, selection and undo keep their invariants and
// tell their listener exactly what changed; line-break normalisation is idempotent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "components/memo/MemoDocument.h"
#include "components/memo/MemoText.h"
#include "components/memo/TextFile.h"

namespace {

// Aborting makes the fuzzer keep the input as a crash, and unlike assert it also works in builds
// with NDEBUG.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_memotext: %s\n", what);
        std::abort();
    }
}

bool isBreak(char c)
{
    return c == '\r' || c == '\n';
}

void checkShown(const QByteArray &bytes)
{
    // A break takes two bytes, so the scan stops one short of the end and steps over the second
    // byte on a match. For "a\r\nb" it counts one break in 4 bytes, and the shown text must have 3
    // characters.
    qsizetype breaks = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        if (MemoText::breakStartsAt(bytes, i)) {
            ++breaks;
            ++i;
        }
    }
    const QString shown = MemoText::toShown(bytes);
    // One character per byte, one per line break.
    check(shown.size() == bytes.size() - breaks, "shown length");
    // A lone CR or LF has to show as some other character, or the way back could not tell it from
    // a full break.
    check(shown.count(u'\n') == breaks, "only line breaks show as breaks");
    check(MemoText::fromShown(shown) == bytes, "bytes -> shown -> bytes");
    check(MemoText::fromShown(MemoText::toShown(bytes, u"\r\n")) == bytes,
          "bytes -> shown with CR LF -> bytes");
}

void checkNormalisation(const QByteArray &bytes)
{
    const QByteArray once = TextFile::normalizeLineBreaks(bytes);
    check(TextFile::normalizeLineBreaks(once) == once, "normalisation idempotent");
    // Both copies collect the bytes that are not CR or LF, before and after normalising. For
    // "a\rb\n" each must be "ab", while the loop below also demands that every CR left has its LF
    // and every LF its CR.
    QByteArray kept, keptOnce;
    for (char c : bytes)
        if (!isBreak(c))
            kept += c;
    for (qsizetype i = 0; i < once.size(); ++i) {
        if (once[i] == '\r')
            check(i + 1 < once.size() && once[i + 1] == '\n', "lone CR left");
        if (once[i] == '\n')
            check(i > 0 && once[i - 1] == '\r', "lone LF left");
        if (!isBreak(once[i]))
            keptOnce += once[i];
    }
    check(kept == keptOnce, "other bytes kept in order");
}

// Typed or pasted text of any characters: its bytes show as text that gives them back.
void checkTyped(const uint8_t *data, size_t size)
{
    // Each pair of bytes makes one UTF-16 unit, low byte first, and an odd last byte is dropped: 5
    // bytes give 2 units. The units may be unpaired surrogates or characters that have no byte of
    // their own, so the test compares the bytes after the first conversion, not the text.
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[qsizetype(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    const QByteArray bytes = MemoText::fromShown(text);
    check(MemoText::fromShown(MemoText::toShown(bytes)) == bytes, "typed bytes stable");
}

// Follows the document through what its listener is told alone, as the memo's rows do:
// the copy must stay the document's bytes.
class Mirror : public MemoDocument::Listener {
public:
    // The copy is taken here, so the mirror has to be registered as listener before the document
    // changes again.
    explicit Mirror(const MemoDocument &doc)
        : m_doc(doc)
        , m_bytes(doc.bytes())
    {
    }
    // Must arrive while the document still holds the old bytes. The pending flag forces strict
    // pairs: a second call before replaced() fails.
    void aboutToReplace(qsizetype pos, qsizetype removed) override
    {
        check(!m_pending && m_bytes == m_doc.bytes(), "told before each change");
        check(pos >= 0 && removed >= 0 && pos + removed <= m_bytes.size(), "replaced range");
        m_pending = true;
    }
    void replaced(qsizetype pos, qsizetype removed, qsizetype inserted) override
    {
        check(m_pending, "told after each change");
        m_pending = false;
        check(m_doc.size() == m_bytes.size() - removed + inserted, "replaced size");
        // The document already holds the new bytes here, and only the reported range is copied, so
        // a wrong range shows up as a difference in checkDocument. Replacing 1 byte at 1 of "abc"
        // by "XY" gives size 3 - 1 + 2 = 4 and "aXYc".
        m_bytes.replace(pos, removed, m_doc.bytes().mid(pos, inserted));
    }
    void reset() override
    {
        check(!m_pending, "reset during a change");
        m_bytes = m_doc.bytes();
    }
    const QByteArray &bytes() const { return m_bytes; }

private:
    const MemoDocument &m_doc;
    QByteArray m_bytes;
    bool m_pending = false;
};

bool insideBreak(const QByteArray &text, qsizetype pos)
{
    // In "a\r\nb" only position 2 lies inside the break, because the break starts at 1; positions
    // 1 and 3 are its edges.
    return pos > 0 && MemoText::breakStartsAt(text, pos - 1);
}

void checkDocument(const MemoDocument &doc, const Mirror &mirror)
{
    const QByteArray &text = doc.bytes();
    check(mirror.bytes() == text, "listener follows the bytes");
    const qsizetype caret = doc.caret();
    check(caret >= 0 && caret <= text.size(), "caret in the text");
    check(doc.anchor() >= 0 && doc.anchor() <= text.size(), "anchor in the text");
    check(!insideBreak(text, caret) && !insideBreak(text, doc.anchor()),
          "selection ends inside a line break");
    check(doc.undoSteps() <= MemoDocument::UndoSteps && doc.undoBytes() >= 0 &&
              doc.undoBytes() <= MemoDocument::UndoBytes,
          "undo within its budget");
}

// What an edit that fails must leave as it was.
struct State {
    explicit State(const MemoDocument &doc)
        : bytes(doc.bytes())
        , anchor(doc.anchor())
        , caret(doc.caret())
        , steps(doc.undoSteps())
        , undoBytes(doc.undoBytes())
        , redo(doc.isRedoAvailable())
    {
    }
    // Compares every member, so a field added to this struct joins the test without further code.
    bool operator==(const State &) const = default;
    QByteArray bytes;
    qsizetype anchor, caret;
    int steps;
    qsizetype undoBytes;
    bool redo;
};

// Motion stays in the text and moves the way it says.
void checkMotion(const MemoDocument &doc, qsizetype pos)
{
    const qsizetype n = doc.size();
    const qsizetype next = doc.nextPos(pos), prev = doc.prevPos(pos);
    const qsizetype nextWord = doc.nextWord(pos), prevWord = doc.prevWord(pos);
    // The conditional binds weaker than &&, so the whole chain belongs to its last branch. A step
    // may cover 2 bytes because a line break is passed as one; at the end of the text the position
    // stays put.
    check(pos == n ? next == n : next > pos && next <= pos + 2 && next <= n, "next position");
    check(pos == 0 ? prev == 0 : prev < pos && prev >= pos - 2, "previous position");
    check(pos == n ? nextWord == n : nextWord > pos && nextWord <= n, "next word");
    check(pos == 0 ? prevWord == 0 : prevWord < pos && prevWord >= 0, "previous word");
}

// Undo all the way back and redo all the way forward: each text on the way comes back.
void checkUndoChain(MemoDocument &doc)
{
    const bool redoBefore = doc.isRedoAvailable();
    std::vector<QByteArray> texts{doc.bytes()};
    while (doc.undo())
        texts.push_back(doc.bytes());
    check(!doc.isUndoAvailable(), "undo runs out");
    // After two undos texts is {C, B, A}: the walk checks A, redoes, checks B, redoes, and the
    // line after the loop compares with C. Redo steps that were open at the start must still be
    // open then, hence the comparison with redoBefore.
    for (size_t i = texts.size() - 1; i > 0; --i) {
        check(doc.bytes() == texts[i], "redo walks back the undone texts");
        check(doc.redo(), "redo of each undone step");
    }
    check(doc.bytes() == texts.front() && doc.isRedoAvailable() == redoBefore,
          "redo ends where undo began");
}

void checkEdits(const QByteArray &bytes)
{
    MemoDocument doc(QByteArray(MemoText::LineBreak.data(), MemoText::LineBreak.size()));
    Mirror mirror(doc);
    doc.setListener(&mirror);
    // The document starts as a single line break, so setting that same text is the one case that
    // must report no change.
    check(doc.setText(bytes) == (bytes != "\r\n"), "setText tells a change");
    check(doc.bytes() == bytes, "document holds the bytes");

    doc.selectAll();
    check(doc.selectedText() == bytes, "select all");
    doc.clear();
    doc.replaceSelection(bytes, MemoDocument::EditKind::Other);
    check(doc.bytes() == bytes, "bytes pasted back");
    QByteArray expected = bytes;
    MemoText::appendLine(expected, bytes.left(7));
    doc.appendLine(bytes.left(7));
    check(doc.bytes() == expected, "appendLine");
    checkDocument(doc, mirror);

    // The input drives the edits, three bytes each: what, and two numbers.
    for (qsizetype i = 0; i + 2 < bytes.size(); i += 3) {
        const uint8_t op = uint8_t(bytes[i]);
        // One more than the size, so that a and b can reach the end position and the modulo never
        // divides by zero. The multipliers spread a byte over longer texts: with size 100, byte
        // 200 gives 51400 % 101 = 92.
        const qsizetype n = doc.size() + 1;
        const qsizetype a = (uint8_t(bytes[i + 1]) * 257) % n;
        const qsizetype b = (uint8_t(bytes[i + 2]) * 263) % n;
        const QByteArray piece = bytes.mid(i, 1 + uint8_t(bytes[i + 2]) % 5);
        // Taken before every operation, so that a refused edit can be compared with it.
        const State before(doc);
        bool changed = false;
        try {
            switch (op % 14) {
            case 0:
                changed = doc.replaceSelection(piece.left(2), MemoDocument::EditKind::Typing);
                break;
            case 1:
                changed = doc.replaceSelection(piece, MemoDocument::EditKind::Other);
                break;
            case 2:
            case 3:
                changed = doc.deleteBackward(op % 14 == 3);
                break;
            case 4:
            case 5:
                changed = doc.deleteForward(op % 14 == 5);
                break;
            case 6:
                changed = doc.undo();
                break;
            case 7:
                changed = doc.redo();
                break;
            case 8:
                // The two numbers may come in either order or fall inside a line break;
                // checkDocument still wants both ends outside one.
                doc.setSelection(a, b);
                break;
            case 9:
                doc.moveLeft(a % 2, b % 2);
                break;
            case 10:
                doc.moveRight(a % 2, b % 2);
                break;
            case 11:
                // The high bit pushes the position past the end for most values, as with op 151,
                // where 151 % 14 is 11. checkMotion gets the plain a, which is always in range.
                doc.selectWordAt(a + (op & 0x80 ? doc.size() : 0));
                checkMotion(doc, a);
                break;
            case 12:
                doc.appendLine(piece);
                // Set after the call, so an append that throws leaves it false and the bytes must
                // then be unchanged.
                changed = true;
                break;
            default:
                // A bound near the text's size, so that edits meet it.
                doc.setCapacity(op & 0x80 ? MemoDocument::Capacity : doc.size() + b % 6);
                break;
            }
        } catch (const EMemoCapacity &) {
            check(State(doc) == before, "a refused edit changes nothing");
        }
        // Undo and redo are exempt from the capacity test, as they may bring back a text older
        // than a lowered bound: 10 bytes cut to 5, a bound of 5, then undo.
        if (!changed)
            check(doc.bytes() == before.bytes, "no change reported, none made");
        else if (op % 14 != 6 && op % 14 != 7)
            check(doc.size() <= doc.capacity(), "an edit ends within the capacity");
        checkDocument(doc, mirror);
    }
    // Lifts any small bound left by the loop before the whole history is walked.
    doc.setCapacity(MemoDocument::Capacity);
    checkUndoChain(doc);
    checkDocument(doc, mirror);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkShown(bytes);
    checkNormalisation(bytes);
    checkTyped(data, size);
    // Each step compares the whole text and there is one step per three bytes, 1365 for 4096, so
    // the cost grows with the square of the size.
    if (size <= 4096)
        checkEdits(bytes);
    return 0;
}
