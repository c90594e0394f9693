// The memo's document without widgets: edits, selection and motion, undo and redo
// with their budget, the capacity, and what it tells whoever lays its bytes out.
#include <QtTest>

#include "components/memo/MemoDocument.h"
#include "support/TestSupport.h"

namespace {

using Kind = MemoDocument::EditKind;

// Runs a script of operations, one a word, on the document:
//   t:<bytes> types, p:<bytes> pastes over the selection, bs / bsw Backspace (by word),
//   del / delw Delete (by word), u undo, r redo, s:<anchor>,<caret> selects,
//   L / R / Lw / Rw / sL / sR / sLw / sRw move (by word, extending with s).
// The bytes may hold \r and \n as written. Returns whether the last edit changed the text.
bool run(MemoDocument &doc, const QByteArray &script)
{
    bool changed = false;
    for (QByteArray op : script.split(' ')) {
        op.replace("\\r", "\r").replace("\\n", "\n");
        if (op.startsWith("t:"))
            changed = doc.replaceSelection(op.mid(2), Kind::Typing);
        else if (op.startsWith("p:"))
            changed = doc.replaceSelection(op.mid(2), Kind::Other);
        else if (op == "bs" || op == "bsw")
            changed = doc.deleteBackward(op == "bsw");
        else if (op == "del" || op == "delw")
            changed = doc.deleteForward(op == "delw");
        else if (op == "u")
            changed = doc.undo();
        else if (op == "r")
            changed = doc.redo();
        else if (op.startsWith("s:")) {
            const QList<QByteArray> ends = op.mid(2).split(',');
            doc.setSelection(ends[0].toInt(), ends[1].toInt());
        } else {
            const bool extend = op.startsWith('s');
            const QByteArray move = extend ? op.mid(1) : op;
            if (move.startsWith('L'))
                doc.moveLeft(move.endsWith('w'), extend);
            else if (move.startsWith('R'))
                doc.moveRight(move.endsWith('w'), extend);
            else
                qFatal("unknown operation %s", op.constData());
        }
    }
    return changed;
}

// What a listener was told, one entry per call.
class Recorder : public MemoDocument::Listener {
public:
    explicit Recorder(const MemoDocument &doc)
        : m_doc(doc)
    {
    }
    void aboutToReplace(qsizetype pos, qsizetype removed) override
    {
        calls << QStringLiteral("before %1 -%2 of %3").arg(pos).arg(removed).arg(m_doc.size());
    }
    void replaced(qsizetype pos, qsizetype removed, qsizetype inserted) override
    {
        calls << QStringLiteral("after %1 -%2 +%3 of %4")
                     .arg(pos)
                     .arg(removed)
                     .arg(inserted)
                     .arg(m_doc.size());
    }
    void reset() override { calls << QStringLiteral("reset %1").arg(m_doc.size()); }
    QStringList calls;

private:
    const MemoDocument &m_doc;
};

} // namespace

class TestMemoDocument : public QObject {
    Q_OBJECT

private slots:
    void edits_data();
    void edits();
    void motion_data();
    void motion();
    void selection_data();
    void selection();
    void undoRedo_data();
    void undoRedo();
    void undoKeepsAtMostItsSteps();
    void undoBudget_data();
    void undoBudget();
    void wholeTextEndsUndo();
    void capacity_data();
    void capacity();
    void capacityOfWholeText();
    void roomForKeysAfterALoad_data();
    void roomForKeysAfterALoad();
    void listenerFollowsChanges();
};

