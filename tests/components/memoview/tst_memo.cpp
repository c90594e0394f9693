// The editor widget: lines, keys, the clipboard, capacity, undo, files and word wrap.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "components/memo/MemoText.h"
#include "components/memoview/Memo.h"
#include "support/TestSupport.h"
#include "util/Guard.h"

namespace {

// One clipboard serves the whole application, so what a test leaves on it is still there in the
// next. A test that reads it sets it first.
QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

// A memo of the window's size with the window's font.
struct Fixture {
    // The size is set before the window is shown, so the first layout the tests see already has
    // the width that word wrap depends on. Focus follows once the window is exposed, as the key
    // tests need a memo that is ready to take input.
    Fixture()
    {
        memo.resize(537, 273);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.setFocus();
    }
    // The memo lives as long as its fixture. A test function runs once per data row and builds a
    // new fixture each time, so text, selection and undo steps do not carry over from row to row.
    TMemo memo;
};

// The actions that changeEvents() can perform. A data row names one with the text and the number
// of signals it must lead to, so a new value needs both a row and a case in the switch.
enum class Op {
    SetOther,
    SetSame,
    Clear,
    ClearEmpty,
    Append,
    Type,
    Enter,
    Backspace,
    DeleteAtEnd,
    Cut,
    Paste,
    PasteKey,
    LoadOther,
    LoadSame,
    LoadEmptyIntoEmpty,
    Undo
};

} // namespace

// Data columns hold their values in a QVariant, which needs the type known to the meta-object
// system. The macro specialises a global template and so has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Op)

class TestMemo : public QObject {
    Q_OBJECT

private slots:
    void startsWithOneEmptyLine();
    // QtTest does not run a slot ending in _data as a test. It calls it before the slot of the
    // same name, which then runs once for each row added.
    void appendLine_data();
    void appendLine();
    void changeEvents_data();
    void changeEvents();
    void keys_data();
    void keys();
    void typedCharacters_data();
    void typedCharacters();
    void tabMovesFocus();
    void copyOffersPlainText();
    void clipboardRoundTrip_data();
    void clipboardRoundTrip();
    void pasteWithoutText();
    void copyEmptyLeavesClipboard();
    void capacity_data();
    void capacity();
    void largeStepIsNotKeptForUndo();
    void loadAndSave();
    void wrapsAtWords();
    void rowsFollowEdits();
    void hiddenLayoutHoldsWhenShown();
    void clickPlacesCaret();
};

void TestMemo::startsWithOneEmptyLine()
{
    TMemo memo;
    // A new memo is not empty: it holds one line break of two bytes. Tests that need no text at
    // all call Clear() first.
    QCOMPARE(memo.Text(), QByteArray("\r\n"));
    QCOMPARE(memo.length(), 2);
    QVERIFY(memo.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
    // The half gigabyte is asked for only where pointers have 64 bits. The product is worked out
    // in qsizetype, not int.
    if (sizeof(void *) >= 8)
        QVERIFY(memo.capacity() >= qsizetype(512) * 1024 * 1024);
}

void TestMemo::appendLine_data()
{
    // The rows follow one rule. A text that is empty or ends with CR LF gets the line and a CR LF
    // after it; any other text gets the CR LF first and the line stays open. So "x\r\n" plus "abc"
    // ends with a break, while "x" plus "abc" gives "x\r\nabc" without one.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray("abc") << QByteArray("abc\r\n");
    QTest::newRow("empty line to empty") << QByteArray() << QByteArray() << QByteArray("\r\n");
    QTest::newRow("initial line") << QByteArray("\r\n") << QByteArray("abc")
                                  << QByteArray("\r\nabc\r\n");
    QTest::newRow("ends with CR LF")
        << QByteArray("x\r\n") << QByteArray("abc") << QByteArray("x\r\nabc\r\n");
    QTest::newRow("open last line")
        << QByteArray("x") << QByteArray("abc") << QByteArray("x\r\nabc");
    QTest::newRow("empty line to open line")
        << QByteArray("x") << QByteArray() << QByteArray("x\r\n");
    // The CR at the end does not close the line, so a full CR LF is put after it: x, CR, then CR
    // LF, then a. The result looks like a doubled CR but is right.
    QTest::newRow("lone CR is no line break")
        << QByteArray("x\r") << QByteArray("a") << QByteArray("x\r\r\na");
    QTest::newRow("lone LF is no line break")
        << QByteArray("x\n") << QByteArray("a") << QByteArray("x\n\r\na");
    // Breaks inside the added line go in byte for byte, and the whole still gets a single CR LF at
    // its end.
    QTest::newRow("line holding breaks")
        << QByteArray() << QByteArray("a\r\nb\rc") << QByteArray("a\r\nb\rc\r\n");
}

void TestMemo::appendLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    TMemo memo;
    memo.Clear();
    memo.setText(text);
    // The spy starts after the text is set up, so the signals of the setup are not counted.
    QSignalSpy changes(&memo, &TMemo::Change);
    memo.appendLine(line);
    QCOMPARE(memo.Text(), expected);
    // The line and its break go in as one change, even where the break comes first, so listeners
    // never hear of a half-added line.
    QCOMPARE(changes.count(), 1);
    // Positions count bytes, with CR LF as two, so the end of the text equals its size.
    QCOMPARE(memo.cursorPosition(), expected.size());
}

