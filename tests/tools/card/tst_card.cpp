// tolvane-card: its command line, and the program itself against the simulated
// board and against the bytes the window's Send&Text puts on the line.
#include <QtTest>

#include <QProcess>
#include <csignal>
#include <unistd.h>

#include "components/serialport/ComPortLock.h"
#include "components/serialport/PortNames.h"
#include "protocol/CommandLine.h"
#include "support/CardProgram.h"
#include "support/FarEnd.h"
#include "support/PortWindowFixture.h"
#include "support/Ser2Net.h"
#include "support/SessionLogSupport.h"
#include "support/SettingsStore.h"
#include "support/TestSupport.h"
#include "tools/card/CardOptions.h"
#include "tools/card/CardSession.h"

namespace {

// A hang guard while a run or the board's reply is awaited; not a timing assertion.
constexpr int kGuardMs = 30000;

using Result = CardResult;

QString program()
{
    return cardProgram();
}

} // namespace

// One simulated board, registered as BOARD, serves the tests that need real answers; a FarEnd
// takes its place where a test must see the raw bytes, hold back the answer or cut the line. The
// board's card and its output live as long as the class: a test finds what earlier ones wrote, and
// output read once is gone for the next reader.
class TestCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void options_data();
    void options();
    void progressLine_data();
    void progressLine();
    void exitStatus_data();
    void exitStatus();
    void writeThenReadBack();
    void eraseAndReadBack();
    void progressOnATerminal();
    void interruptEndsTheWrite();
    void writeTimesOut();
    void deviceLostWhileWaiting();
    void fromStore_data();
    void fromStore();
    void sessionLog();
    void sessionLogFromStore();
    void killedMidStream();
    void sameBytesAsTheWindow_data();
    void sameBytesAsTheWindow();
    void interruptOverTheNetwork_data();
    void interruptOverTheNetwork();
    void rawPortLineSettings_data();
    void rawPortLineSettings();
    void everyKindOfPortName_data();
    void everyKindOfPortName();

private:
    Result card(const QStringList &args, const std::function<void()> &childSetup = {});
    QString file(const QString &name, const QByteArray &bytes);

    QProcess m_board;
    QTemporaryDir m_dir;
};

void TestCard::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Board messages are awaited on its standard output; merged, those on standard error are found
    // there as well.
    m_board.setProcessChannelMode(QProcess::MergedChannels);
    m_board.start(qEnvironmentVariable("TOLVANE_BINARY_DIR") +
                      QStringLiteral("/tools/board/tolvane-board"),
                  {QStringLiteral("--name"), QStringLiteral("BOARD")});
    QVERIFY(m_board.waitForStarted());
    QVERIFY(!readStdoutUntil(m_board, "listening").isEmpty());
    // The name must lead to a device before a test opens it. A failure here keeps QtTest from
    // running any of the tests.
    QVERIFY(!PortNames::virtualPortTarget(QStringLiteral("BOARD")).isEmpty());
}

void TestCard::cleanupTestCase()
{
    m_board.terminate();
    // Waits for the board to end by itself after SIGTERM; code 0 shows that it also left in order
    // after all the runs.
    QVERIFY(m_board.waitForFinished(kGuardMs));
    QCOMPARE(m_board.exitCode(), 0);
}

Result TestCard::card(const QStringList &args, const std::function<void()> &childSetup)
{
    return runCard(args, childSetup, kGuardMs);
}

// The files stay until the class ends, and a name used twice replaces the earlier file, so runs
// that need their content at the same time need different names.
QString TestCard::file(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    writeFile(path, bytes);
    return path;
}