// A script run on a text: the text and the selection afterwards, and whether its last
// edit changed anything.
void TestMemoDocument::edits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("changed");
    QTest::newRow("type at the caret")
        << QByteArray("ab") << QByteArray("s:1,1 t:xy") << QByteArray("axyb") << 3 << 3 << true;
    QTest::newRow("type over a selection")
        << QByteArray("abcd") << QByteArray("s:3,1 t:x") << QByteArray("axd") << 2 << 2 << true;
    QTest::newRow("paste a line break") << QByteArray("ab") << QByteArray("s:1,1 p:\\r\\n")
                                        << QByteArray("a\r\nb") << 3 << 3 << true;
    QTest::newRow("paste nothing over nothing")
        << QByteArray("ab") << QByteArray("s:1,1 p:") << QByteArray("ab") << 1 << 1 << false;
    QTest::newRow("Backspace takes a line break")
        << QByteArray("a\r\nb") << QByteArray("s:3,3 bs") << QByteArray("ab") << 1 << 1 << true;
    QTest::newRow("Backspace takes a lone LF")
        << QByteArray("a\nb") << QByteArray("s:2,2 bs") << QByteArray("ab") << 1 << 1 << true;
    QTest::newRow("Backspace at the start")
        << QByteArray("ab") << QByteArray("s:0,0 bs") << QByteArray("ab") << 0 << 0 << false;
    QTest::newRow("Backspace takes the selection, not a word")
        << QByteArray("one two") << QByteArray("s:5,6 bsw") << QByteArray("one to") << 5 << 5
        << true;
    QTest::newRow("Backspace by word") << QByteArray("one two  ") << QByteArray("s:9,9 bsw")
                                       << QByteArray("one ") << 4 << 4 << true;
    QTest::newRow("Backspace by word at the start")
        << QByteArray("ab") << QByteArray("s:0,0 bsw") << QByteArray("ab") << 0 << 0 << false;
    QTest::newRow("Delete takes a line break")
        << QByteArray("a\r\nb") << QByteArray("s:1,1 del") << QByteArray("ab") << 1 << 1 << true;
    QTest::newRow("Delete at the end")
        << QByteArray("ab") << QByteArray("s:2,2 del") << QByteArray("ab") << 2 << 2 << false;
    QTest::newRow("Delete by word takes its blanks")
        << QByteArray("one  two") << QByteArray("s:0,0 delw") << QByteArray("two") << 0 << 0
        << true;
    // What stood between a lone CR and a lone LF goes: they are a line break now, and
    // the caret is not left inside it.
    QTest::newRow("lone CR and LF joined") << QByteArray("a\rx\nb") << QByteArray("s:2,3 del")
                                           << QByteArray("a\r\nb") << 1 << 1 << true;
}

void TestMemoDocument::edits()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, after);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(bool, changed);
    MemoDocument doc(text);
    QCOMPARE(run(doc, script), changed);
    QCOMPARE(doc.bytes(), after);
    QCOMPARE(doc.anchor(), anchor);
    QCOMPARE(doc.caret(), caret);
    QCOMPARE(doc.isUndoAvailable(), changed);
}

// Where a character or word step from pos lands.
void TestMemoDocument::motion_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("prev");
    QTest::addColumn<int>("nextWord");
    QTest::addColumn<int>("prevWord");
    QTest::newRow("inside a word") << QByteArray("one two") << 1 << 2 << 0 << 4 << 0;
    QTest::newRow("at a word's start") << QByteArray("one two") << 4 << 5 << 3 << 7 << 0;
    QTest::newRow("blanks and tabs") << QByteArray("a \t b") << 1 << 2 << 0 << 4 << 0;
    QTest::newRow("punctuation is a word of one") << QByteArray("a,,b") << 1 << 2 << 0 << 2 << 0;
    QTest::newRow("underscore and digits are word bytes")
        << QByteArray("x_1 y") << 0 << 1 << 0 << 4 << 0;
    QTest::newRow("code page letters are word bytes")
        << QByteArray("\xE9t\xE9 x") << 3 << 4 << 2 << 4 << 0;
    QTest::newRow("before a line break") << QByteArray("ab\r\ncd") << 2 << 4 << 1 << 4 << 0;
    QTest::newRow("after a line break") << QByteArray("ab\r\ncd") << 4 << 5 << 2 << 6 << 2;
    QTest::newRow("blanks before a line break")
        << QByteArray("ab\r\n  cd") << 6 << 7 << 5 << 8 << 4;
    QTest::newRow("lone CR is a character") << QByteArray("a\rb") << 1 << 2 << 0 << 2 << 0;
    QTest::newRow("control bytes are no word") << QByteArray("\x01\x02") << 0 << 1 << 0 << 1 << 0;
    QTest::newRow("at the end") << QByteArray("ab") << 2 << 2 << 1 << 2 << 0;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << 0 << 0 << 0;
}

void TestMemoDocument::motion()
{
    QFETCH(QByteArray, text);
    QFETCH(int, pos);
    const MemoDocument doc(text);
    QTEST(int(doc.nextPos(pos)), "next");
    QTEST(int(doc.prevPos(pos)), "prev");
    QTEST(int(doc.nextWord(pos)), "nextWord");
    QTEST(int(doc.prevWord(pos)), "prevWord");
}

