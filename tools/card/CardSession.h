#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>

#include "tools/card/CardOptions.h"

namespace Card {

// Where a run's output goes.
struct Output {
    // The board's answer, byte for byte, as it arrives (on many ports or with a
    // report: the report); false when it cannot be written.
    std::function<bool(QByteArrayView)> answer;
    // One diagnostic line, without its line end.
    std::function<void(const QString &)> diagnostic;
    // Redraws the progress line of a write (one line per port on many); empty when
    // standard error is no terminal.
    std::function<void(const QString &)> progress;
};

// Runs the request on every port at once (at most --jobs at a time): each opened,
// the command sent, the answer awaited until the board has been quiet for the
// idle time, a write read back, the port closed. One port alone passes its
// answer on as it comes; many give a report at the end. Gives the exit status,
// the highest of the ports'.
int run(const Request &request, const Output &output);

// The progress line of a write: a bar, blocks sent, bytes per second and the
// time left. elapsedMs counts from the first data byte.
QString progressLine(qsizetype written, qsizetype total, int32_t blockSize, qint64 elapsedMs);

} // namespace Card
