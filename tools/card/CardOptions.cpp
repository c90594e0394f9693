/*
 * Turns the command-line arguments into one Request, or into a help, version or error result, and
 * holds the help and version texts. parse() calls parseOrThrow(), which walks the arguments once,
 * filling the request option by option and setting the bare arguments aside. The command, its
 * address and the rules that tie options together are settled after the walk, since options may
 * stand before or after them. A check that fails throws through usage(), and parse() turns that
 * into an error message, so a half-filled request never gets out.
 */
#include "tools/card/CardOptions.h"

#include "protocol/BlockTransfer.h"
#include "protocol/CommandLine.h"
#include "util/CodePage.h"
#include "util/Numbers.h"

namespace Card {
namespace {

// Carries a finished message from the check that failed up to parse(), which catches it.
struct UsageError {
    QString message;
};

// Being noreturn, it lets named() end without a return value and lets the parser rely on each
// check once it is past it.
[[noreturn]] void usage(const QString &message)
{
    throw UsageError{message};
}

// A name of the component's list exactly (without regard to case), not the
// fall-back an unknown name gets when a stored value is loaded.
template <typename E>
std::optional<E> exactName(const QString &text, E (*fromName)(const QString &),
                           QString (*toName)(E))
{
    // An unknown name does not fail here but comes back as some fall-back value, so the value
    // alone cannot tell a good name from a bad one.
    const E value = fromName(text);
    // Naming the value again shows whether the fall-back was used: its name then differs from the
    // text given. Only the case may differ, so "even" passes for "Even".
    if (toName(value).compare(text, Qt::CaseInsensitive) == 0)
        return value;
    return std::nullopt;
}

// Used for the settings that have no custom form on the command line, so the name "Custom" is
// turned away like an unknown one. The baud rate does not come through here, as it does accept
// custom values.
template <typename E>
E named(const QString &option, const QString &text, E (*fromName)(const QString &),
        QString (*toName)(E), const char *choices)
{
    if (const auto v = exactName(text, fromName, toName); v && toName(*v) != u"Custom")
        return *v;
    // The three texts go in with a single arg() call, so a "%1" typed by the user is not taken for
    // a place to fill.
    usage(QStringLiteral("--%1 takes %2, not '%3'").arg(option, QLatin1String(choices), text));
}

// One character of the code page, as the window's one-character fields hold.
QByteArray character(const QString &option, const QString &text, bool mayBeEmpty)
{
    // The length is counted after conversion, in bytes of the code page, since one byte is what
    // the request stores.
    const QByteArray bytes = CodePage::fromUnicode(text);
    if (bytes.size() > 1 || (bytes.isEmpty() && !mayBeEmpty))
        usage(QStringLiteral("--%1 takes %2 character, not '%3'")
                  .arg(option, QLatin1String(mayBeEmpty ? "at most one" : "one"), text));
    return bytes;
}

// Options taking a value, and the flags.
const QStringList kValued = {"port",       "ports",  "jobs",      "report", "baud",
                             "data-bits",  "parity", "stop-bits", "flow",   "log",
                             "block-size", "pad",    "delay",     "key",    "idle-ms"};
// The names in both lists need a branch in parseOrThrow() too. A flag without one would count as
// --version, and a valued option without one would be accepted and have no effect.
const QStringList kFlags = {"ascii", "from-store", "no-verify", "timestamps", "help", "version"};

// Options are checked in the order given and the first bad one throws. An option given again
// replaces its earlier value, except --port, which adds to the list.
Parsed parseOrThrow(const QStringList &arguments)
{
    Parsed p;
    Request &r = p.request;
    QStringList positional;
    bool optionsEnd = false;
    bool help = false, version = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // A single dash leads a negative number, which the address may be.
        if (optionsEnd || !arg.startsWith(QLatin1String("--"))) {
            if (!optionsEnd && arg == QLatin1String("-h"))
                help = true;
            else
                positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        const qsizetype eq = arg.indexOf(u'=');
        // For "--baud=9600" eq is 6, so the name is the 4 characters from index 2, "baud". Without
        // "=" the length -1 takes the rest of the argument.
        const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
        std::optional<QString> value;
        // An empty text after "=" still counts as a value, which is how "--key=" asks for an empty
        // key.
        if (eq >= 0)
            value = arg.mid(eq + 1);
        if (kFlags.contains(name)) {
            // A flag never consumes the next argument, so a value can only have come with "=".
            if (value)
                usage(QStringLiteral("--%1 takes no value").arg(name));
            if (name == u"ascii")
                r.ascii = true;
            else if (name == u"from-store")
                r.line.fromStore = true;
            else if (name == u"no-verify")
                r.verify = false;
            else if (name == u"timestamps")
                r.timestamps = true;
            else if (name == u"help")
                help = true;
            else
                version = true;
            continue;
        }
        if (!kValued.contains(name))
            usage(QStringLiteral("unknown option '%1'").arg(arg));
        if (!value) {
            // The next argument is taken whatever it looks like, even with leading dashes, so
            // "--delay -5" reaches the delay's own check. Advancing i keeps the loop from reading
            // it again.
            if (++i >= arguments.size())
                usage(QStringLiteral("--%1 needs a value").arg(name));
            value = arguments[i];
        }
        const QString &v = *value;
        if (name == u"port") {
            if (v.isEmpty())
                usage(QStringLiteral("--port needs a name"));
            if (r.ports.contains(v))
                usage(QStringLiteral("port %1 is given twice").arg(v));
            r.ports << v;
        } else if (name == u"ports") {
            if (v.isEmpty())
                usage(QStringLiteral("--ports needs a file"));
            r.portsFile = v;
            // Remembers how many --port names came before the file, so that its names can keep
            // their place. With "--port A --ports F --port B" this is 1, and the file's names
            // belong between A and B.
            r.portsFileAt = r.ports.size();
        } else if (name == u"jobs") {
            r.jobs = Numbers::StrToInt(v);
            if (r.jobs < 1)
                usage(QStringLiteral("--jobs must be at least 1"));
        } else if (name == u"report") {
            if (v == u"table")
                r.report = Request::Report::Table;
            else if (v == u"json")
                r.report = Request::Report::Json;
            else if (v == u"junit")
                r.report = Request::Report::Junit;
            else
                usage(QStringLiteral("--report takes table, json or junit, not '%1'").arg(v));
        } else if (name == u"baud") {
            // The custom entry of the list is excluded, as the word alone gives no rate. It then
            // falls to the number check below and is refused there.
            if (const auto b = exactName(v, &ComNames::baudRateFromName, &ComNames::baudRate);
                b && *b != TBaudRate::brCustom) {
                r.line.baudRate = *b;
            } else {
                // Any other rate is the component's custom rate.
                bool ok = false;
                const int rate = v.toInt(&ok);
                if (!ok || rate <= 0)
                    usage(QStringLiteral("--baud takes a rate in bits per second, such as "
                                         "19200, not '%1'")
                              .arg(v));
                // Both fields are set together, because customBaudRate has a meaning only beside
                // brCustom. A rate such as 12345, if not in the list, is stored this way.
                r.line.baudRate = TBaudRate::brCustom;
                r.line.customBaudRate = rate;
            }
        } else if (name == u"data-bits") {
            r.line.dataBits =
                named(name, v, &ComNames::dataBitsFromName, &ComNames::dataBits, "5, 6, 7 or 8");
        } else if (name == u"parity") {
            r.line.parity = named(name, v, &ComNames::parityFromName, &ComNames::parity,
                                  "None, Odd, Even, Mark or Space");
        } else if (name == u"stop-bits") {
            r.line.stopBits =
                named(name, v, &ComNames::stopBitsFromName, &ComNames::stopBits, "1, 1.5 or 2");
        } else if (name == u"flow") {
            r.line.flow = named(name, v, &ComNames::flowControlFromName, &ComNames::flowControl,
                                "Hardware, Software or None");
        } else if (name == u"log") {
            if (v.isEmpty())
                usage(QStringLiteral("--log needs a file name"));
            r.logFile = v;
        } else if (name == u"block-size") {
            r.blockSize = Numbers::StrToInt(v);
            // Only the block size is filled in and the other fields keep their defaults, so the
            // check does not depend on which options were read before. A notice that is not empty
            // is the error text.
            if (const QString notice = BlockTransfer::check({.blockSize = r.blockSize});
                !notice.isEmpty())
                usage(notice);
        } else if (name == u"pad") {
            // at(0) relies on character() having refused an empty text, which the false asks for.
            r.pad = character(name, v, false).at(0);
        } else if (name == u"key") {
            r.key = character(name, v, true);
        } else if (name == u"delay") {
            r.delayMs = Numbers::StrToInt(v);
            if (const QString notice = BlockTransfer::check({.delayMs = r.delayMs});
                !notice.isEmpty())
                usage(notice);
        } else if (name == u"idle-ms") {
            r.idleMs = Numbers::StrToInt(v);
            if (r.idleMs < 1)
                usage(QStringLiteral("--idle-ms must be at least 1"));
        }
    }
    // Looked at before the command, so "--help" works without one. A bad option anywhere in the
    // arguments has thrown by then, and help goes before version when both are given.
    if (help) {
        p.kind = Parsed::Kind::Help;
        return p;
    }
    if (version) {
        p.kind = Parsed::Kind::Version;
        return p;
    }

    if (positional.isEmpty())
        usage(QStringLiteral("no command given: read, write, verify or erase"));
    // Taking the command off leaves the address at index 0 and the file or count at index 1 for
    // the checks below.
    const QString command = positional.takeFirst();
    if (command == u"read")
        r.command = Command::Read;
    else if (command == u"write")
        r.command = Command::Write;
    else if (command == u"erase")
        r.command = Command::Erase;
    else if (command == u"verify")
        r.command = Command::Verify;
    else
        usage(QStringLiteral("unknown command '%1': read, write, verify or erase").arg(command));
    // True for verify as well, since both commands compare or send a file and so take the same
    // arguments.
    const bool write = r.command == Command::Write || r.command == Command::Verify;
    if (positional.isEmpty())
        usage(QStringLiteral("%1 needs an address").arg(command));
    if (write && positional.size() < 2)
        usage(QStringLiteral("%1 needs a file").arg(command));
    // Index 2 is the first argument too many, after the address and the file or count.
    if (positional.size() > 2)
        usage(QStringLiteral("unexpected argument '%1'").arg(positional[2]));
    if (r.ascii && r.command != Command::Read)
        usage(QStringLiteral("--ascii goes with read only"));

    r.address = Numbers::StrToInt(positional[0]);
    // The second argument is a file name for write and verify but a number for read and erase.
    // Without it the count keeps its default of 1.
    if (write)
        r.file = positional[1];
    else if (positional.size() > 1)
        r.count = Numbers::StrToInt(positional[1]);
    // Has to wait until all options are read, because --block-size may follow the address, as in
    // "read 256 --block-size 256".
    if (!CommandLine::addressFits(r.address, r.blockSize))
        usage(CommandLine::addressNotice());
    if (!r.verify && r.command != Command::Write)
        usage(QStringLiteral("--no-verify goes with write only"));
    // With --from-store an empty port list is allowed and left for the stored port to fill.
    if (r.ports.isEmpty() && r.portsFile.isEmpty() && !r.line.fromStore)
        usage(QStringLiteral("no port given: --port NAME, or --from-store for the one the "
                             "window saved"));
    // One file cannot hold the logs of many ports; the stored folder can.
    if (!r.logFile.isEmpty() && (r.ports.size() > 1 || !r.portsFile.isEmpty()))
        usage(QStringLiteral("--log FILE goes with one port; --from-store logs each port "
                             "in the window's log folder"));
    // With --from-store the stored log may be the one stamped.
    if (r.timestamps && r.logFile.isEmpty() && !r.line.fromStore)
        usage(QStringLiteral("--timestamps goes with --log FILE or --from-store"));
    p.kind = Parsed::Kind::Run;
    return p;
}

} // namespace

// A verify gives the same code as a read with --ascii, so its read-back gets the blocks as they
// are and not as hexadecimal.
QByteArray Request::option() const
{
    switch (command) {
    case Command::Read:
        return ascii ? "1" : "0";
    case Command::Verify:
        return "1";
    case Command::Write:
        return "2";
    case Command::Erase:
        return "3";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new command lacks a case.
    return {};
}

QString Request::commandName() const
{
    switch (command) {
    case Command::Read:
        return QStringLiteral("read");
    case Command::Write:
        return QStringLiteral("write");
    case Command::Erase:
        return QStringLiteral("erase");
    case Command::Verify:
        return QStringLiteral("verify");
    }
    return {};
}

// Keeps the order of the lines and any name that appears twice. No name can contain "#", as the
// first one cuts the line.
QStringList portsFromText(const QByteArray &text)
{
    QStringList names;
    for (QByteArray line : text.split('\n')) {
        if (const qsizetype hash = line.indexOf('#'); hash >= 0)
            line.truncate(hash);
        // Trimming comes after the comment is cut, so "COM3 # left" gives "COM3" without the blank
        // before the mark. It also removes the carriage return of a Windows line end, and a line
        // of comment alone becomes empty and is skipped.
        line = line.trimmed();
        if (!line.isEmpty())
            names << QString::fromLocal8Bit(line);
    }
    return names;
}

// Reports both kinds of failure the same way, the broken usage rules and the numbers that cannot
// be converted, so the caller has only the kind to look at.
Parsed parse(const QStringList &arguments)
{
    try {
        return parseOrThrow(arguments);
    } catch (const UsageError &e) {
        // A new Parsed starts with Kind::Error, so only the message needs setting, and nothing
        // read before the failure is carried over.
        Parsed p;
        p.error = e.message;
        return p;
    } catch (const EConvertError &e) {
        Parsed p;
        p.error = e.message();
        return p;
    }
}

QString versionText()
{
    // TOLVANE_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    return QStringLiteral("tolvane-card " TOLVANE_VERSION "\n");
}

// The defaults named here are written out by hand and must follow those in Request: block size
// 512, pad ".", delay 50, key "@", idle time 500 and count 1. The exit statuses repeat the Exit
// enum in the same way.
QString helpText()
{
    return QStringLiteral(
        "Usage: tolvane-card read ADDR [COUNT] [--ascii] OPTIONS\n"
        "       tolvane-card write ADDR FILE [--no-verify] OPTIONS\n"
        "       tolvane-card verify ADDR FILE OPTIONS\n"
        "       tolvane-card erase ADDR [COUNT] OPTIONS\n"
        "\n"
        "Sends one card command line to the board and copies its answer to standard\n"
        "output as it arrives. read asks for COUNT blocks (default 1) as hexadecimal,\n"
        "or as they are with --ascii; write sends FILE padded to whole blocks, one byte\n"
        "per write, pausing after every 64 bytes, then reads the blocks back and\n"
        "compares them; verify does the read-back alone; erase clears COUNT blocks.\n"
        "Numbers are decimal, or hexadecimal after $, x or 0x; ADDR is a byte address,\n"
        "a multiple of the block size.\n"
        "With more than one port, or --report, the command runs on every port at once\n"
        "and a report follows at the end on standard output.\n"
        "\n"
        "Port:\n"
        "  --port NAME        COMn, a device path, a virtual port's name,\n"
        "                     rfc2217://HOST:PORT (a device server that takes the\n"
        "                     line settings) or socket://HOST:PORT (raw TCP: the\n"
        "                     server's own line settings apply); may be repeated\n"
        "  --ports FILE       the ports named in FILE, one a line, # comments\n"
        "  --jobs N           at most N ports at the same time (default: all)\n"
        "  --from-store       the line settings and session log the window saved (and\n"
        "                     its port when none is given); the options below given as\n"
        "                     well take their place\n"
        "  --baud RATE        110 ... 256000 (default 19200)\n"
        "  --data-bits N      5, 6, 7 or 8 (default 8)\n"
        "  --parity P         None, Odd, Even, Mark or Space (default None)\n"
        "  --stop-bits N      1, 1.5 or 2 (default 1)\n"
        "  --flow F           Hardware, Software or None (default Hardware)\n"
        "Session log (the bytes received, as they came):\n"
        "  --log FILE         written to FILE, which must not exist yet; with\n"
        "                     --from-store, the window's stored log goes there\n"
        "  --timestamps       a stamped text beside it (FILE without .log, and .txt)\n"
        "Card:\n"
        "  --block-size N     bytes in a card block (default 512)\n"
        "  --pad C            pad character of a write (default .)\n"
        "  --delay MS         pause after every 64 bytes of a write (default 50)\n"
        "  --key C            start key of the command line; may be empty (default @)\n"
        "  --idle-ms MS       quiet time that ends the answer (default 500)\n"
        "  --no-verify        write without reading the blocks back\n"
        "Report:\n"
        "  --report FORMAT    table, json or junit, on standard output\n"
        "  --help, --version\n"
        "\n"
        "Exit status: 0 answered, 1 file or stored settings unreadable or session log\n"
        "stopped, 2 bad usage, 3 port cannot be opened or was lost, 4 write failed or\n"
        "timed out, 5 no answer, 6 verify failed, 130 interrupted; on many ports the\n"
        "highest of theirs.\n");
}

} // namespace Card