void TestCard::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: accepted
    // For an accepted request: option code, count, address, key, block size, pad.
    QTest::addColumn<QString>("request");

    // An accepted row has an empty error and a request text; a refused one, made by bad below, has
    // it the other way round. options() decides by the error which of them it checks.
    auto ok = [](const char *name, const QStringList &args, const char *request) {
        QTest::newRow(name) << args << QString() << QString::fromLatin1(request);
    };
    auto bad = [](const char *name, const QStringList &args, const char *error) {
        QTest::newRow(name) << args << QString::fromLatin1(error) << QString();
    };
    const QString port = QStringLiteral("--port=COM1");
    // The defaults show here: count 1, key @, block size 512 and pad '.'.
    ok("read defaults", {"read", "0", port}, "0 1 0 @ 512 .");
    // Both ways of writing hexadecimal are taken: $400 is 1024 and 0x10 is 16. With --ascii the
    // option code of a read goes from 0 to 1.
    ok("read ascii, hex numbers", {"read", "$400", "0x10", "--ascii", port}, "1 16 1024 @ 512 .");
    ok("options before the command", {port, "--key", "#", "erase", "1024", "3"},
       "3 3 1024 # 512 .");
    // An empty key is allowed and leaves two blanks side by side in the request text.
    ok("empty key", {"read", "512", "--key=", port}, "0 1 512  512 .");
    // A minus sign before digits makes a negative number, not an option; -512 also passes as a
    // multiple of 512.
    ok("negative address", {"read", "-512", port}, "0 1 -512 @ 512 .");
    // The address is checked against the block size given, not against 512: the same 100 is
    // refused below, where the default applies.
    ok("address 100 with block size 100", {"read", "100", "--block-size", "100", port},
       "0 1 100 @ 100 .");
    // The pad is the character '0', not the number 0.
    ok("write", {"write", "1024", "f.txt", "--pad", "0", port}, "2 1 1024 @ 512 0");
    ok("from the store", {"read", "0", "--from-store"}, "0 1 0 @ 512 .");
    // After -- even a text that starts with dashes is the file name.
    ok("a name after --", {"write", "0", port, "--", "--f"}, "2 1 0 @ 512 .");

    bad("address not a multiple", {"read", "100", port}, "Address must be divisible by 512");
    bad("address not a number", {"read", "12x", port}, "'12x' is not a valid integer value");
    bad("count with a trailing blank", {"read", "0", "1 ", port},
        "'1 ' is not a valid integer value");
    // An empty argument is a value, though a bad one. The row where --port is the last argument
    // gets another message, as there is no value at all.
    bad("block size not a number", {"read", "0", "--block-size", "", port},
        "'' is not a valid integer value");
    // The size must be refused before the address is checked against it, since a remainder by 0
    // has no result.
    bad("block size 0", {"read", "0", "--block-size", "0", port}, "Block size must be at least 1");
    bad("negative delay", {"write", "0", "f", "--delay", "-1", port},
        "Packet delay must not be negative");
    // Unlike the key, the pad may not be empty: a last block that is not full needs a character to
    // fill it.
    bad("empty pad", {"write", "0", "f", "--pad", "", port}, "--pad takes one character, not ''");
    bad("two-character key", {"read", "0", "--key", "@@", port},
        "--key takes at most one character, not '@@'");
    bad("no port", {"read", "0"},
        "no port given: --port NAME, or --from-store for the one the window saved");
    bad("no command", {port}, "no command given: read, write, verify or erase");
    bad("unknown command", {"dump", "0", port},
        "unknown command 'dump': read, write, verify or erase");
    bad("no address", {"erase", port}, "erase needs an address");
    bad("write without a file", {"write", "0", port}, "write needs a file");
    bad("extra argument", {"read", "0", "1", "2", port}, "unexpected argument '2'");
    bad("ascii with erase", {"erase", "0", "--ascii", port}, "--ascii goes with read only");
    bad("unknown option", {"read", "0", "--speed=9600", port}, "unknown option '--speed=9600'");
    bad("option without its value", {"read", "0", "--port"}, "--port needs a value");
    bad("parity not a name", {"read", "0", "--parity", "weird", port},
        "--parity takes None, Odd, Even, Mark or Space, not 'weird'");
    bad("flow Custom", {"read", "0", "--flow", "Custom", port},
        "--flow takes Hardware, Software or None, not 'Custom'");
    bad("log without a name", {"read", "0", "--log=", port}, "--log needs a file name");
    // COM1 and COM8 together would have to share one file.
    bad("one log file for many ports", {"read", "0", "--log=a.log", port, "--port=COM8"},
        "--log FILE goes with one port; --from-store logs each port in the window's log "
        "folder");
    bad("timestamps without a log", {"read", "0", "--timestamps", port},
        "--timestamps goes with --log FILE or --from-store");
    bad("baud not a rate", {"read", "0", "--baud", "fast", port},
        "--baud takes a rate in bits per second, such as 19200, not 'fast'");
}

void TestCard::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, request);
    const Card::Parsed p = Card::parse(args);
    QCOMPARE(p.error, error);
    // The kind must agree with the error text, so a refused command line can never be run.
    QCOMPARE(p.kind, error.isEmpty() ? Card::Parsed::Kind::Run : Card::Parsed::Kind::Error);
    if (error.isEmpty()) {
        const Card::Request &r = p.request;
        // Puts the fields in the order in which options_data() writes them, so that one comparison
        // covers them all.
        const QString got = QStringLiteral("%1 %2 %3 %4 %5 %6")
                                .arg(QLatin1String(r.option()))
                                .arg(r.count)
                                .arg(r.address)
                                .arg(QLatin1String(r.key))
                                .arg(r.blockSize)
                                .arg(QLatin1Char(r.pad));
        QCOMPARE(got, request);
    }
}

