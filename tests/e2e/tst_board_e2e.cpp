// The real window against the simulated board over its pseudo-terminal.
#include <QtTest>

#include <QProcess>

#include "components/serialport/PortNames.h"
#include "support/WindowFixture.h"

// A hang guard while the captured text waits for the board's reply; not a timing assertion.
constexpr int kGuardMs = 20000;

// Each test, and each data row, gets a newly started board and a new window: init starts the
// board, builds the window and opens the port, and cleanup takes them down in reverse. Tests act
// through the window's controls and then wait for the board's reply in the captured text. As the
// card starts erased for each of them, no test depends on another's writes.
class TestBoardEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readBlockZeroAsHex();
    void writeTextAndReadItBack();
    void eraseAndReadBack();
    void pacing_data();
    void pacing();
    void boardRestartedWithReconnect();

private:
    void startBoard(const QStringList &args = {});
    void openPort();
    void chooseOption(int index);
    void send();
    // The received bytes with the LF that the terminal puts after every CR taken out again.
    static QByteArray withoutAppendedLF(const QByteArray &captured);
    void sendText(const QByteArray &text);

    QProcess m_board;
    // Held by pointer so that cleanup can destroy the window while the board still runs.
    std::unique_ptr<WindowFixture> f;
};

// Returns once the board says it is listening and its port name resolves, so a caller may open
// COM1 straight after.
void TestBoardEndToEnd::startBoard(const QStringList &args)
{
    const QString exe =
        qEnvironmentVariable("TOLVANE_BINARY_DIR") + QStringLiteral("/tools/board/tolvane-board");
    // Both output channels go into one stream, so a complaint from the board also appears in the
    // failure text below.
    m_board.setProcessChannelMode(QProcess::MergedChannels);
    m_board.start(exe, QStringList{QStringLiteral("--name"), QStringLiteral("COM1")} + args);
    QVERIFY2(m_board.waitForStarted(), qPrintable(exe));
    QByteArray out;
    // The output can arrive in pieces, so it is gathered until the word is complete. The limit of
    // 10 seconds applies to each wait, not to the whole loop.
    while (!out.contains("listening")) {
        QVERIFY2(m_board.waitForReadyRead(10000), out.constData());
        out += m_board.readAll();
    }
    QVERIFY(!PortNames::virtualPortTarget(QStringLiteral("COM1")).isEmpty());
}

void TestBoardEndToEnd::init()
{
    // The choice is made by test function name, since init runs before the test body and has no
    // other sign of what it needs. Renaming pacing without changing this would start its board
    // without the 20 ms busy time.
    startBoard(QTest::currentTestFunction() == QByteArrayLiteral("pacing")
                   ? QStringList{QStringLiteral("--busy-ms"), QStringLiteral("20")}
                   : QStringList{});
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->ready());
    openPort();
}

void TestBoardEndToEnd::cleanup()
{
    // The window goes first; with the board gone first, an open port would report a lost device
    // during the teardown.
    f.reset();
    m_board.terminate();
    QVERIFY(m_board.waitForFinished(10000));
    // The board has to end in an orderly way when asked to, with exit code 0.
    QCOMPARE(m_board.exitCode(), 0);
}

void TestBoardEndToEnd::openPort()
{
    QVERIFY2(f->openPort(), qPrintable(f->d->texts("error").join(u'\n')));
    QCOMPARE(f->c<QPushButton>("btnComOpen")->text(), QStringLiteral("Cl&ose"));
}

void TestBoardEndToEnd::chooseOption(int index)
{
    f->pick(index);
    QCOMPARE(f->w()->optionCode(), QByteArray::number(index));
}

// Starts the command and checks that no dialog came up. The reply arrives later through the event
// loop, so callers wait for it themselves.
void TestBoardEndToEnd::send()
{
    f->click("btnSend");
    QVERIFY2(f->d->shown.isEmpty(), qPrintable(f->d->kinds().join(u',')));
}

// Drops one LF after each CR and no more. Text sent as CR LF is captured as CR LF LF and comes
// back as CR LF; a CR at the very end is kept as it is.
QByteArray TestBoardEndToEnd::withoutAppendedLF(const QByteArray &captured)
{
    QByteArray out;
    out.reserve(captured.size());
    for (qsizetype i = 0; i < captured.size(); ++i) {
        out += captured[i];
        if (captured[i] == '\r' && i + 1 < captured.size() && captured[i + 1] == '\n')
            ++i;
    }
    return out;
}

// Sends through the editor that option 2 opens, then closes it. Option 2 stays chosen, so a test
// that reads or erases next has to choose its own option.
void TestBoardEndToEnd::sendText(const QByteArray &text)
{
    chooseOption(2); // opens the editor
    auto *memo = f->c<TMemo>("memCom");
    QVERIFY(memo->isVisible());
    memo->Clear();
    memo->setText(text);
    QVERIFY(f->sendText());
    QVERIFY2(f->d->shown.isEmpty(), qPrintable(f->d->kinds().join(u',')));
    f->click("btnCloseMemo");
}

void TestBoardEndToEnd::readBlockZeroAsHex()
{
    send(); // option "0", one block at address 0
    QTRY_VERIFY_WITH_TIMEOUT(f->w()->capture().text().contains("OK read 1 block(s) at 00000000"),
                             kGuardMs);
    const QByteArray captured = f->w()->capture().text();
    QVERIFY(captured.contains("Block 00000000 at 00000000"));
    // An erased card: 32 lines of FF.
    QCOMPARE(captured.count("FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF  ................"), 32);
    // The pane shows the dump too, one line per row.
    const QByteArray pane = f->c<TComTerminal>("ComTerminal1")->screen().text();
    QVERIFY(pane.contains("OK read 1 block(s) at 00000000"));
    // The last line of the block: 0x1F0 is 496, and its 16 bytes end at 512.
    QVERIFY(pane.contains("000001F0  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF  ................\n"));
    QCOMPARE(QApplication::focusWidget(), f->c<QComboBox>("cbxOpt"));
}

