// Network port names and the telnet / COM port control codec, byte for byte.
#include <QtTest>

#include "components/serialport/net/NetPortName.h"
#include "components/serialport/net/Rfc2217.h"
#include "support/TestSupport.h"

using namespace Rfc2217;

namespace {

// Flattens everything one decoding run gathered into a single line, so a row compares data,
// replies, answers, modem state and suspension together, and something unexpected in one field
// fails the row as well.
QByteArray describe(const Session::Output &o)
{
    QByteArray s = "data=" + o.data.toHex(' ') + " reply=" + o.reply.toHex(' ') + " answers=";
    for (const Answer &a : o.answers)
        s += QByteArray::number(a.command) + ":" + a.value.toHex() + ";";
    // Both numbers stay at -1 in the rows whose input says nothing about them, which keeps "not
    // mentioned" apart from a state of 0.
    s += " modem=" + QByteArray::number(o.modemState) +
         " suspended=" + QByteArray::number(o.suspended);
    return s;
}

// A session that has agreed to everything we offered.
Session agreed()
{
    // start() has to come before the feed: the server's DO and WILL then count as answers to our
    // offers. Without it they would be requests, and the session would reply to each.
    Session s;
    s.start();
    Session::Output o;
    s.feed(byteValues({IAC, DO, Binary, IAC, WILL, Binary, IAC, DO, SuppressGoAhead, IAC, WILL,
                       SuppressGoAhead, IAC, DO, ComPortOption}),
           o);
    return s;
}

} // namespace

// Qt Test runs each test once per row of the _data slot that shares its name. No session is kept
// in the class, so no row depends on the one before it.
class TestRfc2217 : public QObject {
    Q_OBJECT

private slots:
    void portNames_data();
    void portNames();
    void escaping_data();
    void escaping();
    void commands_data();
    void commands();
    void decoding_data();
    void decoding();
    void negotiation_data();
    void negotiation();
};

void TestRfc2217::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("reason"); // a part of it; empty when the name is good

    const int rfc = int(NetPortName::Kind::Rfc2217);
    const int raw = int(NetPortName::Kind::Raw);
    QTest::newRow("rfc2217") << "rfc2217://127.0.0.1:2217" << rfc << "127.0.0.1" << 2217 << "";
    QTest::newRow("socket") << "socket://rack-3.lab:4001" << raw << "rack-3.lab" << 4001 << "";
    QTest::newRow("prefix any case") << "RFC2217://host:1" << rfc << "host" << 1 << "";
    // The brackets only keep the address's colons apart from the port's, and are gone from the
    // host. 65535 is the highest port; 65536 below is refused.
    QTest::newRow("ipv6") << "socket://[::1]:65535" << raw << "::1" << 65535 << "";
    QTest::newRow("no port") << "rfc2217://host" << rfc << "" << 0 << "port number is missing";
    QTest::newRow("empty port") << "rfc2217://host:" << rfc << "" << 0 << "port number is missing";
    QTest::newRow("no host") << "socket://:4001" << raw << "" << 0 << "host is missing";
    QTest::newRow("port 0") << "rfc2217://host:0" << rfc << "" << 0 << "\"0\" is not a port";
    QTest::newRow("port too big") << "rfc2217://host:65536" << rfc << "" << 0 << "not a port";
    // The port must be digits alone: a lenient number parser would take "+80" as 80.
    QTest::newRow("port with sign") << "rfc2217://host:+80" << rfc << "" << 0 << "not a port";
    QTest::newRow("path after port") << "rfc2217://host:80/x" << rfc << "" << 0 << "not a port";
    QTest::newRow("blank in host") << "socket://a b:80" << raw << "" << 0 << "not a host name";
    QTest::newRow("user in host") << "socket://me@host:80" << raw << "" << 0 << "not a host name";
    // Only a leading hyphen is refused; the one inside "rack-3.lab" above is fine.
    QTest::newRow("option in host") << "socket://-oProxy:80" << raw << "" << 0 << "not a host";
    QTest::newRow("unclosed bracket") << "rfc2217://[::1:80" << rfc << "" << 0 << "no closing";
    QTest::newRow("bracket not ipv6") << "rfc2217://[host]:80" << rfc << "" << 0 << "not an IPv6";
    QTest::newRow("form named") << "socket://" << raw << "" << 0 << "form is socket://HOST:PORT";
    QTest::newRow("local port") << "COM1" << int(NetPortName::Kind::None) << "" << 0
                                << "not a network port name";
}

