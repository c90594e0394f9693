/*
 * Turns the results of the ports into a table, JSON or JUnit XML, and formats the progress line of
 * a single port. report() picks the format from the request, and each builder walks the same
 * result list in its given order. They share exitStatus() for the overall status, or the codes
 * behind it, and detail() or the plain fields for the text, so the formats agree on which ports
 * failed. Nothing is kept between calls and nothing is printed here: the text is returned to the
 * caller.
 */
#include "tools/card/CardReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>
#include <algorithm>

#include "protocol/BlockTransfer.h"

namespace Card {
namespace {

// Gives three decimals with a point whatever the locale, so 1234 ms becomes "1.234".
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

// The ports whose status is the program's.
QStringList deciding(const QList<PortResult> &results)
{
    // With the codes 0, 3, 6 and 3 the status is 6 and only the third port is listed. When all are
    // ok the list stays empty, as no port has to be blamed.
    const int status = exitStatus(results);
    QStringList ports;
    for (const PortResult &r : results) {
        if (status != 0 && r.code == status)
            ports << r.port;
    }
    return ports;
}

QString detail(const PortResult &r)
{
    // The error goes before the answer, so a port that has both shows why it failed.
    return r.error.isEmpty() ? r.answer : r.error;
}

} // namespace

// The highest code wins, which makes the numeric order of the Exit values matter: an interrupted
// port (130) outranks all the others. An empty list gives Ok.
int exitStatus(const QList<PortResult> &results)
{
    int status = Ok;
    for (const PortResult &r : results)
        status = std::max(status, r.code);
    return status;
}

QByteArray tableReport(const Request &, const QList<PortResult> &results)
{
    // Starts at the length of the heading "PORT" and grows to the longest port name. It must be
    // final before the first row is made, since row() reads it by reference.
    qsizetype portWidth = 4;
    for (const PortResult &r : results)
        portWidth = std::max(portWidth, r.port.size());
    auto row = [&](const QString &port, const QString &result, const QString &blocks,
                   const QString &secs, const QString &text) {
        // The widths are minimums, so a longer text pushes the rest of its row to the right and is
        // not cut. Trimming drops the blanks left at the end when the last column is empty.
        return (port.leftJustified(portWidth) + QLatin1String("  ") + result.leftJustified(13) +
                QLatin1String("  ") + blocks.rightJustified(6) + QLatin1String("  ") +
                secs.rightJustified(8) + QLatin1String("  ") + text)
                   .trimmed() +
               u'\n';
    };
    QString out = row(QStringLiteral("PORT"), QStringLiteral("RESULT"), QStringLiteral("BLOCKS"),
                      QStringLiteral("SECONDS"), QStringLiteral("ANSWER OR ERROR"));
    for (const PortResult &r : results)
        out += row(r.port, outcomeName(r.outcome), QString::number(r.blocks), seconds(r.elapsedMs),
                   detail(r));
    const int status = exitStatus(results);
    qsizetype ok = 0;
    // The comparison adds 1 for a port that is ok and 0 for any other.
    for (const PortResult &r : results)
        ok += r.code == Ok;
    out += QStringLiteral("%1 of %2 port(s) ok").arg(ok).arg(results.size());
    if (status != 0)
        out += QStringLiteral("; exit status %1 from %2")
                   .arg(status)
                   .arg(deciding(results).join(QStringLiteral(", ")));
    return (out + u'\n').toLocal8Bit();
}

QByteArray jsonReport(const Request &request, const QList<PortResult> &results)
{
    QJsonArray ports;
    for (const PortResult &r : results) {
        QJsonObject o;
        o[QLatin1String("port")] = r.port;
        o[QLatin1String("command")] = request.commandName();
        // The address is held in a signed 32-bit field, so one from 0x80000000 up is negative
        // there. Going through uint32_t writes it as 2147483648 and not as -2147483648.
        o[QLatin1String("address")] = qint64(uint32_t(request.address));
        o[QLatin1String("blocks")] = r.blocks;
        o[QLatin1String("result")] = outcomeName(r.outcome);
        o[QLatin1String("exit_code")] = r.code;
        o[QLatin1String("seconds")] = double(r.elapsedMs) / 1000.0;
        o[QLatin1String("bytes_sent")] = r.bytesSent;
        // The key is written in every case, with null when there is no difference, because 0 is a
        // value of its own.
        o[QLatin1String("first_difference")] =
            r.firstDifference ? QJsonValue(qint64(*r.firstDifference)) : QJsonValue();
        o[QLatin1String("answer")] = r.answer;
        o[QLatin1String("error")] = r.error;
        ports.append(o);
    }
    QJsonObject top;
    top[QLatin1String("exit_code")] = exitStatus(results);
    // Lists the ports that share the top status, and is an empty array when that status is 0.
    top[QLatin1String("exit_code_from")] = QJsonArray::fromStringList(deciding(results));
    top[QLatin1String("ports")] = ports;
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

QByteArray junitReport(const Request &request, const QList<PortResult> &results)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    qint64 totalMs = 0;
    qsizetype failures = 0;
    for (const PortResult &r : results) {
        // The suite's time is that of the slowest port, not the sum: 2000 ms and 3500 ms give
        // 3.500.
        totalMs = std::max(totalMs, r.elapsedMs);
        failures += r.code != Ok;
    }
    // The address appears in hexadecimal without a prefix, so 512 reads "200". The same text
    // serves as the class name of each test case.
    const QString suite =
        QStringLiteral("tolvane-card %1 %2")
            .arg(request.commandName(), QString::number(uint32_t(request.address), 16).toUpper());
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), suite);
    xml.writeAttribute(QStringLiteral("tests"), QString::number(results.size()));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    // Every code other than Ok is counted under failures, so this stays at zero.
    xml.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("time"), seconds(totalMs));
    for (const PortResult &r : results) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("classname"), suite);
        xml.writeAttribute(QStringLiteral("name"), r.port);
        xml.writeAttribute(QStringLiteral("time"), seconds(r.elapsedMs));
        if (r.code != Ok) {
            xml.writeStartElement(QStringLiteral("failure"));
            xml.writeAttribute(QStringLiteral("type"), outcomeName(r.outcome));
            // The text goes into the attribute and the element's body alike, and the writer
            // escapes it in both.
            xml.writeAttribute(QStringLiteral("message"),
                               QStringLiteral("exit code %1: %2").arg(r.code).arg(detail(r)));
            xml.writeCharacters(detail(r));
            xml.writeEndElement();
        }
        // Written for failed ports too, so an answer that the error displaced in detail() is still
        // in the report.
        if (!r.answer.isEmpty())
            xml.writeTextElement(QStringLiteral("system-out"), r.answer);
        xml.writeEndElement();
    }
    // Closes testsuite, then testsuites. Each test case has already closed itself inside the loop.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QByteArray report(const Request &request, const QList<PortResult> &results)
{
    switch (request.report) {
    case Request::Report::Json:
        return jsonReport(request, results);
    case Request::Report::Junit:
        return junitReport(request, results);
    // A request without --report gets the table, which is what a run on several ports prints by
    // default.
    case Request::Report::None:
    case Request::Report::Table:
        break;
    }
    return tableReport(request, results);
}

// Builds one line without a line end, leaving it to the caller how the line is shown or replaced.
QString portProgressLine(const QString &port, qsizetype written, qsizetype total, int32_t blockSize,
                         qint64 elapsedMs, const QString &state)
{
    const BlockTransfer::Figures f = BlockTransfer::figures(written, total, blockSize, elapsedMs);
    QString line = port + QStringLiteral("  %1/%2 blocks").arg(f.blocksSent).arg(f.blocks);
    // A negative rate stands for no rate, and the line then goes straight from the blocks to the
    // state.
    if (f.bytesPerSecond >= 0)
        line += QStringLiteral("  %1 B/s").arg(f.bytesPerSecond);
    return line + QLatin1String("  ") + state;
}

} // namespace Card
