// The editor's bytes and the text shown for them, both ways.
#include <QRandomGenerator>
#include <QtTest>

#include "components/memo/MemoText.h"
#include "support/TestSupport.h"

// Checks the conversions between the memo's bytes and the text shown for them. Table tests pin the
// mapping of single bytes, the shown and plain forms of a byte string, and the bytes made from
// shown text. Two round-trip tests then pass toShown's result to fromShown and expect the same
// bytes back, which works only while a lone CR or LF looks different from a CR LF pair. Plain text
// is checked in one direction.
class TestMemoText : public QObject {
    Q_OBJECT

private slots:
    void shownChar_data();
    void shownChar();
    void toText_data();
    void toText();
    void fromShown_data();
    void fromShown();
    void roundTripEverySmallString();
    void roundTripRandom();
};

void TestMemoText::shownChar_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("shown");
    QTest::newRow("NUL") << 0x00 << 0x2400;
    QTest::newRow("CR") << 0x0D << 0x240D;
    QTest::newRow("LF") << 0x0A << 0x240A;
    QTest::newRow("ESC") << 0x1B << 0x241B;
    QTest::newRow("US") << 0x1F << 0x241F;
    QTest::newRow("TAB stays") << 0x09 << 0x09;
    QTest::newRow("space") << 0x20 << 0x20;
    // DEL leaves the pattern of the control rows above, which show a byte at 0x2400 plus its
    // value: that sum would be 0x247F, but the picture is U+2421.
    QTest::newRow("DEL") << 0x7F << 0x2421;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("undefined 81") << 0x81 << 0x81;
    QTest::newRow("y diaeresis") << 0xFF << 0xFF;
}

void TestMemoText::shownChar()
{
    QFETCH(int, byte);
    QFETCH(int, shown);
    QCOMPARE(int(MemoText::shownChar(uchar(byte))), shown);
}

// The memo's shown text and the plain text other programs get.
void TestMemoText::toText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << QByteArray() << QString() << QString();
    QTest::newRow("line break") << QByteArray("a\r\nb") << u"a\nb"_qs << u"a\nb"_qs;
    QTest::newRow("lone CR") << QByteArray("a\rb") << u"a\u240Db"_qs << u"a\rb"_qs;
    QTest::newRow("lone LF") << QByteArray("a\nb") << u"a\u240Ab"_qs << u"a\nb"_qs;
    // The first CR is followed by another CR, so it stands alone as U+240D; the second joins the
    // LF into one line break.
    QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << u"\u240D\n"_qs << u"\r\n"_qs;
    QTest::newRow("LF CR") << QByteArray("\n\r") << u"\u240A\u240D"_qs << u"\n\r"_qs;
    QTest::newRow("CR at end") << QByteArray("a\r") << u"a\u240D"_qs << u"a\r"_qs;
    // Plain text loses a difference that shown text keeps: the pair and the lone LF both become \n
    // there, while the shown form has U+240A for the second.
    QTest::newRow("CR LF LF") << QByteArray("\r\n\n") << u"\n\u240A"_qs << u"\n\n"_qs;
    QTest::newRow("NUL and high") << QByteArray("\0\x80\xFF", 3) << u"\u2400\u20AC\u00FF"_qs
                                  << QString::fromUtf16(u"\0\u20AC\u00FF", 3);
    QTest::newRow("controls") << QByteArray("\x01\x1B\t\x7F") << u"\u2401\u241B\t\u2421"_qs
                              << u"\x01\x1B\t\x7F"_qs;
    QTest::newRow("undefined and high")
        << QByteArray("\x81\x9F") << u"\u0081\u0178"_qs << u"\u0081\u0178"_qs;
}

void TestMemoText::toText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QString, plain);
    QCOMPARE(MemoText::toShown(bytes), shown);
    QCOMPARE(MemoText::toPlain(bytes), plain);
}

void TestMemoText::fromShown_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("LF") << u"a\nb"_qs << QByteArray("a\r\nb");
    QTest::newRow("CR LF") << u"a\r\nb"_qs << QByteArray("a\r\nb");
    QTest::newRow("CR") << u"a\rb"_qs << QByteArray("a\r\nb");
    // Only CR followed by LF counts as one break; in this order each character gives its own CR
    // LF, four bytes in all.
    QTest::newRow("LF CR is two") << u"\n\r"_qs << QByteArray("\r\n\r\n");
    QTest::newRow("line separator") << u"a\u2028b"_qs << QByteArray("a\r\nb");
    QTest::newRow("paragraph separator") << u"a\u2029b"_qs << QByteArray("a\r\nb");
    QTest::newRow("pictures") << u"\u2400\u240D\u240A\u241F\u2421"_qs
                              << QByteArray("\0\r\n\x1F\x7F", 5);
    QTest::newRow("tab") << u"\t"_qs << QByteArray("\t");
    QTest::newRow("euro") << u"\u20AC"_qs << QByteArray("\x80");
    QTest::newRow("outside the code page") << u"a\u03A9b"_qs << QByteArray("a?b");
    // The character takes two UTF-16 units, yet it must give one question mark, not two.
    QTest::newRow("outside the basic plane") << u"a\U0001F600b"_qs << QByteArray("a?b");
    QTest::newRow("picture beyond the controls") << u"\u2422"_qs << QByteArray("?");
}

void TestMemoText::fromShown()
{
    QFETCH(QString, shown);
    QFETCH(QByteArray, bytes);
    QCOMPARE(MemoText::fromShown(shown), bytes);
}

// Every string up to five bytes long over the bytes that interact.
void TestMemoText::roundTripEverySmallString()
{
    const QByteArray alphabet("\r\n\0a\t\x7F\x81", 7);
    QList<QByteArray> level{QByteArray()};
    // Each pass tests the strings of one length and builds the next level by adding each of the
    // seven bytes to each of them: 1, 7, 49, up to 16807 strings at length 5, 19608 in all.
    for (int length = 0; length <= 5; ++length) {
        QList<QByteArray> next;
        for (const QByteArray &s : level) {
            const QByteArray back = MemoText::fromShown(MemoText::toShown(s));
            if (back != s)
                QFAIL(qPrintable("round trip of " + s.toHex(' ') + " gave " + back.toHex(' ')));
            for (char c : alphabet)
                next.append(s + c);
        }
        level = next;
    }
}

void TestMemoText::roundTripRandom()
{
    const QByteArray all = allBytes();
    QCOMPARE(MemoText::fromShown(MemoText::toShown(all)), all);

    // The constant seed gives the same strings on each run, so a failing one comes up again.
    QRandomGenerator random(6);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 63, and the loop sets each byte before it is read.
        QByteArray s(random.bounded(64), Qt::Uninitialized);
        for (char &c : s) {
            // Line break bytes often, so that they meet each other.
            const quint32 pick = random.bounded(4);
            c = pick == 0 ? '\r' : pick == 1 ? '\n' : char(random.bounded(256));
        }
        QCOMPARE(MemoText::fromShown(MemoText::toShown(s)), s);
    }
}

QTEST_APPLESS_MAIN(TestMemoText)
#include "tst_memotext.moc"
