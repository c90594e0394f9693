// The serial port component on network ports: a real ser2net and a real
// sredird in front of a pseudo-terminal, and a server of the test's own for
// what they cannot show.
#include <QtTest>

#include <cerrno>
#include <optional>
#include <termios.h>

#include "components/serialport/ComPort.h"
#include "components/serialport/net/Rfc2217.h"
#include "support/ComPortServer.h"
#include "support/Pty.h"
#include "support/Ser2Net.h"
#include "support/Sredird.h"
#include "support/TestSupport.h"

using namespace Rfc2217;

namespace {

// A device server ("ser2net" or "sredird") in front of a pseudo-terminal.
struct Served {
    explicit Served(const QString &kind)
    {
        if (kind == QLatin1String("sredird"))
            sredird.emplace(pty.slavePath());
        else
            ser2net.emplace(pty.slavePath());
    }
    bool isRunning() const { return ser2net ? ser2net->isRunning() : sredird->isRunning(); }
    QString error() const { return ser2net ? ser2net->error() : sredird->error(); }
    // sredird speaks telnet only.
    QString name(bool telnet) const
    {
        if (!ser2net)
            return sredird->rfc2217Name();
        return telnet ? ser2net->rfc2217Name() : ser2net->rawName();
    }
    void stop() { ser2net ? ser2net->stop() : sredird->stop(); }
    termios attributes() const
    {
        termios t{};
        ::tcgetattr(pty.slaveFd(), &t);
        return t;
    }
    Pty pty;
    std::optional<Ser2Net> ser2net;
    std::optional<Sredird> sredird;
};

// Whether the device server is installed.
bool installed(const QString &kind)
{
    return !(kind == QLatin1String("sredird") ? Sredird::program() : Ser2Net::program()).isEmpty();
}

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

// The notice of settings not taken waits behind the handler that applied them.
void deliverNotices(TComPort &port)
{
    QCoreApplication::sendPostedEvents(&port, QEvent::MetaCall);
}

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
    // Against ser2net and sredird.
    void bytesBothWays_data();
    void bytesBothWays();
    void lineSettingsReachTheDevice_data();
    void lineSettingsReachTheDevice();
    void sredirdSettingsReadBack_data();
    void sredirdSettingsReadBack();
    void rawTcpTakesNoLineSettings();
    void unansweredSettingFails();
    void openFailures_data();
    void openFailures();
    void serverGoneWhileOpen_data();
    void serverGoneWhileOpen();
    void serverGoneDuringSettingsChange_data();
    void serverGoneDuringSettingsChange();
    // Against the test's own server.
    void ctsFollowsModemState();
    void comPortOptionRefused();
    void settingNotTakenIsSaid_data();
    void settingNotTakenIsSaid();
    void suspendHoldsWrites();
    void cutWriteLeavesTelnetWhole();
    void purgedOnOpenAndClose();

private:
    ErrorRecorder *m_errors = nullptr;
};

// The device server `kind` in front of a pseudo-terminal as `s`, or the test
// is skipped without it.
#define SERVED(s, kind)                                                                            \
    if (!installed(kind))                                                                          \
        QSKIP(qPrintable(kind + " is not installed (scripts/setup.sh installs it)"));              \
    Served s(kind);                                                                                \
    QVERIFY2(s.isRunning(), qPrintable(s.error()))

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
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("telnet");
    QTest::newRow("rfc2217") << "ser2net" << true;
    QTest::newRow("raw tcp") << "ser2net" << false;
    QTest::newRow("sredird") << "sredird" << true;
}