void TestMemo::changeEvents_data()
{
    // A signal is due when the bytes of the text really differ afterwards, and one action gives
    // one signal. Clear() is the exception: it empties the text without a signal.
    QTest::addColumn<Op>("op");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("changes");
    QTest::newRow("setText other") << Op::SetOther << QByteArray("other") << 1;
    QTest::newRow("setText same") << Op::SetSame << QByteArray("ab\r\ncd") << 0;
    QTest::newRow("Clear") << Op::Clear << QByteArray() << 0;
    QTest::newRow("Clear when empty") << Op::ClearEmpty << QByteArray() << 0;
    QTest::newRow("appendLine") << Op::Append << QByteArray("ab\r\ncd\r\nx") << 1;
    QTest::newRow("typing") << Op::Type << QByteArray("ab\r\ncdx") << 1;
    QTest::newRow("Enter") << Op::Enter << QByteArray("ab\r\ncd\r\n") << 1;
    QTest::newRow("Backspace") << Op::Backspace << QByteArray("ab\r\nc") << 1;
    // With the caret behind the last byte there is nothing to take, so the key changes nothing and
    // stays silent.
    QTest::newRow("Delete at the end") << Op::DeleteAtEnd << QByteArray("ab\r\ncd") << 0;
    QTest::newRow("cut") << Op::Cut << QByteArray() << 1;
    QTest::newRow("paste") << Op::Paste << QByteArray("ab\r\ncdP") << 1;
    QTest::newRow("Ctrl+V") << Op::PasteKey << QByteArray("ab\r\ncdP") << 1;
    QTest::newRow("load other") << Op::LoadOther << QByteArray("file\r\n") << 1;
    // The file holds "ab\ncd", but loading turns its LF into CR LF. The result equals the present
    // text, so there is no signal although file and text differ in their bytes.
    QTest::newRow("load same") << Op::LoadSame << QByteArray("ab\r\ncd") << 0;
    QTest::newRow("load empty into empty") << Op::LoadEmptyIntoEmpty << QByteArray() << 0;
    // Two signals: one for the typed x and one for taking it back. The text ends where it began,
    // yet it did change twice.
    QTest::newRow("undo") << Op::Undo << QByteArray("ab\r\ncd") << 2;
}

