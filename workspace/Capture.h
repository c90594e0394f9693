#pragma once

#include <QByteArrayView>

#include "util/StrMan.h"

// The received text held for the editor until "C&lear".
namespace Capture {

// The most recent part of text that is at most room bytes once the bytes in dropped
// are left out: where it starts in text, and how many bytes not dropped lie before it.
struct RecentPart {
    qsizetype start = 0;
    qsizetype leftOut = 0;
};
RecentPart recentPart(QByteArrayView text, const ByteSet &dropped, qsizetype room);

} // namespace Capture