void TestBoardEndToEnd::writeTextAndReadItBack()
{
    QByteArray text;
    for (int i = 0; i < 30; ++i)
        text += "Line " + QByteArray::number(i) + " of the card text, with bytes \xE9\x80\x9F.\r\n";
    // The 30 lines come to 1280 bytes: ten of 42 and twenty of 43. That is more than two blocks of
    // 512 and less than three, so the last block is partly filled.
    QVERIFY(text.size() > 1024 && text.size() < 1536);
    // Given in decimal; the board's replies show it in hex as 00000400.
    f->c<QLineEdit>("edAddr")->setText(QStringLiteral("1024"));
    sendText(text);
    // Sending sets the block count from the text: 1280 bytes round up to 3 blocks.
    QCOMPARE(f->c<QLineEdit>("edBlocks")->text(), QStringLiteral("3"));
    QTRY_VERIFY_WITH_TIMEOUT(f->w()->capture().text().contains("OK wrote 3 block(s) at 00000400"),
                             kGuardMs);

    // The capture keeps growing, so it is emptied to let the comparison below start at the first
    // byte read back.
    f->w()->capture().clear();
    chooseOption(1);
    send();
    QTRY_VERIFY_WITH_TIMEOUT(f->w()->capture().text().contains("OK read 3 block(s) at 00000400"),
                             kGuardMs);
    // The unused 256 bytes of the third block read back as dots.
    const QByteArray padded = text + QByteArray(1536 - text.size(), '.');
    QVERIFY(withoutAppendedLF(f->w()->capture().text()).startsWith(padded + "\r\n"));
}

void TestBoardEndToEnd::eraseAndReadBack()
{
    // Writes something other than FF first, since erasing a card that is already blank would prove
    // nothing.
    sendText(QByteArray(512, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(f->w()->capture().text().contains("OK wrote 1 block(s) at 00000000"),
                             kGuardMs);
    chooseOption(3);
    send();
    QTRY_VERIFY_WITH_TIMEOUT(f->w()->capture().text().contains("OK erased 1 block(s) at 00000000"),
                             kGuardMs);
    f->w()->capture().clear();
    chooseOption(1);
    send();
    QTRY_VERIFY_WITH_TIMEOUT(f->w()->capture().text().contains("OK read 1 block(s) at 00000000"),
                             kGuardMs);
    // The data holds no CR, so it can be compared without taking out appended LFs.
    QVERIFY(f->w()->capture().text().startsWith(QByteArray(512, '\xFF') + "\r\n"));
}

void TestBoardEndToEnd::pacing_data()
{
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QByteArray>("reply");
    // The board's buffer is busy for 20 ms after each packet of 64 bytes.
    QTest::newRow("shorter than the busy time") << "0" << QByteArray("buffer overflow");
    // 1024 bytes make 16 packets, and a delay of 50 between them outlasts the 20 ms.
    QTest::newRow("default delay") << "50" << QByteArray("OK wrote 2 block(s) at 00000000");
}

void TestBoardEndToEnd::pacing()
{
    QFETCH(QString, delay);
    QFETCH(QByteArray, reply);
    f->c<QLineEdit>("txtDelay")->setText(delay);
    sendText(QByteArray(1024, 'p'));
    QTRY_VERIFY_WITH_TIMEOUT(f->w()->capture().text().contains(reply), kGuardMs);
    if (delay == QLatin1String("50"))
        QVERIFY(!f->w()->capture().text().contains("overflow"));
    else
        QTRY_VERIFY_WITH_TIMEOUT(f->w()->capture().text().contains("refused: nothing written"),
                                 kGuardMs);
}

// The board is killed and started again under the same name: with Reconnect on, the
// tool opens the new one by itself, and the next Send is answered by it.
void TestBoardEndToEnd::boardRestartedWithReconnect()
{
    // Has to be on before the board dies, as the loss of the device is what starts the
    // reconnecting.
    f->w()->port()->setReconnect(true);
    auto *lamp = f->c<TComLed>("ComLed1");
    m_board.kill();
    // The same QProcess is started again below, which it refuses while the old process still runs.
    QVERIFY(m_board.waitForFinished(kGuardMs));
    QTRY_VERIFY_WITH_TIMEOUT(!lamp->isLit(), kGuardMs);
    QCOMPARE(f->d->kinds(), QStringList{"error"});
    QVERIFY(f->d->texts("error")[0].startsWith("Serial device lost (win error code: "));
    // The error has been checked; left in the record it would fail send(), which expects no
    // dialogs.
    f->d->clear();

    startBoard();
    // The port is not opened by hand here: the lamp lighting again shows that the tool did it.
    QTRY_VERIFY_WITH_TIMEOUT(lamp->isLit(), kGuardMs);
    QVERIFY2(lamp->toolTip().startsWith("Reconnected to COM1 at "), qPrintable(lamp->toolTip()));
    QCOMPARE(f->c<QPushButton>("btnComOpen")->text(), QStringLiteral("Cl&ose"));
    f->w()->capture().clear();
    send();
    QTRY_VERIFY_WITH_TIMEOUT(f->w()->capture().text().contains("OK read 1 block(s) at 00000000"),
                             kGuardMs);
}

QTEST_MAIN(TestBoardEndToEnd)
#include "tst_board_e2e.moc"
