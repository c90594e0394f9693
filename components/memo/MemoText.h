#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include "util/Exception.h"

// The editor's bytes and the text it shows for them. The editor holds bytes of the
// code page exactly as they are sent and saved; CR LF is a line break, every other
// control byte but TAB is shown as its control picture (U+2400 + byte, U+2421 for
// DEL), so that whatever is shown turns back into the same bytes.
namespace MemoText {

// The most bytes an editor holds unless told otherwise. With the capture it came from,
// its rows and the clipboard, a full editor costs a few times this, which a 64-bit
// process can afford; offsets into the text fit an int.
inline constexpr qsizetype Capacity = qsizetype(sizeof(void *) >= 8 ? 512 : 64) * 1024 * 1024;

} // namespace MemoText

// More text than the editor holds: "Text exceeds memo capacity".
class EMemoCapacity : public Exception {
public:
    EMemoCapacity();
};

namespace MemoText {

inline constexpr QByteArrayView LineBreak = "\r\n";

// The character shown for a byte that is not part of a CR LF line break.
char16_t shownChar(unsigned char byte);

// The text shown for bytes, line breaks given as lineBreak.
QString toShown(QByteArrayView bytes, QStringView lineBreak = u"\n");

// The text other programs get for bytes: the code page's characters, every control
// byte as itself, CR LF as a line break ("\n").
QString toPlain(QByteArrayView bytes);

// The bytes for text typed or pasted: CR LF, CR, LF and the Unicode line and
// paragraph separators are line breaks; control pictures are their bytes;
// characters outside the code page become '?'.
QByteArray fromShown(QStringView text);

// Adds line as the text's last line: after the text when it is empty or ends with
// a line break, else after a new line break. Without a line break at the end
// of the line in the second case, as a memo does it. An empty text takes over the
// line's bytes rather than copying them.
void appendLine(QByteArray &text, QByteArray line);

// True when a line break ends at pos (bytes pos-2, pos-1 are CR LF).
inline bool breakEndsAt(QByteArrayView bytes, qsizetype pos)
{
    return pos >= 2 && bytes[pos - 2] == '\r' && bytes[pos - 1] == '\n';
}

// True when a line break starts at pos.
inline bool breakStartsAt(QByteArrayView bytes, qsizetype pos)
{
    return pos + 1 < bytes.size() && bytes[pos] == '\r' && bytes[pos + 1] == '\n';
}

} // namespace MemoText