void TestRfc2217::portNames()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, reason);

    // kindOf() looks no further than the prefix, so it is checked before parsing, for good and bad
    // names alike.
    QCOMPARE(int(NetPortName::kindOf(name)), kind);
    NetPortName::Address a;
    QString why;
    const bool ok = NetPortName::parse(name, a, &why);
    QCOMPARE(ok, reason.isEmpty());
    if (!ok) {
        QVERIFY2(why.contains(reason), qPrintable(why));
        // A failed parse leaves the address without a kind even where kindOf() knew the prefix, so
        // a half-read address can't pass for a usable one.
        QCOMPARE(int(a.kind), int(NetPortName::Kind::None));
        return;
    }
    QCOMPARE(int(a.kind), kind);
    QCOMPARE(a.host, host);
    QCOMPARE(int(a.port), port);
}

void TestRfc2217::escaping_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain") << QByteArray("@0010") << true << QByteArray("@0010");
    // Each 0xFF is doubled on its own, also in a row: four bytes with three of them 0xFF become
    // seven.
    QTest::newRow("IAC doubled") << byteValues({0xFF, 'a', 0xFF, 0xFF}) << true
                                 << byteValues({0xFF, 0xFF, 'a', 0xFF, 0xFF, 0xFF, 0xFF});
    QTest::newRow("binary CR as is") << QByteArray("a\r\nb\r") << true << QByteArray("a\r\nb\r");
    // In text mode every CR gets its NUL, the one before LF too: five bytes with two CRs become
    // seven. The length is given because the literal would otherwise end at its first NUL.
    QTest::newRow("text CR gets NUL")
        << QByteArray("a\r\nb\r") << false << QByteArray("a\r\0\nb\r\0", 7);
    QByteArray every;
    for (int i = 0; i < 256; ++i)
        every.append(char(i));
    // 0xFF is the last of the 256 values, so one more 0xFF at the end is the whole difference: 257
    // bytes, everything else untouched.
    QTest::newRow("every byte") << every << true << every + char(0xFF);
}

void TestRfc2217::escaping()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, binary);
    QFETCH(QByteArray, line);
    QCOMPARE(escape(data, binary).toHex(' '), line.toHex(' '));
}

void TestRfc2217::commands_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");

    const int C = ComPortOption;
    // The rate goes as four bytes, highest first: 115200 is 0x0001C200, hence 00 01 C2 00.
    QTest::newRow("baud 115200") << command(SetBaudRate, baudRateValue(115200))
                                 << byteValues({IAC, SB, C, 1, 0x00, 0x01, 0xC2, 0x00, IAC, SE});
    // 0xFF00 is 00 00 FF 00 as a value. The doubling comes after that, so five bytes stand between
    // the command code and the closing IAC SE.
    QTest::newRow("baud with IAC byte")
        << command(SetBaudRate, baudRateValue(0xFF00))
        << byteValues({IAC, SB, C, 1, 0, 0, 0xFF, 0xFF, 0, IAC, SE});
    QTest::newRow("data size 7") << command(SetDataSize, 7)
                                 << byteValues({IAC, SB, C, 2, 7, IAC, SE});
    QTest::newRow("parity mark") << command(SetParity, ParityMark)
                                 << byteValues({IAC, SB, C, 3, 4, IAC, SE});
    // Settings go as codes, not as counts: 1.5 stop bits is sent as 3.
    QTest::newRow("stop 1.5") << command(SetStopSize, StopOneAndHalf)
                              << byteValues({IAC, SB, C, 4, 3, IAC, SE});
    // Flow control and DTR share command 5, and the value alone tells them apart: 3 here, 9 in the
    // next row.
    QTest::newRow("hardware flow")
        << command(SetControl, ControlFlowHardware) << byteValues({IAC, SB, C, 5, 3, IAC, SE});
    QTest::newRow("DTR off") << command(SetControl, ControlDtrOff)
                             << byteValues({IAC, SB, C, 5, 9, IAC, SE});
    QTest::newRow("purge both") << command(PurgeData, PurgeBoth)
                                << byteValues({IAC, SB, C, 12, 3, IAC, SE});
    // Undoubled, the value 0xFF and the IAC of the closing IAC SE would read as one escaped byte,
    // and the block would never end.
    QTest::newRow("modem mask IAC")
        << command(SetModemStateMask, 0xFF) << byteValues({IAC, SB, C, 11, 0xFF, 0xFF, IAC, SE});
}

void TestRfc2217::commands()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
    // This and the checks after it don't depend on the row. 31250 is 0x7A12, so both low bytes
    // must come back in their right places.
    QCOMPARE(baudRateFromValue(baudRateValue(31250)), 31250u);
    // Three bytes can't hold a four-byte rate; 0 stands for "no rate read".
    QCOMPARE(baudRateFromValue("abc"), 0u);
    // sredird's answer: the rate, then four zero bytes.
    QCOMPARE(baudRateFromValue(baudRateValue(19200) + QByteArray(4, '\0')), 19200u);
}

