// The text transfer's padding plan and its run on the event loop, without the
// window: the far end is a pseudo-terminal, the writes and pauses are recorded
// from the transfer's signals.
#include <QtTest>

#include "components/serialport/ComPort.h"
#include "protocol/BlockTransfer.h"
#include "support/FarEnd.h"
#include "util/Exception.h"

namespace {

// Each write as "w:<bytes>" (the command line) or one byte, each pause as "p:<ms>".
struct Recorder {
    // A data byte is stored as an entry one byte long, so even the letter p cannot be taken for a
    // pause, whose entry starts with the two characters p and colon.
    QByteArrayList events;
    int writes = 0;
    int stopAfterWrites = -1; // stopped once this many writes are done

    // Must be called before the transfer starts, or the first events are lost. The lambdas keep a
    // pointer to this recorder, so it has to stay alive for as long as the transfer emits signals.
    void follow(BlockTransfer &t)
    {
        // A progress of 0 reports the command line. A progress of n reports the data byte at index
        // n - 1, which is why the byte is taken from there.
        QObject::connect(&t, &BlockTransfer::progress, &t,
                         [this, &t](qsizetype written, qsizetype) {
                             events << (written == 0 ? "w:cmd" : t.data().mid(written - 1, 1));
                             ++writes;
                             // Asked before the next write: after a packet, that is after its pause
                             // began.
                             if (writes == stopAfterWrites &&
                                 (written == 0 || written % BlockTransfer::kPacketSize != 0))
                                 t.stop();
                         });
        // Takes over the stop for a byte that completes a packet. With a stop after 65 writes, the
        // last byte is number 64, the progress handler passes it over, and the stop comes here
        // once the pause is recorded.
        QObject::connect(&t, &BlockTransfer::pauseStarted, &t, [this, &t](int ms) {
            events << "p:" + QByteArray::number(ms);
            if (writes == stopAfterWrites)
                t.stop();
        });
    }
    // The number of data bytes written before each pause.
    QList<int> pausesAfter() const
    {
        // Skips the command line's entry and counts data bytes up to each pause. A run of 100
        // bytes with one pause after byte 64 gives the list {64}; a run without events gives an
        // empty list.
        QList<int> out;
        int bytes = 0;
        for (const QByteArray &e : events.mid(1)) {
            if (e.startsWith("p:"))
                out << bytes;
            else
                ++bytes;
        }
        return out;
    }
};

// Lists the multiples of the packet size up to and including the byte count. For 512 bytes and
// packets of 64 that is 64, 128 and so on to 512, eight entries.
QList<int> everyPacket(int bytes)
{
    QList<int> out;
    for (int b = BlockTransfer::kPacketSize; b <= bytes; b += BlockTransfer::kPacketSize)
        out << b;
    return out;
}

// Runs the transfer to its end; the far end reads what it wrote.
struct Line {
    // Declared before the port, so it is destroyed after it and the port never outlives its far
    // end.
    FarEnd far;
    TComPort port;
    bool open()
    {
        if (!far.registered)
            return false;
        // A pseudo-terminal has no modem lines, so a hardware handshake would have nothing to
        // answer it.
        port.setFlowControlSummary(TFlowControl::fcNone);
        port.Open();
        return port.Connected();
    }
    BlockTransfer::End run(BlockTransfer &t, const QByteArray &command, const QByteArray &data,
                           int delay, bool stopAtOnce = false)
    {
        // The spy is connected before start(), so an end reported from within start() or stop() is
        // not missed.
        QSignalSpy finished(&t, &BlockTransfer::finished);
        t.start(port, command, data, delay);
        if (stopAtOnce)
            t.stop();
        // wait() sees just the signals that arrive while it runs, so an end already recorded has
        // to be checked for first. A run that takes longer than 60 seconds counts as Failed.
        if (finished.isEmpty() && !finished.wait(60000))
            return BlockTransfer::End::Failed;
        return finished.first().first().value<BlockTransfer::End>();
    }
};

} // namespace

// The static helpers (target length, padding, input check) are tested by value alone. The pause
// and cancel tests send a real transfer through an opened port and compare three views of it: the
// recorded signals, the transfer's own count, and the bytes that reached the far end.
class TestTextTransfer : public QObject {
    Q_OBJECT

private slots:
    void targetLength_data();
    void targetLength();
    void blockSizeZero();
    void padded_data();
    void padded();
    void check_data();
    void check();
    void pauses_data();
    void pauses();
    void cancelling_data();
    void cancelling();
};

