// The text transfer's padding plan and send loop, without the window or a port:
// the line is a recorder of writes and pauses.
#include <QtTest>

#include "protocol/TextTransfer.h"
#include "util/Exception.h"

namespace {

// Each write as "w:<bytes>" (the command line) or one byte, each pause as "p:<ms>".
struct Recorder {
    QByteArrayList events;
    QByteArray data; // the one-byte writes after the command line, in order
    int writes = 0;
    int cancelAfterWrites = -1; // cancelled once this many writes are done

    TextTransfer::Line line()
    {
        return {[this](const QByteArray &b) {
                    events << (writes == 0 ? "w:" + b : b);
                    if (writes > 0)
                        data += b;
                    ++writes;
                },
                [this](int ms) { events << "p:" + QByteArray::number(ms); },
                [this] { return cancelAfterWrites >= 0 && writes >= cancelAfterWrites; }};
    }
    // The number of data bytes written before each pause.
    QList<int> pausesAfter() const
    {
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

QList<int> everyPacket(int bytes)
{
    QList<int> out;
    for (int b = TextTransfer::kPacketSize; b <= bytes; b += TextTransfer::kPacketSize)
        out << b;
    return out;
}

} // namespace

class TestTextTransfer : public QObject {
    Q_OBJECT

private slots:
    void targetLength_data();
    void targetLength();
    void blockSizeZero();
    void padded_data();
    void padded();
    void pauses_data();
    void pauses();
    void cancelling_data();
    void cancelling();
};

void TestTextTransfer::targetLength_data()
{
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
    QTest::newRow("beyond 32 bits") << qsizetype(5'000'000'001) << 512 << qsizetype(5'000'000'512);
}

void TestTextTransfer::targetLength()
{
    QFETCH(qsizetype, length);
    QFETCH(int, blockSize);
    QFETCH(qsizetype, target);
    QCOMPARE(TextTransfer::targetLength(length, blockSize), target);
}

void TestTextTransfer::blockSizeZero()
{
    QVERIFY_THROWS_EXCEPTION(EDivByZero, TextTransfer::targetLength(10, 0));
}

// Up to 32 767 bytes the string manager pads; beyond it the same bytes are appended.
void TestTextTransfer::padded_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("target");
    QTest::newRow("empty to a block") << qsizetype(0) << qsizetype(512);
    QTest::newRow("short to a block") << qsizetype(7) << qsizetype(512);
    QTest::newRow("to the last width PadString takes") << qsizetype(32000) << qsizetype(32767);
    QTest::newRow("one past it") << qsizetype(32000) << qsizetype(32768);
    QTest::newRow("from just below to far above") << qsizetype(32766) << qsizetype(33280);
    QTest::newRow("across from far below") << qsizetype(100) << qsizetype(65536);
    QTest::newRow("already whole") << qsizetype(1024) << qsizetype(1024);
    QTest::newRow("longer than the target") << qsizetype(40000) << qsizetype(32768);
}

void TestTextTransfer::padded()
{
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, target);
    QByteArray text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = char('A' + i % 26);
    const QByteArray out = TextTransfer::padded(text, target, '0');
    QCOMPARE(out.size(), std::max(length, target));
    QVERIFY(out.startsWith(text));
    QCOMPARE(out.count('0'), std::max<qsizetype>(0, target - length)); // the pad is the byte 0x30
}

void TestTextTransfer::pauses_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QList<int>>("pausesAfter");
    QTest::newRow("one block: after every packet, the last too") << 512 << 50 << everyPacket(512);
    QTest::newRow("63 blocks") << 32256 << 50 << everyPacket(32256);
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
    for (int i = 0; i < bytes; ++i)
        data[i] = char(i);
    Recorder r;
    QVERIFY(TextTransfer::send("@20100000400", data, delay, r.line()));
    QCOMPARE(r.events.value(0), QByteArray("w:@20100000400"));
    QCOMPARE(r.writes, 1 + bytes); // one write per data byte
    QCOMPARE(r.data, data);
    QCOMPARE(r.pausesAfter(), pausesAfter);
    for (const QByteArray &e : r.events) {
        if (e.startsWith("p:"))
            QCOMPARE(e, "p:" + QByteArray::number(delay));
    }
}

void TestTextTransfer::cancelling_data()
{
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
    Recorder r;
    r.cancelAfterWrites = cancelAfterWrites;
    const bool completed = TextTransfer::send("@", QByteArray(512, '.'), 10, r.line());
    QCOMPARE(completed, writes == 513);
    QCOMPARE(r.writes, writes);
    QCOMPARE(r.pausesAfter().size(), qsizetype(pauses));
}

QTEST_APPLESS_MAIN(TestTextTransfer)
#include "tst_texttransfer.moc"
