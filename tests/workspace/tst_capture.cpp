// The part of a capture the editor opens with when the whole does not fit.
#include <QtTest>

#include "workspace/Capture.h"

class TestCapture : public QObject {
    Q_OBJECT

private slots:
    void recentPart_data();
    void recentPart();
};

void TestCapture::recentPart_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("leftOut");
    QTest::newRow("fits") << QByteArray("abcdef") << 6 << 0 << 0;
    QTest::newRow("one over") << QByteArray("abcdef") << 5 << 1 << 1;
    QTest::newRow("most recent kept") << QByteArray("abcdef") << 2 << 4 << 4;
    QTest::newRow("no room") << QByteArray("abc") << 0 << 3 << 3;
    QTest::newRow("less than no room") << QByteArray("abc") << -2 << 3 << 3;
    QTest::newRow("dropped bytes take no room") << QByteArray("ab\x11"
                                                              "c\x13"
                                                              "d")
                                                << 2 << 2 << 2;
    QTest::newRow("dropped bytes only") << QByteArray("\x11\x13\x11") << 0 << 0 << 0;
    QTest::newRow("dropped bytes left out are not counted") << QByteArray("\x11"
                                                                          "a\x13"
                                                                          "bc")
                                                            << 2 << 2 << 1;
    QTest::newRow("empty") << QByteArray() << -2 << 0 << 0;
}

void TestCapture::recentPart()
{
    QFETCH(QByteArray, text);
    QFETCH(int, room);
    QFETCH(int, start);
    QFETCH(int, leftOut);
    const Capture::RecentPart part = Capture::recentPart(text, ByteSet{17, 19}, room);
    QCOMPARE(part.start, start);
    QCOMPARE(part.leftOut, leftOut);
}

QTEST_APPLESS_MAIN(TestCapture)
#include "tst_capture.moc"
