#include "workspace/Capture.h"

#include <algorithm>

#include "util/StrMan.h"

namespace {

// XON and XOFF never reach the editor.
const ByteSet kFlowControl{17, 19};

struct RecentPart {
    qsizetype start = 0;
    qsizetype leftOut = 0;
};

// The most recent part of text that is at most room bytes once the bytes in dropped
// are left out: where it starts in text, and how many bytes not dropped lie before it.
RecentPart recentPart(const QByteArray &text, const ByteSet &dropped, qsizetype room)
{
    if (text.size() <= room)
        return {};
    room = std::max<qsizetype>(room, 0);
    const auto keeps = [&](qsizetype i) { return !dropped.contains(uchar(text[i])); };
    RecentPart part{text.size(), 0};
    for (qsizetype kept = 0; part.start > 0; --part.start) {
        if (keeps(part.start - 1) && kept++ == room)
            break;
    }
    for (qsizetype i = 0; i < part.start; ++i)
        part.leftOut += keeps(i);
    return part;
}

} // namespace

Capture::ForEditor Capture::forEditor(qsizetype room) const
{
    const RecentPart part = recentPart(m_text, kFlowControl, room);
    // The part is read in place: a capture may be as large as the editor.
    const QByteArray recent =
        part.start == 0
            ? m_text
            : QByteArray::fromRawData(m_text.constData() + part.start, m_text.size() - part.start);
    ForEditor result{StringManager->StripChars(recent, kFlowControl, false), part.leftOut, {}};
    if (part.leftOut > 0)
        result.notice = QStringLiteral("Text exceeds memo capacity: the editor shows the last "
                                       "%1 bytes of the captured text; the first %2 bytes are "
                                       "left out. Clear empties the capture.")
                            .arg(result.text.size())
                            .arg(part.leftOut);
    return result;
}