void TestMemoDocument::selection_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::newRow("clamped to the text") << QByteArray("abc") << QByteArray("s:-4,9") << 0 << 3;
    QTest::newRow("out of a line break") << QByteArray("a\r\nb") << QByteArray("s:2,2") << 1 << 1;
    QTest::newRow("Right over a line break")
        << QByteArray("a\r\nb") << QByteArray("s:1,1 R") << 3 << 3;
    QTest::newRow("Left collapses to the start")
        << QByteArray("abcd") << QByteArray("s:3,1 L") << 1 << 1;
    QTest::newRow("Right collapses to the end")
        << QByteArray("abcd") << QByteArray("s:3,1 R") << 3 << 3;
    QTest::newRow("Left by word does not collapse")
        << QByteArray("one two") << QByteArray("s:7,6 Lw") << 4 << 4;
    QTest::newRow("Shift+Left extends")
        << QByteArray("a\r\nb") << QByteArray("s:4,4 sL sL") << 4 << 1;
    QTest::newRow("Shift+Right by word extends")
        << QByteArray("one two") << QByteArray("s:0,0 sRw sRw") << 0 << 7;
}

void TestMemoDocument::selection()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, script);
    MemoDocument doc(text);
    run(doc, script);
    QTEST(int(doc.anchor()), "anchor");
    QTEST(int(doc.caret()), "caret");
    QCOMPARE(doc.selectedText(),
             text.mid(doc.selectionStart(), doc.selectionEnd() - doc.selectionStart()));

    // A word or, where there is none, the character there.
    MemoDocument words("one, two\r\n");
    words.selectWordAt(5);
    QCOMPARE(words.selectedText(), QByteArray("two"));
    words.selectWordAt(3);
    QCOMPARE(words.selectedText(), QByteArray(","));
    words.selectWordAt(8);
    QCOMPARE(words.selectedText(), QByteArray("\r\n"));
    // Inside a line break or beyond the text, as setSelection would place it.
    words.selectWordAt(9);
    QCOMPARE(words.selectedText(), QByteArray("\r\n"));
    words.selectWordAt(99);
    QCOMPARE(words.selectionStart(), words.size());
    QVERIFY(!words.hasSelection());
}

// Scripts from "ab" with the caret at its end: the text and selection afterwards,
// and what undo and redo still offer.
void TestMemoDocument::undoRedo_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<bool>("canUndo");
    QTest::addColumn<bool>("canRedo");
    QTest::newRow("keys typed in a row are one step")
        << QByteArray("t:x t:y t:z u") << QByteArray("ab") << 2 << 2 << false << true;
    QTest::newRow("typing after a move is a new step")
        << QByteArray("t:x L t:y u") << QByteArray("abx") << 2 << 2 << true << true;
    QTest::newRow("typing over a selection is a new step")
        << QByteArray("t:x s:0,1 t:y u") << QByteArray("abx") << 0 << 1 << true << true;
    QTest::newRow("a paste is a step of its own")
        << QByteArray("t:x p:yz t:w u") << QByteArray("abxyz") << 5 << 5 << true << true;
    QTest::newRow("undo selects what it brings back")
        << QByteArray("s:0,2 bs u") << QByteArray("ab") << 0 << 2 << false << true;
    QTest::newRow("redo puts the caret after the step")
        << QByteArray("s:0,1 t:xyz u r") << QByteArray("xyzb") << 3 << 3 << true << false;
    QTest::newRow("typing after undo is not joined to the undone step")
        << QByteArray("t:x u t:y u r") << QByteArray("aby") << 3 << 3 << true << false;
    QTest::newRow("an edit ends redo")
        << QByteArray("t:x u t:y") << QByteArray("aby") << 3 << 3 << true << false;
    QTest::newRow("undo and redo of a line break")
        << QByteArray("s:1,1 t:\\r\\n u r") << QByteArray("a\r\nb") << 3 << 3 << true << false;
    QTest::newRow("undo with nothing left")
        << QByteArray("t:x u u") << QByteArray("ab") << 2 << 2 << false << true;
}

void TestMemoDocument::undoRedo()
{
    QFETCH(QByteArray, script);
    MemoDocument doc("ab");
    doc.moveCaret(2, false);
    run(doc, script);
    QTEST(doc.bytes(), "after");
    QTEST(int(doc.anchor()), "anchor");
    QTEST(int(doc.caret()), "caret");
    QTEST(doc.isUndoAvailable(), "canUndo");
    QTEST(doc.isRedoAvailable(), "canRedo");
}

