// The port frame's Open button and the lamps of the real window, the far end
// a pseudo-terminal.
#include "support/AdapterTree.h"
#include "support/DriverStandIn.h"
#include "support/PortWindowFixture.h"

class TestPortControl : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openCloseOpen();
    void lamps();
    void editsTakeEffectAtNextOpening();
    void badPortFrameEdit_data();
    void badPortFrameEdit();
    void extremeValuesReachThePort_data();
    void extremeValuesReachThePort();
    void missingDevice();
    void decidesByThePortNotTheCaption();
    void reconnectShownOnTheLamp();
    void reconnectWhileTheLossIsShown();
    void lossesWhileTheLossIsShown();
    void reconnectFollowsTheAdapter();
    void settingNotTakenLeavesThePortOpen();

private:
    struct Values {
        int32_t rto, wto, in, out;
    };
    Values stored() const
    {
        const TComTimeouts &t = f->w()->port()->Timeouts();
        const TComBuffer &b = f->w()->port()->Buffer();
        return {t.ReadTotalMultiplier, t.WriteTotalMultiplier, b.InputSize, b.OutputSize};
    }
    QString caption() const { return f->c<QPushButton>("btnComOpen")->text(); }
    bool lit(const char *lamp) const { return f->c<TComLed>(lamp)->isLit(); }
    // Opens the window's port, Reconnect on, on a far end registered as COM7; null
    // when the far end could not register.
    std::unique_ptr<FarEnd> openWithReconnect()
    {
        auto far = std::make_unique<FarEnd>(QStringLiteral("COM7"));
        if (!far->registered)
            return nullptr;
        f->w()->port()->setPort(QStringLiteral("COM7"));
        f->w()->port()->setReconnect(true);
        f->click("btnComOpen");
        return far;
    }
    std::unique_ptr<PortWindowFixture> f;
};

void TestPortControl::init()
{
    f = std::make_unique<PortWindowFixture>();
    QVERIFY(f->ready());
}

void TestPortControl::cleanup()
{
    f.reset();
}

void TestPortControl::openCloseOpen()
{
    // A second far end under another name shows where lblComm comes from.
    FarEnd other(QStringLiteral("COM7"));
    QVERIFY(other.registered);
    f->w()->port()->setPort(QStringLiteral("COM7"));

    QStringList captions{caption()};
    QStringList labels{f->c<QLabel>("lblComm")->text()};
    QList<bool> open{f->w()->port()->Connected()}, led{lit("ComLed1")};
    for (int i = 0; i < 3; ++i) {
        f->click("btnComOpen");
        captions << caption();
        labels << f->c<QLabel>("lblComm")->text();
        open << f->w()->port()->Connected();
        led << lit("ComLed1");
    }
    QCOMPARE(captions, (QStringList{"O&pen", "Cl&ose", "&Open", "Cl&ose"}));
    QCOMPARE(labels, (QStringList{"COM1", "COM7", "COM7", "COM7"}));
    QCOMPARE(open, (QList<bool>{false, true, false, true}));
    QCOMPARE(led, open);
    QVERIFY(f->d->shown.isEmpty());
    // The line runs to the named far end.
    f->w()->port()->SendString("x");
    QVERIFY(other.pty.waitForBytes(1));
    QVERIFY(f->pty().received().isEmpty());
}

void TestPortControl::lamps()
{
    // Each state a lamp is given, as the lamp shows it right after taking it.
    QStringList log;
    const char *names[] = {"ComLed1", "TxLed", "RxLed", "CSTled"};
    QObject context;
    connect(f->w()->port(), &TComPort::ledSignal, &context, [&](TLedSignal s, bool) {
        const char *n = names[int(s)];
        log << QString::fromLatin1(n) + QLatin1Char(lit(n) ? '+' : '-');
    });

    QVERIFY(f->openPort());
    // A pseudo-terminal has no modem lines: CTS reads as off.
    QCOMPARE(log, (QStringList{"ComLed1+", "CSTled-"}));
    log.clear();

    f->type("edAddr", QStringLiteral("512"));
    f->click("btnSend");
    QCOMPARE(log.value(0), QStringLiteral("TxLed+"));
    QTRY_VERIFY(!lit("TxLed"));
    QCOMPARE(log.last(), QStringLiteral("TxLed-"));
    QCOMPARE(f->lineBytes(), QByteArray("@00100000200"));
    QTRY_VERIFY(!lit("TxLed"));
    log.clear();

    QVERIFY(f->pty().write("hi"));
    QTRY_VERIFY(f->w()->capture().text().contains("hi"));
    QTRY_VERIFY(!lit("RxLed"));
    QVERIFY(log.contains(QStringLiteral("RxLed+")));
    log.clear();

    f->click("btnComOpen");
    QCOMPARE(log, (QStringList{"CSTled-", "ComLed1-"}));
    for (const char *n : names)
        QVERIFY2(!lit(n), n);
}

