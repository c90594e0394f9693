#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252 with the WHATWG mapping of its five undefined bytes, so that all
// 256 byte values survive a trip to text and back.
namespace CodePage {

char16_t toUnicode(unsigned char byte);
// The byte for a character, or -1 when the code page has none.
int fromUnicode(char16_t ch);

QString toUnicode(const QByteArray &bytes);
// Characters outside the code page become '?'.
QByteArray fromUnicode(const QString &text);

// Upper-cases bytes in place, as the code page's own case mapping does.
void upperCase(unsigned char *bytes, qsizetype length);

} // namespace CodePage
