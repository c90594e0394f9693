// The signal lamp: how it shows its states.
#include <QtTest>

#include "components/controls/ComLed.h"

// Checks the lamp from outside, through a queued timer that must have fired by the time setState
// returns and through grabbed pixels.
class TestComLed : public QObject {
    Q_OBJECT

private slots:
    void everyStateProcessesPendingEvents();
    void pictureDiffersByState();
};

void TestComLed::everyStateProcessesPendingEvents()
{
    TComLed led;
    led.show();
    for (bool state : {true, true, false}) {
        bool ran = false;
        // A zero timer fires only when events are processed, so ran can turn true only inside
        // setState.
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
    // With columns 0 to 24 and rows 0 to 16, this is the middle pixel.
    const QColor centre = lit.pixelColor(12, 8);
    QVERIFY(centre.green() > centre.red() && centre.green() > centre.blue());
}

QTEST_MAIN(TestComLed)
#include "tst_comled.moc"