void TestCard::progressLine_data()
{
    QTest::addColumn<qsizetype>("written");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("line");
    // Three blocks of 512 bytes.
    QTest::newRow("first byte") << qsizetype(1) << qint64(0)
                                << "[------------------------] 0/3 blocks";
    // 512 of 1536 bytes fill 8 of the 24 cells. At 512 bytes a second the 1024 that are left take
    // 2 seconds.
    QTest::newRow("one block in a second")
        << qsizetype(512) << qint64(1000)
        << "[########----------------] 1/3 blocks  512 B/s  0:02 left";
    QTest::newRow("all") << qsizetype(1536) << qint64(3000)
                         << "[########################] 3/3 blocks  512 B/s  0:00 left";
    // 64 bytes fill one cell but no whole block. At 1 byte a second the other 1472 bytes take 1472
    // seconds, which is 24:32.
    QTest::newRow("a slow line: minutes left")
        << qsizetype(64) << qint64(64000)
        << "[#-----------------------] 0/3 blocks  1 B/s  24:32 left";
}

void TestCard::progressLine()
{
    QFETCH(qsizetype, written);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, line);
    QCOMPARE(Card::progressLine(written, 1536, 512, elapsedMs), line);
}

void TestCard::exitStatus_data()
{
    QTest::addColumn<QStringList>("args");
    // 0 is a finished run, 1 a file that cannot be opened, 2 a refused command line and 3 a port
    // that does not open. Later tests add 4 for a failed write, 5 for no answer and 130 for an
    // interrupt.
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("err"); // the first line on standard error
    QTest::addColumn<QByteArray>("out"); // the start of standard output

    const QString board = QStringLiteral("--port=BOARD");
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray() << QByteArray("Usage: ");
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray()
                             << QByteArray("tolvane-card 1.0\n");
    QTest::newRow("bad address") << QStringList{"read", "1000", board} << 2
                                 << QByteArray("tolvane-card: Address must be divisible by 512")
                                 << QByteArray();
    QTest::newRow("bad number") << QStringList{"erase", "0", "two", board} << 2
                                << QByteArray("tolvane-card: 'two' is not a valid integer value")
                                << QByteArray();
    QTest::newRow("no port") << QStringList{"read", "0"} << 2
                             << QByteArray("tolvane-card: no port given: --port NAME, or "
                                           "--from-store for the one the window saved")
                             << QByteArray();
    // A device path that does not exist: never a real serial device.
    QTest::newRow("missing port")
        << QStringList{"read", "0", "--port", m_dir.filePath("ttyNone")} << 3
        << QByteArray("tolvane-card: Unable to open com port (win error code: 2)") << QByteArray();
    QTest::newRow("missing virtual port")
        << QStringList{"read", "0", "--port", "NOSUCHBOARD"} << 3
        << QByteArray("tolvane-card: Unable to open com port (win error code: 2)") << QByteArray();
    // The port is there and only the file is missing, so the code is 1 and not the 3 of a port.
    QTest::newRow("missing file") << QStringList{"write", "0", m_dir.filePath("none.txt"), board}
                                  << 1
                                  << QByteArray("tolvane-card: Cannot open file \"") +
                                         QFile::encodeName(m_dir.filePath("none.txt")) +
                                         "\". No such file or directory"
                                  << QByteArray();
}

void TestCard::exitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, out);
    const Result r = card(args);
    QCOMPARE(r.code, code);
    QCOMPARE(r.err.left(r.err.indexOf('\n')), err);
    QVERIFY2(r.out.startsWith(out), r.out.constData());
    // Any output starts with an empty text, so for these rows the line above proves nothing; here
    // standard output must really be empty.
    if (out.isEmpty())
        QCOMPARE(r.out, QByteArray());
}

void TestCard::writeThenReadBack()
{
    // 1100 bytes need three blocks of 512; the third is filled up with 436 pad characters.
    const QByteArray text = cardText(1100);
    const Result w =
        card({"write", "1024", file("three.txt", text), "--port", "BOARD", "--idle-ms", "200"});
    QCOMPARE(w.code, 0);
    QCOMPARE(w.out, QByteArray("\x1b[32mOK wrote 3 block(s) at 00000400\x1b[0m\r\n"));
    // Standard error is no terminal: no progress line.
    QCOMPARE(w.err, QByteArray());

    // $400 is the 1024 of the write. The run ends once the line has been quiet for the idle time,
    // so a short one keeps the test quick.
    const Result r = card({"read", "$400", "3", "--ascii", "--port=BOARD", "--idle-ms=200"});
    QCOMPARE(r.code, 0);
    // Byte for byte as the board sent it: the text, its padding, then the board's CR LF.
    const QByteArray padded = text + QByteArray(1536 - text.size(), '.');
    QCOMPARE(r.out, padded + "\r\n\x1b[32mOK read 3 block(s) at 00000400\x1b[0m\r\n");

    const Result hex = card({"read", "1024", "--port=BOARD", "--idle-ms=200"});
    QCOMPARE(hex.code, 0);
    QVERIFY(hex.out.contains("Block 00000002 at 00000400"));
    // The first group, 43617264, spells "Card", the start of the text just written.
    QVERIFY(
        hex.out.contains("00000400\x1b[0m  43617264 20746578 742C206C 696E6520  Card text, line "));
}

