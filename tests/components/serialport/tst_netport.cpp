// The serial port component on network ports: a real ser2net in front of a
// pseudo-terminal, and a server of the test's own for what ser2net cannot show.
#include <QtTest>

#include <cerrno>
#include <termios.h>

#include "components/serialport/ComPort.h"
#include "components/serialport/net/Rfc2217.h"
#include "support/ComPortServer.h"
#include "support/Pty.h"
#include "support/Ser2Net.h"
#include "support/TestSupport.h"

using namespace Rfc2217;

namespace {

// ser2net in front of a pseudo-terminal.
struct Served {
    Served()
        : server(pty.slavePath())
    {
    }
    QString name(bool telnet) const { return telnet ? server.rfc2217Name() : server.rawName(); }
    termios attributes() const
    {
        termios t{};
        ::tcgetattr(pty.slaveFd(), &t);
        return t;
    }
    Pty pty;
    Ser2Net server;
};

// Every block and every CTS lamp state the port hands on.
struct Watch : QObject {
    explicit Watch(TComPort &port)
    {
        connect(&port, &TComPort::rxBlock, this, [this](const QByteArray &b) { received += b; });
        connect(&port, &TComPort::ledSignal, this, [this](TLedSignal s, bool on) {
            if (s == TLedSignal::lsCTS)
                cts << on;
        });
    }
    QByteArray received;
    QList<bool> cts;
};

QString sendFailure(TComPort &port, const QByteArray &data)
{
    return failure<EComPort>([&] { port.SendString(data); });
}

} // namespace

class TestNetPort : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // Against ser2net.
    void bytesBothWays_data();
    void bytesBothWays();
    void lineSettingsReachTheDevice_data();
    void lineSettingsReachTheDevice();
    void rawTcpTakesNoLineSettings();
    void unansweredSettingFails();
    void openFailures_data();
    void openFailures();
    void serverGoneWhileOpen_data();
    void serverGoneWhileOpen();
    void serverGoneDuringSettingsChange();
    // Against the test's own server.
    void ctsFollowsModemState();
    void comPortOptionRefused();
    void settingNotTakenIsSaid();
    void suspendHoldsWrites();
    void cutWriteLeavesTelnetWhole();
    void purgedOnOpenAndClose();

private:
    bool haveSer2Net();
    ErrorRecorder *m_errors = nullptr;
};

bool TestNetPort::haveSer2Net()
{
    return !Ser2Net::program().isEmpty();
}

// ser2net in front of a pseudo-terminal as `s`, or the test is skipped without it.
#define SERVED(s)                                                                                  \
    if (!haveSer2Net())                                                                            \
        QSKIP("ser2net is not installed (scripts/setup.sh installs it)");                          \
    Served s;                                                                                      \
    QVERIFY2(s.server.isRunning(), qPrintable(s.server.error()))

void TestNetPort::init()
{
    m_errors = new ErrorRecorder;
}

void TestNetPort::cleanup()
{
    delete m_errors;
    m_errors = nullptr;
}

void TestNetPort::bytesBothWays_data()
{
    QTest::addColumn<bool>("telnet");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("raw tcp") << false;
}

void TestNetPort::bytesBothWays()
{
    QFETCH(bool, telnet);
    SERVED(s);
    TComPort port;
    port.setPort(s.name(telnet));
    port.setFlowControlSummary(TFlowControl::fcNone); // XON and XOFF are data here
    Watch watch(port);
    port.Open();
    QVERIFY(port.Connected());

    // Every byte value, 0xFF also in a row, exactly once at the far end.
    const QByteArray out = allBytes() + byteValues({0xFF, 0xFF, 0xFF, 'e', 'n', 'd'});
    QCOMPARE(port.SendString(out), out.size());
    QVERIFY(s.pty.waitForBytes(out.size()));
    QCOMPARE(s.pty.received().toHex(' '), out.toHex(' '));

    const QByteArray in = byteValues({0xFF, 0xFF}) + allBytes() + allBytes();
    QVERIFY(s.pty.write(in));
    QTRY_VERIFY_WITH_TIMEOUT(watch.received.size() >= in.size(), 10000);
    QCOMPARE(watch.received.toHex(' '), in.toHex(' '));
    port.Close();
    QVERIFY(m_errors->errors.isEmpty());
}

void TestNetPort::lineSettingsReachTheDevice_data()
{
    QTest::addColumn<TBaudRate>("baud");
    QTest::addColumn<TStopBits>("stop");
    QTest::addColumn<TParityBits>("parity");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflag"); // CSTOPB | PARODD | CMSPAR; a pseudo-terminal keeps no more

    using B = TBaudRate;
    using S = TStopBits;
    using P = TParityBits;
    QTest::newRow("9600 two stop odd")
        << B::br9600 << S::sbTwoStopBits << P::prOdd << uint(B9600) << uint(CSTOPB | PARODD);
    QTest::newRow("115200 mark") << B::br115200 << S::sbOneStopBit << P::prMark << uint(B115200)
                                 << uint(PARODD | CMSPAR);
    QTest::newRow("2400 space two stop")
        << B::br2400 << S::sbTwoStopBits << P::prSpace << uint(B2400) << uint(CSTOPB | CMSPAR);
}

