// The command line built from its four fields, without the window.
#include <QtTest>

#include <limits>

#include "protocol/CommandLine.h"

// Compares the bytes that CommandLine::build returns with a fixed line, one data row at a time. Qt
// Test calls build() once for each row from build_data(), which must add its columns under the
// names that build() fetches. Key and option pass through unchanged; the count follows with at
// least two upper-case hex digits and the address with eight. No state is kept between rows and no
// event loop is needed.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void build_data();
    void build();
};

void TestCommandLine::build_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("write two blocks")
        << QByteArray("@") << QByteArray("2") << 2 << 1024 << QByteArray("@20200000400");
    QTest::newRow("no key") << QByteArray() << QByteArray("0") << 1 << 512
                            << QByteArray("00100000200");
    // Two digits are a minimum width, not a limit: 256 becomes 100, so the line grows by one
    // character and nothing is cut off.
    QTest::newRow("count beyond two digits")
        << QByteArray("@") << QByteArray("0") << 256 << 0 << QByteArray("@010000000000");
    QTest::newRow("count zero") << QByteArray("@") << QByteArray("1") << 0 << 0
                                << QByteArray("@10000000000");
    QTest::newRow("63 blocks") << QByteArray("@") << QByteArray("2") << 63 << 1024
                               << QByteArray("@23F00000400");
    // A negative address is written as its 32-bit two's complement, so -512 gives FFFFFE00.
    QTest::newRow("negative address")
        << QByteArray("@") << QByteArray("0") << 1 << -512 << QByteArray("@001FFFFFE00");
    QTest::newRow("smallest address")
        << QByteArray("@") << QByteArray("0") << 1 << std::numeric_limits<int32_t>::min()
        << QByteArray("@00180000000");
    QTest::newRow("negative count: all eight digits")
        << QByteArray("@") << QByteArray("3") << -1 << 0 << QByteArray("@3FFFFFFFF00000000");
    QTest::newRow("longer key and option kept whole")
        << QByteArray("#!") << QByteArray("12") << 10 << 0x1234 << QByteArray("#!120A00001234");
}

void TestCommandLine::build()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, option);
    QFETCH(int, blocks);
    QFETCH(int, address);
    QFETCH(QByteArray, line);
    QCOMPARE(CommandLine::build(key, option, blocks, address), line);
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
