// The port frame's binding: the lamps follow their signals, and a terminal
// session (no window) takes what the port receives and answers through it.
#include <QSignalSpy>
#include <QtTest>

#include "components/controls/ComLed.h"
#include "components/serialport/ComPort.h"
#include "components/terminal/TerminalSession.h"
#include "seriallink/PortControl.h"
#include "support/FarEnd.h"
#include "support/TestSupport.h"

class TestBinding : public QObject {
    Q_OBJECT

private slots:
    void lampFollowsItsSignalOnly();
    void receivePathWithoutAWindow();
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

QTEST_MAIN(TestBinding)
#include "tst_binding.moc"