void TestNetPort::lineSettingsReachTheDevice()
{
    QFETCH(TBaudRate, baud);
    QFETCH(TStopBits, stop);
    QFETCH(TParityBits, parity);
    QFETCH(uint, speed);
    QFETCH(uint, cflag);
    SERVED(s);
    TComPort port;
    port.setPort(s.server.rfc2217Name());
    port.setBaudRate(baud);
    port.setStopBits(stop);
    port.setParity({parity, false, false, 0});
    port.setDataBits(TDataBits::dbSeven);
    port.Open();
    const tcflag_t shown = CSTOPB | PARODD | CMSPAR;
    // The server takes them before it answers; read back as the device has them.
    termios t = s.attributes();
    QCOMPARE(uint(cfgetospeed(&t)), speed);
    QCOMPARE(uint(t.c_cflag & shown), cflag);

    // A change while open reaches the device at once.
    port.setBaudRate(TBaudRate::br57600);
    port.setStopBits(TStopBits::sbOneStopBit);
    port.setParity({TParityBits::prOdd, false, false, 0});
    t = s.attributes();
    QCOMPARE(uint(cfgetospeed(&t)), uint(B57600));
    // ser2net leaves CMSPAR as it was when mark or space parity ends.
    QCOMPARE(uint(t.c_cflag & (CSTOPB | PARODD)), uint(PARODD));
    QVERIFY2(m_errors->errors.isEmpty(), qPrintable(m_errors->errors.join('\n')));
}

void TestNetPort::rawTcpTakesNoLineSettings()
{
    SERVED(s);
    TComPort port;
    port.setPort(s.server.rawName());
    port.setBaudRate(TBaudRate::br110);
    port.setStopBits(TStopBits::sbTwoStopBits);
    port.Open();
    port.SendString("x");
    QVERIFY(s.pty.waitForBytes(1)); // the server has the device open
    // Its own configuration stands: 19200, one stop bit; nothing is said.
    const termios t = s.attributes();
    QCOMPARE(uint(cfgetospeed(&t)), uint(B19200));
    QCOMPARE(t.c_cflag & CSTOPB, tcflag_t(0));
    QVERIFY(m_errors->errors.isEmpty());
}

// ser2net leaves 1.5 stop bits unanswered: the port is not opened on settings
// no one confirmed.
void TestNetPort::unansweredSettingFails()
{
    SERVED(s);
    TComPort port;
    port.setPort(s.server.rfc2217Name());
    port.setTimeouts({-1, 0, 0, 0, 300});
    port.setDataBits(TDataBits::dbFive);
    port.setStopBits(TStopBits::sbOne5StopBits);
    QCOMPARE(failure<EComPort>([&] { port.Open(); }),
             "SetCommState function failed (win error code: 110)");
    QVERIFY(!port.Connected());
}

void TestNetPort::openFailures_data()
{
    QTest::addColumn<QString>("name"); // "%1": a port no one listens on
    QTest::addColumn<QString>("message");

    QTest::newRow("refused") << "rfc2217://127.0.0.1:%1"
                             << "Unable to open com port (win error code: 111)";
    QTest::newRow("refused raw") << "socket://127.0.0.1:%1"
                                 << "Unable to open com port (win error code: 111)";
    QTest::newRow("unknown host") << "rfc2217://no-such-host.invalid:2217"
                                  << "Unable to open com port (win error code: 6)";
    QTest::newRow("connection never completed") << "silent"
                                                << "Unable to open com port (win error code: 110)";
    QTest::newRow("no port number")
        << "rfc2217://127.0.0.1"
        << "Unable to open com port \"rfc2217://127.0.0.1\": the port number is missing (the form "
           "is rfc2217://HOST:PORT)";
}

void TestNetPort::openFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    uint16_t closed = 0;
    {
        ComPortServer gone;
        closed = gone.port();
    }
    SilentListener silent;
    if (name == "silent")
        name = QStringLiteral("socket://127.0.0.1:%1").arg(silent.port());
    else if (name.contains("%1"))
        name = name.arg(closed);

    TComPort port;
    port.setPort(name);
    // The connection may take as long as a write of nothing.
    port.setTimeouts({-1, 100, 0, 100, 300});
    QCOMPARE(failure<EComPort>([&] { port.Open(); }), message);
    QVERIFY(!port.Connected());
}

void TestNetPort::serverGoneWhileOpen_data()
{
    bytesBothWays_data();
}