void TestCard::eraseAndReadBack()
{
    // Writes two blocks of 'x' first: the 0xFF read back at the end then come from the erase and
    // not from blocks that were blank all along.
    QCOMPARE(card({"write", "4096", file("x.txt", QByteArray(1024, 'x')), "--port=BOARD",
                   "--idle-ms=200"})
                 .code,
             0);
    const Result e = card({"erase", "4096", "2", "--port=BOARD", "--idle-ms=200"});
    QCOMPARE(e.code, 0);
    QCOMPARE(e.out, QByteArray("\x1b[32mOK erased 2 block(s) at 00001000\x1b[0m\r\n"));
    const Result r = card({"read", "4096", "2", "--ascii", "--port=BOARD", "--idle-ms=200"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith(QByteArray(1024, '\xFF') + "\r\n\x1b[32mOK read 2 block(s)"));
}

void TestCard::progressOnATerminal()
{
    // Standard error on a pseudo-terminal of the test's own.
    Pty terminal;
    QVERIFY(terminal.isOpen());
    const int fd = terminal.slaveFd();
    // The setup function has to run in the child: there it puts the terminal's descriptor in the
    // place of standard error, while the test's own standard error stays as it is.
    const Result w =
        card({"write", "8192", file("bar.txt", cardText(1300)), "--port=BOARD", "--idle-ms=200"},
             [fd] { ::dup2(fd, STDERR_FILENO); });
    QCOMPARE(w.code, 0);
    QVERIFY2(w.out.contains("OK wrote 3 block(s) at 00002000"), w.out.constData());
    QVERIFY(terminal.waitForBytes(1));
    // The line end comes after the last bar, so waiting for it makes sure the whole output has
    // arrived before it is examined.
    QTRY_VERIFY_WITH_TIMEOUT(terminal.received().endsWith("\n"), kGuardMs);
    const QByteArray bar = terminal.received();
    // The three blocks are 1536 bytes, so each of the 24 cells stands for 64 of them.
    QVERIFY2(bar.startsWith("\r[#"), bar.constData());
    QVERIFY2(bar.contains("] 1/3 blocks"), bar.constData());
    QVERIFY2(bar.contains("\r[########################] 3/3 blocks  "), bar.constData());
    // The bar is redrawn over itself with CR alone; a second LF would mean that it had moved down
    // the screen.
    QCOMPARE(bar.count('\n'), 1);
}

void TestCard::interruptEndsTheWrite()
{
    const QString target = PortNames::virtualPortTarget(QStringLiteral("BOARD"));
    // Where the program, which has the system's lock folder, keeps its lock file.
    QString lock;
    // Takes the first of the two folders that exists. With neither, the path stays empty and the
    // lock file is not checked.
    for (const char *dir : {"/run/lock", "/var/lock"}) {
        if (QFileInfo(QLatin1String(dir)).isDir()) {
            lock = QLatin1String(dir) + u'/' + ComPortLock::lockName(target);
            break;
        }
    }

    QProcess p;
    withDefaultSignals(p);
    // 16 blocks with a long pause after every packet: it runs until it is stopped.
    p.start(program(), {"write", "0", file("long.txt", cardText(8192)), "--port=BOARD",
                        "--delay=1000", "--idle-ms=200"});
    QVERIFY(p.waitForStarted());
    // The board has read the command line and waits for data, so the signal lands in the middle of
    // the write.
    QVERIFY(!readStdoutUntil(m_board, "waiting for 8192 data bytes").isEmpty());
    // Looked at before the signal, while the program still holds the port. If no lock file is
    // found there now, its absence later would prove nothing, and that check is left out.
    const bool locked = !lock.isEmpty() && QFileInfo::exists(lock);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(kGuardMs));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // 130 is the shell's number for a run ended by SIGINT, 128 + 2. interruptOverTheNetwork()
    // expects the same code after SIGTERM.
    QCOMPARE(p.exitCode(), 130);
    QCOMPARE(p.readAllStandardError(), QByteArray("tolvane-card: interrupted\n"));
    if (locked)
        QVERIFY(!QFileInfo::exists(lock));
    // The board gets no more data: its write runs out of time, and the port is free again.
    QVERIFY(!readStdoutUntil(m_board, "ERROR write timed out after").isEmpty());
    // Had this been sent before the time-out, the board would have taken the 12 bytes of the
    // command as data for the write still open.
    QCOMPARE(card({"read", "0", "--port=BOARD", "--idle-ms=200"}).code, 0);
}

