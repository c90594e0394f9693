#include "workspace/Capture.h"

#include <algorithm>

namespace Capture {

RecentPart recentPart(QByteArrayView text, const ByteSet &dropped, qsizetype room)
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

} // namespace Capture
