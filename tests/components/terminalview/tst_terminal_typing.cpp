// Typing into the pane and the pane's answers, over a pseudo-terminal
// registered as "COM1".
#include <QtTest>

#include "components/serialport/ComPort.h"
#include "components/terminalview/ComTerminal.h"
#include "seriallink/PortControl.h"
#include "support/FarEnd.h"
#include "support/TestSupport.h"

namespace {

// Key presses as the keyboard gives them: CR is Enter, every other character
// arrives as the text of its key.
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        // Enter goes by its key code, while other characters go as events with key code 0, so the
        // pane can take them only from the event's text. The loop runs per UTF-16 unit, so a
        // character outside the basic plane would arrive as two presses.
        if (c == u'\r') {
            QTest::keyClick(w, Qt::Key_Return);
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        // sendEvent delivers before it returns, so the events can live on the stack and the pane
        // has handled each key when typeText ends.
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

// Each test function, and each data row, runs against its own far end, port, pane and control,
// built in init and dropped in cleanup, so modes set by one row cannot leak into the next.
class TestTerminalTyping : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void typing_data();
    void typing();
    void cursorKeys_data();
    void cursorKeys();
    void answers_data();
    void answers();
    void closedPortDropsKeys();
    void typingRefusedWhileNotAllowed();
    void failedWriteEchoesNothing();

private:
    // What reached the far end since the last call, up to a marker written
    // now: any stray byte sent before it shows up.
    QByteArray sentUpToMarker();
    // Bytes from the board, and waits until the pane has taken them.
    bool boardSends(const QByteArray &bytes);

    std::unique_ptr<ErrorRecorder> m_errors;
    std::unique_ptr<FarEnd> m_far;
    std::unique_ptr<TComPort> m_port;
    std::unique_ptr<TComTerminal> m_term;
    std::unique_ptr<PortControl> m_control;
    // Copies of the blocks the session raised, in order. boardSends reads them to know when its
    // bytes have arrived, and typing checks that keys add none.
    QList<QByteArray> m_raised;
    qsizetype m_seen = 0; // far-end bytes up to the last marker
};

// A failed check here makes Qt Test skip the test function, so the tests can use the pointers
// without checking them.
void TestTerminalTyping::init()
{
    m_errors = std::make_unique<ErrorRecorder>();
    m_far = std::make_unique<FarEnd>();
    QVERIFY(m_far->registered);
    m_port = std::make_unique<TComPort>();
    m_port->setPort(QStringLiteral("COM1"));
    m_term = std::make_unique<TComTerminal>();
    m_control = std::make_unique<PortControl>(*m_port);
    m_control->bindTerminal(*m_term);
    m_raised.clear();
    m_seen = 0;
    // The session is new for each row, so this connection is made once per session and no block is
    // recorded twice.
    connect(&m_term->session(), &TerminalSession::StrRecieved, this,
            [this](QByteArray &str) { m_raised << str; });
}

// Reverse order of creation: the control was given both the port and the pane, so it goes before
// them, and the far end outlasts the port that talks to it.
void TestTerminalTyping::cleanup()
{
    m_control.reset();
    m_term.reset();
    m_port.reset();
    m_far.reset();
    m_errors.reset();
}

// Works because the port keeps byte order: whatever the pane sent earlier must arrive before the
// marker. With m_seen at 0 and "A" typed, the far end holds "A" plus the 6 marker bytes, so the
// marker is found at 1, "A" is returned and m_seen becomes 7.
QByteArray TestTerminalTyping::sentUpToMarker()
{
    const QByteArray marker = "\x01<end>";
    if (!m_port->Connected())
        m_port->Open(); // and left open: closing would discard what is still queued
    m_port->SendString(marker);
    QByteArray all;
    qsizetype at = -1;
    // The first wait is for the marker alone, the least that can come. If it is not complete yet,
    // the next wait asks for one byte more than was just read, so each round needs new data and
    // the loop does not spin.
    for (qsizetype need = m_seen + marker.size(); at < 0; need = all.size() + 1) {
        // The text matches no expected value, so the caller's comparison fails instead of hanging.
        // m_seen stays where it was.
        if (!m_far->pty.waitForBytes(need))
            return "<timed out>";
        all = m_far->pty.received();
        at = all.indexOf(marker, m_seen);
    }
    const QByteArray sent = all.mid(m_seen, at - m_seen);
    m_seen = at + marker.size();
    return sent;
}

bool TestTerminalTyping::boardSends(const QByteArray &bytes)
{
    // Taken before the write, so blocks raised earlier do not count towards this one.
    const qsizetype count = m_raised.size();
    if (!m_far->pty.write(bytes))
        return false;
    // Blocks may be split anywhere; wait until all of it was raised.
    QByteArray expected = bytes;
    // Every CR is then expected back with an LF behind it: "a\r" must be raised as "a\r\n".
    if (m_term->AppendLF())
        expected.replace("\r", "\r\n");
    // qWaitFor runs the event loop, which lets the blocks come in. The match is exact, so surplus
    // bytes also end in a timeout and false.
    return QTest::qWaitFor([&] {
        QByteArray all;
        for (qsizetype i = count; i < m_raised.size(); ++i)
            all += m_raised[i];
        return all == expected;
    });
}

// The sent column is what the far end must get and shown is the screen text. Row and column give
// the caret, counted from 0.
void TestTerminalTyping::typing_data()
{
    QTest::addColumn<QByteArray>("fromBoard");
    QTest::addColumn<bool>("localEcho");
    QTest::addColumn<bool>("sendLF");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("A") << QByteArray() << true << true << "A" << QByteArray("A") << QByteArray("A")
                       << 0 << 1;
    QTest::newRow("Enter") << QByteArray() << true << true << "\r" << QByteArray("\r\n")
                           << QByteArray() << 1 << 0;
    QTest::newRow("line") << QByteArray() << true << true << "OK\r" << QByteArray("OK\r\n")
                          << QByteArray("OK") << 1 << 0;
    QTest::newRow("no echo") << QByteArray() << false << true << "AB\r" << QByteArray("AB\r\n")
                             << QByteArray() << 0 << 0;
    // The echoed CR alone takes the caret back to column 0 of the same row, hence 0, 0 with "A"
    // still shown.
    QTest::newRow("no LF") << QByteArray() << true << false << "A\r" << QByteArray("A\r")
                           << QByteArray("A") << 0 << 0;
    // One byte per character, as in Windows-1252: é is E9 and € is 80, so two keys move the caret
    // two columns.
    QTest::newRow("code page") << QByteArray() << true << true << QString::fromUtf8("é€")
                               << QByteArray("\xe9\x80") << QByteArray("\xe9\x80") << 0 << 2;
    QTest::newRow("outside the code page") << QByteArray() << true << true << QString::fromUtf8("Ω")
                                           << QByteArray("?") << QByteArray("?") << 0 << 1;
    // After "ab" the caret is at column 2. The backspace moves it to 1 without erasing the b, and
    // \x03 is sent but leaves nothing on the screen.
    QTest::newRow("control characters")
        << QByteArray() << true << true << QString::fromLatin1("ab\b\x03") << QByteArray("ab\b\x03")
        << QByteArray("ab") << 0 << 1;
    // The board's newline mode makes Enter send CR LF.
    QTest::newRow("Enter in newline mode") << QByteArray("\x1b[20h") << true << false << "ab\r"
                                           << QByteArray("ab\r\n") << QByteArray("ab") << 1 << 0;
    QTest::newRow("Enter after newline mode")
        << QByteArray("\x1b[20h\x1b[20l") << true << false << "ab\r" << QByteArray("ab\r")
        << QByteArray("ab") << 0 << 0;
}

void TestTerminalTyping::typing()
{
    QFETCH(QByteArray, fromBoard);
    QFETCH(bool, localEcho);
    QFETCH(bool, sendLF);
    QFETCH(QString, keys);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, shown);
    QFETCH(int, row);
    QFETCH(int, column);

