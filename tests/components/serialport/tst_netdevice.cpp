// The network device on its own, against a server of the test's own.
#include <QtTest>

#include <atomic>
#include <cerrno>

#include "components/serialport/net/NetDevice.h"
#include "support/ComPortServer.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using namespace Rfc2217;

namespace {

// Turns a span into an absolute point in time, counted from this call. A deadline kept for later
// would already have run down, so the tests make a fresh one for each call.
ComDevice::Deadline in(std::chrono::milliseconds ms)
{
    return ComDevice::Clock::now() + ms;
}

// A device open on the server, watched, with what it tells collected.
struct Client {
    // The bound is used for the deadline of open() alone; write() and drain() are given theirs by
    // the tests.
    explicit Client(std::chrono::milliseconds bound = 5s)
        : bound(bound)
    {
    }
    // Watching starts only once the open has succeeded, so a failed open leaves the counter at
    // zero and next() would wait in vain.
    int open(const QString &name)
    {
        const int err = device.open(name, in(bound));
        if (err == 0)
            device.startWatching([this] { ++notified; });
        return err;
    }
    // Takes what the device found, once it has said so.
    ComDevice::Events next()
    {
        // One notification is consumed per call: with notified at 2 and handledCount at 1 it
        // returns at once, with both at 2 it waits up to 10 seconds. On timeout the caller gets
        // default Events, which receive() takes as the end.
        if (!QTest::qWaitFor([&] { return notified.load() > handledCount; }, 10000))
            return {};
        ++handledCount;
        ComDevice::Events e = device.take();
        received += e.data;
        // The device is told of a copy, so the returned events still hold their data.
        device.handled(QByteArray(e.data));
        return e;
    }
    // Waits until n bytes have come in since the client was made, not since the last call: after
    // receive(1), receive(2) waits for one more. An event with only a CTS change or a loss does
    // not end the loop; one with nothing in it does.
    bool receive(qsizetype n)
    {
        while (received.size() < n) {
            const ComDevice::Events e = next();
            if (e.data.isEmpty() && e.cts < 0 && !e.lost)
                return false;
        }
        return true;
    }

    std::chrono::milliseconds bound;
    NetDevice device;
    std::atomic<int> notified{0};
    int handledCount = 0;
    QByteArray received;
};

// Differs from a default ComLine in baud, data bits, parity, stop bits and handshake, so a setting
// that was left out shows up in the commands sent.
ComLine line7E2()
{
    ComLine l;
    l.baud = 57600;
    l.dataBits = TDataBits::dbSeven;
    l.parity = TParityBits::prEven;
    l.stopBits = TStopBits::sbTwoStopBits;
    l.rtsHandshake = false;
    l.xonXoffIn = l.xonXoffOut = true;
    l.dtrOn = true;
    l.rtsOn = false;
    return l;
}

// Writes each command as its code in decimal, a colon and its value in hex: code 1 with 57600
// gives "1:0000e100". An empty list gives an empty string.
QByteArray commandList(const QList<ComPortServer::Command> &list)
{
    QByteArray s;
    for (const auto &c : list)
        s += QByteArray::number(c.code) + ":" + c.value.toHex() + " ";
    return s.trimmed();
}

} // namespace

class TestNetDevice : public QObject {
    Q_OBJECT

private slots:
    void lineSettingsNegotiated();
    void settingsTheServerDidNotTake();
    void refusedComPortOption();
    void unansweredCommand();
    void bytesBothWays();
    void modemStateDrivesCts();
    void suspendHoldsOutput();
    void connectFailures_data();
    void connectFailures();
    void serverGone();
    void purgeOnClose();
};

void TestNetDevice::lineSettingsNegotiated()
{
    ComPortServer server;
    QVERIFY(server.isListening());
    Client c;
    QCOMPARE(c.open(server.portName()), 0);
    QCOMPARE(c.device.applyLine(line7E2()), 0);
    QVERIFY(server.clientWill(ComPortOption));
    QVERIFY(server.clientWill(Binary));
    // The first applyLine sends a purge ahead of the five settings; the second, below, sends the
    // settings alone. Hence mid(6) there, and mid(11) for what follows.
    QCOMPARE(commandList(server.commands()), QByteArray("12:03 1:0000e100 2:07 3:03 4:02 5:02"));
    ComLine back;
    QCOMPARE(c.device.readLine(back), 0);
    QCOMPARE(back.baud, 57600u);
    QCOMPARE(back.dataBits, TDataBits::dbSeven);
    QCOMPARE(back.parity, TParityBits::prEven);
    QCOMPARE(back.stopBits, TStopBits::sbTwoStopBits);
    QVERIFY(back.xonXoffIn && back.xonXoffOut && !back.rtsHandshake);

    ComLine hw;
    QCOMPARE(c.device.applyLine(hw), 0);
    QCOMPARE(commandList(server.commands().mid(6)), QByteArray("1:00004b00 2:08 3:01 4:01 5:03"));
    // DTR and RTS, each at once; not every server answers them.
    QCOMPARE(c.device.setModemLine(ComDevice::mlDTR, true), 0);
    QCOMPARE(c.device.setModemLine(ComDevice::mlRTS, false), 0);
    // The modem line calls can return before the server has read their commands, so the count is
    // awaited: 6 + 5 + 2 = 13.
    QVERIFY(server.waitFor([&] { return server.commands().size() == 13; }));
    QCOMPARE(commandList(server.commands().mid(11)), QByteArray("5:08 5:0c"));
    unsigned lines = 0;
    QCOMPARE(c.device.modemLines(lines), 0);
    QCOMPARE(lines & (ComDevice::mlDTR | ComDevice::mlRTS | ComDevice::mlCTS),
             unsigned(ComDevice::mlDTR));
}

