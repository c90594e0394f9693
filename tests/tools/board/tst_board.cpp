// The simulated board: its command lines, replies and card image.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "components/serialport/PortNames.h"
#include "support/TestSupport.h"
#include "tools/board/CardImage.h"
#include "tools/board/Controller.h"

using namespace std::chrono_literals;

namespace {

// Time moves only through advance(), so a test reaches a deadline to the millisecond without
// sleeping.
class ManualClock : public Board::Clock {
public:
    Board::Duration now() const override { return m_now; }
    void advance(Board::Duration d) { m_now += d; }

private:
    Board::Duration m_now{1h};
};

// 64 blocks of 512 bytes are 0x8000 bytes: the last block starts at 0x7E00, and 0x8000 is the
// first address outside.
constexpr qint64 kCardBlocks = 64;

QByteArray ok(const QByteArray &text)
{
    return "\x1b[32m" + text + "\x1b[0m\r\n";
}

QByteArray err(const QByteArray &text)
{
    return "\x1b[31mERROR " + text + "\x1b[0m\r\n";
}

// Block n holds the letter 'A' + n, so every read shows where it came from.
Board::CardImage letteredCard()
{
    Board::CardImage card(kCardBlocks * Board::kBlockSize);
    // Only the first 26 blocks get a letter; blocks 26 to 63 keep the fill of a new image.
    for (qint64 b = 0; b < 26; ++b)
        card.write(b * Board::kBlockSize, QByteArray(Board::kBlockSize, char('A' + b)));
    return card;
}

QByteArray block(char letter, int count = 1)
{
    return QByteArray(count * Board::kBlockSize, letter);
}

// Data that holds whole command lines: the board must never take them as commands.
QByteArray commandLikeData(qint64 size)
{
    // One pattern is a whole 12-byte line that would erase block 0. A size of 512 takes 42 of them
    // and the first 8 bytes of another.
    QByteArray d;
    while (d.size() < size)
        d += "@30100000000";
    return d.left(size);
}

// Each entry goes to the board in a receive() call of its own, so a row decides where the bytes
// are split. The replies are joined, and a reply that comes a call too early or too late is not
// told apart.
QByteArray feed(Board::Controller &board, const QByteArrayList &reads)
{
    QByteArray reply;
    for (const QByteArray &r : reads)
        reply += board.receive(r);
    return reply;
}

// Reads the board's side until the reply ends with `end`; the guard only
// stops a hang.
QByteArray readUntil(int fd, const QByteArray &end)
{
    // The end is looked for at the tail of what has come so far, not anywhere in it. What was read
    // is returned even when the guard runs out, so the caller's comparison shows how far the reply
    // got.
    QByteArray got;
    QElapsedTimer guard;
    guard.start();
    while (!got.endsWith(end) && guard.elapsed() < 10000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
    }
    return got;
}

} // namespace

// Most tests drive a Controller in this process, with a card in memory and a clock moved by hand,
// and compare whole replies, colour codes included. The last two start the board program and reach
// it through its registered port name.
class TestBoard : public QObject {
    Q_OBJECT

private slots:
    void commandLines_data();
    void commandLines();
    void hexDumpLine();
    void flippedByte_data();
    void flippedByte();
    void writeBuffer_data();
    void writeBuffer();
    void writeEndsWhenSenderStops();
    void failedSaveLeavesCard();
    void cardSize_data();
    void cardSize();
    void realBoard();
    void signalRemovesThePort_data();
    void signalRemovesThePort();
};

