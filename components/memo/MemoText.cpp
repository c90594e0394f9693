/*
 * Turns the editor's code-page bytes into Unicode text and back, and adds lines to a byte text.
 * toShown and toPlain run the same loop and differ only in how one byte becomes a character, while
 * fromShown goes the other way and undoes the control pictures that shownChar makes. CR LF counts
 * as one unit in each direction.
 */
#include "components/memo/MemoText.h"

#include "util/CodePage.h"

#include <utility>

namespace MemoText {
namespace {

constexpr char16_t kPictureBase = 0x2400; // SYMBOL FOR NULL
constexpr char16_t kPictureDel = 0x2421;  // SYMBOL FOR DELETE

bool isPictured(unsigned char b)
{
    return (b < 0x20 && b != '\t') || b == 0x7F;
}

// The bytes as text, each CR LF as lineBreak and every other byte as charOf gives it.
template <typename CharOf>
QString toText(QByteArrayView bytes, QStringView lineBreak, CharOf charOf)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (breakStartsAt(bytes, i)) {
            out += lineBreak;
            ++i;
        } else {
            out += QChar(charOf(static_cast<unsigned char>(bytes[i])));
        }
    }
    return out;
}

} // namespace

char16_t shownChar(unsigned char byte)
{
    // DEL is tested first: 0x2400 + 0x7F would be U+247F, not its picture U+2421. Byte 0x01 gives
    // U+2401 by the sum.
    if (byte == 0x7F)
        return kPictureDel;
    if (isPictured(byte))
        return char16_t(kPictureBase + byte);
    return CodePage::toUnicode(byte);
}

QString toShown(QByteArrayView bytes, QStringView lineBreak)
{
    return toText(bytes, lineBreak, shownChar);
}

QString toPlain(QByteArrayView bytes)
{
    return toText(bytes, u"\n", [](unsigned char b) { return CodePage::toUnicode(b); });
}

QByteArray fromShown(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += LineBreak;
        } else if (c >= kPictureBase && c < kPictureBase + 0x20) {
            // U+240D gives the byte 0x0D alone, without the LF that a typed line break gets.
            out += char(c - kPictureBase);
        } else if (c == kPictureDel) {
            out += char(0x7F);
        } else if (text[i].isHighSurrogate() && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            // One character outside the code page, one '?'.
            out += '?';
            ++i;
        } else {
            const int b = CodePage::fromUnicode(c);
            // A negative result means that the code page has no byte for the character.
            out += b < 0 ? '?' : char(b);
        }
    }
    return out;
}

void appendLine(QByteArray &text, QByteArray line)
{
    if (text.isEmpty()) {
        // Reserving first lets a large block grow where it is instead of being copied.
        text = std::move(line);
        text.reserve(text.size() + LineBreak.size());
        text += LineBreak;
        return;
    }
    // Read before the text grows. "A\r\n" plus "B" becomes "A\r\nB\r\n", while "A" plus "B"
    // becomes "A\r\nB", with no break at its end.
    const bool atLineStart = breakEndsAt(text, text.size());
    text.reserve(text.size() + line.size() + LineBreak.size());
    if (atLineStart) {
        text += line;
        text += LineBreak;
    } else {
        text += LineBreak;
        text += line;
    }
}

} // namespace MemoText

EMemoCapacity::EMemoCapacity()
    : Exception(QStringLiteral("Text exceeds memo capacity"))
{
}
