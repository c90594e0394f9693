/*
 * Pads, indexes and filters byte strings through one shared object, with a 256-entry upper-case
 * table filled at module start. Filtering tests bytes against a bit set and can map the kept ones
 * through that table. The methods leave their input unchanged and hold no state between calls.
 */
#include "util/StrMan.h"

#include "util/CodePage.h"

#include <memory>

ByteSet::ByteSet(std::initializer_list<unsigned char> members)
{
    for (unsigned char b : members)
        insert(b);
}

namespace {

std::array<unsigned char, 256> buildUpperTable()
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    CodePage::upperCase(table.data(), qsizetype(table.size()));
    return table;
}

// Module start: the table first, then the instance.
const std::array<unsigned char, 256> g_upperTable = buildUpperTable();
const std::unique_ptr<TStringManager> g_stringManager = std::make_unique<TStringManager>();

} // namespace

const std::array<unsigned char, 256> &UpperTable = g_upperTable;
TStringManager *const StringManager = g_stringManager.get();

QByteArray TStringManager::PadString(const QByteArray &Text, int16_t Width, char Fill) const
{
    // Widened before the sign change, since 32768 does not fit 16 bits. With Width -5 and a 2-byte
    // Text, n is 3, so the text is copied in at offset 3.
    const int32_t target = Width < 0 ? -int32_t(Width) : int32_t(Width);
    const qsizetype n = target - Text.size();
    if (n <= 0)
        return Text;
    QByteArray result(target, Fill);
    const qsizetype at = Width > 0 ? 0 : n;
    std::copy(Text.cbegin(), Text.cend(), result.begin() + at);
    return result;
}

char TStringManager::CharAt(const QByteArray &Text, int32_t Index) const
{
    if (Index < 1 || Index > Text.size())
        return 0;
    return Text[Index - 1];
}

QByteArray TStringManager::StripChars(const QByteArray &Text, const ByteSet &Chars,
                                      bool MapUpper) const
{
    // Counting first gives the exact size for the unchecked writes below, so both passes must
    // apply the same test, on the byte before any upper-casing.
    qsizetype kept = 0;
    for (char c : Text)
        kept += !Chars.contains(static_cast<unsigned char>(c));
    if (kept == 0)
        return QByteArray();
    QByteArray result(kept, Qt::Uninitialized);
    char *dst = result.data();
    for (char c : Text) {
        const auto b = static_cast<unsigned char>(c);
        if (!Chars.contains(b))
            *dst++ = static_cast<char>(MapUpper ? UpperTable[b] : b);
    }
    return result;
}