void TestBoard::commandLines_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArray>("reply");

    // Block 1 holds 'B', 0x42. Its 512 bytes make 32 rows of 16, with addresses from 00000200 to
    // 000003F0.
    QByteArray dump = "\x1b[1;33mBlock 00000001 at 00000200\x1b[0m\r\n";
    for (int row = 0; row < 32; ++row)
        dump += "\x1b[36m" +
                QByteArray::number(0x200 + row * 16, 16).toUpper().rightJustified(8, '0') +
                "\x1b[0m  42424242 42424242 42424242 42424242  BBBBBBBBBBBBBBBB\r\n";
    // After the key come one option digit, two hexadecimal count digits and eight address digits:
    // here 0, 01 and 00000200.
    QTest::newRow("read hex") << QByteArrayList{"@00100000200"}
                              << dump + ok("OK read 1 block(s) at 00000200");
    QTest::newRow("read ascii") << QByteArrayList{"@10100000200"}
                                << block('B') + "\r\n" + ok("OK read 1 block(s) at 00000200");
    // Address a00 is 5 * 512, so the two blocks are 'F' and 'G'. The reply gives the address in
    // capitals however it was typed.
    QTest::newRow("read ascii, lower-case digits")
        << QByteArrayList{"@10200000a00"}
        << block('F') + block('G') + "\r\n" + ok("OK read 2 block(s) at 00000A00");
    QTest::newRow("write") << QByteArrayList{"@20100000400", commandLikeData(512)}
                           << ok("OK wrote 1 block(s) at 00000400");
    QTest::newRow("erase") << QByteArrayList{"@30200000400"}
                           << ok("OK erased 2 block(s) at 00000400");
    QTest::newRow("last block") << QByteArrayList{"@30100007E00"}
                                << ok("OK erased 1 block(s) at 00007E00");
    // Everything before the key is dropped, the '3' right in front of it too: the option is the
    // digit after the key.
    QTest::newRow("typed bytes before the key")
        << QByteArrayList{"hello 0123\r\n", "\r\n3@30100000000"}
        << ok("OK erased 1 block(s) at 00000000");
    // The line is put together over five calls, so the parser has to keep its state from one
    // receive() to the next.
    QTest::newRow("line split over reads")
        << QByteArrayList{"@", "1", "0100", "000", "200"}
        << block('B') + "\r\n" + ok("OK read 1 block(s) at 00000200");
    QTest::newRow("two lines in one read")
        << QByteArrayList{"@30100000000@30100000200"}
        << ok("OK erased 1 block(s) at 00000000") + ok("OK erased 1 block(s) at 00000200");

    // The error comes at the first wrong byte. The digits left over hold no key, so they pass
    // without a second error.
    QTest::newRow("option not a digit")
        << QByteArrayList{"@x0100000000"}
        << err("malformed command line \"@x\": expected an option digit");
    QTest::newRow("option -1") << QByteArrayList{"@-10100000000"}
                               << err("malformed command line \"@-\": expected an option digit");
    QTest::newRow("bad count digit")
        << QByteArrayList{"@0G100000000"}
        << err("malformed command line \"@0G\": expected a hexadecimal count digit");
    // The CR stands where the seventh address digit belongs and is shown escaped; the LF after it
    // is dropped like other bytes before a key.
    QTest::newRow("line end in the address")
        << QByteArrayList{"@001000002\r\n"}
        << err("malformed command line \"@001000002\\x0D\": expected a hexadecimal address digit");
    // The second key does two things: it ends the broken line with an error and starts a new one,
    // so no command is lost.
    QTest::newRow("start key begins the next line")
        << QByteArrayList{"@00100", "@30100000000"}
        << err("malformed command line \"@00100@\": expected a hexadecimal address digit") +
               ok("OK erased 1 block(s) at 00000000");
    // An unknown digit is still a digit: the refusal comes after the full line and quotes all of
    // it.
    QTest::newRow("unknown option")
        << QByteArrayList{"@70100000000"} << err("unknown option 7 in \"@70100000000\"");
    QTest::newRow("count 0") << QByteArrayList{"@00000000200"}
                             << err("block count 0 in \"@00000000200\"");
    QTest::newRow("address not a multiple of 512")
        << QByteArrayList{"@00100000100"} << err("address 00000100 is not a multiple of 512");
    QTest::newRow("address past the end")
        << QByteArrayList{"@00100008000"}
        << err("1 block(s) at 00008000 lie outside the card image of 64 block(s)");
    // The first block, 63, is on the card and the second is not: the range is refused as a whole.
    QTest::newRow("erase past the end")
        << QByteArrayList{"@30200007E00"}
        << err("2 block(s) at 00007E00 lie outside the card image of 64 block(s)");
    // The refused write's data would erase block 0 if it were read as commands.
    QTest::newRow("write past the end")
        << QByteArrayList{"@20200007E00", commandLikeData(1024), "@10100000000"}
        << err("2 block(s) at 00007E00 lie outside the card image of 64 block(s)") +
               err("write of 2 block(s) at 00007E00 refused: nothing written") + block('A') +
               "\r\n" + ok("OK read 1 block(s) at 00000000");
    // The refused write still takes its 512 data bytes off the line. Two errors come, one for the
    // address and one for the write, and the read that follows finds block 0 still holding 'A'.
    QTest::newRow("write at a misaligned address")
        << QByteArrayList{"@20100000100", commandLikeData(512), "@10100000000"}
        << err("address 00000100 is not a multiple of 512") +
               err("write of 1 block(s) at 00000100 refused: nothing written") + block('A') +
               "\r\n" + ok("OK read 1 block(s) at 00000000");
    // 255 blocks are 0x1FE00 bytes, so the range ends at 0x10001FC00, more than 32 bits can hold.
    QTest::newRow("top of the address range")
        << QByteArrayList{"@3FFFFFFFE00"}
        << err("255 block(s) at FFFFFE00 lie outside the card image of 64 block(s)");
}