// A server may answer with another value than the one asked for. applyLine still succeeds, and
// readLine reports the answer: 57600 is asked, 38400 comes back, while the data bits, left alone
// here, stay at seven.
void TestNetDevice::settingsTheServerDidNotTake()
{
    ComPortServer server;
    server.answer(SetBaudRate, baudRateValue(38400));
    server.answer(SetParity, QByteArray(1, char(ParityNone)));
    server.answer(SetControl, QByteArray(1, char(ControlFlowNone)));
    Client c;
    QCOMPARE(c.open(server.portName()), 0);
    QCOMPARE(c.device.applyLine(line7E2()), 0);
    ComLine back;
    QCOMPARE(c.device.readLine(back), 0);
    QCOMPARE(back.baud, 38400u);
    QCOMPARE(back.parity, TParityBits::prNone);
    QCOMPARE(back.dataBits, TDataBits::dbSeven);
    QVERIFY(!back.xonXoffIn && !back.xonXoffOut && !back.rtsHandshake);
}

void TestNetDevice::refusedComPortOption()
{
    ComPortServer server;
    server.refuse(ComPortOption);
    server.refuse(Binary);
    Client c;
    QCOMPARE(c.open(server.portName()), 0);
    // Opening succeeds despite the refusal; it is the line settings that fail, without a single
    // command being sent. Plain data still passes.
    QCOMPARE(c.device.applyLine(ComLine{}), EOPNOTSUPP);
    QVERIFY(server.commands().isEmpty());
    // Without binary a CR goes as CR NUL, and an IAC still doubled.
    QCOMPARE(c.device.write("a\r\xff", 3, in(5s)).error, 0);
    QVERIFY(server.waitFor([&] { return server.raw().endsWith(QByteArray("a\r\0\xff\xff", 5)); }));
    // data() has the doubled IAC folded into one but keeps the NUL, so four bytes remain of the
    // five in raw(). The explicit lengths are needed because a NUL would otherwise end the
    // literal.
    QCOMPARE(server.data(), QByteArray("a\r\0\xff", 4));
}

void TestNetDevice::unansweredCommand()
{
    ComPortServer server;
    // An empty answer for this one command is enough to make the whole applyLine time out, though
    // the open went through.
    server.answer(SetStopSize, {});
    Client c(300ms);
    QCOMPARE(c.open(server.portName()), 0);
    QCOMPARE(c.device.applyLine(ComLine{}), ETIMEDOUT);
}

void TestNetDevice::bytesBothWays()
{
    ComPortServer server;
    Client c;
    QCOMPARE(c.open(server.portName()), 0);
    QCOMPARE(c.device.applyLine(ComLine{}), 0);
    const QByteArray all = allBytes() + allBytes();
    const ComDevice::Written w = c.device.write(all.constData(), all.size(), in(5s));
    QCOMPARE(w.error, 0);
    QCOMPARE(w.bytes, all.size());
    QCOMPARE(c.device.drain(in(5s)), 0);
    QVERIFY(server.waitForData(all.size()));
    // Compared as hex so that a mismatch among unprintable bytes can be read in the test output.
    QCOMPARE(server.data().toHex(), all.toHex());

    server.sendData(all);
    QVERIFY(c.receive(all.size()));
    QCOMPARE(c.received.toHex(), all.toHex());
    QVERIFY(c.device.nothingWaiting());
}