// The 65536 bytes are 128 blocks, within the 255 that two hexadecimal count digits can give. With
// a delay of 0 nothing but the line itself holds them up.
void TestCard::writeTimesOut()
{
    // A far end that stops reading: once the line's buffers are full, a byte is held up past
    // the write time-out.
    FarEnd far(QStringLiteral("STUCK"));
    QVERIFY(far.registered);
    far.pty.pauseReading(true);
    const Result r =
        card({"write", "0", file("stuck.txt", cardText(65536)), "--port=STUCK", "--delay=0"});
    QCOMPARE(r.err, QByteArray("tolvane-card: WriteFile function failed (win error code: 110)\n"));
    QCOMPARE(r.code, 4);
}

void TestCard::deviceLostWhileWaiting()
{
    FarEnd far(QStringLiteral("VANISH"));
    QVERIFY(far.registered);
    QProcess p;
    // The idle time is twice kGuardMs: a run that sat it out instead of noticing the lost device
    // would fail the wait for its end.
    p.start(program(), {"read", "0", "--port=VANISH", "--idle-ms=60000"});
    QVERIFY(p.waitForStarted());
    // 12 bytes are the whole command line: key, option digit, two count digits and eight address
    // digits.
    QVERIFY(far.pty.waitForBytes(12));
    QCOMPARE(far.pty.received(), QByteArray("@00100000000"));
    // The start of an answer on standard output: the command is out and the rest awaited.
    QVERIFY(far.pty.write("x"));
    QVERIFY(!readStdoutUntil(p, "x").isEmpty());
    // The far end goes while the answer is awaited: the run ends then, not after the idle time.
    far.pty.closeMaster();
    QVERIFY(p.waitForFinished(kGuardMs));
    QCOMPARE(p.readAllStandardError(),
             QByteArray("tolvane-card: Serial device lost (win error code: 5)\n"));
    QCOMPARE(p.exitCode(), 3);
}

// The port may come from the store, from --port, which wins over a stored one, or from neither,
// which is refused with code 2 before any port is opened.
void TestCard::fromStore_data()
{
    QTest::addColumn<QByteArray>("port"); // stored
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::newRow("the stored port") << QByteArray("BOARD") << QStringList{} << 0;
    QTest::newRow("--port in its place")
        << QByteArray("NOSUCHBOARD") << QStringList{"--port", "BOARD"} << 0;
    QTest::newRow("a stored port that is missing")
        << QByteArray("NOSUCHBOARD") << QStringList{} << 3;
    QTest::newRow("no port stored") << QByteArray() << QStringList{} << 2;
    QTest::newRow("no port stored, --port in its place")
        << QByteArray() << QStringList{"--port", "BOARD"} << 0;
}

void TestCard::fromStore()
{
    QFETCH(QByteArray, port);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    // As the window's "&Save" stores them; a store written by hand may lack the port.
    writeStore(kComPort1Header + (port.isEmpty() ? QByteArray() : "\"Port\"=\"" + port + "\"\n") +
               "\"BaudRate\"=\"38400\"\n\"StopBits\"=\"1\"\n\"DataBits\"=\"8\"\n"
               "\"Parity\"=\"None\"\n\"FlowControl\"=\"None\"\n");
    // The component's default name leads here: with no port stored nothing may reach it.
    FarEnd fallback(QStringLiteral("COM1"));
    QVERIFY(fallback.registered);
    // A row's own arguments go last, after --from-store.
    const Result r = card(QStringList{"read", "0", "--from-store", "--idle-ms=200"} + args);
    QCOMPARE(r.code, code);
    if (code == 0)
        QVERIFY(r.out.contains("OK read 1 block(s) at 00000000"));
    else if (code == 2)
        QCOMPARE(r.err, QByteArray("tolvane-card: no port is stored; give --port\n"));
    else
        QCOMPARE(r.err, QByteArray("tolvane-card: Unable to open com port (win error code: 2)\n"));
    QCOMPARE(fallback.pty.received(), QByteArray());
    // A port can be opened without a byte being sent, so its lock file is looked at as well as
    // what it received.
    QCOMPARE(lockFilePid(lockFile(fallback)), pid_t(0));
}

