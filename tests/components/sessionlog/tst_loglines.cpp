// The timestamped log's lines: where lines end, their stamps, the sent lines and the escapes.
#include <QtTest>

#include <cstdlib>
#include <ctime>

#include "components/sessionlog/LogLines.h"
#include "support/SessionLogSupport.h"

using namespace std::chrono_literals;
using Steady = LogLines::Steady;
using Wall = LogLines::Wall;

namespace {

// 2026-12-25 23:15:15 UTC.
const Wall::time_point kWallAnchor = Wall::time_point(1798240515s);
// Handed to LogLines together with kWallAnchor as one pair: a steady time is stamped as the wall
// anchor plus its distance from this one, so kAnchor + 10ms comes out as 23:15:15.010000.
const Steady::time_point kAnchor = Steady::time_point(1000s);

// tzset() is what makes the C library take up the changed TZ; setenv() alone may leave the old
// zone in force for local times.
void setZone(const char *zone)
{
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// The lines of the log, split at the file's own line ends.
QList<QByteArray> linesOf(const QByteArray &text)
{
    // Text that ends in a line end splits into one empty piece too many, which is dropped. Just
    // that one goes, so an empty line inside the log still shows up and fails the comparison.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// Drives LogLines with made-up times, so no test sleeps and stamps can be compared to the
// microsecond. Output gathers in a byte array that the caller passes to each call.
class TestLogLines : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and data row, which undoes the zone that a row of stamp()
    // has set; the other tests expect +00:00.
    void init() { setZone("UTC0"); }
    void cleanupTestCase() { setZone("UTC0"); }
    void stamp_data();
    void stamp();
    void lineEnds_data();
    void lineEnds();
    void splitLinesStampedAtFirstByte();
    void quietGapEndsLine();
    void sentBeforeReply();
    void escapesTurnBack();
};

void TestLogLines::stamp_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("micros"); // after the anchor
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("utc") << QByteArray("UTC0") << qint64(123456)
                         << QByteArray("2026-12-25 23:15:15.123456+00:00");
    QTest::newRow("whole second") << QByteArray("UTC0") << qint64(0)
                                  << QByteArray("2026-12-25 23:15:15.000000+00:00");
    // A POSIX zone counts its offset westwards, so XST-05:30 lies east of UTC and is printed as
    // +05:30. 23:15:15 plus 5:30 passes midnight, hence the 26th.
    QTest::newRow("east, half hours")
        << QByteArray("XST-05:30") << qint64(1) << QByteArray("2026-12-26 04:45:15.000001+05:30");
    // 45 s after the anchor is 23:16:00 UTC, less three hours 20:16:00. The seconds carry into the
    // minute.
    QTest::newRow("west") << QByteArray("XST+03") << qint64(45000000)
                          << QByteArray("2026-12-25 20:16:00.000000-03:00");
}

void TestLogLines::stamp()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, micros);
    QFETCH(QByteArray, text);
    setZone(zone.constData());
    QByteArray out;
    LogLines::stamp(kWallAnchor + std::chrono::microseconds(micros), out);
    QCOMPARE(out, text);
}

void TestLogLines::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines"); // escaped, stamps and marks off
    QTest::newRow("LF") << QByteArray("ab\ncd\n") << QList<QByteArray>{"ab\\x0A", "cd\\x0A"};
    QTest::newRow("CR") << QByteArray("ab\rcd\r") << QList<QByteArray>{"ab\\x0D", "cd\\x0D"};
    QTest::newRow("CR LF") << QByteArray("ab\r\ncd\r\n")
                           << QList<QByteArray>{"ab\\x0D\\x0A", "cd\\x0D\\x0A"};
    // CR LF is one line end but LF CR is two: the LF closes "ab", then the CR closes a line that
    // holds nothing else.
    QTest::newRow("LF CR") << QByteArray("ab\n\rcd") << QList<QByteArray>{"ab\\x0A", "\\x0D", "cd"};
    // Splits as LF, CR LF, CR. The last CR is held back in case an LF follows, and finish() lets
    // it out.
    QTest::newRow("empty lines") << QByteArray("\n\r\n\r")
                                 << QList<QByteArray>{"\\x0A", "\\x0D\\x0A", "\\x0D"};
    QTest::newRow("no line end") << QByteArray("prompt> ") << QList<QByteArray>{"prompt> "};
}

void TestLogLines::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    // Given whole and byte by byte: the lines are the same.
    for (const qsizetype step : {bytes.size(), qsizetype(1)}) {
        // A fresh log for each step size, so nothing held back by the first pass reaches the
        // second. With steps of one byte, CR and LF arrive in separate calls and must still make
        // one line end.
        LogLines log(kAnchor, kWallAnchor);
        QByteArray out;
        for (qsizetype i = 0; i < bytes.size(); i += step)
            log.received(QByteArrayView(bytes).sliced(i, std::min(step, bytes.size() - i)), kAnchor,
                         out);
        // Writes out what is still pending: a line without an end, such as "prompt> ", or one
        // whose CR still waits for an LF.
        log.finish(out);
        QList<QByteArray> got;
        for (const QByteArray &line : linesOf(out)) {
            QVERIFY2(line.startsWith("2026-12-25 23:15:15.000000+00:00 < "), line.constData());
            // The stamp takes 32 characters, and the space, the mark and another space make 35.
            got.append(line.mid(35));
        }
        QCOMPARE(got, lines);
    }
}