void TestTextTransfer::targetLength_data()
{
    // The length is rounded up to whole blocks and is at least one block: 513 bytes in blocks of
    // 512 need two, so 1024, while 512 stays 512.
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<qsizetype>("target");
    QTest::newRow("empty is one block") << qsizetype(0) << 512 << qsizetype(512);
    QTest::newRow("short") << qsizetype(10) << 512 << qsizetype(512);
    QTest::newRow("one short of a block") << qsizetype(511) << 512 << qsizetype(512);
    QTest::newRow("a whole block") << qsizetype(512) << 512 << qsizetype(512);
    QTest::newRow("a byte over") << qsizetype(513) << 512 << qsizetype(1024);
    QTest::newRow("600") << qsizetype(600) << 512 << qsizetype(1024);
    QTest::newRow("63 blocks") << qsizetype(32256) << 512 << qsizetype(32256);
    QTest::newRow("block 1024, short") << qsizetype(300) << 1024 << qsizetype(1024);
    QTest::newRow("block 1024, over") << qsizetype(1100) << 1024 << qsizetype(2048);
    QTest::newRow("block 256") << qsizetype(300) << 256 << qsizetype(512);
    QTest::newRow("block 1") << qsizetype(7) << 1 << qsizetype(7);
    // The sum has to be done in 64 bits. 5,000,000,000 is exactly 9,765,625 blocks of 512, so one
    // byte more needs another block and gives 5,000,000,512.
    QTest::newRow("beyond 32 bits") << qsizetype(5'000'000'001) << 512 << qsizetype(5'000'000'512);
}

void TestTextTransfer::targetLength()
{
    QFETCH(qsizetype, length);
    QFETCH(int, blockSize);
    QFETCH(qsizetype, target);
    QCOMPARE(BlockTransfer::targetLength(length, blockSize), target);
}

void TestTextTransfer::blockSizeZero()
{
    // An integer division by zero is undefined in C++, so the function has to throw before it
    // divides.
    QVERIFY_THROWS_EXCEPTION(EDivByZero, BlockTransfer::targetLength(10, 0));
}

// Up to 32 767 bytes the string manager pads; beyond it the same bytes are appended.
void TestTextTransfer::padded_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("target");
    QTest::newRow("empty to a block") << qsizetype(0) << qsizetype(512);
    QTest::newRow("short to a block") << qsizetype(7) << qsizetype(512);
    // 32767 is the largest signed 16-bit number. This row and the next stand on either side of the
    // change between the two ways of padding.
    QTest::newRow("to the last width PadString takes") << qsizetype(32000) << qsizetype(32767);
    QTest::newRow("one past it") << qsizetype(32000) << qsizetype(32768);
    QTest::newRow("from just below to far above") << qsizetype(32766) << qsizetype(33280);
    QTest::newRow("across from far below") << qsizetype(100) << qsizetype(65536);
    QTest::newRow("already whole") << qsizetype(1024) << qsizetype(1024);
    // Text beyond the target is returned whole, neither padded nor cut.
    QTest::newRow("longer than the target") << qsizetype(40000) << qsizetype(32768);
}

void TestTextTransfer::padded()
{
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, target);
    // The text is made of the letters A to Z and holds no 0 itself, so counting the zeros in the
    // result counts exactly the pad bytes.
    QByteArray text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = char('A' + i % 26);
    const QByteArray out = BlockTransfer::padded(text, target, '0');
    QCOMPARE(out.size(), std::max(length, target));
    QVERIFY(out.startsWith(text));
    QCOMPARE(out.count('0'), std::max<qsizetype>(0, target - length)); // the pad is the byte 0x30
}

// The window and tolvane-card give these notices; each sender asks for what it has read.
void TestTextTransfer::check_data()
{
    // An empty optional means a field not read yet, which is skipped. That differs from a pad that
    // was read and is empty, which gives a notice.
    QTest::addColumn<std::optional<int32_t>>("blockSize");
    QTest::addColumn<std::optional<QByteArray>>("pad");
    QTest::addColumn<std::optional<int32_t>>("delay");
    QTest::addColumn<QString>("notice");
    const QString pad = QStringLiteral("Enter a pad character");
    const QString delay = QStringLiteral("Packet delay must not be negative");
    const QString block = QStringLiteral("Block size must be at least 1");
    using B = std::optional<int32_t>;
    using P = std::optional<QByteArray>;
    QTest::newRow("all usable") << B(512) << P(".") << B(0) << QString();
    QTest::newRow("none read yet") << B() << P() << B() << QString();
    QTest::newRow("no pad character") << B(512) << P("") << B(50) << pad;
    QTest::newRow("negative delay") << B(512) << P(".") << B(-1) << delay;
    QTest::newRow("block size 0") << B(0) << P() << B() << block;
    QTest::newRow("negative block size") << B(-512) << P() << B() << block;
    // With several bad fields just one notice is given, in the order pad, delay, block size.
    QTest::newRow("the pad comes first") << B(0) << P("") << B(-1) << pad;
    QTest::newRow("then the delay") << B(0) << P(".") << B(-1) << delay;
}