// One run writes two logs beside each other: run.log with the bytes received, exactly as on
// standard output, and run.txt with a timestamp on every line and both directions in it.
void TestCard::sessionLog()
{
    const QString raw = m_dir.filePath(QStringLiteral("run.log"));
    const QString text = m_dir.filePath(QStringLiteral("run.txt"));
    const QStringList args = {"write",        "1024",      file("log.txt", cardText(1100)),
                              "--port=BOARD", "--log",     raw,
                              "--timestamps", "--delay=0", "--idle-ms=200",
                              "--no-verify"};
    const Result r = card(args);
    QCOMPARE(r.code, 0);
    QCOMPARE(contentOf(raw), r.out);
    const QByteArray lines = contentOf(text);
    QCOMPARE(logLineBytes(lines, '<'), r.out);
    // The command line as sent, the data as one line.
    QCOMPARE(logLineBytes(lines, '>'), CommandLine::build("@", "2", 3, 1024));
    // The count includes the padding: 1100 bytes of text go out as three blocks, 1536 bytes.
    QVERIFY2(lines.contains(" * Text data sent: 1536 bytes\n"), lines.constData());
    QVERIFY(lines.startsWith(QDate::currentDate().toString(Qt::ISODate).toLatin1()));
    QVERIFY(lines.endsWith(" * Port closed\n"));

    // Never over a log that is there: the run goes on and tells of it.
    const Result again = card(args);
    QCOMPARE(again.code, 1);
    QCOMPARE(again.out, r.out);
    QCOMPARE(again.err, QStringLiteral("tolvane-card: Session log stopped: %1: File exists "
                                       "(error code: 17)\n")
                            .arg(raw)
                            .toUtf8());
    // Both runs printed the same, so an unchanged content also shows that the second one was not
    // added at the end.
    QCOMPARE(contentOf(raw), r.out);
}

void TestCard::sessionLogFromStore()
{
    // The test does not make this folder: the program has to do it. The blank in its name checks
    // that the stored path is taken whole.
    const QString folder = m_dir.filePath(QStringLiteral("stored logs"));
    writeStore(kComPort1Header +
               "\"Port\"=\"BOARD\"\n\"FlowControl\"=\"None\"\n\"Log\"=\"True\"\n"
               "\"LogFolder\"=\"" +
               folder.toUtf8() + "\"\n\"LogTimestamps\"=\"True\"\n");
    const Result r = card({"read", "0", "--from-store", "--idle-ms=200"});
    QCOMPARE(r.code, 0);
    const QStringList logs = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Sorted by name, the raw log comes first and the timestamped one second.
    QCOMPARE(logs.size(), 2);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^BOARD-\\d{8}-\\d{6}\\.log$")).match(logs[0]).hasMatch(),
        qPrintable(logs[0]));
    QCOMPARE(contentOf(QDir(folder).filePath(logs[0])), r.out);
    QCOMPARE(logLineBytes(contentOf(QDir(folder).filePath(logs[1])), '<'), r.out);
}

// SIGKILL cannot be caught, so the program gets no chance to write out what it still holds. The
// log must be a true beginning of the stream, and may lack only bytes passed on less than 100 ms
// before the kill.
void TestCard::killedMidStream()
{
    FarEnd far(QStringLiteral("STREAM"));
    QVERIFY(far.registered);
    const QString raw = m_dir.filePath(QStringLiteral("killed.log"));
    QProcess p;
    p.start(program(), {"read", "0", "--port=STREAM", "--idle-ms=60000", "--log", raw});
    QVERIFY(p.waitForStarted());
    QVERIFY(far.pty.waitForBytes(12));

    // Pieces of lines, each passed on by the tool before the next goes, for a good while.
    QElapsedTimer clock;
    clock.start();
    QByteArray sent, out;
    QList<std::pair<qint64, qsizetype>> passedOn; // when the tool had passed on so much
    // Runs for at least 300 ms and at least 20 pieces, so that a good part of the stream is older
    // than the 100 ms allowed.
    for (int i = 0; clock.elapsed() < 300 || i < 20; ++i) {
        // Pieces 0, 3, 6 and so on have no line end, so the next piece continues their line and
        // the log meets lines in parts.
        const QByteArray piece =
            "line " + QByteArray::number(i) +
            (i % 3 ? QByteArray(" \x1b[1mok\x1b[0m\r\n") : QByteArray(" part"));
        QVERIFY(far.pty.write(piece));
        sent += piece;
        // Waits until the program has printed all that was sent; only then does the time noted
        // below tell when these bytes had passed through it.
        while (out.size() < sent.size() && p.waitForReadyRead(kGuardMs))
            out += p.readAllStandardOutput();
        QCOMPARE(out, sent);
        passedOn.append({clock.elapsed(), sent.size()});
    }
    // The kill comes while more is on its way.
    const QByteArray tail = "and a line the kill cuts short";
    QVERIFY(far.pty.write(tail));
    sent += tail;
    const qint64 killedAt = clock.elapsed();
    QCOMPARE(::kill(pid_t(p.processId()), SIGKILL), 0);
    QVERIFY(p.waitForFinished(kGuardMs));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);

    const QByteArray logged = contentOf(raw);
    // The tail may be in the log, in part or not at all, but nothing may be changed, left out or
    // out of order.
    QVERIFY2(sent.startsWith(logged), logged.right(80).constData());
    qsizetype due = 0;
    // The entries are in order of time, so due ends as the size of the last one old enough: for a
    // kill at 320 ms, the last piece passed on by 220 ms.
    for (const auto &[at, size] : passedOn)
        if (at <= killedAt - 100)
            due = size;
    // With due at 0 the check below would pass for an empty log.
    QVERIFY(due > 0);
    QVERIFY2(logged.size() >= due,
             qPrintable(QStringLiteral("%1 of %2 bytes logged").arg(logged.size()).arg(due)));
}