void TestPortControl::editsTakeEffectAtNextOpening()
{
    // The component starts with its own values; opening puts the frame's in.
    QCOMPARE(stored().wto, 100);
    QVERIFY(f->openPort());
    QCOMPARE(stored().rto, 5);
    QCOMPARE(stored().wto, 200);
    QCOMPARE(stored().in, 512);
    QCOMPARE(stored().out, 1024);

    f->type("edRTO", QStringLiteral("9"));
    f->type("edWTO", QStringLiteral("7"));
    f->type("edInBuff", QStringLiteral("100"));
    f->type("edOutBuff", QStringLiteral("300"));
    QCOMPARE(stored().wto, 200);
    f->click("btnComOpen"); // closes
    QVERIFY(!f->w()->port()->Connected());
    QCOMPARE(stored().rto, 5);
    QCOMPARE(stored().wto, 200);
    QCOMPARE(stored().in, 512);
    QCOMPARE(stored().out, 1024);

    QVERIFY(f->openPort());
    QCOMPARE(stored().rto, 9);
    QCOMPARE(stored().wto, 7);
    QCOMPARE(stored().in, 100);
    QCOMPARE(stored().out, 300);
    QVERIFY(f->d->shown.isEmpty());
}

void TestPortControl::badPortFrameEdit_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("converted"); // edits converted and stored before the bad one
    QTest::newRow("RTO abc") << "edRTO"
                             << "abc" << 0;
    QTest::newRow("WTO empty") << "edWTO"
                               << "" << 1;
    QTest::newRow("InBuff with a trailing blank") << "edInBuff"
                                                  << "512 " << 2;
    QTest::newRow("InBuff a fraction") << "edInBuff"
                                       << "1.5" << 2;
    QTest::newRow("OutBuff beyond 32 bits") << "edOutBuff"
                                            << "2147483648" << 3;
    QTest::newRow("OutBuff a lone $") << "edOutBuff"
                                      << "$" << 3;
}

void TestPortControl::badPortFrameEdit()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(int, converted);

    const char *edits[] = {"edRTO", "edWTO", "edInBuff", "edOutBuff"};
    const int32_t typed[] = {11, 22, 33, 44};
    for (int i = 0; i < 4; ++i)
        f->type(edits[i], QString::number(typed[i]));
    f->type(edit.toLatin1().constData(), text);
    const Values before = stored();

    f->click("btnComOpen");
    QCOMPARE(f->d->texts("error"),
             QStringList{QStringLiteral("'%1' is not a valid integer value.").arg(text)});
    QVERIFY(!f->w()->port()->Connected());
    QCOMPARE(caption(), QStringLiteral("O&pen"));
    QCOMPARE(f->c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));
    QVERIFY(!lit("ComLed1"));
    // Values converted before the bad one stay in the component.
    const Values after = stored();
    const int32_t was[] = {before.rto, before.wto, before.in, before.out};
    const int32_t now[] = {after.rto, after.wto, after.in, after.out};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(now[i], i < converted ? typed[i] : was[i]);

    // Put right, the next press opens.
    f->type(edit.toLatin1().constData(), QStringLiteral("50"));
    QVERIFY(f->openPort());
    QCOMPARE(caption(), QStringLiteral("Cl&ose"));
}