void TestMemoDocument::undoKeepsAtMostItsSteps()
{
    MemoDocument doc;
    for (int i = 0; i < MemoDocument::UndoSteps + 5; ++i)
        doc.replaceSelection(QByteArray(1, char('a' + i % 26)), Kind::Other);
    QCOMPARE(doc.undoSteps(), MemoDocument::UndoSteps);
    while (doc.undo()) {
    }
    // The first five steps were dropped; their bytes stay.
    QCOMPARE(doc.bytes(), QByteArray("abcde"));
    QCOMPARE(doc.undoBytes(), 0);
    while (doc.redo()) {
    }
    QCOMPARE(doc.size(), MemoDocument::UndoSteps + 5);
    QCOMPARE(doc.undoBytes(), MemoDocument::UndoSteps);
}

// Undo holds at most UndoBytes of removed and inserted bytes: the oldest steps go
// first, and a step larger than all of it is not kept, nor the steps before it.
void TestMemoDocument::undoBudget_data()
{
    constexpr qsizetype mib = 1024 * 1024;
    QTest::addColumn<QList<qsizetype>>("steps");
    QTest::addColumn<int>("kept");
    QTest::addColumn<qsizetype>("keptBytes");
    QTest::newRow("within") << QList<qsizetype>{20 * mib, 20 * mib, 24 * mib} << 3
                            << qsizetype(64 * mib);
    QTest::newRow("oldest dropped")
        << QList<qsizetype>{20 * mib, 20 * mib, 20 * mib, 20 * mib} << 3 << qsizetype(60 * mib);
    QTest::newRow("step as large as the budget")
        << QList<qsizetype>{1, 64 * mib} << 1 << qsizetype(64 * mib);
    QTest::newRow("step larger than the budget")
        << QList<qsizetype>{1, 2, 64 * mib + 1} << 0 << qsizetype(0);
    QTest::newRow("small steps after a large one")
        << QList<qsizetype>{1, 64 * mib + 1, 3} << 1 << qsizetype(3);
}

void TestMemoDocument::undoBudget()
{
    QFETCH(QList<qsizetype>, steps);
    QFETCH(int, kept);
    QFETCH(qsizetype, keptBytes);
    MemoDocument doc;
    for (qsizetype size : steps)
        QVERIFY(doc.replaceSelection(QByteArray(size, 'x'), Kind::Other));
    QCOMPARE(doc.undoSteps(), kept);
    QCOMPARE(doc.undoBytes(), keptBytes);
    const QByteArray full = doc.bytes();
    for (int i = 0; i < kept; ++i)
        QVERIFY(doc.undo());
    QVERIFY(!doc.isUndoAvailable());
    qsizetype left = 0;
    for (qsizetype size : steps)
        left += size;
    QCOMPARE(doc.size(), left - keptBytes);
    // Redo brings the whole text back, and undo its budget.
    while (doc.redo()) {
    }
    QCOMPARE(doc.bytes(), full);
    QCOMPARE(doc.undoBytes(), keptBytes);
}

// Replacing the whole text, emptying it and appending a line are not undone, and no
// earlier step survives them.
void TestMemoDocument::wholeTextEndsUndo()
{
    for (int op = 0; op < 3; ++op) {
        MemoDocument doc("ab");
        run(doc, "t:x t:y s:0,0 t:z u");
        QVERIFY(doc.isUndoAvailable() && doc.isRedoAvailable());
        if (op == 0)
            QVERIFY(doc.setText("other"));
        else if (op == 1)
            doc.clear();
        else
            doc.appendLine("line");
        QVERIFY2(!doc.isUndoAvailable() && !doc.isRedoAvailable(), qPrintable(QString::number(op)));
        QCOMPARE(doc.undoBytes(), 0);
        QCOMPARE(doc.anchor(), doc.caret());
        QCOMPARE(doc.caret(), op == 2 ? doc.size() : 0);
    }
    // The same text again changes nothing, undo included.
    MemoDocument doc("ab");
    run(doc, "t:x");
    QVERIFY(!doc.setText("xab"));
    QVERIFY(doc.isUndoAvailable());
}