void TestCard::sameBytesAsTheWindow_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("edits"); // the window's "edit text", the tool's "--option"
    QTest::addColumn<QStringList>("options");

    QTest::newRow("10 bytes at 1024")
        << cardText(10) << QStringList{"edAddr 1024"} << QStringList{"write", "1024"};
    QTest::newRow("empty text") << QByteArray() << QStringList{"edAddr 0"}
                                << QStringList{"write", "0"};
    // 768 is 3 * 256, and 300 bytes make two blocks of 256, the second filled up with the
    // character '0'.
    QTest::newRow("block size 256, pad 0, key #")
        << cardText(300) << QStringList{"edAddr 768", "edMin 256", "edPad 0", "edKey #"}
        << QStringList{"write", "768", "--block-size=256", "--pad=0", "--key=#"};
    // "edKey " ends in a blank with nothing behind it, which empties the edit, as --key= gives an
    // empty key. $200 is the window's 512.
    QTest::newRow("no key, every byte value") << allBytes() << QStringList{"edAddr 512", "edKey "}
                                              << QStringList{"write", "$200", "--key="};
    // 32257 is 63 * 512 + 1: a single byte opens the 64th block, and the padding brings the data
    // to 32768 bytes.
    QTest::newRow("more than PadString's width")
        << cardText(32257) << QStringList{"edAddr 0"} << QStringList{"write", "0"};
}

// Sends the same text with the same settings first from the window and then with the tool, and
// compares all that went down the line, command and data together.
void TestCard::sameBytesAsTheWindow()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, options);

    QByteArray window;
    {
        // The fixture has a scope of its own, so the window and its port are gone before the tool
        // starts; the bytes are copied out before that.
        PortWindowFixture f;
        QVERIFY(f.ready());
        QVERIFY(f.openPort());
        f.setEdit("txtDelay", QStringLiteral("0"));
        for (const QString &e : edits) {
            // Splits at the first blank: the name of the edit stands before it, the text to type
            // after it.
            const qsizetype space = e.indexOf(u' ');
            f.setEdit(e.left(space).toLatin1().constData(), e.mid(space + 1));
        }
        // The list counts from 0, so this is its third item, which must lead to the same command
        // line as the tool's write, option 2.
        f.pick(2);
        f.memo()->setText(text);
        QVERIFY(f.sendText());
        QVERIFY2(f.d->shown.isEmpty(), qPrintable(f.d->texts("error").join(u'\n')));
        window = f.lineBytes();
    }

    // A far end that reads and never answers.
    FarEnd far(QStringLiteral("SILENT"));
    QVERIFY(far.registered);
    const Result r = card(options + QStringList{file("same.txt", text), "--port=SILENT",
                                                "--delay=0", "--idle-ms=100"});
    // The silence is expected: the data went out in full and only the answer is missing, which
    // gives code 5.
    QCOMPARE(r.err, QByteArray("tolvane-card: no answer within 100 ms\n"));
    QCOMPARE(r.code, 5);
    QVERIFY(far.pty.waitForBytes(window.size()));
    // The sizes are compared first, so a failure names two lengths instead of only saying that the
    // bytes differ.
    QCOMPARE(far.pty.received().size(), window.size());
    QVERIFY(far.pty.received() == window);
}

