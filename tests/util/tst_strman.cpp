// The string manager: padding, characters at a place, stripping, upper case and the
// code page.
#include <QtTest>

#include "support/TestSupport.h"
#include "util/CodePage.h"
#include "util/StrMan.h"

// Checks the byte-string helpers and the code page conversion beneath them. The helpers work on
// QByteArray, one byte per character, and are reached through StringManager without any setup
// here. Tables drive padding, lookup and stripping, while UpperTable and the code page are checked
// directly. Upper-casing is tested both through StripChars and in the table itself, so the
// expectations for high bytes in the two places must stay in agreement.
class TestStrMan : public QObject {
    Q_OBJECT

private slots:
    void padString_data();
    void padString();
    void charAt_data();
    void charAt();
    void stripChars_data();
    void stripChars();
    void upperTable();
    void codePageRoundTrip();
};

void TestStrMan::padString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("expected");
    // The sign of the width picks the side and its magnitude is the total length: 5 adds two dots
    // after "abc", -5 puts them in front.
    QTest::newRow("right") << QByteArray("abc") << 5 << QByteArray("abc..");
    QTest::newRow("left") << QByteArray("abc") << -5 << QByteArray("..abc");
    QTest::newRow("exact") << QByteArray("abc") << 3 << QByteArray("abc");
    QTest::newRow("exact left") << QByteArray("abc") << -3 << QByteArray("abc");
    // A width below the text's length never cuts the text.
    QTest::newRow("shorter") << QByteArray("abc") << 2 << QByteArray("abc");
    QTest::newRow("zero") << QByteArray("abc") << 0 << QByteArray("abc");
    QTest::newRow("empty left") << QByteArray() << -4 << QByteArray("....");
    // -32768 has no positive counterpart in int16_t, so the magnitude must be taken in a wider
    // type: 32767 dots plus "x" make 32768 bytes.
    QTest::newRow("min width") << QByteArray("x") << -32768
                               << QByteArray(32767, '.') + QByteArray("x");
    QTest::newRow("max width") << QByteArray("x") << 32767
                               << QByteArray("x") + QByteArray(32766, '.');
}

void TestStrMan::padString()
{
    QFETCH(QByteArray, text);
    QFETCH(int, width);
    QFETCH(QByteArray, expected);
    // The column is an int because QFETCH must name the column's exact type; every row fits
    // int16_t, so the cast changes no value.
    QCOMPARE(StringManager->PadString(text, int16_t(width), '.'), expected);
}

void TestStrMan::charAt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expected");
    // Places count from 1, so 0 lies outside the text; any place outside gives a zero byte.
    QTest::newRow("0") << QByteArray("abc") << 0 << 0;
    QTest::newRow("-1") << QByteArray("abc") << -1 << 0;
    QTest::newRow("past end") << QByteArray("abc") << 4 << 0;
    QTest::newRow("first") << QByteArray("abc") << 1 << int('a');
    QTest::newRow("last") << QByteArray("abc") << 3 << int('c');
    QTest::newRow("empty") << QByteArray() << 1 << 0;
    // Going through char gives the expected value the platform's signedness: -23 where char is
    // signed, 233 where it is not.
    QTest::newRow("high byte") << QByteArray("\xE9") << 1 << int(char('\xE9'));
    // Subtracting 1 from this index would overflow, so the range has to be checked first.
    QTest::newRow("int min") << QByteArray("abc") << int(INT32_MIN) << 0;
}

void TestStrMan::charAt()
{
    QFETCH(QByteArray, text);
    QFETCH(int, index);
    QFETCH(int, expected);
    QCOMPARE(int(StringManager->CharAt(text, index)), expected);
}

void TestStrMan::stripChars_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("flowSet");
    QTest::addColumn<bool>("mapUpper");
    QTest::addColumn<QByteArray>("expected");
    // The literal is split because a hex escape takes every hex digit that follows: "\x11b" would
    // be one escape, not 0x11 and "b".
    const QByteArray mixed("a\x11"
                           "b\x13"
                           "c");
    QTest::newRow("strip") << mixed << true << false << QByteArray("abc");
    QTest::newRow("strip upper") << mixed << true << true << QByteArray("ABC");
    QTest::newRow("only members") << QByteArray("\x11\x13\x11") << true << false << QByteArray();
    QTest::newRow("empty set") << mixed << false << false << mixed;
    QTest::newRow("empty text") << QByteArray() << true << true << QByteArray();
    // Upper case is not a plain subtraction of 32: 0xFF becomes 0x9F, while 0xF7 and 0xDF stay as
    // they are.
    QTest::newRow("high bytes upper") << QByteArray("\xE9\x9A\xFF\xF7\xDF") << false << true
                                      << QByteArray("\xC9\x8A\x9F\xF7\xDF");
}

void TestStrMan::stripChars()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, flowSet);
    QFETCH(bool, mapUpper);
    QFETCH(QByteArray, expected);
    // 17 and 19 are the 0x11 and 0x13 bytes of the rows above.
    const ByteSet set = flowSet ? ByteSet{17, 19} : ByteSet{};
    QCOMPARE(StringManager->StripChars(text, set, mapUpper), expected);
}

void TestStrMan::upperTable()
{
    for (int b = 0; b < 128; ++b) {
        const int expected = (b >= 'a' && b <= 'z') ? b - 32 : b;
        QCOMPARE(int(UpperTable[b]), expected);
    }
    QCOMPARE(int(UpperTable[0xE0]), 0xC0);
    QCOMPARE(int(UpperTable[0x9C]), 0x8C); // oe ligature
    QCOMPARE(int(UpperTable[0xB5]), 0xB5); // micro sign has no upper case in the code page
    QCOMPARE(int(UpperTable[0x81]), 0x81);
}

void TestStrMan::codePageRoundTrip()
{
    const QByteArray all = allBytes();
    const QString text = CodePage::toUnicode(all);
    // One byte gives one QChar, which lets the checks below use the byte value as the index.
    QCOMPARE(text.size(), 256);
    QCOMPARE(text.at(0x80), QChar(0x20AC));
    QCOMPARE(text.at(0x9B), QChar(0x203A));
    // A byte without an assigned character keeps its own value, so the round trip loses nothing.
    QCOMPARE(text.at(0x81), QChar(0x81));
    QCOMPARE(CodePage::fromUnicode(text), all);
    // The last character is a surrogate pair, two QChars, yet must give a single question mark.
    QCOMPARE(CodePage::fromUnicode(QStringLiteral("a\u4E2Db\U0001F600c")), QByteArray("a?b?c"));
}

QTEST_APPLESS_MAIN(TestStrMan)
#include "tst_strman.moc"