void TestMemo::changeEvents()
{
    QFETCH(Op, op);
    QFETCH(QByteArray, after);
    QFETCH(int, changes);
    QTemporaryDir dir;
    const QString other = dir.filePath("other.txt");
    const QString same = dir.filePath("same.txt");
    const QString empty = dir.filePath("empty.txt");
    writeFile(other, "file\n");
    writeFile(same, "ab\ncd");
    writeFile(empty, {});
    Fixture fx;
    TMemo &memo = fx.memo;
    memo.setText("ab\r\ncd");
    // The caret goes to byte 6, the end, so that typing, Enter, Backspace and paste work there and
    // Delete finds nothing.
    memo.setCursorPosition(memo.length());
    // The text for the two paste cases. The other cases do not read it.
    clipboard()->setText("P");
    QSignalSpy spy(&memo, &TMemo::Change);
    switch (op) {
    case Op::SetOther:
        memo.setText("other");
        break;
    case Op::SetSame:
        memo.setText("ab\r\ncd");
        break;
    case Op::Clear:
        memo.Clear();
        break;
    case Op::ClearEmpty:
        memo.Clear();
        // The first Clear() only prepares the empty memo. Its signals, if there were any, are
        // dropped so that the count is that of the second call.
        spy.clear();
        memo.Clear();
        break;
    case Op::Append:
        memo.appendLine("x");
        break;
    case Op::Type:
        QTest::keyClick(&memo, Qt::Key_X);
        break;
    case Op::Enter:
        QTest::keyClick(&memo, Qt::Key_Return);
        break;
    case Op::Backspace:
        QTest::keyClick(&memo, Qt::Key_Backspace);
        break;
    case Op::DeleteAtEnd:
        QTest::keyClick(&memo, Qt::Key_Delete);
        break;
    case Op::Cut:
        memo.SelectAll();
        QTest::keyClick(&memo, Qt::Key_X, Qt::ControlModifier);
        break;
    case Op::Paste:
        memo.PasteFromClipboard();
        break;
    case Op::PasteKey:
        QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
        break;
    case Op::LoadOther:
        memo.LoadFromFile(other);
        break;
    case Op::LoadSame:
        memo.LoadFromFile(same);
        break;
    case Op::LoadEmptyIntoEmpty:
        // The spy is not reset here, so the expected count of 0 covers this Clear() as well as the
        // load.
        memo.Clear();
        memo.LoadFromFile(empty);
        break;
    case Op::Undo:
        QTest::keyClick(&memo, Qt::Key_X);
        QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        break;
    }
    QCOMPARE(memo.Text(), after);
    QCOMPARE(spy.count(), changes);
}

