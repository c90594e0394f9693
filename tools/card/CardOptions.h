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
    Failed = 1,      // the file or the stored settings cannot be read, the answer not written
    Usage = 2,       // bad arguments, numbers, address or settings
    PortFailed = 3,  // the port cannot be opened, or was lost
    WriteFailed = 4, // a write failed or its time-out ran out
    NoAnswer = 5,    // the board stayed quiet for the idle time
    Interrupted = 130,
};

enum class Command { Read, Write, Erase };

// The line settings given on the command line; what is not given stays as the
// store or the port's own defaults have it.
struct LineOptions {
    bool fromStore = false;
    std::optional<QString> port;
    std::optional<TBaudRate> baudRate;
    int32_t customBaudRate = 0; // with brCustom
    std::optional<TDataBits> dataBits;
    std::optional<TParityBits> parity;
    std::optional<TStopBits> stopBits;
    std::optional<TFlowControl> flow;
};

struct Request {
    Command command = Command::Read;
    int32_t address = 0;
    int32_t count = 1; // read and erase
    bool ascii = false;
    QString file; // write
    LineOptions line;
    int32_t blockSize = 512;
    char pad = '.';
    QByteArray key = "@";
    int32_t delayMs = 50;
    int32_t idleMs = 500;
    // The session log: the raw log at this path (empty: as the store has it), a stamped
    // text beside it.
    QString logFile;
    bool timestamps = false;

    // The option code of the command line: "0" or "1" for a read, "2", "3".
    QByteArray option() const;
};

struct Parsed {
    enum class Kind { Run, Help, Version, Error };
    Kind kind = Kind::Error;
    Request request;
    QString error;
};

// The arguments after the program's name.
Parsed parse(const QStringList &arguments);

QString helpText();
QString versionText();

} // namespace Card