void TestNetDevice::modemStateDrivesCts()
{
    ComPortServer server;
    Client c;
    QCOMPARE(c.open(server.portName()), 0);
    QCOMPARE(c.device.applyLine(ComLine{}), 0);
    server.sendRaw(byteValues({IAC, SB, ComPortOption, 107, ModemCts | 0x01, IAC, SE}));
    ComDevice::Events e = c.next();
    QCOMPARE(e.cts, 1);
    unsigned lines = 0;
    QCOMPARE(c.device.modemLines(lines), 0);
    QVERIFY(lines & ComDevice::mlCTS);
    // A notice that changes no CTS tells nothing; the next change does.
    server.sendRaw(byteValues({IAC, SB, ComPortOption, 107, ModemCts, IAC, SE, 'x', IAC, SB,
                               ComPortOption, 107, 0x01, IAC, SE}));
    QVERIFY(c.receive(1));
    // The 'x' lies between the two notices, so having received it does not mean that the second
    // one has been parsed. The state is therefore polled until CTS is off.
    QTRY_VERIFY(c.device.modemLines(lines) == 0 && !(lines & ComDevice::mlCTS));
}

void TestNetDevice::suspendHoldsOutput()
{
    ComPortServer server;
    Client c;
    QCOMPARE(c.open(server.portName()), 0);
    QCOMPARE(c.device.applyLine(ComLine{}), 0);
    server.sendRaw(byteValues({IAC, SB, ComPortOption, 108, IAC, SE, 's'}));
    QVERIFY(c.receive(1)); // the suspension came before it

    // The suspension is in force by now, so the write runs into its short deadline and reports no
    // bytes as written.
    const ComDevice::Written held = c.device.write("held", 4, in(200ms));
    QCOMPARE(held.error, ETIMEDOUT);
    QCOMPARE(held.bytes, 0);

    server.sendRaw(byteValues({IAC, SB, ComPortOption, 109, IAC, SE, 'r'}));
    // Two bytes in total, the 's' from before and the 'r' sent behind the resumption, which shows
    // that the device has read the latter.
    QVERIFY(c.receive(2));
    const ComDevice::Written sent = c.device.write("go", 2, in(5s));
    QCOMPARE(sent.error, 0);
    QCOMPARE(c.device.drain(in(5s)), 0);
    QVERIFY(server.waitForData(2));
    // What the suspension held was given up, not sent late.
    QCOMPARE(server.data(), QByteArray("go"));
}

void TestNetDevice::connectFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");

    // A port just closed has no listener.
    uint16_t closed = 0;
    {
        ComPortServer gone;
        // The port number is noted while the server lives; leaving the block closes it.
        closed = gone.port();
    }
    QTest::newRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed)
                             << ECONNREFUSED;
    QTest::newRow("refused raw") << QStringLiteral("socket://127.0.0.1:%1").arg(closed)
                                 << ECONNREFUSED;
    QTest::newRow("unknown host") << "rfc2217://no-such-host.invalid:2217" << ENXIO;
    QTest::newRow("bad name") << "rfc2217://host" << EINVAL;
    // The empty name is a marker: the port belongs to a listener that must be alive during the
    // test itself, so connectFailures() fills in the name.
    QTest::newRow("never answered") << "" << ETIMEDOUT;
}

void TestNetDevice::connectFailures()
{
    QFETCH(QString, name);
    QFETCH(int, error);
    SilentListener silent;
    if (name.isEmpty())
        name = QStringLiteral("socket://127.0.0.1:%1").arg(silent.port());
    NetDevice device;
    QCOMPARE(device.open(name, in(300ms)), error);
}

void TestNetDevice::serverGone()
{
    ComPortServer server;
    Client c;
    QCOMPARE(c.open(server.portName()), 0);
    QCOMPARE(c.device.applyLine(ComLine{}), 0);
    // The loss is told once through the events, and a later write then fails with the same error
    // instead of waiting for its deadline.
    server.dropClient();
    ComDevice::Events e = c.next();
    QCOMPARE(e.lost, ECONNRESET);
    const ComDevice::Written w = c.device.write("x", 1, in(5s));
    QCOMPARE(w.error, ECONNRESET);
    QCOMPARE(c.device.purge(), 0); // nothing left to cancel
}

void TestNetDevice::purgeOnClose()
{
    ComPortServer server;
    {
        // The inner block destroys the client, and its device with it, while the server is still
        // there to record what arrived.
        Client c;
        QCOMPARE(c.open(server.portName()), 0);
        QCOMPARE(c.device.applyLine(ComLine{}), 0);
        QCOMPARE(c.device.purge(), 0);
    }
    QVERIFY(server.waitForCommand(PurgeData));
    // applyLine already begins with a purge, which would be first in the list with no space before
    // it. The leading space makes sure that the match is a purge sent after other commands.
    QVERIFY(commandList(server.commands()).endsWith(" 12:03"));
}

// Runs the tests under a core application without a GUI, which supplies the event loop that the
// waits depend on.
QTEST_GUILESS_MAIN(TestNetDevice)
#include "tst_netdevice.moc"
