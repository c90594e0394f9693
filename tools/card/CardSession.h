#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>

#include "tools/card/CardOptions.h"

namespace Card {

// Where a run's output goes.
struct Output {
    // The board's answer, byte for byte, as it arrives; false when it cannot be written.
    std::function<bool(QByteArrayView)> answer;
    // One diagnostic line, without its line end.
    std::function<void(const QString &)> diagnostic;
    // Redraws the progress line of a write; empty when standard error is no terminal.
    std::function<void(const QString &)> progress;
};

// Opens the port, sends the request, passes on the answer until the board has
// been quiet for the idle time, and closes the port. Gives the exit status.
int run(const Request &request, const Output &output);

// The progress line of a write: a bar, blocks sent, bytes per second and the
// time left. elapsedMs counts from the first data byte.
QString progressLine(qsizetype written, qsizetype total, int32_t blockSize, qint64 elapsedMs);

} // namespace Card