void TestMemo::keys_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("caretAfter");
    // Packs one to four key combinations into a QKeySequence, which holds no more than four. A row
    // that needs a longer series cannot be written this way.
    const auto k = [](auto... keys) { return QKeySequence(QKeyCombination(keys)...); };
    // Caret 1 lies between a and b. Enter puts in two bytes, so the caret moves to 3, not 2.
    QTest::newRow("Enter inserts CR LF")
        << QByteArray("ab") << 1 << k(Qt::Key_Return) << QByteArray("a\r\nb") << 3;
    QTest::newRow("Backspace joins lines")
        << QByteArray("a\r\nb") << 3 << k(Qt::Key_Backspace) << QByteArray("ab") << 1;
    QTest::newRow("Delete joins lines")
        << QByteArray("a\r\nb") << 1 << k(Qt::Key_Delete) << QByteArray("ab") << 1;
    // A CR without an LF behind it is a character of its own, so one press takes just that byte.
    // The same holds for a lone LF in the next row.
    QTest::newRow("Backspace takes a lone CR")
        << QByteArray("a\rb") << 2 << k(Qt::Key_Backspace) << QByteArray("ab") << 1;
    QTest::newRow("Delete takes a lone LF")
        << QByteArray("a\nb") << 1 << k(Qt::Key_Delete) << QByteArray("ab") << 1;
    QTest::newRow("Right steps over a line break")
        << QByteArray("a\r\nb") << 1 << k(Qt::Key_Right) << QByteArray("a\r\nb") << 3;
    QTest::newRow("Left steps over a line break")
        << QByteArray("a\r\nb") << 3 << k(Qt::Key_Left) << QByteArray("a\r\nb") << 1;
    // The first CR is followed by another CR, not by LF, so it counts as a single character and
    // the caret stops at 1. The CR LF pair comes after that.
    QTest::newRow("Right steps over a lone CR")
        << QByteArray("\r\r\n") << 0 << k(Qt::Key_Right) << QByteArray("\r\r\n") << 1;
    // The second line starts at byte 5, so column 2 is byte 7.
    QTest::newRow("Down keeps the column")
        << QByteArray("abc\r\nabc") << 2 << k(Qt::Key_Down) << QByteArray("abc\r\nabc") << 7;
    // Byte 6 is column 3 of a line that starts at 3. The line above has one character, so the
    // caret stops at its end, byte 1.
    QTest::newRow("Up to a shorter line")
        << QByteArray("a\r\nabc") << 6 << k(Qt::Key_Up) << QByteArray("a\r\nabc") << 1;
    QTest::newRow("Home") << QByteArray("ab\r\ncd") << 5 << k(Qt::Key_Home)
                          << QByteArray("ab\r\ncd") << 4;
    QTest::newRow("End") << QByteArray("ab\r\ncd\r\n") << 0 << k(Qt::Key_End)
                         << QByteArray("ab\r\ncd\r\n") << 2;
    QTest::newRow("Ctrl+End") << QByteArray("ab\r\ncd") << 0 << k(Qt::CTRL | Qt::Key_End)
                              << QByteArray("ab\r\ncd") << 6;
    QTest::newRow("Shift+Home, Backspace")
        << QByteArray("ab\r\ncd") << 6 << k(Qt::SHIFT | Qt::Key_Home, Qt::Key_Backspace)
        << QByteArray("ab\r\n") << 4;
    // One Shift+Left from byte 4 selects both bytes of the break, 2 to 4. A selection of half a
    // pair would leave a stray CR behind.
    QTest::newRow("Shift+Left over a break, Delete")
        << QByteArray("ab\r\ncd") << 4 << k(Qt::SHIFT | Qt::Key_Left, Qt::Key_Delete)
        << QByteArray("abcd") << 2;
    QTest::newRow("Ctrl+A, type") << QByteArray("ab\r\ncd") << 0
                                  << k(Qt::CTRL | Qt::Key_A, Qt::Key_Z) << QByteArray("z") << 1;
    QTest::newRow("Ctrl+Backspace takes a word")
        << QByteArray("one two") << 7 << k(Qt::CTRL | Qt::Key_Backspace) << QByteArray("one ") << 4;
    QTest::newRow("Ctrl+Right to the next word")
        << QByteArray("one two") << 0 << k(Qt::CTRL | Qt::Key_Right) << QByteArray("one two") << 4;
    QTest::newRow("undo of typing, then redo")
        << QByteArray("ab") << 2
        << k(Qt::Key_X, Qt::Key_Y, Qt::CTRL | Qt::Key_Z, Qt::CTRL | Qt::SHIFT | Qt::Key_Z)
        << QByteArray("abxy") << 4;
    // A single undo brings back "ab", so replacing the selection with x and typing y on top form
    // one step. If each key were a step of its own, "x" would be left.
    QTest::newRow("undo of typing over a selection")
        << QByteArray("ab") << 0
        << k(Qt::CTRL | Qt::Key_A, Qt::Key_X, Qt::Key_Y, Qt::CTRL | Qt::Key_Z) << QByteArray("ab")
        << 2;
    // Undo restores both bytes of the break and also puts the caret back to where it was before
    // the key.
    QTest::newRow("undo of a delete")
        << QByteArray("a\r\nb") << 3 << k(Qt::Key_Backspace, Qt::CTRL | Qt::Key_Z)
        << QByteArray("a\r\nb") << 3;
}

void TestMemo::keys()
{
    QFETCH(QByteArray, text);
    QFETCH(int, caret);
    QFETCH(QKeySequence, keys);
    QFETCH(QByteArray, after);
    QFETCH(int, caretAfter);
    Fixture fx;
    fx.memo.setText(text);
    fx.memo.setCursorPosition(caret);
    for (int i = 0; i < keys.count(); ++i) {
        const QKeyCombination key = keys[i];
        // Without Shift, QTest sends a letter key with its lower-case character, which is why the
        // rows with Key_X expect "x".
        QTest::keyClick(&fx.memo, key.key(), key.keyboardModifiers());
    }
    QCOMPARE(fx.memo.Text(), after);
    QCOMPARE(fx.memo.cursorPosition(), caretAfter);
}

void TestMemo::typedCharacters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << u"Az 9"_qs << QByteArray("Az 9");
    // Three characters become three single bytes, so the euro sign is one byte, 0x80, in the text
    // of the memo.
    QTest::newRow("in the code page") << u"\u20AC\u00E9\u00FF"_qs << QByteArray("\x80\xE9\xFF");
    // Each character without a byte in the code page becomes one '?', so the number of characters
    // typed is kept.
    QTest::newRow("outside the code page") << u"\u03A9\u4E2D"_qs << QByteArray("??");
    // The distance from U+2400 is the byte: U+241B gives 0x1B. The length 2 is given because the
    // first byte is NUL, where the literal would otherwise end at once.
    QTest::newRow("control picture") << u"\u2400\u241B"_qs << QByteArray("\0\x1B", 2);
}