    m_term->setLocalEcho(localEcho);
    m_term->setSendLF(sendLF);
    m_port->Open();
    if (!fromBoard.isEmpty()) {
        QVERIFY(boardSends(fromBoard));
        // Drops the blocks the board's own bytes raised, so the check below sees only what typing
        // caused.
        m_raised.clear();
    }
    typeText(m_term.get(), keys);
    QCOMPARE(sentUpToMarker(), sent);
    QCOMPARE(m_term->screen().text(), shown);
    QCOMPARE(m_term->screen().caretRow(), row);
    QCOMPARE(m_term->screen().caretColumn(), column);
    QCOMPARE(m_raised, QList<QByteArray>()); // typed text is never captured
    QCOMPARE(m_errors->errors, QStringList());
}

void TestTerminalTyping::cursorKeys_data()
{
    QTest::addColumn<int>("emulation");
    QTest::addColumn<QByteArray>("fromBoard");
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("sent");

    const int ansi = int(TTermEmulation::teVT100orANSI);
    const int vt52 = int(TTermEmulation::teVT52);
    QTest::newRow("up") << ansi << QByteArray() << int(Qt::Key_Up) << QByteArray("\x1b[A");
    QTest::newRow("down") << ansi << QByteArray() << int(Qt::Key_Down) << QByteArray("\x1b[B");
    QTest::newRow("right") << ansi << QByteArray() << int(Qt::Key_Right) << QByteArray("\x1b[C");
    QTest::newRow("left") << ansi << QByteArray() << int(Qt::Key_Left) << QByteArray("\x1b[D");
    QTest::newRow("application mode")
        << ansi << QByteArray("\x1b[?1h") << int(Qt::Key_Up) << QByteArray("\x1bOA");
    QTest::newRow("application mode off")
        << ansi << QByteArray("\x1b[?1h\x1b[?1l") << int(Qt::Key_Up) << QByteArray("\x1b[A");
    // The literal is split because D is a hex digit: written together, \x1bD would be read as one
    // escape. The same holds for the A in the next row.
    QTest::newRow("VT52") << vt52 << QByteArray() << int(Qt::Key_Left)
                          << QByteArray("\x1b"
                                        "D");
    QTest::newRow("board chose VT52") << ansi << QByteArray("\x1b[?2l") << int(Qt::Key_Up)
                                      << QByteArray("\x1b"
                                                    "A");
}

