#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "components/serialport/ComPort.h"

// tolvane-card's command line: a sub-command, its arguments and the options.
namespace Card {

// Exit statuses; the man page lists them.
enum Exit : int {
    Ok = 0,
    Failed = 1,       // the file or the stored settings cannot be read, the answer not written
    Usage = 2,        // bad arguments, numbers, address or settings
    PortFailed = 3,   // the port cannot be opened, or was lost
    WriteFailed = 4,  // a write failed or its time-out ran out
    NoAnswer = 5,     // the board stayed quiet for the idle time
    VerifyFailed = 6, // what the board read back differs from what was written
    Interrupted = 130,
};

enum class Command { Read, Write, Erase, Verify };

// The line settings given on the command line; what is not given stays as the
// store or the port's own defaults have it.
struct LineOptions {
    bool fromStore = false;
    std::optional<TBaudRate> baudRate;
    int32_t customBaudRate = 0; // with brCustom
    std::optional<TDataBits> dataBits;
    std::optional<TParityBits> parity;
    std::optional<TStopBits> stopBits;
    std::optional<TFlowControl> flow;

    // Whether any line setting is given (the port's name is none).
    bool setsLine() const { return baudRate || dataBits || parity || stopBits || flow; }
};

struct Request {
    Command command = Command::Read;
    int32_t address = 0;
    int32_t count = 1; // read and erase
    bool ascii = false;
    QString file; // write and verify
    LineOptions line;
    QStringList ports;         // --port, in their order
    QString portsFile;         // --ports
    qsizetype portsFileAt = 0; // its names go before ports[portsFileAt]
    int jobs = 0;              // at most this many ports at once; 0: all
    bool verify = true;        // a write reads its blocks back
    enum class Report { None, Table, Json, Junit };
    Report report = Report::None; // None: one port's answer as it comes
    int32_t blockSize = 512;
    char pad = '.';
    QByteArray key = "@";
    int32_t delayMs = 50;
    int32_t idleMs = 500;
    // The session log: the raw log at this path (empty: as the store has it), a stamped
    // text beside it.
    QString logFile;
    bool timestamps = false;

    // The option code of the command line: "0" or "1" for a read, "2", "3"; a
    // verify's is its read-back's.
    QByteArray option() const;
    // The command's name, as given.
    QString commandName() const;
};

struct Parsed {
    enum class Kind { Run, Help, Version, Error };
    Kind kind = Kind::Error;
    Request request;
    QString error;
};

// The arguments after the program's name.
Parsed parse(const QStringList &arguments);

// The names of a ports file: one a line, blanks around it dropped, "#" to the
// line's end a comment.
QStringList portsFromText(const QByteArray &text);

QString helpText();
QString versionText();

} // namespace Card