void TestMemo::typedCharacters()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    Fixture fx;
    fx.memo.Clear();
    // The characters go in as the text of the key event, with no key code to go by. This way
    // characters that have no key of their own can be typed as well.
    for (QChar c : typed)
        QTest::sendKeyEvent(QTest::KeyAction::Click, &fx.memo, Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    QCOMPARE(fx.memo.Text(), bytes);
}

void TestMemo::tabMovesFocus()
{
    QWidget window;
    auto *memo = new TMemo(&window);
    auto *next = new QWidget(&window);
    // A plain QWidget takes no focus by default, and Tab would pass it by.
    next->setFocusPolicy(Qt::StrongFocus);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Tab);
    // The text is still the initial line break: Tab put no character into it.
    QCOMPARE(memo->Text(), QByteArray("\r\n"));
    QVERIFY(next->hasFocus());
}

// Other programs get the real characters, not the pictures the memo shows.
void TestMemo::copyOffersPlainText()
{
    TMemo memo;
    // The length is given because the text holds a NUL. It is 13 bytes, with CR LF counted as two.
    memo.setText(QByteArray("a\r\nb\rc\nd\0\x1B\t\x80\x81", 13));
    memo.SelectAll();
    memo.CopyToClipboard();
    QVERIFY(clipboard()->mimeData()->hasText());
    // CR LF leaves as LF, while a lone CR or LF stays as it is. Byte 0x80 becomes the euro sign,
    // and 0x81, which has no character in the code page, becomes U+0081.
    QCOMPARE(clipboard()->text(), u"a\nb\rc\nd\0\x1B\t\u20AC\u0081"_qs);
    // The same text in UTF-8: ten bytes up to the tab, three for the euro sign and two for U+0081
    // make 15.
    QCOMPARE(clipboard()->mimeData()->data("text/plain"),
             QByteArray("a\nb\rc\nd\0\x1B\t\u20AC\u0081", 15));
    // Copying must leave the selection as it was.
    QCOMPARE(memo.selectionStart(), 0);
    QCOMPARE(memo.selectionEnd(), 13);
}

// Bytes through the clipboard and back, by the memo's operations and by its keys.
void TestMemo::clipboardRoundTrip_data()
{
    // Plain text alone cannot pass these rows. It holds LF both for CR LF and for a lone LF, and
    // LF in a foreign text is pasted as CR LF, so the memo has to get its own bytes back by
    // another way.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("every byte") << allBytes();
    QTest::newRow("CR at the end") << QByteArray("ab\r");
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n");
    QTest::newRow("LF CR") << QByteArray("\n\r");
    QTest::newRow("CR LF LF") << QByteArray("\r\n\n");
    QTest::newRow("LF at the start") << QByteArray("\nab");
    QTest::newRow("NUL only") << QByteArray(3, '\0');
    QTest::newRow("lone LF") << QByteArray("\n");
    QTest::newRow("lone CR") << QByteArray("\r");
    QTest::newRow("ESC sequence") << QByteArray("\x1B[1;31mred\x1B[0m");
    // A fixed seed gives the same twenty strings in each run, so a failing row can be repeated by
    // its name.
    QRandomGenerator random(1);
    for (int i = 0; i < 20; ++i) {
        QByteArray s(40, Qt::Uninitialized);
        for (char &c : s)
            c = "\r\n\0a\x7F\x9D"[random.bounded(6)];
        QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i))) << s;
    }
}