void TestTerminalTyping::cursorKeys()
{
    QFETCH(int, emulation);
    QFETCH(QByteArray, fromBoard);
    QFETCH(int, key);
    QFETCH(QByteArray, sent);

    // Set before the board's bytes, so a row can let the board override it, as "board chose VT52"
    // does.
    m_term->setEmulation(TTermEmulation(emulation));
    m_port->Open();
    if (!fromBoard.isEmpty())
        QVERIFY(boardSends(fromBoard));
    QTest::keyClick(m_term.get(), Qt::Key(key));
    QCOMPARE(sentUpToMarker(), sent);
    QCOMPARE(m_term->screen().caretRow(), 0); // sent, not moved here
    QCOMPARE(m_term->screen().caretColumn(), 0);

    // As windows keys they only move the caret.
    m_term->setArrowKeys(TArrowKeys::akWindows);
    QTest::keyClick(m_term.get(), Qt::Key_Down);
    QTest::keyClick(m_term.get(), Qt::Key_Right);
    QCOMPARE(sentUpToMarker(), QByteArray());
    QCOMPARE(m_term->screen().caretRow(), 1);
    QCOMPARE(m_term->screen().caretColumn(), 1);
}

void TestTerminalTyping::answers_data()
{
    QTest::addColumn<int>("emulation");
    QTest::addColumn<QByteArray>("fromBoard");
    QTest::addColumn<QByteArray>("answer");

    const int ansi = int(TTermEmulation::teVT100orANSI);
    // The sequences count rows and columns from 1, so the position set as 5;10 comes back
    // unchanged. The "ab" before it must not affect the answer.
    QTest::newRow("cursor position")
        << ansi << QByteArray("ab\x1b[5;10H\x1b[6n") << QByteArray("\x1b[5;10R");
    QTest::newRow("device attributes") << ansi << QByteArray("\x1b[c") << QByteArray("\x1b[?1;2c");
    QTest::newRow("secondary device attributes")
        << ansi << QByteArray("\x1b[>c") << QByteArray("\x1b[>0;10;0c");
    QTest::newRow("terminal parameters")
        << ansi << QByteArray("\x1b[x") << QByteArray("\x1b[2;1;1;120;120;1;0x");
    QTest::newRow("status") << ansi << QByteArray("\x1b[5n") << QByteArray("\x1b[0n");
    QTest::newRow("VT52 identify")
        << int(TTermEmulation::teVT52) << QByteArray("\x1bZ") << QByteArray("\x1b/Z");
    // These include a title report, an ENQ and a colour query, which some terminals do answer.
    // Here the marker must be the first thing to arrive.
    QTest::newRow("nothing echoed back")
        << ansi
        << QByteArray("\x1b]0;?\x07\x1b]l\x1b\\\x05\x1b[21t\x1bP$qm\x1b\\\x1b]10;"
                      "?\x07\x1b[>1c\x1b[?6n")
        << QByteArray();
}

