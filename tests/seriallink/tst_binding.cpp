// The port frame's binding: the lamps follow their signals, and a terminal
// session (no window) takes what the port receives and answers through it,
// never waiting for a far end that has stopped reading.
#include <QSignalSpy>
#include <QtTest>

#include "components/controls/ComLed.h"
#include "components/serialport/ComPort.h"
#include "components/terminal/TerminalSession.h"
#include "seriallink/AnswerQueue.h"
#include "seriallink/PortControl.h"
#include "support/ComPortServer.h"
#include "support/FarEnd.h"
#include "support/TestSupport.h"

namespace {

enum class Far { PseudoTerminal, NetworkServer };

} // namespace

Q_DECLARE_METATYPE(Far)

class TestBinding : public QObject {
    Q_OBJECT

private slots:
    void lampFollowsItsSignalOnly();
    void receivePathWithoutAWindow();
    void answersToAStuckLineDropped_data();
    void answersToAStuckLineDropped();
};

void TestBinding::lampFollowsItsSignalOnly()
{
    TComPort port;
    PortControl control(port);
    TComLed led;
    const QMetaObject::Connection bound = control.bindLamp(led, TLedSignal::lsRx);
    emit port.ledSignal(TLedSignal::lsTx, true);
    QVERIFY(!led.isLit());
    emit port.ledSignal(TLedSignal::lsRx, true);
    QVERIFY(led.isLit());
    QObject::disconnect(bound);
    emit port.ledSignal(TLedSignal::lsRx, false);
    QVERIFY(led.isLit());
}

// Device thread, port, session, then the capture's hook and the screen, in
// that order; the session's answer goes back out of the port.
void TestBinding::receivePathWithoutAWindow()
{
    ErrorRecorder errors;
    FarEnd far;
    QVERIFY(far.registered);
    TComPort port;
    port.setPort(QStringLiteral("COM1"));
    PortControl control(port);
    TerminalSession session;
    control.bindSession(session);
    // Per block: the screen as the hook saw it, then as shown.
    QList<QByteArray> seen;
    QList<QByteArray> shown;
    QByteArray raised;
    connect(&session, &TerminalSession::StrRecieved, this, [&](QByteArray &str) {
        QCOMPARE(seen.size(), shown.size());
        seen << session.screen().text();
        raised += str;
    });
    connect(&session, &TerminalSession::screenChanged, this,
            [&] { shown << session.screen().text(); });
    port.Open();
    QVERIFY(port.Connected());

    QVERIFY(far.pty.write("OK\r\n\x1b[6n"));
    QTRY_VERIFY_WITH_TIMEOUT(far.pty.received().contains("R"), 10000);
    QCOMPARE(far.pty.received(), QByteArray("\x1b[3;1R"));
    QCOMPARE(raised, QByteArray("OK\r\n\n\x1b[6n"));
    QCOMPARE(shown.size(), seen.size());
    QCOMPARE(seen.first(), QByteArray());
    for (qsizetype i = 1; i < seen.size(); ++i)
        QCOMPARE(seen[i], shown[i - 1]); // nothing shown before its block was raised
    QCOMPARE(shown.last(), QByteArray("OK"));
    port.Close();
    QCOMPARE(errors.errors, QStringList());
}

void TestBinding::answersToAStuckLineDropped_data()
{
    QTest::addColumn<Far>("far");
    QTest::newRow("pseudo-terminal") << Far::PseudoTerminal;
    QTest::newRow("network server") << Far::NetworkServer;
}

void TestBinding::answersToAStuckLineDropped()
{
    QFETCH(Far, far);
    ErrorRecorder errors;
    std::unique_ptr<FarEnd> pty;
    std::unique_ptr<ComPortServer> server;
    TComPort port;
    if (far == Far::PseudoTerminal) {
        pty = std::make_unique<FarEnd>();
        QVERIFY(pty->registered);
        port.setPort(QStringLiteral("COM1"));
    } else {
        server = std::make_unique<ComPortServer>();
        QVERIFY(server->isListening());
        port.setPort(server->portName());
    }
    // A write here would wait seconds: the answers must not.
    port.setTimeouts({-1, 0, 0, 200, 1000});
    PortControl control(port);
    TerminalSession session;
    control.bindSession(session);
    port.Open();
    QVERIFY(port.Connected());
    if (pty) {
        pty->pty.pauseReading(true);
        fillLine(pty->pty);
    } else {
        server->pauseReading(true);
        port.offer(QByteArray(16 << 20, 'f')); // the socket takes what fits
    }

    const AnswerQueue &answers = *control.answers();
    const QByteArray request = "\x1b[c";
    const int requests = 10;
    for (int i = 0; i < requests; ++i)
        session.receiveBlock(request);
    // The socket's buffers make room again as they pass bytes on: whether it
    // takes the answers is its own affair; the pseudo-terminal takes none.
    if (pty)
        QVERIFY(!answers.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(answers.isEmpty(), 10000);
    const qint64 asked = requests * qint64(sizeof "\x1b[?1;2c" - 1);
    if (pty)
        QCOMPARE(answers.dropped(), asked);
    else
        QVERIFY(answers.dropped() <= asked);
    QCOMPARE(errors.errors, QStringList());
}

QTEST_MAIN(TestBinding)
#include "tst_binding.moc"