// Every change that would end beyond the capacity throws and changes nothing, typing
// too; one that ends within it goes through.
void TestMemoDocument::capacity_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("fits");
    QTest::newRow("typing") << QByteArray("t:x") << 6 << false;
    QTest::newRow("typing to the capacity") << QByteArray("t:x") << 7 << true;
    QTest::newRow("paste over a selection to the capacity")
        << QByteArray("s:0,2 p:xyz") << 7 << true;
    QTest::newRow("paste over a selection beyond it") << QByteArray("s:0,2 p:xyz") << 6 << false;
    QTest::newRow("line break") << QByteArray("t:\\r\\n") << 7 << false;
    // A smaller bound leaves the present text alone; an edit that still ends beyond it
    // fails, while undo and redo bring back texts it held before.
    QTest::newRow("Backspace under a smaller bound") << QByteArray("bs") << 4 << false;
    QTest::newRow("undo and redo under a smaller bound") << QByteArray("u r") << 3 << true;
}

void TestMemoDocument::capacity()
{
    QFETCH(QByteArray, script);
    QFETCH(int, capacity);
    QFETCH(bool, fits);
    MemoDocument doc("abcd");
    doc.moveCaret(4, false);
    doc.replaceSelection("ef", Kind::Other);
    doc.setCapacity(capacity);
    QCOMPARE(doc.capacity(), capacity);
    const QByteArray before = doc.bytes();
    const QString error = failure<EMemoCapacity>([&] { run(doc, script); });
    QCOMPARE(error, fits ? QString() : u"Text exceeds memo capacity"_qs);
    if (!fits) {
        QCOMPARE(doc.bytes(), before);
        QCOMPARE(doc.undoSteps(), 1);
        QVERIFY(!doc.isRedoAvailable());
    }
}

void TestMemoDocument::capacityOfWholeText()
{
    MemoDocument whole("abc");
    whole.setCapacity(3);
    QCOMPARE(failure<EMemoCapacity>([&] { whole.setText("abcd"); }),
             u"Text exceeds memo capacity"_qs);
    QCOMPARE(failure<EMemoCapacity>([&] { whole.appendLine(""); }),
             u"Text exceeds memo capacity"_qs);
    QCOMPARE(whole.bytes(), QByteArray("abc"));
    whole.setCapacity(-1);
    QCOMPARE(whole.capacity(), 0);
    whole.setCapacity(MemoDocument::Capacity + 1);
    QCOMPARE(whole.capacity(), MemoDocument::Capacity);
}

void TestMemoDocument::roomForKeysAfterALoad_data()
{
    QTest::addColumn<bool>("appended");
    QTest::newRow("text set") << false;
    QTest::newRow("line added to an empty text") << true;
}

// A large text that comes in whole leaves room behind it, so that keys typed into it move
// bytes within their array instead of copying the text into a larger one.
void TestMemoDocument::roomForKeysAfterALoad()
{
    QFETCH(bool, appended);
    const QByteArray text(2 * MemoDocument::TypingRoom, 'x');
    MemoDocument doc;
    if (appended)
        doc.appendLine(QByteArray(text.constData(), text.size()));
    else
        doc.setText(QByteArray(text.constData(), text.size()));
    const char *array = doc.bytes().constData();
    for (int key = 0; key < 100; ++key) {
        doc.setSelection(text.size() / 2, text.size() / 2);
        QVERIFY(doc.edit(doc.caret(), 0, key % 10 ? "a" : "\r\n", MemoDocument::EditKind::Typing));
        QCOMPARE(static_cast<const void *>(doc.bytes().constData()), array);
    }
}

// Whoever lays the bytes out hears of each replacement before and after it, with the
// text's size at that moment, and of each new text; selection alone is no change.
void TestMemoDocument::listenerFollowsChanges()
{
    MemoDocument doc("ab\r\ncd");
    Recorder recorder(doc);
    doc.setListener(&recorder);
    run(doc, "s:2,4 t:x s:0,1 u r bs del s:5,5 L");
    doc.appendLine("line");
    QVERIFY(!doc.setText(doc.bytes()));
    doc.setText("new");
    doc.clear();
    QCOMPARE(recorder.calls,
             (QStringList{"before 2 -2 of 6", "after 2 -2 +1 of 5", "before 2 -1 of 5",
                          "after 2 -1 +2 of 6", "before 2 -2 of 6", "after 2 -2 +1 of 5",
                          "before 2 -1 of 5", "after 2 -1 +0 of 4", "before 2 -1 of 4",
                          "after 2 -1 +0 of 3", "before 3 -0 of 3", "after 3 -0 +6 of 9", "reset 3",
                          "reset 0"}));
}

QTEST_GUILESS_MAIN(TestMemoDocument)
#include "tst_memodocument.moc"