void TestLogLines::splitLinesStampedAtFirstByte()
{
    LogLines log(kAnchor, kWallAnchor);
    QByteArray out;
    log.received("Card ", kAnchor + 10ms, out);
    log.received("ready\r", kAnchor + 20ms, out);
    QVERIFY(out.isEmpty()); // an LF may still follow the CR
    // The LF completes the line begun at 10 ms, while "OK" in the same block opens a new line
    // stamped 30 ms. Its end at 40 ms does not change that stamp.
    log.received("\nOK", kAnchor + 30ms, out);
    log.received("\r\n", kAnchor + 40ms, out);
    QCOMPARE(linesOf(out), (QList<QByteArray>{
                               "2026-12-25 23:15:15.010000+00:00 < Card ready\\x0D\\x0A",
                               "2026-12-25 23:15:15.030000+00:00 < OK\\x0D\\x0A",
                           }));
}

void TestLogLines::quietGapEndsLine()
{
    LogLines log(kAnchor, kWallAnchor);
    QByteArray out;
    log.received("login: ", kAnchor, out);
    QCOMPARE(log.gapDeadline(), std::optional(kAnchor + LogLines::kQuietGap));
    // The gap ends exactly at the deadline: one microsecond earlier idle() must leave the line
    // pending.
    log.idle(kAnchor + LogLines::kQuietGap - 1us, out);
    QVERIFY(out.isEmpty());
    log.idle(kAnchor + LogLines::kQuietGap, out);
    // A line ended by the gap carries no escaped CR or LF, since none was received; the \n is the
    // log file's own.
    QCOMPARE(out, QByteArray("2026-12-25 23:15:15.000000+00:00 < login: \n"));
    QCOMPARE(log.gapDeadline(), std::nullopt);

    // Found at the next block too, when nothing looked in between.
    out.clear();
    log.received("pass", kAnchor + 1s, out);
    // The gap is counted from the last byte, not from the line's start, so a block one microsecond
    // inside it still joins "pass". The "x" at 2 s comes after the gap as long as kQuietGap is no
    // more than half a second.
    log.received("word: ", kAnchor + 1s + LogLines::kQuietGap - 1us, out);
    log.received("x", kAnchor + 2s, out);
    log.finish(out);
    QCOMPARE(linesOf(out), (QList<QByteArray>{
                               "2026-12-25 23:15:16.000000+00:00 < password: ",
                               "2026-12-25 23:15:17.000000+00:00 < x",
                           }));
}

void TestLogLines::sentBeforeReply()
{
    LogLines log(kAnchor, kWallAnchor);
    QByteArray out;
    log.received("> ", kAnchor + 1ms, out);
    // Sending closes the pending "> " first, under its own 1 ms stamp, so the file stays in time
    // order. No finish() is needed below, because the sent line, the ended reply and the note are
    // written at once.
    log.sent("@0010000200", kAnchor + 2ms, out);
    log.received("@0010000200\r\n", kAnchor + 3ms, out);
    log.note("Device lost", kAnchor + 4ms, out);
    QCOMPARE(linesOf(out), (QList<QByteArray>{
                               "2026-12-25 23:15:15.001000+00:00 < > ",
                               "2026-12-25 23:15:15.002000+00:00 > @0010000200",
                               "2026-12-25 23:15:15.003000+00:00 < @0010000200\\x0D\\x0A",
                               "2026-12-25 23:15:15.004000+00:00 * Device lost",
                           }));
}

void TestLogLines::escapesTurnBack()
{
    QByteArray bytes;
    // Three rounds over all 256 byte values. The middle one puts the four characters \x41 after
    // every byte, so received text that looks like an escape must come back as those characters
    // and not as "A".
    for (int round = 0; round < 3; ++round)
        for (int c = 0; c < 256; ++c)
            bytes.append(char(c)).append(round == 1 ? "\\x41" : "");
    LogLines log(kAnchor, kWallAnchor);
    QByteArray out;
    QByteArray sent;
    auto at = kAnchor;
    // Blocks of 7 cut across the middle round's groups of five at shifting places, so backslash
    // sequences get split between calls.
    for (qsizetype i = 0; i < bytes.size(); i += 7) {
        at += 1ms;
        const QByteArrayView block =
            QByteArrayView(bytes).sliced(i, std::min<qsizetype>(7, bytes.size() - i));
        log.received(block, at, out);
        // Every fifth block is also sent, which breaks up received lines at that point. Both
        // directions must still join up to their own bytes.
        if (i % 5 == 0) {
            log.sent(block, at, out);
            sent += block;
        }
    }
    log.finish(out);
    QVERIFY(QUtf8StringView(out).isValidUtf8());
    for (const QByteArray &line : linesOf(out)) {
        // Index 32 is the space right after the 32-character stamp.
        QCOMPARE(line.at(32), ' ');
        for (const char c : line)
            QVERIFY2(uchar(c) >= 0x20 && uchar(c) < 0x7F, line.constData());
    }
    // The way back: the bytes taken from the "<" lines, put together, must equal the input
    // exactly, as must those of the ">" lines for what was sent.
    const QByteArray received = logLineBytes(out, '<');
    const QByteArray sentBack = logLineBytes(out, '>');
    QCOMPARE(received, bytes);
    QCOMPARE(sentBack, sent);
}

QTEST_GUILESS_MAIN(TestLogLines)
#include "tst_loglines.moc"
