// tolvane-board: a simulated card controller board on a pseudo-terminal.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include "components/serialport/PortNames.h"
#include "tools/board/CardImage.h"
#include "tools/board/Controller.h"

namespace {

// Replies nobody reads are dropped beyond this, so a closed port cannot grow
// the board without end.
constexpr qsizetype kMaxPending = 16 * 1024 * 1024;

// Flushed after every message: into a pipe or a file stdout is fully buffered, and a program
// waiting for a line would not see it in time.
void say(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("tolvane-board: ") + text + u'\n'), stdout);
    std::fflush(stdout);
}

// Callers pass status 2 for bad arguments; 1 stands for other failures. As it does not return, the
// code after a failed check can rely on the checked value.
[[noreturn]] void fail(const QString &text, int status = 1)
{
    std::fputs(qPrintable(QStringLiteral("tolvane-board: ") + text + u'\n'), stderr);
    std::exit(status);
}

// Reads errno, so it must be called right after the failing call, before another one changes the
// value.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

int milliseconds(const QString &text, const QString &option, int min, int max)
{
    bool ok = false;
    // Text that is no number, or too large for an int, gives 0 with ok false. The value alone
    // would not do, as 0 is allowed for busy-ms.
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        fail(QStringLiteral("--%1 takes milliseconds from %2 to %3, not '%4'")
                 .arg(option)
                 .arg(min)
                 .arg(max)
                 .arg(text),
             2);
    return v;
}

// Has no destructor: run closes both descriptors at its normal end, and after an error the end of
// the process does. -1 means not opened.
struct Terminal {
    int master = -1;
    int slave = -1;
    QString path;
};

Terminal openTerminal()
{
    Terminal t;
    // O_NOCTTY keeps the new terminal from becoming the board's controlling terminal.
    t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt.
    if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0)
        throw Board::Error(systemError("cannot open a pseudo-terminal"));
    char name[256] = {};
    if (::ptsname_r(t.master, name, sizeof name) != 0)
        throw Board::Error(systemError("cannot name the pseudo-terminal"));
    t.path = QString::fromLocal8Bit(name);
    // Held open by the board, so the master never reads a hang-up while the
    // tool has the port closed.
    t.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.slave < 0)
        throw Board::Error(systemError("cannot open the pseudo-terminal's device"));
    // In the default mode the terminal would echo the board's replies back to it as input, hold
    // data until a line end and translate line ends. The master is made non-blocking as well,
    // which flushPending needs in order to stop when the terminal is full.
    termios raw{};
    ::tcgetattr(t.slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(t.slave, TCSANOW, &raw);
    ::fcntl(t.master, F_SETFL, ::fcntl(t.master, F_GETFL) | O_NONBLOCK);
    return t;
}

