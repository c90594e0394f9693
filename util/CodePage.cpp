/*
 * Converts between single bytes and UTF-16 text, and upper-cases bytes in place. Both directions
 * rest on kHigh, which covers bytes 0x80 to 0x9F; outside that range a byte and its character
 * share the same number. Byte-to-text and upper-casing read tables built on first use, while
 * text-to-byte searches kHigh directly.
 */
#include "util/CodePage.h"

#include <QChar>
#include <array>

namespace CodePage {
namespace {

constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct Tables {
    std::array<char16_t, 256> toUni{};
    std::array<unsigned char, 256> upper{};
    Tables()
    {
        for (int b = 0; b < 256; ++b)
            toUni[b] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
        // Needs toUni complete, since the capital is searched for among all 256 entries. Byte 0x9A
        // is U+0161, its capital U+0160 sits at 0x8A, so upper[0x9A] becomes 0x8A. A byte whose
        // capital has no place in the page, such as 0x83, keeps itself.
        for (int b = 0; b < 256; ++b) {
            upper[b] = static_cast<unsigned char>(b);
            const char32_t up = QChar::toUpper(char32_t(toUni[b]));
            if (up == toUni[b] || up > 0xFFFF)
                continue;
            for (int c = 0; c < 256; ++c) {
                if (toUni[c] == up) {
                    upper[b] = static_cast<unsigned char>(c);
                    break;
                }
            }
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

} // namespace

char16_t toUnicode(unsigned char byte)
{
    return tables().toUni[byte];
}

int fromUnicode(char16_t ch)
{
    // U+0080 to U+009F must go through kHigh: U+0081 is listed there and gives 0x81, U+0080 is not
    // and gives -1.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == ch)
            return 0x80 + i;
    }
    return -1;
}

QString toUnicode(const QByteArray &bytes)
{
    const auto &t = tables().toUni;
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(t[static_cast<unsigned char>(bytes[i])]);
    return out;
}

QByteArray fromUnicode(const QString &text)
{
    // One byte per UTF-16 unit is the upper bound; surrogate pairs shrink to one, hence the
    // truncate.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    const QChar *src = text.constData();
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane is one '?', not two.
        if (src[i].isHighSurrogate() && i + 1 < text.size() && src[i + 1].isLowSurrogate())
            ++i;
        const int b = fromUnicode(src[i].unicode());
        dst[n++] = b < 0 ? '?' : static_cast<char>(b);
    }
    out.truncate(n);
    return out;
}

void upperCase(unsigned char *bytes, qsizetype length)
{
    const auto &up = tables().upper;
    for (qsizetype i = 0; i < length; ++i)
        bytes[i] = up[bytes[i]];
}

} // namespace CodePage