void TestMemo::clipboardRoundTrip()
{
    QFETCH(QByteArray, bytes);
    Fixture fx;
    TMemo &memo = fx.memo;
    memo.setText(bytes);
    memo.SelectAll();
    memo.CopyToClipboard();
    // Emptied first, so that what is compared comes from the clipboard alone.
    memo.Clear();
    memo.PasteFromClipboard();
    QCOMPARE(memo.Text(), bytes);

    // The same by keys, from the middle of a text.
    memo.setText('<' + bytes + '>');
    // The bytes start at 1, behind '<'. The two brackets also keep a CR or LF at either end from
    // joining a neighbour into a line break.
    memo.setSelection(1, 1 + bytes.size());
    QTest::keyClick(&memo, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(memo.Text(), QByteArray("<>"));
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(memo.Text(), '<' + bytes + '>');
    memo.setSelection(1, 1 + bytes.size());
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    // Now the paste replaces the brackets too, so just the bytes are left.
    memo.SelectAll();
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(memo.Text(), bytes);
}

void TestMemo::pasteWithoutText()
{
    TMemo memo;
    memo.setText("keep");
    auto *image = new QMimeData;
    image->setData("image/png", "not text");
    // The clipboard takes ownership of the data object, so it is not deleted here.
    clipboard()->setMimeData(image);
    QVERIFY(!TMemo::clipboardHasText());
    QSignalSpy spy(&memo, &TMemo::Change);
    memo.PasteFromClipboard();
    QCOMPARE(memo.Text(), QByteArray("keep"));
    QCOMPARE(spy.count(), 0);

    // Text from another program: its line breaks become CR LF, pictures their bytes,
    // characters outside the code page '?'.
    clipboard()->setText(u"new\ntext\rand\r\n\u4E2D\x1B\u240D\u20AC"_qs);
    QVERIFY(TMemo::clipboardHasText());
    memo.SelectAll();
    memo.PasteFromClipboard();
    // The rule for line breaks applies to real CR and LF only. The picture U+240D becomes a bare
    // CR byte and gets no LF, although it stands for a carriage return.
    QCOMPARE(memo.Text(), QByteArray("new\r\ntext\r\nand\r\n?\x1B\r\x80"));
    // Replacing the selection is one signal, not one for the removal and one for the new text. The
    // earlier paste without text added none.
    QCOMPARE(spy.count(), 1);
}

void TestMemo::copyEmptyLeavesClipboard()
{
    TMemo memo;
    memo.Clear();
    clipboard()->setText("before");
    // In an empty text this selects nothing, so the copy must not replace the clipboard with an
    // empty string.
    memo.SelectAll();
    memo.CopyToClipboard();
    QCOMPARE(clipboard()->text(), u"before"_qs);
    // An empty selection in a text copies nothing either.
    memo.setText("abc");
    memo.setCursorPosition(1);
    memo.CopyToClipboard();
    QCOMPARE(clipboard()->text(), u"before"_qs);
}

// Every change beyond the capacity fails before anything changes; keys only beep.
void TestMemo::capacity_data()
{
    QTest::addColumn<QString>("op");
    // The message the action must lead to. It is empty for the typing keys, where nothing may
    // reach the error sink.
    QTest::addColumn<QString>("error");
    const QString full = u"Text exceeds memo capacity"_qs;
    QTest::newRow("setText") << "setText" << full;
    QTest::newRow("appendLine") << "appendLine" << full;
    QTest::newRow("paste of text") << "pasteText" << full;
    QTest::newRow("paste of copied bytes") << "pasteBytes" << full;
    // This one is not thrown to the test but arrives through the error sink, where the message
    // ends in a full stop.
    QTest::newRow("Ctrl+V") << "Ctrl+V" << full + '.';
    QTest::newRow("typing") << "type" << QString();
    QTest::newRow("Enter") << "Enter" << QString();
    QTest::newRow("load") << "load" << full;
    QTest::newRow("load, growing at its line breaks") << "loadLF" << full;
}

void TestMemo::capacity()
{
    QFETCH(QString, op);
    QFETCH(QString, error);
    QTemporaryDir dir;
    Fixture fx;
    TMemo &memo = fx.memo;
    // The text set next has exactly 10 bytes. It fits, so the limit itself is allowed and one byte
    // more is too many.
    memo.setCapacity(10);
    const QByteArray text("0123456789");
    memo.setText(text);
    // Two bytes are selected, "23". A paste may reuse their room, so the sums below start at 8
    // unless the caret is moved.
    memo.setSelection(2, 4);
    QSignalSpy spy(&memo, &TMemo::Change);
    QString shown;
    // Takes the messages that would otherwise be shown to the user. It refers to a local variable,
    // so the former sink is put back before the checks, which may leave the function early.
    const Guard::ErrorSink previous = Guard::setErrorSink([&](const QString &t) { shown = t; });
    const auto fail = [&](auto f) { shown = failure<EMemoCapacity>(f); };
    if (op == u"setText") {
        fail([&] { memo.setText(text + 'x'); });
    } else if (op == u"appendLine") {
        // With 12 there is room for the line break but not for the x behind it: 10 + 2 + 1 is 13.
        // The break alone must not stay in the text.
        memo.setCapacity(12);
        fail([&] { memo.appendLine("x"); });
    } else if (op == u"pasteText") {
        clipboard()->setText("abc");
        // 10 bytes less the 2 selected plus 3 new ones make 11. The selection must survive the
        // failure too, or the text would have shrunk to 8.
        fail([&] { memo.PasteFromClipboard(); });
    } else if (op == u"pasteBytes") {
        memo.CopyToClipboard();
        // Moving the caret drops the selection, so the 2 copied bytes are added in full, giving
        // 12.
        memo.setCursorPosition(5);
        fail([&] { memo.PasteFromClipboard(); });
    } else if (op == u"Ctrl+V") {
        clipboard()->setText("abc");
        QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    } else if (op == u"type") {
        memo.setCursorPosition(3);
        QTest::keyClick(&memo, Qt::Key_A);
    } else if (op == u"Enter") {
        // One selected byte makes way for the two of CR LF, so the text would grow from 10 to 11.
        memo.setSelection(3, 4);
        QTest::keyClick(&memo, Qt::Key_Return);
    } else {
        const QString path = dir.filePath("big.txt");
        // The second file has 10 bytes and would fit as it is. Its LF becomes CR LF on loading,
        // which makes 11, so a check of the file size alone would let it through.
        writeFile(path, op == u"load" ? QByteArray("01234567890") : QByteArray("0\n23456789"));
        fail([&] { memo.LoadFromFile(path); });
    }
    Guard::setErrorSink(previous);
    QCOMPARE(shown, error);
    QCOMPARE(memo.Text(), text);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!memo.isUndoAvailable());
}