void TestCard::interruptOverTheNetwork_data()
{
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<int>("signo");
    QTest::newRow("rfc2217, SIGTERM") << true << int(SIGTERM);
    QTest::newRow("rfc2217, SIGINT") << true << int(SIGINT);
    QTest::newRow("socket, SIGTERM") << false << int(SIGTERM);
}

void TestCard::interruptOverTheNetwork()
{
    QFETCH(bool, telnet);
    QFETCH(int, signo);
    if (Ser2Net::program().isEmpty())
        QSKIP("ser2net is not installed (scripts/setup.sh installs it)");
    // ser2net stands in front of the device of the shared board, so the board's messages can be
    // awaited here as in the local tests.
    Ser2Net server(PortNames::virtualPortTarget(QStringLiteral("BOARD")));
    QVERIFY2(server.isRunning(), qPrintable(server.error()));
    QProcess p;
    withDefaultSignals(p);
    p.start(program(),
            {"write", "0", file("net.txt", cardText(8192)), "--port",
             telnet ? server.rfc2217Name() : server.rawName(), "--delay=1000", "--idle-ms=200"});
    QVERIFY(p.waitForStarted());
    // This message shows that the command has come through the network and that the data are on
    // their way when the signal is sent.
    QVERIFY(!readStdoutUntil(m_board, "waiting for 8192 data bytes").isEmpty());
    ::kill(pid_t(p.processId()), signo);
    QVERIFY(p.waitForFinished(kGuardMs));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // The stop cuts the close's wait for the purge short: that is no failure to report.
    QCOMPARE(p.readAllStandardError(), QByteArray("tolvane-card: interrupted\n"));
    QCOMPARE(p.exitCode(), 130);
    // Waits the open write out, so that the next test finds the board ready for commands; it also
    // takes the message out of the output, where the next row would mistake it for its own.
    QVERIFY(!readStdoutUntil(m_board, "ERROR write timed out after").isEmpty());
}

void TestCard::rawPortLineSettings_data()
{
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<QStringList>("options");
    // True only where line settings are given and the port is a raw socket. An rfc2217 port can
    // pass them on, and the key belongs to the card's command, not to the line.
    QTest::addColumn<bool>("noted");
    QTest::newRow("socket, --baud") << false << QStringList{"--baud=9600"} << true;
    QTest::newRow("socket, every line setting")
        << false
        << QStringList{"--baud=9600", "--data-bits=7", "--parity=Even", "--stop-bits=2",
                       "--flow=None"}
        << true;
    QTest::newRow("socket, none") << false << QStringList{} << false;
    QTest::newRow("socket, card options only") << false << QStringList{"--key=@"} << false;
    QTest::newRow("rfc2217, --baud") << true << QStringList{"--baud=19200"} << false;
}

void TestCard::rawPortLineSettings()
{
    QFETCH(bool, telnet);
    QFETCH(QStringList, options);
    QFETCH(bool, noted);
    if (Ser2Net::program().isEmpty())
        QSKIP("ser2net is not installed (scripts/setup.sh installs it)");
    Ser2Net server(PortNames::virtualPortTarget(QStringLiteral("BOARD")));
    QVERIFY2(server.isRunning(), qPrintable(server.error()));
    const QString name = telnet ? server.rfc2217Name() : server.rawName();
    const Result r = card(QStringList{"read", "0", "--port", name, "--idle-ms=300"} + options);
    // The note on standard error is no failure: the code stays 0 and the answer is complete.
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("OK read 1 block(s) at 00000000"), r.out.constData());
    // One line, and the command still runs on the server's settings.
    QCOMPARE(r.err, noted ? "tolvane-card: " + name.toLatin1() +
                                " carries no line settings: the device server's own settings "
                                "apply\n"
                          : QByteArray());
}

void TestCard::everyKindOfPortName_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("--help") << Card::helpText();
    // The window's page too: the program takes the names the window does.
    for (const char *name : {"tolvane-card.1", "tolvane.1"}) {
        // The page is read as its source, not as formatted text, so a kind of name must stand
        // there in one piece, with no markup inside it.
        QFile page(qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/packaging/") +
                   QLatin1String(name));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QTest::newRow(name) << QString::fromUtf8(page.readAll());
    }
}

void TestCard::everyKindOfPortName()
{
    QFETCH(QString, text);
    // The failure message is the kind that was not found; the row's name tells in which text.
    for (const char *kind : {"COM", "device path", "virtual port", "rfc2217://", "socket://"})
        QVERIFY2(text.contains(QLatin1String(kind)), kind);
}

// Needs a full application, not the guiless one, because sameBytesAsTheWindow() shows the real
// window.
QTEST_MAIN(TestCard)
#include "tst_card.moc"
