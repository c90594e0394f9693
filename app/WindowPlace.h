#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the main window stands and how big it is on the desktop it meets.
namespace WindowPlace {

// The window's place as designed, its frame's top-left on the screen.
inline constexpr QPoint kDesigned{289, 150};

// frame moved by the least that brings it whole into area; along a side where area is
// too small for it, its edge at area's edge.
QPoint within(const QRect &frame, const QRect &area);

// The client size that shows content whole at a device pixel ratio of factor. A window
// system that rounds each edge of a window to whole device pixels may lose one of them at
// a fractional factor, and a window one logical pixel short of its content scrolls.
QSize clientFor(const QSize &content, qreal factor);

} // namespace WindowPlace