// A step larger than what undo keeps is not copied for it, and the steps before it go.
void TestMemo::largeStepIsNotKeptForUndo()
{
    TMemo source;
    // One byte more than 64 MiB, which is enough to go over what undo keeps.
    source.setText(QByteArray(64 * 1024 * 1024 + 1, 'x'));
    source.SelectAll();
    source.CopyToClipboard();

    Fixture fx;
    TMemo &memo = fx.memo;
    memo.Clear();
    QTest::keyClicks(&memo, "ab");
    QVERIFY(memo.isUndoAvailable());
    memo.PasteFromClipboard();
    QCOMPARE(memo.length(), source.length() + 2);
    // The steps for "ab" are gone as well. Undoing them with the large paste still in the text
    // would apply them to a text they do not fit.
    QVERIFY(!memo.isUndoAvailable());
    // Small steps are kept again afterwards.
    QTest::keyClick(&memo, Qt::Key_Y);
    memo.undo();
    QCOMPARE(memo.length(), source.length() + 2);
    // The undo took back just the y. Nothing lies before it, since the paste cut off the history.
    QVERIFY(!memo.isUndoAvailable());
}

void TestMemo::loadAndSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("memo.txt");
    TMemo memo;
    memo.setText(allBytes());
    memo.SaveToFile(path);
    // Saving writes the bytes as they are. Loading is different: it turns a lone LF into CR LF.
    QCOMPARE(readFile(path), allBytes());

    // A failed load leaves the text alone.
    QCOMPARE(failure<EFileError>([&] { memo.LoadFromFile(dir.filePath("missing.txt")); }),
             QStringLiteral("Cannot open file \"%1\". No such file or directory")
                 .arg(dir.filePath("missing.txt")));
    QCOMPARE(memo.Text(), allBytes());
}

