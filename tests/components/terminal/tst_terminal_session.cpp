// The terminal session without a window: the steps of a received block, the
// string handed on before display, the answers and the bell it signals.
#include <QSignalSpy>
#include <QtTest>

#include "components/terminal/TerminalSession.h"

namespace {

// A line that takes every write.
struct RecordingLine : TerminalLine {
    // The state that isOpen reports; a test clears it to stand for a closed port.
    bool open = true;
    // Holds sent bytes in order, so an empty list proves that nothing went out through send.
    QList<QByteArray> sent;
    bool isOpen() const override { return open; }
    void send(const QByteArray &bytes) override { sent << bytes; }
};

} // namespace

class TestTerminalSession : public QObject {
    Q_OBJECT

private slots:
    void receiving_data();
    void receiving();
    void shownAsTheHandlerLeftIt();
    void answersOutBySignal_data();
    void answersOutBySignal();
    void bellAndChangesSignalled();
};

void TestTerminalSession::receiving_data()
{
    QTest::addColumn<bool>("appendLF");
    QTest::addColumn<QList<QByteArray>>("blocks");
    // What StrRecieved hands over for each block, after any line feeds were added but before the
    // screen reads it.
    QTest::addColumn<QList<QByteArray>>("raised");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    using L = QList<QByteArray>;
    // The added line feed follows the CR and the block's own one stays, so the caret goes down
    // twice, to row 2. The blank rows below "OK" don't appear in the text.
    QTest::newRow("OK CR LF") << true << L{"OK\r\n"} << L{"OK\r\n\n"} << QByteArray("OK") << 2 << 0;
    QTest::newRow("lone CR") << true << L{"\r"} << L{"\r\n"} << QByteArray() << 1 << 0;
    // The LF that opens the second block isn't merged with the one added after "A\r", so B lands
    // on row 2 and the caret stops at column 1.
    QTest::newRow("CR and LF split")
        << true << L{"A\r", "\nB"} << L{"A\r\n", "\nB"} << QByteArray("A\n\nB") << 2 << 1;
    QTest::newRow("every CR") << true << L{"\r\r x\r"} << L{"\r\n\r\n x\r\n"}
                              << QByteArray("\n\n x") << 3 << 0;
    QTest::newRow("raw escapes") << true << L{"\x1b[31mX\r"} << L{"\x1b[31mX\r\n"}
                                 << QByteArray("X") << 1 << 0;
    // An empty block still raises the signal once, with an empty string.
    QTest::newRow("empty block") << true << L{""} << L{""} << QByteArray() << 0 << 0;
    QTest::newRow("without AppendLF")
        << false << L{"OK\r\n", "\r"} << L{"OK\r\n", "\r"} << QByteArray("OK") << 1 << 0;
}

void TestTerminalSession::receiving()
{
    QFETCH(bool, appendLF);
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QList<QByteArray>, raised);
    QFETCH(QByteArray, text);
    QFETCH(int, row);
    QFETCH(int, column);

    TerminalSession t;
    t.setAppendLF(appendLF);
    QList<QByteArray> got;
    // Connected before the first block, since a signal raised earlier would be lost. The handler
    // appends a copy, as the reference belongs to the session.
    connect(&t, &TerminalSession::StrRecieved, this, [&](QByteArray &str) { got << str; });
    for (const QByteArray &b : blocks)
        t.receiveBlock(b);
    QCOMPARE(got, raised);
    QCOMPARE(t.screen().text(), text);
    QCOMPARE(t.screen().caretRow(), row);
    QCOMPARE(t.screen().caretColumn(), column);
}

void TestTerminalSession::shownAsTheHandlerLeftIt()
{
    TerminalSession t;
    // A start value that no screen here shows: if the handler didn't run, the first comparison
    // fails instead of passing on an empty string.
    QByteArray seenOnScreen = "unset";
    connect(&t, &TerminalSession::StrRecieved, this, [&](QByteArray &str) {
        seenOnScreen = t.screen().text();
        // Written through the reference, so the session displays this instead of "original".
        str = "changed";
    });
    t.receiveBlock("original");
    QCOMPARE(seenOnScreen, QByteArray()); // nothing shown before the handler ran
    QCOMPARE(t.screen().text(), QByteArray("changed"));
}

void TestTerminalSession::answersOutBySignal_data()
{
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("typingAllowed");
    QTest::addColumn<bool>("answered");

    QTest::newRow("open line") << true << true << true << true;
    QTest::newRow("closed line") << true << false << true << false;
    QTest::newRow("unbound") << false << true << true << false;
    QTest::newRow("a transfer owns the line") << true << true << false << false;
}

void TestTerminalSession::answersOutBySignal()
{
    QFETCH(bool, bound);
    QFETCH(bool, open);
    QFETCH(bool, typingAllowed);
    QFETCH(bool, answered);

    RecordingLine line;
    line.open = open;
    TerminalSession t;
    if (bound)
        t.setLine(&line);
    t.setTypingAllowed(typingAllowed);
    QSignalSpy answers(&t, &TerminalSession::answer);
    // "ab" leaves the caret at row 0, column 2. The sequence after it asks for the caret position,
    // and the report counts from 1, hence 1;3 in the answer.
    t.receiveBlock("ab\x1b[6n");
    QCOMPARE(answers.size(), answered ? 1 : 0);
    if (answered)
        QCOMPARE(answers.at(0).at(0).toByteArray(), QByteArray("\x1b[1;3R"));
    // Answers never go the way typed bytes do, and the block is shown either way.
    QCOMPARE(line.sent, QList<QByteArray>());
    QCOMPARE(t.screen().text(), QByteArray("ab"));
}

void TestTerminalSession::bellAndChangesSignalled()
{
    TerminalSession t;
    QSignalSpy bells(&t, &TerminalSession::bell);
    QSignalSpy changes(&t, &TerminalSession::screenChanged);
    t.receiveBlock("a");
    QCOMPARE(bells.size(), 0);
    QCOMPARE(changes.size(), 1);
    // The bell byte prints nothing, yet its block counts as a screen change: the totals become one
    // bell and two changes.
    t.receiveBlock("\a");
    QCOMPARE(bells.size(), 1);
    QCOMPARE(changes.size(), 2);
}

// The session needs no widgets, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestTerminalSession)
#include "tst_terminal_session.moc"