void TestBoard::commandLines()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArray, reply);
    ManualClock clock;
    Board::CardImage card = letteredCard();
    // The two times are the busy time after a packet and the time-out of a write. With a busy time
    // of 0 a row may send a write's data in one piece.
    Board::Controller board(card, clock, {0ms, 2s});
    QCOMPARE(feed(board, reads), reply);
    // No row may leave the board waiting for data, or it would swallow the next command.
    QVERIFY(!board.isWriting());
    if (QByteArray(QTest::currentDataTag()) == "write")
        QCOMPARE(card.read(0x400, 512), commandLikeData(512));
}

void TestBoard::hexDumpLine()
{
    ManualClock clock;
    Board::CardImage card(kCardBlocks * Board::kBlockSize);
    // The explicit length keeps the leading NUL and cuts the literal's last '6'. In the text
    // column 0x20 to 0x7E stand as they are, while 00, 1F, 7F, 80 and FF become dots.
    card.write(0x7E00, QByteArray("\x00\x1f Az~\x7f\x80\xff@0123456", 16));
    Board::Controller board(card, clock);
    const QByteArray reply = board.receive("@00100007E00");
    QVERIFY(reply.startsWith("\x1b[1;33mBlock 0000003F at 00007E00\x1b[0m\r\n"
                             "\x1b[36m00007E00\x1b[0m  001F2041 7A7E7F80 FF403031 32333435  "
                             ".. Az~...@012345\r\n"
                             "\x1b[36m00007E10\x1b[0m  FFFFFFFF FFFFFFFF"));
    // One heading, 32 rows and the closing OK line.
    QCOMPARE(reply.count("\r\n"), 1 + 32 + 1);
}

void TestBoard::flippedByte_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    // The byte at 0x605 is block 3's 'D' (0x44); flipped, it reads 'E'.
    QByteArray wrong = block('D');
    // 0x605 lies 5 bytes into the block at 0x600, and 0x44 with its lowest bit flipped is 0x45.
    wrong[5] = 'E';
    QTest::newRow("ascii read of its block")
        << QByteArray("@10100000600") << wrong + "\r\n" + ok("OK read 1 block(s) at 00000600");
    QTest::newRow("ascii read around it")
        << QByteArray("@10300000400")
        << block('C') + wrong + block('E') + "\r\n" + ok("OK read 3 block(s) at 00000400");
    QTest::newRow("ascii read beside it")
        << QByteArray("@10100000800") << block('E') + "\r\n" + ok("OK read 1 block(s) at 00000800");
}

void TestBoard::flippedByte()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    ManualClock clock;
    Board::CardImage card = letteredCard();
    Board::Controller board(card, clock);
    board.setFlippedByte(0x605);
    QCOMPARE(board.receive(command), reply);
    // The card keeps the byte right; a hex dump shows the same fault.
    QCOMPARE(card.read(0x605, 1), QByteArray("D"));
    QVERIFY(
        board.receive("@00100000600").contains("44444444 44454444 44444444 44444444  DDDDDEDDDD"));
}

void TestBoard::writeBuffer_data()
{
    // A board busy with one packet takes no more data until busyMs have passed. The rows stand on
    // both sides of that limit: a pause of 20 ms is enough for a busy time of 20 ms, 19 ms is not.
    QTest::addColumn<int>("busyMs");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<bool>("oneRead");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("pause as long as the busy time") << 20 << 20 << false << false;
    QTest::newRow("pause longer than the busy time") << 20 << 50 << false << false;
    QTest::newRow("pause 1 ms too short") << 20 << 19 << false << true;
    QTest::newRow("no pause") << 20 << 0 << false << true;
    QTest::newRow("everything in one read") << 20 << 0 << true << true;
    QTest::newRow("busy time 0") << 0 << 0 << true << false;
}

