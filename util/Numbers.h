#pragma once

#include <QString>
#include <cstdint>

// Integer text as the operator types it into fields, and the text written back.
namespace Numbers {

// Signed 32-bit integer: optional leading blanks, at most one sign, then
// decimal digits or up to eight hexadecimal digits after "$", "x", "X", "0x"
// or "0X" (a 32-bit two's-complement value). Throws EConvertError with
// "'<text>' is not a valid integer value" otherwise.
int32_t StrToInt(const QString &text);

// The value of a hexadecimal digit (either case), or -1.
int hexDigit(char16_t c);

QString IntToStr(int32_t value);

// Upper-case hexadecimal digits of the value taken as unsigned 32-bit,
// zero-filled on the left to at least minDigits and never cut.
QString IntToHex(int32_t value, int minDigits);

// Remainder of the signed division; throws EDivByZero for a zero divisor.
int32_t Mod(int32_t dividend, int32_t divisor);

} // namespace Numbers
