// When the pane repaints: the first change after a quiet moment at once, later
// ones once at the end of the interval that frame began, however many come.
#include <QtTest>

#include "components/serialport/ComPort.h"
#include "components/terminalview/ComTerminal.h"
#include "seriallink/PortControl.h"
#include "support/FarEnd.h"

class TestTerminalRepaint : public QObject {
    Q_OBJECT

private slots:
    void changeAfterQuietPaintedAtOnce_data();
    void changeAfterQuietPaintedAtOnce();
    void burstIsCoalesced();
};

void TestTerminalRepaint::changeAfterQuietPaintedAtOnce_data()
{
    QTest::addColumn<bool>("overPort");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("localEcho");

    QTest::newRow("received block") << false << false << false;
    QTest::newRow("received over the port") << true << false << false;
    QTest::newRow("typed, echoed locally") << true << true << true;
    QTest::newRow("typed, echoed by the far end") << true << true << false;
}

void TestTerminalRepaint::changeAfterQuietPaintedAtOnce()
{
    QFETCH(bool, overPort);
    QFETCH(bool, typed);
    QFETCH(bool, localEcho);

    FarEnd far;
    QVERIFY(far.registered);
    TComPort port;
    TComTerminal t;
    t.resize(400, 300);
    PortControl control(port);
    control.bindTerminal(t);
    t.setLocalEcho(localEcho);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    if (overPort)
        port.Open();
    far.pty.setEcho(typed && !localEcho);

    // Frames asked for by the time the pane has handled a received block.
    QList<int> framesAtBlock;
    connect(&port, &TComPort::rxBlock, this,
            [&](const QByteArray &) { framesAtBlock << t.frameCount(); });
    // Frames asked for by the time of each paint.
    QList<int> framesAtPaint;
    connect(&t, &TComTerminal::painted, this, [&] { framesAtPaint << t.frameCount(); });

    QTRY_VERIFY(!t.coalescing()); // a quiet moment
    const int frames = t.frameCount();
    if (typed)
        QTest::keyClick(&t, Qt::Key_X);
    else if (overPort)
        QVERIFY(far.pty.write("x"));
    else
        t.session().receiveBlock("x");

    if (overPort && !localEcho) {
        QTRY_COMPARE(framesAtBlock.size(), 1);
        QCOMPARE(framesAtBlock.first(), frames + 1);
    } else {
        QCOMPARE(t.frameCount(), frames + 1);
        QVERIFY(t.coalescing()); // what comes next waits
    }
    QTRY_VERIFY(framesAtPaint.contains(frames + 1));
    QCOMPARE(t.screen().text(), QByteArray("x"));
}

void TestTerminalRepaint::burstIsCoalesced()
{
    TComTerminal t;
    t.resize(400, 300);
    t.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    QList<int> framesAtPaint;
    connect(&t, &TComTerminal::painted, this, [&] { framesAtPaint << t.frameCount(); });

    QTRY_VERIFY(!t.coalescing());
    const int frames = t.frameCount();
    for (int i = 0; i < 1000; ++i)
        t.session().receiveBlock("line " + QByteArray::number(i) + "\r\n");
    QCOMPARE(t.frameCount(), frames + 1); // the first, at once
    // What came after it is painted once, when the interval ends.
    QTRY_COMPARE(t.frameCount(), frames + 2);
    QTRY_VERIFY(framesAtPaint.contains(frames + 2));
    // With nothing new the next interval ends without a frame.
    QTRY_VERIFY(!t.coalescing());
    QCOMPARE(t.frameCount(), frames + 2);
    QVERIFY(t.screen().text().endsWith("line 999"));
}

QTEST_MAIN(TestTerminalRepaint)
#include "tst_terminal_repaint.moc"
