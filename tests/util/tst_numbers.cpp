// The integer conversions, hexadecimal text, remainder and the error box's text.
#include <QtTest>

#include "support/TestSupport.h"
#include "util/Guard.h"
#include "util/Numbers.h"

// Checks text-to-integer conversion, hexadecimal output, remainder and the error box's closing
// punctuation. Apart from the remainder checks, each slot is driven by a table: the _data slot
// fills rows, and the slot of the same name runs once per row, fetching the columns by name. The
// accepted and rejected tables describe StrToInt's grammar from both sides, so a change to the
// parser has to satisfy both. Expected exceptions go through the failure helper, whose result is
// compared with the message text. The slots share no state and can run alone.
class TestNumbers : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void rejected_data();
    void rejected();
    void hexText_data();
    void hexText();
    void division();
    void errorBoxText_data();
    void errorBoxText();
};

void TestNumbers::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "512" << 512;
    QTest::newRow("leading zeros") << "00000" << 0;
    QTest::newRow("plus") << "+7" << 7;
    QTest::newRow("minus") << "-512" << -512;
    QTest::newRow("leading blanks") << "   42" << 42;
    QTest::newRow("blanks and sign") << "  -3" << -3;
    QTest::newRow("max") << "2147483647" << INT32_MAX;
    QTest::newRow("min") << "-2147483648" << INT32_MIN;
    QTest::newRow("dollar") << "$200" << 512;
    QTest::newRow("x") << "x1f" << 31;
    QTest::newRow("X") << "XFF" << 255;
    QTest::newRow("0x") << "0x200" << 512;
    QTest::newRow("0X") << "0XaB" << 171;
    // Hex is read as a 32-bit pattern, so eight digits may set the sign bit: $FFFFFFFF is -1. The
    // decimal 2147483648 has no such reading and is rejected.
    QTest::newRow("eight digits") << "$FFFFFFFF" << -1;
    QTest::newRow("two's complement") << "$80000000" << INT32_MIN;
    // The sign goes before the hex prefix and negates the value: 0x10 is 16, so -16.
    QTest::newRow("negative hex") << "-$10" << -16;
    QTest::newRow("blank hex") << " $7FFFFE00" << 0x7FFFFE00;
}

void TestNumbers::accepted()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(Numbers::StrToInt(text), value);
}

void TestNumbers::rejected_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blank only") << " ";
    // Blanks are skipped in front only; "   42" passes while "12 " fails.
    QTest::newRow("trailing blank") << "12 ";
    QTest::newRow("too big") << "2147483648";
    QTest::newRow("too small") << "-2147483649";
    QTest::newRow("huge") << "99999999999999999999999";
    QTest::newRow("0x alone") << "0x";
    QTest::newRow("dollar alone") << "$";
    QTest::newRow("nine hex digits") << "$123456789";
    QTest::newRow("exponent") << "1e3";
    QTest::newRow("two signs") << "--1";
    QTest::newRow("sign alone") << "-";
    QTest::newRow("letters") << "abc";
    QTest::newRow("bad hex digit") << "$12G";
    QTest::newRow("blank after sign") << "- 5";
    QTest::newRow("decimal point") << "1.5";
    // U+0661 is a digit to Unicode, so a parser built on QChar::isDigit would let it through; only
    // 0 to 9 count.
    QTest::newRow("arabic digit") << QStringLiteral("\u0661");
}

void TestNumbers::rejected()
{
    QFETCH(QString, text);
    // The message quotes the input unchanged, blanks included: "12 " is reported as '12 '.
    QCOMPARE(failure<EConvertError>([&] { Numbers::StrToInt(text); }),
             QStringLiteral("'%1' is not a valid integer value").arg(text));
}

void TestNumbers::hexText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pad 2") << 1 << 2 << "01";
    QTest::newRow("zero") << 0 << 2 << "00";
    // The digit count is a minimum: 256 needs three digits and keeps them all.
    QTest::newRow("never cut") << 256 << 2 << "100";
    // Negative values show their 32-bit two's complement, so -1 fills eight digits even when two
    // are asked for.
    QTest::newRow("minus one") << -1 << 2 << "FFFFFFFF";
    QTest::newRow("address") << 512 << 8 << "00000200";
    QTest::newRow("negative address") << -512 << 8 << "FFFFFE00";
    QTest::newRow("min") << INT32_MIN << 8 << "80000000";
    QTest::newRow("upper case") << 0xABCDEF << 8 << "00ABCDEF";
}

void TestNumbers::hexText()
{
    QFETCH(int, value);
    QFETCH(int, digits);
    QFETCH(QString, expected);
    QCOMPARE(Numbers::IntToHex(value, digits), expected);
}

void TestNumbers::division()
{
    QCOMPARE(Numbers::Mod(1024, 512), 0);
    QCOMPARE(Numbers::Mod(100, 512), 100);
    QCOMPARE(Numbers::Mod(-512, 512), 0);
    // INT32_MIN / -1 does not fit in an int, which makes the built-in % undefined for this pair;
    // Mod has to answer 0 without evaluating it.
    QCOMPARE(Numbers::Mod(INT32_MIN, -1), 0);
    QCOMPARE(Numbers::IntToStr(INT32_MIN), QStringLiteral("-2147483648"));
    QCOMPARE(failure<EDivByZero>([] { Numbers::Mod(512, 0); }), QStringLiteral("Division by zero"));
}

void TestNumbers::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A full stop is added after a letter or digit and nothing is added after other closing marks.
    QTest::newRow("letter") << "Failed to store settings"
                            << "Failed to store settings.";
    QTest::newRow("digit") << "code 5"
                           << "code 5.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("bang") << "Com Port not open!"
                          << "Com Port not open!";
    QTest::newRow("paren") << "WriteFile function failed (win error code: 5)"
                           << "WriteFile function failed (win error code: 5)";
    // Only the last character decides: this text opens with apostrophes but ends in "e", so it
    // gets the full stop.
    QTest::newRow("apostrophe") << "'' is not a valid integer value"
                                << "'' is not a valid integer value.";
    QTest::newRow("ends in quote") << "Cannot open file \"x\""
                                   << "Cannot open file \"x\"";
    QTest::newRow("ends in apostrophe") << "bad 'x'"
                                        << "bad 'x'";
    // There is no last character to look at here, and the text stays empty.
    QTest::newRow("empty") << ""
                           << "";
}

void TestNumbers::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(Guard::errorBoxText(message), shown);
}

QTEST_APPLESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