// Rows break after the last blank that fits, so every wrapped row of a text of
// words starts after a blank.
void TestMemo::wrapsAtWords()
{
    Fixture fx;
    QByteArray line;
    for (int i = 0; line.size() < 2000; ++i)
        line += "word" + QByteArray::number(i) + ' ';
    fx.memo.setText(line + "\r\nshort");
    // A reference to the memo's own list, not a copy. The checks after a resize or a new text read
    // the new layout through it.
    const auto &rows = fx.memo.rowStarts();
    QVERIFY(rows.size() > 5);
    QCOMPARE(rows.back(), line.size() + 2);
    // The first row starts the text and the last one follows a CR LF, so neither has a blank
    // before it. Both are left out.
    for (size_t i = 1; i + 1 < rows.size(); ++i)
        QCOMPARE(line[rows[i] - 1], ' ');

    // Down walks the rows of the wrapped line.
    fx.memo.setCursorPosition(0);
    QTest::keyClick(&fx.memo, Qt::Key_Down);
    QCOMPARE(fx.memo.cursorRow(), 1);
    QVERIFY(fx.memo.cursorPosition() > rows[1] - 1 && fx.memo.cursorPosition() < rows[2]);

    // A narrower memo has more rows.
    const size_t wide = rows.size();
    fx.memo.resize(200, 273);
    QVERIFY(fx.memo.rowStarts().size() > wide);
    QVERIFY(fx.memo.verticalScrollBar()->maximum() > 0);

    // A word longer than a row is cut where it meets the edge.
    fx.memo.setText(QByteArray(3000, 'x'));
    // There is no blank to break after, so the rows must be cut inside the word.
    QVERIFY(fx.memo.rowStarts().size() > 5);
}

// Rows kept across edits are the rows a fresh layout of the text gives.
void TestMemo::rowsFollowEdits()
{
    TMemo memo;
    TMemo fresh;
    // Both memos need the same size, as rows depend on the width. One is edited step by step and
    // the other gets the whole text anew each round.
    memo.resize(150, 100);
    fresh.resize(150, 100);
    QRandomGenerator random(7);
    const auto randomText = [&](int length) {
        QByteArray s(length, Qt::Uninitialized);
        for (char &c : s)
            c = "\r\n  abcdefghijklmnopqrstuvwxyz"[random.bounded(29)];
        return s;
    };
    memo.setText(randomText(400));
    for (int round = 0; round < 400; ++round) {
        // The added 1 lets a position be the very end of the text. The two may come in either
        // order, be equal, or split a CR LF pair, and the rows must hold in each case.
        const int a = int(random.bounded(memo.length() + 1));
        const int b = int(random.bounded(memo.length() + 1));
        memo.setSelection(a, b);
        if (random.bounded(3) == 0) {
            memo.CutToClipboard();
        } else {
            // The pasted text has 0 to 11 characters, so some rounds only remove the selection.
            clipboard()->setText(MemoText::toShown(randomText(int(random.bounded(12)))));
            memo.PasteFromClipboard();
        }
        fresh.setText(memo.Text());
        if (memo.rowStarts() != fresh.rowStarts())
            QFAIL(qPrintable(QStringLiteral("rows differ after edit %1").arg(round)));
    }
}

// The window fills the memo while it is hidden; showing it must not change the rows.
void TestMemo::hiddenLayoutHoldsWhenShown()
{
    QWidget window;
    auto *memo = new TMemo(&window);
    memo->setGeometry(8, 192, 537, 273);
    // A child hidden by its own call stays hidden when its window is shown, which is the state to
    // test.
    memo->hide();
    window.resize(560, 520);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text +=
            "line " + QByteArray::number(i) + " of some words that wrap at the edge of the memo, ";
    memo->appendLine(text);
    // A copy, since the memo may lay out its rows again when it is shown.
    const std::vector<qint32> hidden = memo->rowStarts();
    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo));
    QVERIFY(memo->rowStarts() == hidden);
    // Makes sure the text really wrapped; with a single row the comparison above would prove
    // nothing.
    QVERIFY(hidden.size() > 20);
}

void TestMemo::clickPlacesCaret()
{
    Fixture fx;
    fx.memo.setText("first\r\nsecond\r\nthird");
    // The page step of the scroll bar counts rows, so the height divided by it gives the height of
    // one row in pixels.
    const int rowHeight = fx.memo.viewport()->height() / fx.memo.verticalScrollBar()->pageStep();
    // The point is just inside the left edge and two pixels down the second row. "first" and its
    // break take 7 bytes, so the caret goes to 7.
    QTest::mouseClick(fx.memo.viewport(), Qt::LeftButton, {}, QPoint(1, rowHeight + 2));
    QCOMPARE(fx.memo.cursorPosition(), 7);
    QTest::mouseClick(fx.memo.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(400, 2 * rowHeight + 2));
    QCOMPARE(fx.memo.selectedText(), QByteArray("second\r\nthird"));
}

QTEST_MAIN(TestMemo)
#include "tst_memo.moc"