// Sends what the master takes without blocking; the rest waits for POLLOUT.
void flushPending(int master, QByteArray &pending)
{
    while (!pending.isEmpty()) {
        const ssize_t n = ::write(master, pending.constData(), size_t(pending.size()));
        if (n > 0) {
            pending.remove(0, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The terminal is full. What is left stays in order, and run polls for POLLOUT until
            // there is room.
            break;
        } else {
            throw Board::Error(systemError("cannot write to the pseudo-terminal"));
        }
    }
    // Checked after writing, so only what the terminal would not take counts. Up to 16777216 bytes
    // may wait; one more drops them all, not just the excess.
    if (pending.size() > kMaxPending) {
        say(QStringLiteral("nobody reads the port: %1 bytes of replies dropped")
                .arg(pending.size()));
        pending.clear();
    }
}

int pollTimeout(const Board::Controller &controller, const Board::Clock &clock)
{
    const auto deadline = controller.deadline();
    // A timeout of -1 lets poll wait without limit, as outside a write nothing can run out.
    if (!deadline)
        return -1;
    const auto left = *deadline - clock.now();
    // The deadline is here: poll returns at once and checkTimeout ends the write in the same pass.
    if (left <= Board::Duration::zero())
        return 0;
    // Rounded up, so 1.2 ms left waits 2 ms. Rounded down, the last part of a millisecond would
    // give 0 and the loop would spin until the deadline. The largest idle time, 3600000 ms, fits
    // an int.
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

QString signalName(int signo)
{
    switch (signo) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    // SIGHUP is the only other signal in the set that main blocks.
    default:
        return QStringLiteral("SIGHUP");
    }
}

// Name, size and times are checked before the image is opened, so a mistyped value creates no card
// file. The flipped address has to wait, as its limit is the size of the opened card.
int run(const QCommandLineParser &parser, int signalFd)
{
    const QString name = parser.value(QStringLiteral("name"));
    if (!PortNames::isValidVirtualName(name))
        fail(QStringLiteral("'%1' is not a valid port name").arg(name), 2);
    qint64 size = 0;
    try {
        // Parsed even when an existing image keeps its own size, so a bad --size is refused either
        // way.
        size = Board::parseSize(parser.value(QStringLiteral("size")));
    } catch (const Board::Error &e) {
        fail(e.message(), 2);
    }
    Board::Timing timing;
    // With 0 a packet is stored the moment it is full, so no write can overflow.
    timing.busy = std::chrono::milliseconds(
        milliseconds(parser.value(QStringLiteral("busy-ms")), QStringLiteral("busy-ms"), 0, 60000));
    // At least 1: with 0 the deadline would be the moment of the last byte, and a write whose data
    // did not come along with its command would end at once.
    timing.idle = std::chrono::milliseconds(milliseconds(parser.value(QStringLiteral("idle-ms")),
                                                         QStringLiteral("idle-ms"), 1, 3600000));

    const QString imagePath = parser.value(QStringLiteral("image"));
    Board::CardImage image =
        imagePath.isEmpty() ? Board::CardImage(size) : Board::CardImage::openFile(imagePath, size);
    const QString extent =
        QStringLiteral("%1 bytes, %2 blocks").arg(image.size()).arg(image.blocks());
    if (!image.isFile())
        say(QStringLiteral("card image in memory (%1)").arg(extent));
    else if (image.created())
        say(QStringLiteral("card image %1 created (%2)").arg(image.path(), extent));
    else
        say(QStringLiteral("card image %1 (%2)").arg(image.path(), extent));

    // The terminal has to be open first, as its path is what the name is registered for. The
    // "listening" line follows the registration, so whoever waits for it finds the port in place.
    Terminal terminal = openTerminal();
    PortNames::VirtualPortRegistration registration;
    QString why;
    if (!registration.registerPort(name, terminal.path, &why))
        throw Board::Error(why);
    say(QStringLiteral("listening on %1 (%2), busy time %3 ms")
            .arg(name, terminal.path)
            .arg(timing.busy.count()));

    Board::SteadyClock clock;
    // The controller keeps references to the image and the clock, so both are declared before it
    // and outlive it.
    Board::Controller controller(image, clock, timing);
    controller.setLog([](const QString &line) { say(line); });
    if (parser.isSet(QStringLiteral("flip-byte"))) {
        const QString text = parser.value(QStringLiteral("flip-byte"));
        bool ok = false;
        // Base 0 goes by the prefix: 512 and 0x200 are the same address, and a leading 0 means
        // octal, so 010 is 8.
        const qint64 at = text.toLongLong(&ok, 0);
        // Checked against the opened card and not against --size, which an existing file
        // overrides.
        if (!ok || at < 0 || at >= image.size())
            fail(QStringLiteral("--flip-byte takes a card address below %1, not '%2'")
                     .arg(image.size())
                     .arg(text),
                 2);
        controller.setFlippedByte(at);
        say(QStringLiteral("reads send the byte at %1 with its lowest bit flipped").arg(at));
    }
    QByteArray pending;
    char buffer[65536];
    for (;;) {
        // POLLOUT is asked for only while replies wait. A terminal with room is always writable,
        // so poll would otherwise return at once in every pass.
        pollfd fds[2] = {{terminal.master, short(POLLIN | (pending.isEmpty() ? 0 : POLLOUT)), 0},
                         {signalFd, POLLIN, 0}};
        if (::poll(fds, 2, pollTimeout(controller, clock)) < 0) {
            if (errno == EINTR)
                continue;
            throw Board::Error(systemError("poll"));
        }
        // Looked at before the input, so a stop request wins over commands that arrive in the same
        // pass.
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
                say(signalName(int(info.ssi_signo)) +
                    QStringLiteral(": port %1 removed, exiting").arg(name));
                // Leaves the loop without another flush, so replies still pending are not sent.
                break;
            }
        }
        // A hang-up or an error also leads to read, whose errno then gives the message its reason.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(terminal.master, buffer, sizeof buffer);
            if (n > 0)
                pending += controller.receive(QByteArrayView(buffer, n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw Board::Error(systemError("cannot read the pseudo-terminal"));
        }
        // Needed in every pass: when poll ends by its timeout there are no bytes, and receive,
        // which checks the deadline too, is not called.
        pending += controller.checkTimeout();
        flushPending(terminal.master, pending);
    }
    // Done while the terminal is still open, so the name is given up before its device goes away.
    registration.unregister();
    ::close(terminal.slave);
    ::close(terminal.master);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Taken through a descriptor, so they end the loop cleanly and the link goes.
    sigset_t stop;
    // Blocked before anything else starts, so an early signal waits for the descriptor instead of
    // ending the process, and threads started later inherit the mask.
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    // A write to a pipe whose reader has gone then fails with EPIPE instead of ending the board,
    // for instance when stdout is piped to a program that has exited.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvane-board"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated card controller board. It opens a pseudo-terminal, registers it as a\n"
        "virtual serial port for Tolvane and answers the card command lines\n"
        "'@' option count address (one digit, two and eight hexadecimal digits):\n"
        "  0 read as hexadecimal, 1 read as ASCII, 2 write (count x 512 data bytes\n"
        "  follow, through a 64-byte buffer), 3 erase (blocks set to FF).\n"
        "SIGINT, SIGTERM or SIGHUP remove the port and end the board."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {{QStringLiteral("n"), QStringLiteral("name")},
         QStringLiteral("Register the board as virtual port <name>; a name a running board "
                        "holds is refused. Default: COM1."),
         QStringLiteral("name"),
         QStringLiteral("COM1")},
        {{QStringLiteral("i"), QStringLiteral("image")},
         QStringLiteral("Keep the card in <file>, rewritten atomically after every write and "
                        "erase. A missing or empty file is created as an erased card of "
                        "--size bytes; an existing file keeps its size. Without it the card "
                        "lives in memory."),
         QStringLiteral("file")},
        {{QStringLiteral("s"), QStringLiteral("size")},
         QStringLiteral("Card size in bytes, or with K, M or G (1024-based): a multiple of 512, "
                        "at most 4G. Default: 8M."),
         QStringLiteral("size"),
         QStringLiteral("8M")},
        {QStringLiteral("busy-ms"),
         QStringLiteral("Milliseconds a full 64-byte packet keeps the write buffer busy; a byte "
                        "arriving meanwhile is an overflow and the write is refused. Default: 20."),
         QStringLiteral("ms"), QStringLiteral("20")},
        {QStringLiteral("flip-byte"),
         QStringLiteral("A faulty board: every read that covers card address <address> (decimal, "
                        "or hexadecimal after 0x) sends that byte with its lowest bit flipped; "
                        "the card itself keeps it right."),
         QStringLiteral("address")},
        {QStringLiteral("idle-ms"),
         QStringLiteral("Milliseconds without a data byte after which an unfinished write ends "
                        "with an error. Default: 2000."),
         QStringLiteral("ms"), QStringLiteral("2000")},
    });
    // process ends the program itself for --help, --version and unknown options, so the code below
    // sees only a command line that was parsed.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1'; see --help")
                 .arg(parser.positionalArguments().first()),
             2);

    // Takes the same set that was blocked above: a signal that is not blocked gets its default
    // action and is not left for the descriptor to read.
    const int signalFd = ::signalfd(-1, &stop, SFD_CLOEXEC);
    if (signalFd < 0)
        fail(systemError("signalfd"));
    try {
        // Errors about the image, the terminal or the port are thrown out of run and end below
        // with status 1, while bad arguments have already left through fail with status 2.
        return run(parser, signalFd);
    } catch (const Exception &e) {
        fail(e.message());
    } catch (const std::bad_alloc &) {
        // The card is held whole in memory, up to 4 GiB, so a large --size or image file can be
        // enough to get here.
        fail(QStringLiteral("out of memory"));
    }
}