// The expected column is the text describe() makes, so the layout there and the rows here must
// change together.
void TestRfc2217::decoding_data()
{
    QTest::addColumn<bool>("binary"); // the server sends in binary
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("expected");

    const int C = ComPortOption;
    QTest::newRow("data, IAC undoubled")
        << true << byteValues({'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC})
        << QByteArray("data=61 ff 62 ff ff reply= answers= modem=-1 suspended=-1");
    // The server answers with our command code plus 100: 101 comes out as 1, 102 as 2. Data on
    // either side of an answer is joined, so "x" and "y" arrive as 78 79.
    QTest::newRow("answers between data")
        << true
        << byteValues(
               {'x', IAC, SB, C, 101, 0, 0, 0x4B, 0, IAC, SE, 'y', IAC, SB, C, 102, 7, IAC, SE})
        << QByteArray("data=78 79 reply= answers=1:00004b00;2:07; modem=-1 suspended=-1");
    QTest::newRow("IAC inside an answer")
        << true << byteValues({IAC, SB, C, 101, 0, 0, IAC, IAC, 0, IAC, SE})
        << QByteArray("data= reply= answers=1:0000ff00; modem=-1 suspended=-1");
    // Only the last state of a feed counts: suspend, resume, suspend ends as 1. Modem state 0x10
    // prints as decimal 16, and neither kind of notice is listed among the answers.
    QTest::newRow("modem state, suspend, resume, suspend")
        << true << byteValues({IAC, SB, C, 107, 0x10, IAC, SE,  IAC, SB, C, 108, IAC, SE,
                               IAC, SB, C, 109, IAC,  SE,  'z', IAC, SB, C, 108, IAC, SE})
        << QByteArray("data=7a reply= answers= modem=16 suspended=1");
    QTest::newRow("line state and commands ignored")
        << true << byteValues({'a', IAC, NOP, IAC, SB, C, 106, 0x60, IAC, SE, IAC, 249, 'b'})
        << QByteArray("data=61 62 reply= answers= modem=-1 suspended=-1");
    // DO is declined with WONT and WILL with DONT. The COM port option (0x2c) is declined too when
    // the server offers it for itself: we agree to it on our side only.
    QTest::newRow("options we lack declined")
        << true << byteValues({IAC, DO, 24, 'q', IAC, WILL, 1, IAC, WILL, C})
        << QByteArray("data=71 reply=ff fc 18 ff fe 01 ff fe 2c answers= modem=-1 suspended=-1");
    // IAC followed by DO inside a block ends the block. Its half-read rate gives no answer, while
    // DO 99 is still handled and declined with WONT (0x63).
    QTest::newRow("cut-off subnegotiation dropped")
        << true << byteValues({IAC, SB, C, 101, 1, 2, IAC, DO, 99, 'k'})
        << QByteArray("data=6b reply=ff fc 63 answers= modem=-1 suspended=-1");
    // The block is skipped up to its IAC SE, not just cut at the limit: none of the 100 filler
    // bytes may leak into the data, and "e" must.
    QByteArray longSb = byteValues({IAC, SB, C, 101});
    longSb += QByteArray(100, 'L') + byteValues({IAC, SE, 'e'});
    QTest::newRow("over-long subnegotiation ignored")
        << true << longSb << QByteArray("data=65 reply= answers= modem=-1 suspended=-1");
    // Only a NUL straight after a CR is dropped: the CR before LF stays as it is, and of CR CR NUL
    // both CRs remain.
    QTest::newRow("CR NUL as text") << false << QByteArray("a\r\0b\r\nc\r\r\0", 10)
                                    << QByteArray("data=61 0d 62 0d 0a 63 0d 0d reply= answers= "
                                                  "modem=-1 suspended=-1");
    QTest::newRow("CR NUL in binary") << true << QByteArray("a\r\0b", 4)
                                      << QByteArray("data=61 0d 00 62 reply= answers= "
                                                    "modem=-1 suspended=-1");
}

void TestRfc2217::decoding()
{
    QFETCH(bool, binary);
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, expected);

    // Each run needs its own session, since one fed before may still hold half a command. What
    // turning binary off brings in reply goes to an Output that is thrown away, so it can't show
    // in the expected text.
    auto fresh = [binary] {
        Session s = agreed();
        if (!binary) {
            Session::Output o;
            s.feed(byteValues({IAC, WONT, Binary}), o);
        }
        return s;
    };
    // Whole, then cut in two at every place, then byte by byte: one result.
    {
        Session s = fresh();
        Session::Output o;
        s.feed(in, o);
        QCOMPARE(describe(o), expected);
    }
    for (qsizetype cut = 1; cut < in.size(); ++cut) {
        Session s = fresh();
        Session::Output o;
        s.feed(QByteArrayView(in).first(cut), o);
        // The same Output takes both halves, so feed() must add to what is there; the half-read
        // command itself is carried by the session.
        s.feed(QByteArrayView(in).sliced(cut), o);
        // Unlike QCOMPARE, this names the cut, which is what one needs to find the state that was
        // lost between two feeds.
        QVERIFY2(describe(o) == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    Session s = fresh();
    Session::Output o;
    for (const char c : in)
        s.feed(QByteArrayView(&c, 1), o);
    QCOMPARE(describe(o), expected);
}

void TestRfc2217::negotiation_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("reply");
    // Settled means that every offer has its answer, yes or no: the refused rows are settled too,
    // and only the row with no answers isn't.
    QTest::addColumn<bool>("settled");
    QTest::addColumn<bool>("comPort"); // our COM port option is on
    QTest::addColumn<bool>("comPortRefused");
    QTest::addColumn<bool>("binaryOut");     // we send in binary
    QTest::addColumn<bool>("binaryRefused"); // either side of it declined

    const int C = ComPortOption;
    // One answer to each of the five offers start() makes. They get no reply: answering an answer
    // could go round for ever.
    const QByteArray all = byteValues({IAC, DO, Binary, IAC, WILL, Binary, IAC, DO, SuppressGoAhead,
                                       IAC, WILL, SuppressGoAhead, IAC, DO, C});
    QTest::newRow("all agreed") << all << QByteArray() << true << true << false << true << false;
    QTest::newRow("nothing answered yet")
        << QByteArray() << QByteArray() << false << false << false << false << false;
    QTest::newRow("COM port refused")
        << byteValues({IAC, DO, Binary, IAC, WILL, Binary, IAC, DO, SuppressGoAhead, IAC, WILL,
                       SuppressGoAhead, IAC, DONT, C})
        << QByteArray() << true << false << true << true << false;
    QTest::newRow("binary refused both ways")
        << byteValues({IAC, DONT, Binary, IAC, WONT, Binary, IAC, DO, SuppressGoAhead, IAC, WILL,
                       SuppressGoAhead, IAC, DO, C})
        << QByteArray() << true << true << false << false << true;
    // An option withdrawn after it was agreed is acknowledged with WONT and is off, yet doesn't
    // count as refused: that is kept for an offer turned down.
    QTest::newRow("COM port taken back later")
        << all + byteValues({IAC, DONT, C}) << byteValues({IAC, WONT, C}) << true << false << false
        << true << false;
    QTest::newRow("repeated agreement not answered")
        << all + all << QByteArray() << true << true << false << true << false;
}

void TestRfc2217::negotiation()
{
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, reply);
    QFETCH(bool, settled);
    QFETCH(bool, comPort);
    QFETCH(bool, comPortRefused);
    QFETCH(bool, binaryOut);
    QFETCH(bool, binaryRefused);

    Session s;
    const int C = ComPortOption;
    // The COM port option is offered one way only, WILL without DO, whereas binary and
    // suppress-go-ahead are asked for in both directions.
    QCOMPARE(s.start().toHex(' '),
             byteValues({IAC, WILL, Binary, IAC, DO, Binary, IAC, WILL, SuppressGoAhead, IAC, DO,
                         SuppressGoAhead, IAC, WILL, C})
                 .toHex(' '));
    Session::Output o;
    s.feed(server, o);
    QCOMPARE(o.reply.toHex(' '), reply.toHex(' '));
    QCOMPARE(s.settled(), settled);
    QCOMPARE(s.local(ComPortOption) == Session::State::Yes, comPort);
    QCOMPARE(s.refusedLocal(ComPortOption), comPortRefused);
    QCOMPARE(s.sendBinary(), binaryOut);
    QCOMPARE(s.refusedLocal(Binary) || s.refusedRemote(Binary), binaryRefused);
    // Set by any negotiation from the server, also a refusal or a repeat that changes nothing; the
    // row with empty input must leave it unset.
    QCOMPARE(o.negotiated, !server.isEmpty());

    // A server that asks first is agreed to for what we have.
    Session fresh;
    // start() is left out on purpose here: with no offer pending, DO and WILL are requests and are
    // answered with WILL and DO. The server's DO for binary is enough for us to send in binary.
    Session::Output first;
    fresh.feed(byteValues({IAC, DO, Binary, IAC, WILL, SuppressGoAhead}), first);
    QCOMPARE(first.reply.toHex(' '),
             byteValues({IAC, WILL, Binary, IAC, DO, SuppressGoAhead}).toHex(' '));
    QVERIFY(fresh.sendBinary());
}

// Names and codec need no window, so this runs on a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestRfc2217)
#include "tst_rfc2217.moc"