void TestBoard::writeBuffer()
{
    QFETCH(int, busyMs);
    QFETCH(int, pauseMs);
    QFETCH(bool, oneRead);
    QFETCH(bool, overflow);
    ManualClock clock;
    Board::CardImage card = letteredCard();
    Board::Controller board(card, clock, {std::chrono::milliseconds(busyMs), 2s});
    const QByteArray data = commandLikeData(2 * Board::kBlockSize);

    QByteArray reply = board.receive("@20200000400");
    if (oneRead) {
        reply += board.receive(data);
    } else {
        // The clock moves after each packet, the last one too, so the command that follows the
        // data also comes after a pause.
        for (qsizetype at = 0; at < data.size(); at += Board::kPacketSize) {
            reply += board.receive(data.mid(at, Board::kPacketSize));
            clock.advance(std::chrono::milliseconds(pauseMs));
        }
    }
    // The lines after the data are commands again.
    reply += board.receive("@30100003000");

    const QByteArray after = ok("OK erased 1 block(s) at 00003000");
    if (overflow) {
        // The first packet is taken and the second comes too early, so its first byte, number 65,
        // is the one reported. The rest of the 1024 bytes is still swallowed as data, and only
        // then is the erase read as a command.
        QCOMPARE(reply, err("buffer overflow at data byte 65 of 1024: write refused") +
                            err("write of 2 block(s) at 00000400 refused: nothing written") +
                            after);
        // The write was aimed at blocks 2 and 3. They keep 'C' and 'D' whole: even the 64 bytes
        // that were taken in time do not reach the card.
        QCOMPARE(card.read(0, 0x800), block('A') + block('B') + block('C') + block('D'));
    } else {
        QCOMPARE(reply, ok("OK wrote 2 block(s) at 00000400") + after);
        QCOMPARE(card.read(0x400, 1024), data);
        QCOMPARE(card.read(0, 0x400), block('A') + block('B'));
    }
}

// A write whose data stop coming ends at its deadline with nothing stored. The time-out is found
// in two ways: by asking checkTimeout(), or by the next receive().
void TestBoard::writeEndsWhenSenderStops()
{
    ManualClock clock;
    Board::CardImage card = letteredCard();
    Board::Controller board(card, clock, {0ms, 2s});
    const QByteArray timedOut = err("write timed out after 100 of 512 data bytes: nothing written");

    QCOMPARE(board.receive("@20100000000"), QByteArray());
    QCOMPARE(board.receive(commandLikeData(100)), QByteArray());
    QCOMPARE(board.deadline(), clock.now() + 2s);
    // One millisecond before the deadline nothing happens; at exactly 2 s the write ends.
    clock.advance(1999ms);
    QCOMPARE(board.checkTimeout(), QByteArray());
    clock.advance(1ms);
    QCOMPARE(board.checkTimeout(), timedOut);
    QVERIFY(!board.deadline());
    QCOMPARE(card.read(0, 512), block('A'));

    // Bytes that come after the time-out, before anyone asked, are commands.
    board.receive("@20100000000");
    board.receive(commandLikeData(100));
    clock.advance(2s);
    // The time-out has to be settled before the new bytes are looked at: otherwise these 12 would
    // count as data bytes 101 to 112.
    QCOMPARE(board.receive("@30100000200"), timedOut + ok("OK erased 1 block(s) at 00000200"));
    QCOMPARE(card.read(0, 512), block('A'));
}

// The card's file is made to fail under it: a write and an erase must both report the failure, and
// the content in memory must not run ahead of the file.
void TestBoard::failedSaveLeavesCard()
{
    auto dir = std::make_unique<QTemporaryDir>();
    const QString path = dir->filePath(QStringLiteral("card.img"));
    Board::CardImage card = Board::CardImage::openFile(path, 4 * Board::kBlockSize);
    QVERIFY(card.created());
    QCOMPARE(QFileInfo(path).size(), 4 * Board::kBlockSize);
    // Removes the folder with the image in it, so that later saves have nowhere to go.
    dir.reset();

    ManualClock clock;
    Board::Controller board(card, clock, {0ms, 2s});
    const QByteArray reply = board.receive("@20100000000" + block('x'));
    QVERIFY2(reply.startsWith("\x1b[31mERROR cannot save card image ") &&
                 reply.endsWith(": nothing written\x1b[0m\r\n"),
             reply.constData());
    QVERIFY(board.receive("@30100000000").startsWith("\x1b[31mERROR cannot save"));
    // A new image reads 0xFF throughout; an 'x' here would mean that the failed write had changed
    // the memory.
    QCOMPARE(card.read(0, 4 * Board::kBlockSize), block(char(0xFF), 4));
}

void TestBoard::cardSize_data()
{
    QTest::addColumn<QString>("text");
    // 0 stands for a text that must be refused with an exception, not for a size of 0.
    QTest::addColumn<qint64>("size");
    QTest::newRow("bytes") << "1024" << qint64(1024);
    QTest::newRow("K") << "16K" << qint64(16384);
    QTest::newRow("lower-case m") << "8m" << qint64(8 << 20);
    // 4G is the largest size taken. The shift is done in 64 bits, since 1 << 32 does not fit an
    // int.
    QTest::newRow("4G") << "4G" << (qint64(1) << 32);
    QTest::newRow("not a multiple of 512") << "1000" << qint64(0);
    QTest::newRow("zero") << "0K" << qint64(0);
    QTest::newRow("above 4G") << "4097M" << qint64(0);
    QTest::newRow("fraction") << "1.5M" << qint64(0);
    QTest::newRow("unit word") << "8MB" << qint64(0);
    QTest::newRow("negative") << "-512" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
}