void TestPortControl::extremeValuesReachThePort_data()
{
    QTest::addColumn<QString>("rto");
    QTest::addColumn<QString>("wto");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QList<int32_t>>("stored");
    QTest::newRow("negative") << "-1"
                              << "-1"
                              << "-5"
                              << "-2147483648" << QList<int32_t>{-1, -1, -5, INT32_MIN};
    QTest::newRow("largest") << "2147483647"
                             << "2147483647"
                             << "2147483647"
                             << "2147483647"
                             << QList<int32_t>{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    QTest::newRow("hexadecimal all ones") << "$FFFFFFFF"
                                          << "0xFFFFFFFF"
                                          << "0"
                                          << "0" << QList<int32_t>{-1, -1, 0, 0};
    QTest::newRow("zero") << "0"
                          << "0"
                          << "0"
                          << "0" << QList<int32_t>{0, 0, 0, 0};
}

void TestPortControl::extremeValuesReachThePort()
{
    QFETCH(QString, rto);
    QFETCH(QString, wto);
    QFETCH(QString, in);
    QFETCH(QString, out);
    QFETCH(QList<int32_t>, stored);

    f->type("edRTO", rto);
    f->type("edWTO", wto);
    f->type("edInBuff", in);
    f->type("edOutBuff", out);
    f->d->clear(); // half-typed numbers
    QVERIFY(f->openPort());
    const Values v = this->stored();
    QCOMPARE((QList<int32_t>{v.rto, v.wto, v.in, v.out}), stored);
    // The line works with them: a command goes out and an answer comes in.
    f->click("btnSend");
    QVERIFY(f->pty().write("ok"));
    QTRY_VERIFY(f->w()->capture().text().contains("ok"));
    QCOMPARE(f->lineBytes(), QByteArray("@00100000000"));
    QVERIFY(f->d->shown.isEmpty());
}

void TestPortControl::missingDevice()
{
    f->w()->port()->setPort(QStringLiteral("/nonexistent/tty"));
    f->click("btnComOpen");
    QCOMPARE(f->d->texts("error"),
             QStringList{QStringLiteral("Unable to open com port (win error code: 2)")});
    QVERIFY(!f->w()->port()->Connected());
    QCOMPARE(caption(), QStringLiteral("O&pen"));
    QCOMPARE(f->c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));
    QVERIFY(!lit("ComLed1"));
    // The frame's values went in before the opening failed.
    QCOMPARE(stored().wto, 200);
}

void TestPortControl::decidesByThePortNotTheCaption()
{
    QVERIFY(f->openPort());
    // Closed behind the button's back, as a failed change of port name leaves it.
    f->w()->port()->setConnected(false);
    QCOMPARE(caption(), QStringLiteral("Cl&ose"));
    f->click("btnComOpen");
    QVERIFY(f->w()->port()->Connected());
    QCOMPARE(caption(), QStringLiteral("Cl&ose"));
    QVERIFY(lit("ComLed1"));
}

// With Reconnect on, a lost device is awaited with the port shown open: the lamp and its
// hint tell, no box but the loss's own; Close ends the wait.
void TestPortControl::reconnectShownOnTheLamp()
{
    auto far = openWithReconnect();
    QVERIFY(far);
    TComPort *port = f->w()->port();
    auto *lamp = f->c<TComLed>("ComLed1");
    QVERIFY(lamp->isLit());

    for (int round = 0; round < 2; ++round) {
        QSignalSpy gone(port, &TComPort::deviceGone);
        far.reset();
        QVERIFY(gone.wait());
        QTRY_VERIFY(!lamp->isLit());
        QCOMPARE(lamp->toolTip(), QStringLiteral("Device lost: waiting for COM7 to come back"));
        QCOMPARE(caption(), QStringLiteral("Cl&ose"));
        QCOMPARE(f->d->kinds(), QStringList{"error"});
        QVERIFY(f->d->texts("error")[0].startsWith("Serial device lost (win error code: "));
        f->d->clear();
        if (round == 1)
            break;

        far = std::make_unique<FarEnd>(QStringLiteral("COM7"));
        QVERIFY(far->registered);
        QTRY_VERIFY(lamp->isLit());
        QVERIFY2(lamp->toolTip().startsWith("Reconnected to COM7 at "),
                 qPrintable(lamp->toolTip()));
        f->click("btnSend");
        QVERIFY(far->pty.waitForBytes(12));
        QCOMPARE(far->pty.received(), QByteArray("@00100000000"));
        QVERIFY(f->d->shown.isEmpty());
    }

    // Close while the device is away: no box, the port stays closed when it comes back.
    f->click("btnComOpen");
    QCOMPARE(caption(), QStringLiteral("&Open"));
    QVERIFY(lamp->toolTip().isEmpty());
    far = std::make_unique<FarEnd>(QStringLiteral("COM7"));
    QVERIFY(far->registered);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!port->Connected());
    QVERIFY(f->d->shown.isEmpty());
}

