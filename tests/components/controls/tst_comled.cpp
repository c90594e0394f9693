// The signal lamp: which of its port's signals it follows, and how it shows them.
#include <QtTest>

#include "components/controls/ComLed.h"
#include "components/serialport/ComPort.h"

class TestComLed : public QObject {
    Q_OBJECT

private slots:
    void followsItsSignalOnly();
    void everyStateProcessesPendingEvents();
    void pictureDiffersByState();
};

void TestComLed::followsItsSignalOnly()
{
    TComPort port;
    TComLed led;
    led.setLedSignal(TLedSignal::lsRx);
    led.setComPort(&port);
    emit port.ledSignal(TLedSignal::lsTx, true);
    QVERIFY(!led.isLit());
    emit port.ledSignal(TLedSignal::lsRx, true);
    QVERIFY(led.isLit());
    led.setComPort(nullptr);
    emit port.ledSignal(TLedSignal::lsRx, false);
    QVERIFY(led.isLit());
}

void TestComLed::everyStateProcessesPendingEvents()
{
    TComLed led;
    led.show();
    for (bool state : {true, true, false}) {
        bool ran = false;
        QTimer::singleShot(0, &led, [&] { ran = true; });
        led.setState(state);
        QVERIFY2(ran, state ? "lit" : "dark"); // also when the state does not change
    }
}

void TestComLed::pictureDiffersByState()
{
    TComLed led;
    led.setKind(TLedKind::lkGreenLight);
    led.resize(25, 17);
    const QImage dark = led.grab().toImage();
    led.setState(true);
    const QImage lit = led.grab().toImage();
    QVERIFY(dark != lit);
    const QColor centre = lit.pixelColor(12, 8);
    QVERIFY(centre.green() > centre.red() && centre.green() > centre.blue());
}

QTEST_MAIN(TestComLed)
#include "tst_comled.moc"