void TestTextTransfer::check()
{
    QFETCH(std::optional<int32_t>, blockSize);
    QFETCH(std::optional<QByteArray>, pad);
    QFETCH(std::optional<int32_t>, delay);
    QFETCH(QString, notice);
    QCOMPARE(BlockTransfer::check({.blockSize = blockSize, .pad = pad, .delayMs = delay}), notice);
}

void TestTextTransfer::pauses_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QList<int>>("pausesAfter");
    // The pause after the last packet counts too: 512 bytes make eight packets and eight pauses.
    QTest::newRow("one block: after every packet, the last too") << 512 << 50 << everyPacket(512);
    QTest::newRow("63 blocks") << 32256 << 1 << everyPacket(32256);
    QTest::newRow("no pause after a part packet") << 100 << 5 << QList<int>{64};
    QTest::newRow("shorter than a packet") << 63 << 5 << QList<int>{};
    QTest::newRow("delay 0: none") << 512 << 0 << QList<int>{};
    QTest::newRow("negative delay: none") << 512 << -1 << QList<int>{};
    QTest::newRow("no data") << 0 << 50 << QList<int>{};
}

void TestTextTransfer::pauses()
{
    QFETCH(int, bytes);
    QFETCH(int, delay);
    QFETCH(QList<int>, pausesAfter);
    QByteArray data(bytes, Qt::Uninitialized);
    // The value wraps at 256, so rows of 256 bytes or more send every byte value, control
    // characters and zero included, and all must arrive unchanged.
    for (int i = 0; i < bytes; ++i)
        data[i] = char(i);
    Line line;
    QVERIFY(line.open());
    BlockTransfer t;
    Recorder r;
    r.follow(t);
    QCOMPARE(line.run(t, "@20100000400", data, delay), BlockTransfer::End::Done);
    QCOMPARE(r.events.value(0), QByteArray("w:cmd"));
    QCOMPARE(r.writes, 1 + bytes); // one write per data byte
    // The command line has 12 characters. Waiting for the full number first keeps the comparison
    // from running before the last bytes have arrived.
    QVERIFY(line.far.pty.waitForBytes(12 + bytes));
    QCOMPARE(line.far.pty.received(), "@20100000400" + data);
    QCOMPARE(r.pausesAfter(), pausesAfter);
    for (const QByteArray &e : r.events) {
        if (e.startsWith("p:"))
            QCOMPARE(e, "p:" + QByteArray::number(delay));
    }
}

void TestTextTransfer::cancelling_data()
{
    // Writes include the command line, so 500 writes are 499 data bytes, which fill seven packets
    // of 64 and therefore give seven pauses.
    QTest::addColumn<int>("cancelAfterWrites");
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("pauses");
    QTest::newRow("before the command line") << 0 << 0 << 0;
    QTest::newRow("after the command line") << 1 << 1 << 0;
    QTest::newRow("right after a packet's pause") << 65 << 65 << 1;
    QTest::newRow("inside the last packet") << 500 << 500 << 7;
    QTest::newRow("after the last byte: done") << 513 << 513 << 8;
}

void TestTextTransfer::cancelling()
{
    QFETCH(int, cancelAfterWrites);
    QFETCH(int, writes);
    QFETCH(int, pauses);
    Line line;
    QVERIFY(line.open());
    BlockTransfer t;
    Recorder r;
    // After the last byte its pause still follows: a stop there ends a complete transfer.
    r.stopAfterWrites = cancelAfterWrites;
    r.follow(t);
    // The recorder compares its count after adding a write, so a stop after 0 writes would never
    // match there. That row stops right after start() instead.
    const BlockTransfer::End end =
        line.run(t, "@", QByteArray(512, '.'), 10, cancelAfterWrites == 0);
    QCOMPARE(end == BlockTransfer::End::Done, writes == 513);
    QCOMPARE(r.writes, writes);
    QCOMPARE(r.pausesAfter().size(), qsizetype(pauses));
    // written() counts data bytes without the command line. The lower bound of 0 covers the row in
    // which nothing was written at all.
    QCOMPARE(t.written(), qsizetype(std::max(0, writes - 1)));
    QVERIFY(line.far.pty.waitForBytes(std::max(0, writes)));
    QCOMPARE(line.far.pty.received(),
             writes == 0 ? QByteArray() : "@" + QByteArray(writes - 1, '.'));
}

// The pauses and the spy's wait need an event loop, which a core application supplies without a
// display.
QTEST_GUILESS_MAIN(TestTextTransfer)
#include "tst_texttransfer.moc"