// The loss's box waits for the operator: the device is awaited, and opened again,
// while it is up.
void TestPortControl::reconnectWhileTheLossIsShown()
{
    auto far = openWithReconnect();
    QVERIFY(far);
    auto *lamp = f->c<TComLed>("ComLed1");
    QVERIFY(lamp->isLit());

    bool boxShown = false;
    bool backWhileShown = false;
    f->d->onBox = [&] {
        if (boxShown)
            return;
        boxShown = true;
        far = std::make_unique<FarEnd>(QStringLiteral("COM7"));
        backWhileShown =
            far->registered && QTest::qWaitFor([&] {
                return lamp->isLit() && lamp->toolTip().startsWith("Reconnected to COM7 at ");
            });
    };
    far.reset();
    QTRY_VERIFY(boxShown);
    f->d->onBox = {};
    QVERIFY(backWhileShown);
    QVERIFY(f->d->texts("error").value(0).startsWith("Serial device lost (win error code: "));
    QVERIFY2(lamp->toolTip().startsWith("Reconnected to COM7 at "), qPrintable(lamp->toolTip()));
    f->click("btnSend");
    QVERIFY(far->pty.waitForBytes(12));
    QCOMPARE(far->pty.received(), QByteArray("@00100000000"));
}

// Ten more losses and returns while the first loss's box is up open no other box:
// the lamp and its hint tell of each.
void TestPortControl::lossesWhileTheLossIsShown()
{
    auto far = openWithReconnect();
    QVERIFY(far);
    auto *lamp = f->c<TComLed>("ComLed1");
    QVERIFY(lamp->isLit());

    int boxesOpen = 0;
    int mostOpen = 0;
    int rounds = 0;
    f->d->onBox = [&] {
        mostOpen = std::max(mostOpen, ++boxesOpen);
        const auto closed = qScopeGuard([&] { --boxesOpen; });
        if (boxesOpen > 1)
            return;
        for (; rounds < 10; ++rounds) {
            far = std::make_unique<FarEnd>(QStringLiteral("COM7"));
            if (!far->registered || !QTest::qWaitFor([&] { return lamp->isLit(); }, 10000))
                return;
            far.reset();
            if (!QTest::qWaitFor(
                    [&] { return !lamp->isLit() && lamp->toolTip().startsWith("Device lost: "); },
                    10000))
                return;
        }
    };
    far.reset();
    QTRY_VERIFY(mostOpen > 0);
    f->d->onBox = {};
    QCOMPARE(rounds, 10);
    QCOMPARE(mostOpen, 1);
    QCOMPARE(f->d->kinds(), QStringList{"error"});
    QVERIFY(f->d->texts("error")[0].startsWith("Serial device lost (win error code: "));
}

// The adapter comes back under another kernel name: lblComm shows the name the port
// has taken, and Send reaches the adapter there.
void TestPortControl::reconnectFollowsTheAdapter()
{
    AdapterTree tree;
    QVERIFY(tree.isValid());
    auto first = std::make_unique<Pty>();
    QVERIFY(tree.plug("ttyACM0", first->slavePath()));
    QVERIFY(tree.name("by-id/usb-Raspberry_Pi_Pico_E6605838-if00", "ttyACM0"));
    TComPort *port = f->w()->port();
    port->setPort(tree.node("ttyACM0"));
    port->setReconnect(true);
    f->click("btnComOpen");
    auto *label = f->c<QLabel>("lblComm");
    QCOMPARE(label->toolTip(), tree.node("ttyACM0"));

    QSignalSpy gone(port, &TComPort::deviceGone);
    // The node goes with its device, before the pseudo-terminal ends (a link to a
    // freed /dev/pts number leads to whatever pseudo-terminal gets it next).
    tree.unplug("ttyACM0");
    first.reset();
    QVERIFY(gone.wait());
    Pty second;
    QVERIFY(tree.plug("ttyACM1", second.slavePath()));
    QVERIFY(tree.name("by-id/usb-Raspberry_Pi_Pico_E6605838-if00", "ttyACM1"));
    QTRY_COMPARE(label->toolTip(), tree.node("ttyACM1"));
    QVERIFY(port->Connected());
    QCOMPARE(caption(), QStringLiteral("Cl&ose"));
    f->d->clear(); // the loss's box
    f->click("btnSend");
    QVERIFY(second.waitForBytes(12));
    QCOMPARE(second.received(), QByteArray("@00100000000"));
    QVERIFY(f->d->shown.isEmpty());
}

void TestPortControl::settingNotTakenLeavesThePortOpen()
{
    const DriverStandIn driver({0, CRTSCTS, 0, 0});
    f->click("btnComOpen");
    // The opening is complete; the box follows it.
    QCOMPARE(caption(), QStringLiteral("Cl&ose"));
    QVERIFY(lit("ComLed1"));
    QTRY_COMPARE(
        f->d->texts("error"),
        QStringList{"COM1 did not take every setting: Flow control Hardware runs as None."});
    QVERIFY(f->w()->port()->Connected());
    f->w()->port()->SendString("x");
    QVERIFY(f->pty().waitForBytes(1));
}

QTEST_MAIN(TestPortControl)
#include "tst_portcontrol.moc"
