// The capture alone: what it keeps, and what the editor opens with when the whole does not fit.
#include <QtTest>

#include "workspace/Capture.h"

// Checks that a capture keeps appended blocks byte for byte, and that the editor gets only the
// most recent part that fits. The two views differ on purpose: text() returns everything, while
// forEditor() leaves out the bytes 0x11 and 0x13 and measures what remains against the room given.
// Bytes cut from the front are counted in leftOut, and a notice accompanies them. Asking for the
// editor's part must not change the capture.
class TestCapture : public QObject {
    Q_OBJECT

private slots:
    void appendAndClear_data();
    void appendAndClear();
    void forEditor_data();
    void forEditor();
};

void TestCapture::appendAndClear_data()
{
    QTest::addColumn<QByteArrayList>("blocks");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("editor"); // with room to spare
    QTest::newRow("nothing") << QByteArrayList() << QByteArray() << QByteArray();
    // An empty block adds nothing, and mixed line ends are not normalised.
    QTest::newRow("in arrival order") << QByteArrayList{"ab", "", "c\r\n\n"}
                                      << QByteArray("abc\r\n\n") << QByteArray("abc\r\n\n");
    // The escape sequence reaches the editor; only 0x11 and 0x13 are dropped.
    QTest::newRow("flow control kept, not shown")
        << QByteArrayList{"a\x11", "\x1b[1mb\x13"} << QByteArray("a\x11\x1b[1mb\x13")
        << QByteArray("a\x1b[1mb");
}

void TestCapture::appendAndClear()
{
    QFETCH(QByteArrayList, blocks);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, editor);
    Capture capture;
    for (const QByteArray &block : blocks)
        capture.append(block);
    QCOMPARE(capture.text(), text);
    // 1024 is more than any row holds, so nothing is cut. The dropped flow control bytes do not
    // count as left out either.
    const Capture::ForEditor part = capture.forEditor(1024);
    QCOMPARE(part.text, editor);
    QCOMPARE(part.leftOut, 0);
    QVERIFY(part.notice.isEmpty());

    capture.clear();
    QVERIFY(capture.text().isEmpty());
    QVERIFY(capture.forEditor(1024).text.isEmpty());
    // Appending after a clear starts afresh, with no trace of the earlier blocks.
    capture.append("new");
    QCOMPARE(capture.text(), QByteArray("new"));
}

void TestCapture::forEditor_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("room");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<int>("leftOut");
    QTest::newRow("fits") << QByteArray("abcdef") << 6 << QByteArray("abcdef") << 0;
    QTest::newRow("one over") << QByteArray("abcdef") << 5 << QByteArray("bcdef") << 1;
    QTest::newRow("most recent kept") << QByteArray("abcdef") << 2 << QByteArray("ef") << 4;
    QTest::newRow("no room") << QByteArray("abc") << 0 << QByteArray() << 3;
    // Negative room acts as zero: three bytes are left out, not five.
    QTest::newRow("less than no room") << QByteArray("abc") << -2 << QByteArray() << 3;
    // Dropping comes before measuring: "abcd" remains, and room for 2 keeps "cd". Cutting the raw
    // bytes first would leave only "d".
    QTest::newRow("dropped bytes take no room") << QByteArray("ab\x11"
                                                              "c\x13"
                                                              "d")
                                                << 2 << QByteArray("cd") << 2;
    // Nothing showable was lost, so leftOut is 0 and no notice appears even without room.
    QTest::newRow("dropped bytes only") << QByteArray("\x11\x13\x11") << 0 << QByteArray() << 0;
    // Three raw bytes precede "bc", but only "a" could have been shown, so leftOut is 1.
    QTest::newRow("dropped bytes left out are not counted") << QByteArray("\x11"
                                                                          "a\x13"
                                                                          "bc")
                                                            << 2 << QByteArray("bc") << 1;
    QTest::newRow("empty") << QByteArray() << -2 << QByteArray() << 0;
}

void TestCapture::forEditor()
{
    QFETCH(QByteArray, text);
    QFETCH(int, room);
    QFETCH(QByteArray, shown);
    QFETCH(int, leftOut);
    Capture capture;
    capture.append(text);
    const Capture::ForEditor part = capture.forEditor(room);
    QCOMPARE(part.text, shown);
    QCOMPARE(part.leftOut, leftOut);
    // Both figures count showable bytes: "abcdef" with room for 2 reports the last 2 and the first
    // 4.
    QCOMPARE(part.notice,
             leftOut ? QStringLiteral("Text exceeds memo capacity: the editor shows the last %1 "
                                      "bytes of the captured text; the first %2 bytes are left "
                                      "out. Clear empties the capture.")
                           .arg(shown.size())
                           .arg(leftOut)
                     : QString());
    // The cut applies to the editor's copy alone; the capture still holds every byte, flow control
    // included.
    QCOMPARE(capture.text(), text);
}

QTEST_APPLESS_MAIN(TestCapture)
#include "tst_capture.moc"