void TestNetPort::bytesBothWays()
{
    QFETCH(QString, server);
    QFETCH(bool, telnet);
    SERVED(s, server);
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
    SERVED(s, QStringLiteral("ser2net"));
    TComPort port;
    port.setPort(s.name(true));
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

void TestNetPort::sredirdSettingsReadBack_data()
{
    QTest::addColumn<TBaudRate>("baud");
    QTest::addColumn<TDataBits>("data");
    QTest::addColumn<TStopBits>("stop");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("twoStop"); // CSTOPB at the device
    QTest::addColumn<QString>("notice");

    using B = TBaudRate;
    using D = TDataBits;
    using S = TStopBits;
    // sredird answers the rate in eight bytes, which read as 0 would give
    // "Baud rate 19200 runs as 0" each time.
    QTest::newRow("19200 one stop")
        << B::br19200 << D::dbEight << S::sbOneStopBit << uint(B19200) << false << QString();
    QTest::newRow("9600 two stop")
        << B::br9600 << D::dbEight << S::sbTwoStopBits << uint(B9600) << true << QString();
    // It answers what the device has, and a pseudo-terminal keeps eight data
    // bits whatever it is told: the one setting said.
    QTest::newRow("seven bits run as eight")
        << B::br115200 << D::dbSeven << S::sbTwoStopBits << uint(B115200) << true
        << "%1 did not take every setting: Data bits 7 runs as 8.";
    // It sets one stop bit for 1.5 and answers so.
    QTest::newRow("1.5 stop runs as one")
        << B::br2400 << D::dbEight << S::sbOne5StopBits << uint(B2400) << false
        << "%1 did not take every setting: Stop bits 1.5 runs as 1.";
}

void TestNetPort::sredirdSettingsReadBack()
{
    QFETCH(TBaudRate, baud);
    QFETCH(TDataBits, data);
    QFETCH(TStopBits, stop);
    QFETCH(uint, speed);
    QFETCH(bool, twoStop);
    QFETCH(QString, notice);
    SERVED(s, QStringLiteral("sredird"));
    TComPort port;
    port.setPort(s.name(true));
    port.setBaudRate(baud);
    port.setDataBits(data);
    port.setStopBits(stop);
    port.Open();
    QVERIFY(port.Connected());
    // The server sets the device before it answers.
    termios t = s.attributes();
    QCOMPARE(uint(cfgetospeed(&t)), speed);
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStop);
    const QStringList expected =
        notice.isEmpty() ? QStringList() : QStringList{notice.arg(port.Port())};
    deliverNotices(port);
    QCOMPARE(m_errors->errors, expected);

    // A change while open reaches the device at once, and is said only if not taken.
    port.setBaudRate(TBaudRate::br57600);
    port.setDataBits(TDataBits::dbEight);
    port.setStopBits(TStopBits::sbTwoStopBits);
    t = s.attributes();
    QCOMPARE(uint(cfgetospeed(&t)), uint(B57600));
    QVERIFY(t.c_cflag & CSTOPB);
    deliverNotices(port);
    QCOMPARE(m_errors->errors, expected);
}

void TestNetPort::rawTcpTakesNoLineSettings()
{
    SERVED(s, QStringLiteral("ser2net"));
    TComPort port;
    port.setPort(s.name(false));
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
    SERVED(s, QStringLiteral("ser2net"));
    TComPort port;
    port.setPort(s.name(true));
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
    QFETCH(QString, server);
    QFETCH(bool, telnet);
    SERVED(s, server);
    TComPort port;
    port.setPort(s.name(telnet));
    port.Open();
    s.stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_errors->errors.size(), 1, 10000);
    QCOMPARE(m_errors->errors.first(), "Serial device lost (win error code: 104)");
    QCOMPARE(sendFailure(port, "x"), "WriteFile function failed (win error code: 104)");
    port.Close();
    QVERIFY(!port.Connected());
    QCOMPARE(m_errors->errors.size(), 1); // said once
}

// The handler whose settings change met the loss says so in its box; the loss found
// by the watch behind it opens no second one.
void TestNetPort::serverGoneDuringSettingsChange_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("ser2net") << "ser2net";
    QTest::newRow("sredird") << "sredird";
}

void TestNetPort::serverGoneDuringSettingsChange()
{
    QFETCH(QString, server);
    SERVED(s, server);
    TComPort port;
    port.setPort(s.name(true));
    port.Open();
    QSignalSpy gone(&port, &TComPort::deviceGone);
    s.stop();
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

// A rate the server answers is said when it differs from the one asked for.
// One answered in more than four bytes is read by its first four; one too
// short to hold a rate tells nothing, so nothing is said for it.
void TestNetPort::settingNotTakenIsSaid_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("notice");
    const QByteArray zeros(4, '\0');
    QTest::newRow("another rate") << baudRateValue(9600)
                                  << "%1 did not take every setting: Baud rate 19200 runs as 9600.";
    QTest::newRow("taken, eight bytes") << baudRateValue(19200) + zeros << QString();
    QTest::newRow("taken, five bytes") << baudRateValue(19200) + 'x' << QString();
    QTest::newRow("another rate, eight bytes")
        << baudRateValue(9600) + zeros
        << "%1 did not take every setting: Baud rate 19200 runs as 9600.";
    QTest::newRow("too short") << QByteArray("\x4b", 1) << QString();
    QTest::newRow("zero") << baudRateValue(0) << QString();
}

void TestNetPort::settingNotTakenIsSaid()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, notice);
    ComPortServer server;
    server.answer(SetBaudRate, answer);
    TComPort port;
    port.setPort(server.portName());
    port.setBaudRate(TBaudRate::br19200);
    port.Open();
    QVERIFY(port.Connected());
    deliverNotices(port);
    const QStringList expected =
        notice.isEmpty() ? QStringList() : QStringList{notice.arg(port.Port())};
    QCOMPARE(m_errors->errors, expected);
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