void TestTerminalTyping::answers()
{
    QFETCH(int, emulation);
    QFETCH(QByteArray, fromBoard);
    QFETCH(QByteArray, answer);

    m_term->setEmulation(TTermEmulation(emulation));
    m_port->Open();
    QVERIFY(boardSends(fromBoard));
    QCOMPARE(sentUpToMarker(), answer);
    QCOMPARE(m_errors->errors, QStringList());
}

void TestTerminalTyping::closedPortDropsKeys()
{
    m_port->Open();
    m_port->Close();
    typeText(m_term.get(), QStringLiteral("AB\r"));
    QTest::keyClick(m_term.get(), Qt::Key_Up);
    // A request shown while closed is not answered later either.
    m_term->session().receiveBlock("\x1b[6n");
    QCOMPARE(m_term->screen().text(), QByteArray());
    QCOMPARE(m_term->screen().caretRow(), 0);
    QCOMPARE(m_term->screen().caretColumn(), 0);
    // This call opens the port again, so keys or an answer merely held back while it was closed
    // would come out ahead of the marker.
    QCOMPARE(sentUpToMarker(), QByteArray());
    QCOMPARE(m_errors->errors, QStringList());
}

void TestTerminalTyping::typingRefusedWhileNotAllowed()
{
    m_port->Open();
    m_term->session().setTypingAllowed(false);
    typeText(m_term.get(), QStringLiteral("AB\r"));
    QVERIFY(boardSends("\x1b[6n")); // nor is a request answered
    QCOMPARE(sentUpToMarker(), QByteArray());
    QCOMPARE(m_term->screen().text(), QByteArray());
    m_term->session().setTypingAllowed(true);
    typeText(m_term.get(), QStringLiteral("C"));
    // Just "C": the earlier "AB\r" was dropped, not kept until typing was allowed again.
    QCOMPARE(sentUpToMarker(), QByteArray("C"));
}

void TestTerminalTyping::failedWriteEchoesNothing()
{
    m_port->Open();
    m_far->pty.closeMaster();
    // The watcher reports the lost device once; the port stays open and writes
    // fail.
    QTRY_COMPARE(m_errors->errors.size(), 1);
    QVERIFY(m_port->Connected());
    // Clears the watcher's report so that the counts below are those of failed writes alone: one
    // after "A", two after Enter.
    m_errors->errors.clear();

    typeText(m_term.get(), QStringLiteral("A"));
    QCOMPARE(m_errors->errors.size(), 1);
    QVERIFY2(m_errors->errors.first().startsWith("WriteFile function failed (win error code: "),
             qPrintable(m_errors->errors.first()));
    QTest::keyClick(m_term.get(), Qt::Key_Return);
    QCOMPARE(m_errors->errors.size(), 2);
    // Empty text and an unmoved caret show that neither the character nor the Enter was echoed
    // when its write failed.
    QCOMPARE(m_term->screen().text(), QByteArray());
    QCOMPARE(m_term->screen().caretRow(), 0);
    QCOMPARE(m_term->screen().caretColumn(), 0);
}

QTEST_MAIN(TestTerminalTyping)
#include "tst_terminal_typing.moc"