void TestNetPort::serverGoneWhileOpen()
{
    QFETCH(bool, telnet);
    SERVED(s);
    TComPort port;
    port.setPort(s.name(telnet));
    port.Open();
    s.server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_errors->errors.size(), 1, 10000);
    QCOMPARE(m_errors->errors.first(), "Serial device lost (win error code: 104)");
    QCOMPARE(sendFailure(port, "x"), "WriteFile function failed (win error code: 104)");
    port.Close();
    QVERIFY(!port.Connected());
    QCOMPARE(m_errors->errors.size(), 1); // said once
}

// The handler whose settings change met the loss says so in its box; the loss found
// by the watch behind it opens no second one.
void TestNetPort::serverGoneDuringSettingsChange()
{
    SERVED(s);
    TComPort port;
    port.setPort(s.name(true));
    port.Open();
    QSignalSpy gone(&port, &TComPort::deviceGone);
    s.server.stop();
    Guard::guarded([&] { port.setBaudRate(TBaudRate::br9600); });
    QCOMPARE(m_errors->errors, QStringList{"SetCommState function failed (win error code: 104)"});
    QVERIFY(gone.count() == 1 || gone.wait());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_errors->errors, QStringList{"SetCommState function failed (win error code: 104)"});
}

void TestNetPort::ctsFollowsModemState()
{
    ComPortServer server;
    TComPort port;
    port.setPort(server.portName());
    Watch watch(port);
    port.Open();
    server.sendRaw(byteValues({IAC, SB, ComPortOption, 107, ModemCts | 0x01, IAC, SE}));
    QTRY_VERIFY(port.CTS());
    QCOMPARE(watch.cts.last(), true);
    server.sendRaw(byteValues({IAC, SB, ComPortOption, 107, 0x01, IAC, SE}));
    QTRY_VERIFY(!port.CTS());
    QCOMPARE(watch.cts.last(), false);
}

void TestNetPort::comPortOptionRefused()
{
    ComPortServer server;
    server.refuse(ComPortOption);
    TComPort port;
    port.setPort(server.portName());
    QCOMPARE(failure<EComPort>([&] { port.Open(); }),
             "SetCommState function failed (win error code: 95)");
    QVERIFY(!port.Connected());
}

void TestNetPort::settingNotTakenIsSaid()
{
    ComPortServer server;
    server.answer(SetBaudRate, baudRateValue(9600));
    TComPort port;
    port.setPort(server.portName());
    port.Open();
    QVERIFY(port.Connected());
    QTRY_COMPARE(m_errors->errors.size(), 1);
    QVERIFY2(m_errors->errors.first().contains("9600"), qPrintable(m_errors->errors.first()));
}

void TestNetPort::suspendHoldsWrites()
{
    ComPortServer server;
    TComPort port;
    port.setPort(server.portName());
    port.setTimeouts({-1, 0, 0, 0, 200});
    Watch watch(port);
    port.Open();
    server.sendRaw(byteValues({IAC, SB, ComPortOption, 108, IAC, SE, 's'}));
    QTRY_COMPARE(watch.received, QByteArray("s"));
    QCOMPARE(sendFailure(port, "held"), "WriteFile function failed (win error code: 110)");

    server.sendRaw(byteValues({IAC, SB, ComPortOption, 109, IAC, SE, 'r'}));
    QTRY_COMPARE(watch.received, QByteArray("sr"));
    port.SendString("go");
    QVERIFY(server.waitForData(2));
    QCOMPARE(server.data(), QByteArray("go")); // what was held never went
}

// A server that stops reading: TCP's window closes and the socket's queue
// stays full, so the write waits for it until its bound. Cut there, it gives
// up what the socket has not taken, but never cuts a doubled IAC in two: the
// server would read the next byte as a command.
void TestNetPort::cutWriteLeavesTelnetWhole()
{
    ComPortServer server;
    TComPort port;
    port.setPort(server.portName());
    port.setTimeouts({-1, 0, 0, 0, 300});
    port.Open();
    server.pauseReading(true);
    // One byte first: the doubled IACs after it start at odd places, where the
    // socket, taking whole pages, cuts.
    const QByteArray big = 'a' + QByteArray(16 << 20, '\xff');
    QCOMPARE(sendFailure(port, big), "WriteFile function failed (win error code: 110)");
    server.pauseReading(false);
    port.SendString("ok");
    QVERIFY(server.waitFor([&] { return server.data().endsWith("ok"); }));
    const QByteArray data = server.data();
    QVERIFY(data.size() < big.size());
    QCOMPARE(data.count('\xff'), data.size() - 3);
    QCOMPARE(data.front(), 'a');
}

void TestNetPort::purgedOnOpenAndClose()
{
    ComPortServer server;
    TComPort port;
    port.setPort(server.portName());
    port.Open();
    QCOMPARE(server.commands().first().code, uint8_t(PurgeData));
    port.Close();
    QVERIFY(server.waitFor([&] {
        const auto c = server.commands();
        return c.size() > 1 && c.last().code == PurgeData &&
               c.last().value == QByteArray(1, char(PurgeBoth));
    }));
}

QTEST_MAIN(TestNetPort)
#include "tst_netport.moc"
