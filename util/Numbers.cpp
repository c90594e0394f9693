/*
 * Turns text into signed 32-bit integers and back, and takes remainders. StrToInt reads left to
 * right: blanks, a sign, then either a hexadecimal or a decimal branch, and bad input in both
 * leaves through notAnInteger with the whole original text. Negation is done on unsigned values,
 * where wrapping is defined.
 */
#include "util/Numbers.h"

#include "util/Exception.h"

#include <limits>

namespace Numbers {
namespace {

[[noreturn]] void notAnInteger(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace

int hexDigit(char16_t u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

int32_t StrToInt(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }

    qsizetype hexStart = -1;
    if (i < n &&
        (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X')))
        hexStart = i + 1;
    else if (i + 1 < n && text[i] == QLatin1Char('0') &&
             (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X')))
        hexStart = i + 2;

    if (hexStart >= 0) {
        const qsizetype digits = n - hexStart;
        // Eight digits fill the 32 bits, so the shifts lose nothing. Leading zeros count too:
        // "$000000001" is refused.
        if (digits < 1 || digits > 8)
            notAnInteger(text);
        uint32_t value = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const int d = hexDigit(text[k].unicode());
            if (d < 0)
                notAnInteger(text);
            value = (value << 4) | uint32_t(d);
        }
        // The sign applies to the bit pattern: "-$1" and "$FFFFFFFF" both give -1.
        if (negative)
            value = 0u - value;
        return static_cast<int32_t>(value);
    }

    // Empty text, blanks alone or a bare sign end here.
    if (i >= n)
        notAnInteger(text);
    // Accumulate as a magnitude so that -2147483648 is accepted and 2147483648 not.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int32_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int32_t>::max());
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9')
            notAnInteger(text);
        magnitude = magnitude * 10 + (u - '0');
        // Checked after every digit, so the 64-bit magnitude cannot overflow however long the text
        // is.
        if (magnitude > limit)
            notAnInteger(text);
    }
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
}

QString IntToStr(int32_t value)
{
    return QString::number(value);
}

QString IntToHex(int32_t value, int minDigits)
{
    // The unsigned cast makes -1 come out as FFFFFFFF rather than with a minus sign; 10 with
    // minDigits 4 gives 000A.
    return QString::number(static_cast<uint32_t>(value), 16)
        .toUpper()
        .rightJustified(minDigits, QLatin1Char('0'));
}

int32_t Mod(int32_t dividend, int32_t divisor)
{
    if (divisor == 0)
        throw EDivByZero();
    if (divisor == -1)
        return 0; // every number is a multiple of -1; avoids the INT_MIN overflow
    // The result takes the dividend's sign: -7 and 3 give -1.
    return dividend % divisor;
}

} // namespace Numbers