void TestBoard::cardSize()
{
    QFETCH(QString, text);
    QFETCH(qint64, size);
    if (size != 0) {
        QCOMPARE(Board::parseSize(text), size);
    } else {
        QVERIFY_THROWS_EXCEPTION(Board::Error, Board::parseSize(text));
    }
}

void TestBoard::realBoard()
{
    const QString exe =
        qEnvironmentVariable("TOLVANE_BINARY_DIR") + QStringLiteral("/tools/board/tolvane-board");
    QVERIFY(QFileInfo(exe).isExecutable());
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("card.img"));
    const QString name = QStringLiteral("BOARDTEST");

    QProcess board;
    // A busy time of 0 lets the test send the command and all its data in one write; with a busy
    // time that would overflow the board's buffer.
    board.start(exe, {QStringLiteral("--name"), name, QStringLiteral("--image"), image,
                      QStringLiteral("--size"), QStringLiteral("16K"), QStringLiteral("--busy-ms"),
                      QStringLiteral("0")});
    QVERIFY(board.waitForStarted());
    const QByteArray out = readStdoutUntil(board, "listening on " + name.toLatin1());
    QVERIFY2(out.contains("listening on"), out.constData());
    QCOMPARE(QFileInfo(image).size(), 16384);

    const QString device = PortNames::virtualPortTarget(name);
    QVERIFY(!device.isEmpty());
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    // Without raw mode the terminal would echo the board's replies back to it as input and turn
    // their CR into LF.
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);

    const QByteArray data = commandLikeData(512);
    const QByteArray request = "\r\n@20100000200" + data;
    QCOMPARE(::write(fd, request.constData(), size_t(request.size())), ssize_t(request.size()));
    const QByteArray wrote = ok("OK wrote 1 block(s) at 00000200");
    // readUntil returns all that came, so equality also shows that the board sent nothing in front
    // of the OK line.
    QCOMPARE(readUntil(fd, wrote), wrote);
    // Durable when the reply comes.
    QCOMPARE(readFile(image).mid(0x200, 512), data);
    ::close(fd);

    // A second board under the same name must fail and leave the first one's registration alone.
    QProcess second;
    second.start(exe, {QStringLiteral("--name"), name});
    QVERIFY(second.waitForFinished(10000));
    QVERIFY(second.exitCode() != 0);
    QVERIFY(second.readAllStandardError().contains("already registered"));
    QCOMPARE(PortNames::virtualPortTarget(name), device);

    board.terminate();
    QVERIFY(board.waitForFinished(10000));
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
    QVERIFY(PortNames::virtualPortTarget(name).isEmpty());
    // Looks at the link itself, which would still count as one if it were left behind pointing at
    // a device that is gone.
    QVERIFY(!QFileInfo(QDir(PortNames::virtualPortDir()).filePath(name)).isSymLink());
}

void TestBoard::signalRemovesThePort_data()
{
    QTest::addColumn<int>("signo");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestBoard::signalRemovesThePort()
{
    QFETCH(int, signo);
    const QString exe =
        qEnvironmentVariable("TOLVANE_BINARY_DIR") + QStringLiteral("/tools/board/tolvane-board");
    const QString name = QStringLiteral("SIGNALTEST");
    QProcess board;
    withDefaultSignals(board);
    board.start(exe, {QStringLiteral("--name"), name});
    QVERIFY(board.waitForStarted());
    const QByteArray out = readStdoutUntil(board, "listening on");
    QVERIFY2(out.contains("listening on"), out.constData());
    QVERIFY(!PortNames::virtualPortTarget(name).isEmpty());

    QCOMPARE(::kill(pid_t(board.processId()), signo), 0);
    QVERIFY(board.waitForFinished(30000)); // a hang guard
    // A normal exit with code 0 shows that the program handled the signal; the default action
    // would have ended it as a crash, with the port name left behind.
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
    QVERIFY(PortNames::virtualPortTarget(name).isEmpty());
    // The filter matches the name anywhere in an entry, so leftovers with something added to the
    // name are found too.
    QVERIFY(folderEntries(PortNames::virtualPortDir()).filter(name).isEmpty());
}

QTEST_GUILESS_MAIN(TestBoard)
#include "tst_board.moc"
