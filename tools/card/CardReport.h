#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "tools/card/CardOptions.h"
#include "tools/card/PortRun.h"

// What a run on many ports says at its end: a table for people, JSON or JUnit
// XML for scripts and CI systems.
namespace Card {

// The highest of the ports' exit statuses; 0 when every port succeeded.
int exitStatus(const QList<PortResult> &results);

QByteArray tableReport(const Request &request, const QList<PortResult> &results);
QByteArray jsonReport(const Request &request, const QList<PortResult> &results);
QByteArray junitReport(const Request &request, const QList<PortResult> &results);
QByteArray report(const Request &request, const QList<PortResult> &results);

// One port's line while the run goes on: name, blocks, rate, state.
QString portProgressLine(const QString &port, qsizetype written, qsizetype total, int32_t blockSize,
                         qint64 elapsedMs, const QString &state);

} // namespace Card
