/*
 * Fits a window's frame into a screen area, each axis on its own, and pads the client size at
 * fractional scales.
 */
#include "app/WindowPlace.h"

#include <algorithm>
#include <cmath>

namespace WindowPlace {

namespace {

int along(int start, int length, int areaStart, int areaLength)
{
    // This also keeps the upper bound below from falling under the lower, which std::clamp
    // requires.
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

QPoint within(const QRect &frame, const QRect &area)
{
    return {along(frame.x(), frame.width(), area.x(), area.width()),
            along(frame.y(), frame.height(), area.y(), area.height())};
}

QSize clientFor(const QSize &content, qreal factor)
{
    if (factor == std::floor(factor))
        return content;
    return content + QSize(1, 1);
}

} // namespace WindowPlace
