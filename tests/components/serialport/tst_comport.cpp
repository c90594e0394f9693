// The serial port component over pseudo-terminals.
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "components/serialport/ComPort.h"
#include "components/serialport/ComPortLock.h"
#include "components/serialport/tty/ComPortBaud.h"
#include "components/serialport/tty/ComPortTermios.h"
#include "support/DriverStandIn.h"
#include "support/FarEnd.h"
#include "support/Holder.h"
#include "support/TestSupport.h"

namespace {

// What the lamps were told, as "Conn+ CTS- Tx+ ...". Like the real lamp it
// may process pending events on every state it is given.
class Lamps : public QObject {
public:
    // Declared after the port in the tests, so it is destroyed first and its connection ends
    // before the port does. What the port signalled before that point is missing from the log;
    // several tests use this to leave out the opening.
    Lamps(TComPort &port, bool processEvents)
    {
        connect(&port, &TComPort::ledSignal, this, [this, processEvents](TLedSignal s, bool on) {
            // Indexed by the integer value of the signal, so the order here must follow the order
            // of TLedSignal.
            static const char *names[] = {"Conn", "Tx", "Rx", "CTS"};
            log << QLatin1String(names[int(s)]) + QLatin1Char(on ? '+' : '-');
            // Runs queued slots inside the port's own emission, so a Close waiting in the queue
            // takes effect halfway through a SendString. The port has to bear this re-entry, and
            // closedDuringWrite depends on it.
            if (processEvents)
                QCoreApplication::processEvents();
        });
    }
    QString text() const { return log.join(QLatin1Char(' ')); }
    // The last state given to one lamp.
    QString last(const char *name) const
    {
        // Searches from the newest entry back: with "Tx+ Rx+ Tx-" in the log, "Tx" gives "Tx-". A
        // prefix is enough, since no lamp name begins with another. A lamp never told gives an
        // empty string.
        for (qsizetype i = log.size() - 1; i >= 0; --i) {
            if (log[i].startsWith(QLatin1String(name)))
                return log[i];
        }
        return {};
    }
    QStringList log;
};

// Every block the port hands on.
class Blocks : public QObject {
public:
    explicit Blocks(TComPort &port)
    {
        // The arrivals are read from the port while the signal is being delivered, when they
        // describe the block in hand.
        connect(&port, &TComPort::rxBlock, this, [this, &port](const QByteArray &b) {
            blocks << b;
            all += b;
            // Each read's end and time, in order, the last read ending the block.
            const RxArrivals &arrivals = port.rxArrivals();
            // Taken after the block was handed over, so no read in it can bear a later time.
            const auto now = std::chrono::steady_clock::now();
            // Once false it stays false, so a test can check the arrivals of all its blocks with
            // one look at the end.
            arrivalsSound = arrivalsSound && !arrivals.isEmpty() && arrivals.last().end == b.size();
            for (qsizetype i = 0; i < arrivals.size(); ++i) {
                const RxArrival &a = arrivals[i];
                // Ends must grow strictly, since a read that added nothing has no entry, while two
                // reads may share a time. Ends of 3, 3 fail; ends of 3, 5 with equal times pass.
                const bool afterLast =
                    i == 0 || (a.end > arrivals[i - 1].end && a.at >= arrivals[i - 1].at);
                // The comparison with lastTime carries the order across blocks: the first read of
                // a block may not be older than the last read of the block before.
                arrivalsSound =
                    arrivalsSound && a.end > 0 && a.at <= now && a.at >= lastTime && afterLast;
            }
            if (!arrivals.isEmpty())
                lastTime = arrivals.last().at;
        });
    }
    QList<QByteArray> blocks;
    QByteArray all;
    bool arrivalsSound = true;
    // Starts at the clock's epoch, so the first block passes the comparison with it.
    std::chrono::steady_clock::time_point lastTime;
};

// Gives the number of a process that has certainly ended. Waiting for the child matters: until it
// is reaped, its number still counts as an existing process and a lock naming it would look held.
pid_t deadPid()
{
    const pid_t pid = ::fork();
    // _exit rather than exit, so the child neither runs the exit handlers nor flushes the output
    // buffers it copied from the test.
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Writes the process number right-aligned in ten columns with a line end, 11 bytes in all: process
// 1234 becomes six spaces, "1234" and a newline. The file is closed as the function returns, so
// the content is on disk before the caller opens a port.
bool writeLockFile(const QString &path, pid_t pid)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Ten digits, the newline and the closing zero need 12 bytes, so the largest int fits.
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%10d\n", int(pid));
    return f.write(text, n) == n;
}

} // namespace

// Each slot ending in _data supplies the rows for the test of the same name. Tests build their own
// far end and port, so the line settings of one do not carry over. The codes in the expected
// messages are Linux errno values, though the text calls them win error codes.
class TestComPort : public QObject {
    Q_OBJECT

private slots:
    void openCloseOpen_data();
    void openCloseOpen();
    void mapping_data();
    void mapping();
    void lineSettingsReachDriver_data();
    void lineSettingsReachDriver();
    void changesWhileOpen();
    void refusedLineSettings();
    void settingsNotTaken_data();
    void settingsNotTaken();
    void settingsNotTakenWhileOpen();
    void openFailures_data();
    void openFailures();
    void heldPort_data();
    void heldPort();
    void staleLockReplaced();
    void noLockDirectory();
    void newPortNameWhileOpen();
    void destroyedWhileOpen();
    void sendString_data();
    void sendString();
    void txLampDarkWhenQueueEmpty_data();
    void txLampDarkWhenQueueEmpty();
    void writeOnClosedPort();
    void closedDuringWrite();
    void writeCutByBound_data();
    void writeCutByBound();
    void receivedBurst();
    void closeFromReceivedBlock();
    void closeDropsUndelivered();
    void farEndGone();
    void sizesAndTimeoutsPassThrough_data();
    void sizesAndTimeoutsPassThrough();
};

void TestComPort::openCloseOpen_data()
{
    QTest::addColumn<bool>("processEvents");
    QTest::newRow("plain lamps") << false;
    QTest::newRow("lamps processing events") << true;
}

void TestComPort::openCloseOpen()
{
    QFETCH(bool, processEvents);
    // Comes before the port here and in the other tests, so the port is destroyed first and still
    // finds its device while closing.
    FarEnd far;
    QVERIFY(far.registered);
    TComPort port;
    Lamps lamps(port, processEvents);
    // The tests that set no name rely on this default leading to the far end that was built
    // without a name.
    QCOMPARE(port.Port(), QStringLiteral("COM1"));
    QVERIFY(!port.Connected());

    port.setConnected(true);
    QVERIFY(port.Connected());
    // A pseudo-terminal has no modem lines: CTS reads as off.
    QCOMPARE(lamps.text(), QStringLiteral("Conn+ CTS-"));
    QCOMPARE(lockFilePid(lockFile(far)), ::getpid());
    port.setConnected(true); // the value it has: nothing happens
    QCOMPARE(lamps.log.size(), 2);

    lamps.log.clear();
    port.setConnected(false);
    QVERIFY(!port.Connected());
    // Closing tells the lamps in the reverse order of opening: CTS first, the connection last.
    QCOMPARE(lamps.text(), QStringLiteral("CTS- Conn-"));
    QVERIFY(!QFile::exists(lockFile(far)));

    lamps.log.clear();
    port.Open();
    QVERIFY(port.Connected());
    QCOMPARE(lamps.text(), QStringLiteral("Conn+ CTS-"));
    QVERIFY(far.pty.write("x"));
    // Made after the write without losing the signal: blocks are delivered from the event loop,
    // which does not run before the wait.
    QSignalSpy rx(&port, &TComPort::rxBlock);
    QVERIFY(rx.wait());
}

// Result is what the mapping returns. In the rows with EINVAL the columns after it are not looked
// at, since the test returns before comparing them.
void TestComPort::mapping_data()
{
    QTest::addColumn<TDataBits>("data");
    QTest::addColumn<TStopBits>("stop");
    QTest::addColumn<TParityBits>("parity");
    QTest::addColumn<TFlowControl>("flow");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("cflag"); // CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS
    QTest::addColumn<int>("iflag"); // IXON | IXOFF
    QTest::addColumn<bool>("rtsOn");

    using D = TDataBits;
    using S = TStopBits;
    using P = TParityBits;
    using F = TFlowControl;
    QTest::newRow("defaults") << D::dbEight << S::sbOneStopBit << P::prNone << F::fcHardware << 0
                              << int(CS8 | CRTSCTS) << 0 << false;
    QTest::newRow("7E2 software") << D::dbSeven << S::sbTwoStopBits << P::prEven << F::fcSoftware
                                  << 0 << int(CS7 | CSTOPB | PARENB) << int(IXON | IXOFF) << false;
    QTest::newRow("6O1 none") << D::dbSix << S::sbOneStopBit << P::prOdd << F::fcNone << 0
                              << int(CS6 | PARENB | PARODD) << 0 << false;
    // CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark, clear
    // for space. Both need PARENB as well.
    QTest::newRow("mark") << D::dbEight << S::sbOneStopBit << P::prMark << F::fcNone << 0
                          << int(CS8 | PARENB | PARODD | CMSPAR) << 0 << false;
    QTest::newRow("space") << D::dbEight << S::sbOneStopBit << P::prSpace << F::fcNone << 0
                           << int(CS8 | PARENB | CMSPAR) << 0 << false;
    // termios has a single flag for more than one stop bit. With 5-bit characters CSTOPB stands
    // for 1.5 stop bits, with longer ones for 2, so 1.5 can be expressed only with 5 bits and the
    // next two rows are refused.
    QTest::newRow("1.5 stop with 5 bits") << D::dbFive << S::sbOne5StopBits << P::prNone
                                          << F::fcNone << 0 << int(CS5 | CSTOPB) << 0 << false;
    QTest::newRow("1.5 stop with 8 bits")
        << D::dbEight << S::sbOne5StopBits << P::prNone << F::fcNone << EINVAL << 0 << 0 << false;
    QTest::newRow("1.5 stop with 6 bits")
        << D::dbSix << S::sbOne5StopBits << P::prNone << F::fcNone << EINVAL << 0 << 0 << false;
}

// Follows the settings from the port through line() into a termios structure without opening
// anything, so flags a pseudo-terminal would not keep, such as the character size, can be checked
// here.
void TestComPort::mapping()
{
    QFETCH(TDataBits, data);
    QFETCH(TStopBits, stop);
    QFETCH(TParityBits, parity);
    QFETCH(TFlowControl, flow);
    QFETCH(int, result);
    QFETCH(int, cflag);
    QFETCH(int, iflag);
    QFETCH(bool, rtsOn);

    TComPort port;
    port.setDataBits(data);
    port.setStopBits(stop);
    port.setParity({parity, false, false, 0});
    port.setFlowControlSummary(flow);
    termios t{};
    // Starts from the flags of an interactive terminal, so the checks at the end prove that the
    // mapping clears them and did not just find them at zero.
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_iflag = ICRNL | IXANY;
    t.c_oflag = OPOST;
    const ComLine line = port.line();
    QCOMPARE(ComPortTermios::map(line, t), result);
    if (result != 0)
        return;
    // c_cflag also holds CREAD, CLOCAL and the speed bits, so only the flags named in the column
    // are compared.
    const tcflag_t shown = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;
    QCOMPARE(int(t.c_cflag & shown), cflag);
    // IXANY was set above and is in no expected value, so this also checks that it was cleared;
    // otherwise any received byte would restart output held by XOFF.
    QCOMPARE(int(t.c_iflag & (IXON | IXOFF | IXANY)), iflag);
    QCOMPARE(line.rtsOn, rtsOn);
    QVERIFY(!line.dtrOn); // DTR held off throughout
    QCOMPARE(line.rtsHandshake, flow == TFlowControl::fcHardware);
    // CREAD enables the receiver. CLOCAL ignores the carrier line, without which an open could
    // wait for a modem and a lost carrier would hang up the line.
    QVERIFY(t.c_cflag & CREAD && t.c_cflag & CLOCAL);
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(t.c_iflag & ICRNL, tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
}

// The custom rate is 9600 in the rows with a fixed rate, where it must have no effect: br19200
// with 9600 still has to run at 19200.
void TestComPort::lineSettingsReachDriver_data()
{
    QTest::addColumn<TBaudRate>("baud");
    QTest::addColumn<int>("custom");
    QTest::addColumn<uint>("rate");
    QTest::addColumn<TStopBits>("stop");
    QTest::addColumn<TParityBits>("parity");
    QTest::addColumn<TFlowControl>("flow");

    using B = TBaudRate;
    using S = TStopBits;
    using P = TParityBits;
    using F = TFlowControl;
    // A pseudo-terminal keeps everything but the character size and PARENB.
    QTest::newRow("defaults") << B::br19200 << 9600 << 19200u << S::sbOneStopBit << P::prNone
                              << F::fcHardware;
    QTest::newRow("110 two stop") << B::br110 << 9600 << 110u << S::sbTwoStopBits << P::prOdd
                                  << F::fcNone;
    QTest::newRow("115200 software")
        << B::br115200 << 9600 << 115200u << S::sbOneStopBit << P::prMark << F::fcSoftware;
    QTest::newRow("14400 (no B constant)")
        << B::br14400 << 9600 << 14400u << S::sbOneStopBit << P::prSpace << F::fcNone;
    // Linux has no B constant for 256000 or 31250 either, so these rates too have to reach the
    // driver as numbers.
    QTest::newRow("256000") << B::br256000 << 9600 << 256000u << S::sbOneStopBit << P::prNone
                            << F::fcNone;
    QTest::newRow("custom 31250") << B::brCustom << 31250 << 31250u << S::sbOneStopBit << P::prNone
                                  << F::fcHardware;
    // A custom rate that happens to be a standard one has to work like the others.
    QTest::newRow("custom standard")
        << B::brCustom << 57600 << 57600u << S::sbOneStopBit << P::prNone << F::fcHardware;
}

void TestComPort::lineSettingsReachDriver()
{
    QFETCH(TBaudRate, baud);
    QFETCH(int, custom);
    QFETCH(uint, rate);
    QFETCH(TStopBits, stop);
    QFETCH(TParityBits, parity);
    QFETCH(TFlowControl, flow);

    FarEnd far;
    TComPort port;
    port.setBaudRate(baud);
    port.setCustomBaudRate(custom);
    port.setStopBits(stop);
    port.setParity({parity, false, false, 0});
    port.setFlowControlSummary(flow);
    // Taken from the port and put back with two fields changed, so the flow control set through
    // the summary stays as it is.
    TComFlowControl f = port.FlowControl();
    // The driver's own defaults are 0x11 and 0x13. Using 1 and 2 makes sure the comparison below
    // sees values that came from the port.
    f.XonChar = 0x01;
    f.XoffChar = 0x02;
    port.setFlowControl(f);
    port.Open();

    uint32_t got = 0;
    // Terminal attributes belong to the device, not to a descriptor, so what the port set through
    // its own descriptor can be read back through this one.
    QCOMPARE(ComPortBaud::rate(far.pty.slaveFd(), &got), 0);
    QCOMPARE(got, rate);
    const termios t = far.attributes();
    // The data bits and the parity enable flag are left out of these checks because a
    // pseudo-terminal does not keep them.
    QCOMPARE(bool(t.c_cflag & CSTOPB), stop != TStopBits::sbOneStopBit);
    QCOMPARE(bool(t.c_cflag & CMSPAR),
             parity == TParityBits::prMark || parity == TParityBits::prSpace);
    QCOMPARE(bool(t.c_cflag & PARODD),
             parity == TParityBits::prMark || parity == TParityBits::prOdd);
    QCOMPARE(bool(t.c_cflag & CRTSCTS), flow == TFlowControl::fcHardware);
    QCOMPARE(bool(t.c_iflag & IXON), flow == TFlowControl::fcSoftware);
    QCOMPARE(bool(t.c_iflag & IXOFF), flow == TFlowControl::fcSoftware);
    QCOMPARE(bool(t.c_iflag & IXANY), false);
    QCOMPARE(int(t.c_cc[VSTART]), 1);
    QCOMPARE(int(t.c_cc[VSTOP]), 2);
    QCOMPARE(t.c_lflag & (ICANON | ECHO), tcflag_t(0));
}

// On an open port a setter applies at once; between BeginUpdate and EndUpdate the driver keeps the
// old line. The far end is asked after each step to see which of the two happened.
void TestComPort::changesWhileOpen()
{
    FarEnd far;
    TComPort port;
    port.Open();
    uint32_t rate = 0;

    port.setBaudRate(TBaudRate::br115200);
    ComPortBaud::rate(far.pty.slaveFd(), &rate);
    QCOMPARE(rate, 115200u);
    port.setFlowControlSummary(TFlowControl::fcSoftware);
    QVERIFY(far.attributes().c_iflag & IXON);

    // A grouped update reaches the driver at its end, all at once.
    port.BeginUpdate();
    port.setBaudRate(TBaudRate::brCustom);
    port.setCustomBaudRate(250000);
    port.setStopBits(TStopBits::sbTwoStopBits);
    port.setFlowControlSummary(TFlowControl::fcHardware);
    // Still the old rate in the middle of the group, although the port already holds 250000.
    ComPortBaud::rate(far.pty.slaveFd(), &rate);
    QCOMPARE(rate, 115200u);
    QVERIFY(!(far.attributes().c_cflag & CSTOPB));
    port.EndUpdate();
    ComPortBaud::rate(far.pty.slaveFd(), &rate);
    QCOMPARE(rate, 250000u);
    const termios t = far.attributes();
    QVERIFY(t.c_cflag & CSTOPB);
    QVERIFY(t.c_cflag & CRTSCTS);
    QVERIFY(!(t.c_iflag & IXON));
}

void TestComPort::refusedLineSettings()
{
    FarEnd far;
    TComPort port;
    Lamps lamps(port, false);
    // On a closed port the setter accepts any combination; the check comes with the opening.
    port.setStopBits(TStopBits::sbOne5StopBits); // with 8 data bits
    // Code 22 is EINVAL, the value the mapping returns for 1.5 stop bits with 8 data bits.
    QCOMPARE(failure<EComPort>([&] { port.Open(); }),
             QStringLiteral("SetCommState function failed (win error code: 22)"));
    QVERIFY(!port.Connected());
    QVERIFY(lamps.log.isEmpty());
    // The refused opening must give back whatever lock it took on the way.
    QVERIFY(!QFile::exists(lockFile(far)));

    // While open the refusal leaves the port open.
    port.setStopBits(TStopBits::sbOneStopBit);
    port.Open();
    QCOMPARE(failure<EComPort>([&] { port.setStopBits(TStopBits::sbOne5StopBits); }),
             QStringLiteral("SetCommState function failed (win error code: 22)"));
    QVERIFY(port.Connected());
    // Back to a valid combination first, so that the refusals below can come only from the rate.
    port.setStopBits(TStopBits::sbOneStopBit);
    // Not expected to fail, so the custom rate a new port starts with has to be a usable one.
    port.setBaudRate(TBaudRate::brCustom);
    QCOMPARE(failure<EComPort>([&] { port.setCustomBaudRate(-5); }),
             QStringLiteral("SetCommState function failed (win error code: 22)"));
    QCOMPARE(failure<EComPort>([&] { port.setCustomBaudRate(0); }),
             QStringLiteral("SetCommState function failed (win error code: 22)"));
    QVERIFY(port.Connected());
}

// Each row chooses settings, then says how the driver departs from them and which notice follows.
// Flags in clearC go before those in setC are added: clearing CSIZE and setting CS8 turns CS5 into
// CS8, while the other order would leave CS5.
void TestComPort::settingsNotTaken_data()
{
    QTest::addColumn<int>("custom"); // 0: 115200
    QTest::addColumn<TDataBits>("data");
    QTest::addColumn<TStopBits>("stop");
    QTest::addColumn<TParityBits>("parity");
    QTest::addColumn<TFlowControl>("flow");
    QTest::addColumn<uint>("rate"); // what the driver runs at; 0: as given
    QTest::addColumn<int>("clearC");
    QTest::addColumn<int>("setC");
    QTest::addColumn<int>("clearI");
    QTest::addColumn<QString>("notice"); // after the common start; empty: none

    using D = TDataBits;
    using S = TStopBits;
    using P = TParityBits;
    using F = TFlowControl;
    // The pseudo-terminal says 8 bits and no parity whatever it is given, yet
    // passes every byte whole: nothing to tell.
    QTest::newRow("pseudo-terminal takes all")
        << 31250 << D::dbSeven << S::sbTwoStopBits << P::prEven << F::fcSoftware << 0u << 0 << 0
        << 0 << "";
    // Two percent of 31250 is 625, so 31875 and 30625 lie exactly on the bounds and are still
    // accepted without a notice. 31876, one above, is reported.
    QTest::newRow("rate 2% above") << 31250 << D::dbEight << S::sbOneStopBit << P::prNone
                                   << F::fcNone << 31875u << 0 << 0 << 0 << "";
    QTest::newRow("rate 2% below") << 31250 << D::dbEight << S::sbOneStopBit << P::prNone
                                   << F::fcNone << 30625u << 0 << 0 << 0 << "";
    QTest::newRow("rate just beyond 2%")
        << 31250 << D::dbEight << S::sbOneStopBit << P::prNone << F::fcNone << 31876u << 0 << 0 << 0
        << "Baud rate 31250 runs as 31876.";
    QTest::newRow("custom rate rounded")
        << 250000 << D::dbEight << S::sbOneStopBit << P::prNone << F::fcHardware << 230400u << 0
        << 0 << 0 << "Baud rate 250000 runs as 230400.";
    // CSTOPB is left set, but its meaning hangs on the character size: once the driver runs 8 bits
    // it stands for 2 stop bits, so one change by the driver gives two entries.
    QTest::newRow("5 bits and 1.5 stop bits not there")
        << 0 << D::dbFive << S::sbOne5StopBits << P::prNone << F::fcNone << 0u << int(CSIZE)
        << int(CS8) << 0 << "Data bits 5 runs as 8; Stop bits 1.5 runs as 2.";
    // Here the driver changes nothing. The flag itself means 1.5 stop bits with 5-bit characters,
    // so the 2 that were asked for cannot be had.
    QTest::newRow("two stop bits of 5-bit characters")
        << 0 << D::dbFive << S::sbTwoStopBits << P::prNone << F::fcNone << 0u << 0 << 0 << 0
        << "Stop bits 2 runs as 1.5.";
    // Mark is odd parity plus CMSPAR, so dropping that flag leaves odd. Space in the next row is
    // even parity plus CMSPAR and falls back to even.
    QTest::newRow("no mark parity") << 0 << D::dbEight << S::sbOneStopBit << P::prMark << F::fcNone
                                    << 0u << int(CMSPAR) << 0 << 0 << "Parity Mark runs as Odd.";
    QTest::newRow("no space parity")
        << 0 << D::dbEight << S::sbOneStopBit << P::prSpace << F::fcNone << 0u << int(CMSPAR) << 0
        << 0 << "Parity Space runs as Even.";
    QTest::newRow("no hardware flow control")
        << 0 << D::dbEight << S::sbOneStopBit << P::prNone << F::fcHardware << 0u << int(CRTSCTS)
        << 0 << 0 << "Flow control Hardware runs as None.";
    // IXON remains, so an XOFF from the far end still stops this side's output, but the driver no
    // longer sends XOFF itself when its input fills up.
    QTest::newRow("XON/XOFF only on output")
        << 0 << D::dbEight << S::sbOneStopBit << P::prNone << F::fcSoftware << 0u << 0 << 0
        << int(IXOFF) << "Flow control Software runs as XON/XOFF on output.";
    // The entries keep a fixed order, rate before parity before flow control, and are joined by
    // semicolons. 111111 is about 3.5% below 115200, so the rate is reported too.
    QTest::newRow("several") << 0 << D::dbEight << S::sbOneStopBit << P::prSpace << F::fcHardware
                             << 111111u << int(CMSPAR | CRTSCTS) << 0 << 0
                             << "Baud rate 115200 runs as 111111; Parity Space runs as Even; "
                                "Flow control Hardware runs as None.";
}

void TestComPort::settingsNotTaken()
{
    QFETCH(int, custom);
    QFETCH(TDataBits, data);
    QFETCH(TStopBits, stop);
    QFETCH(TParityBits, parity);
    QFETCH(TFlowControl, flow);
    QFETCH(uint, rate);
    QFETCH(int, clearC);
    QFETCH(int, setC);
    QFETCH(int, clearI);
    QFETCH(QString, notice);

    ErrorRecorder errors;
    FarEnd far;
    TComPort port;
    port.setBaudRate(custom ? TBaudRate::brCustom : TBaudRate::br115200);
    // Also stores 0 in the rows that run at 115200. That is allowed here because the custom rate
    // is not the one in use; with brCustom on an open port it is refused.
    port.setCustomBaudRate(custom);
    port.setDataBits(data);
    port.setStopBits(stop);
    port.setParity({parity, false, false, 0});
    port.setFlowControlSummary(flow);
    // In place before Open, so the opening itself meets the altered driver, and kept until the end
    // of the test by being a named object.
    const DriverStandIn driver({rate, tcflag_t(clearC), tcflag_t(setC), tcflag_t(clearI)});
    port.Open();
    // Told after the opening, which it does not undo.
    QVERIFY(errors.errors.isEmpty());
    QCoreApplication::processEvents();
    const QStringList expected =
        notice.isEmpty()
            ? QStringList()
            : QStringList{QStringLiteral("COM1 did not take every setting: ") + notice};
    QCOMPARE(errors.errors, expected);
    QVERIFY(port.Connected());
    QCOMPARE(port.CustomBaudRate(), custom); // still what was chosen
    // A setting not taken is only reported: the port still sends.
    QCOMPARE(port.SendString("ok"), 2);
    QVERIFY(far.pty.waitForBytes(2));
}

void TestComPort::settingsNotTakenWhileOpen()
{
    ErrorRecorder errors;
    FarEnd far;
    TComPort port;
    port.setFlowControlSummary(TFlowControl::fcNone);
    port.Open();
    // Put in place after the opening, so it affects only the later changes. It keeps the rate as
    // given and drops CMSPAR, so mark and space parity cannot be had.
    const DriverStandIn driver({0, CMSPAR, 0, 0});
    const QString markNotTaken =
        QStringLiteral("COM1 did not take every setting: Parity Mark runs as Odd.");

    port.setParity({TParityBits::prMark, false, false, 0});
    QCoreApplication::processEvents();
    QCOMPARE(errors.errors, QStringList{markNotTaken});

    // Many changes in a row: told once, of the line as it is at the end.
    errors.errors.clear();
    port.BeginUpdate();
    port.setParity({TParityBits::prSpace, false, false, 0});
    port.setBaudRate(TBaudRate::br9600);
    port.EndUpdate();
    // Replaces the pending notice, which at the end of the group would have been about space
    // parity running as even.
    port.setParity({TParityBits::prMark, false, false, 0});
    QCoreApplication::processEvents();
    QCOMPARE(errors.errors, QStringList{markNotTaken});

    // A change the driver takes withdraws what was not yet told.
    errors.errors.clear();
    port.setParity({TParityBits::prSpace, false, false, 0});
    // Odd parity does without CMSPAR, so this line is taken whole and there is nothing left to
    // tell.
    port.setParity({TParityBits::prOdd, false, false, 0});
    QCoreApplication::processEvents();
    QVERIFY(errors.errors.isEmpty());

    // So does closing: it was of the line just closed.
    port.setParity({TParityBits::prMark, false, false, 0});
    port.Close();
    QCoreApplication::processEvents();
    QVERIFY(errors.errors.isEmpty());
}

void TestComPort::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // A name that is a path is used as it stands. Code 2 is ENOENT.
    QTest::newRow("missing device") << "/nonexistent/ttyTolvane"
                                    << "Unable to open com port (win error code: 2)";
    // /dev/null can be opened but has no terminal attributes, so the failure comes at a later
    // step, with code 25, ENOTTY.
    QTest::newRow("not a terminal") << "/dev/null"
                                    << "Unable to open com port (win error code: 25)";
}

void TestComPort::openFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    TComPort port;
    Lamps lamps(port, false);
    port.setPort(name);
    // Connecting through the property must fail as loudly as Open does, and leave the port closed
    // with no lamp told.
    QCOMPARE(failure<EComPort>([&] { port.setConnected(true); }), message);
    QVERIFY(!port.Connected());
    QVERIFY(lamps.log.isEmpty());
}

void TestComPort::heldPort_data()
{
    QTest::addColumn<QString>("holder");
    QTest::newRow("lock file of a live process") << "lock file";
    QTest::newRow("flock by another process") << "flock";
    QTest::newRow("another port of this program") << "port";
    QTest::newRow("another port of this program, by a stable name") << "link";
}

// Sets up one kind of holder per row, expects the opening to be refused, then releases the holder
// and expects the same port object to open.
void TestComPort::heldPort()
{
    QFETCH(QString, holder);
    FarEnd far;
    QTemporaryDir links;
    // Null in the rows where a port of this program is the holder. It lives outside the branches
    // so that the device stays held until the release further down.
    std::unique_ptr<Holder> other;
    TComPort first;
    if (holder == QLatin1String("lock file")) {
        other = std::make_unique<Holder>();
        QVERIFY(other->ready());
        // Only the file names the holder here, no flock is taken on the device, so the port must
        // refuse on the strength of a live process number alone.
        QVERIFY(writeLockFile(lockFile(far), other->pid()));
    } else if (holder == QLatin1String("flock")) {
        // The reverse case: the other process is given the device path, and no lock file is
        // written by the test.
        other = std::make_unique<Holder>(QFile::encodeName(far.pty.slavePath()));
        QVERIFY(other->ready());
    } else if (holder == QLatin1String("link")) {
        QVERIFY(links.isValid());
        const QString link = links.filePath(QStringLiteral("usb-Board_A1-if00-port0"));
        QVERIFY(QFile::link(far.pty.slavePath(), link));
        first.setPort(link);
        // The lock file checked next is the one of the device behind the link, so the link has to
        // be resolved before the lock is named.
        first.Open();
        // Every name of a device meets at the one lock other serial tools look for.
        QCOMPARE(lockFilePid(lockFile(far)), ::getpid());
    } else {
        first.Open();
    }

    TComPort port;
    Lamps lamps(port, false);
    // Code 16 is EBUSY, the same for every kind of holder.
    QCOMPARE(failure<EComPort>([&] { port.Open(); }),
             QStringLiteral("Unable to open com port (win error code: 16)"));
    QVERIFY(!port.Connected());
    QVERIFY(lamps.log.isEmpty());

    // A failed opening leaves another's lock file alone.
    if (holder == QLatin1String("lock file"))
        QCOMPARE(lockFilePid(lockFile(far)), other->pid());

    // Released (a lock file whose process has ended is stale), the port opens.
    other.reset();
    // Release runs for every row. Where nothing of that kind was set up, the reset acts on a null
    // pointer and the close on a port that was never opened, and both must do nothing.
    first.Close();
    port.Open();
    QVERIFY(port.Connected());
    // In the lock file row the holder's file was still there, so the opening has to replace the
    // old number with its own.
    QCOMPARE(lockFilePid(lockFile(far)), ::getpid());
}

// A lock file naming an ended process must not keep the port out, and closing must remove the file
// although another process's number was in it first.
void TestComPort::staleLockReplaced()
{
    FarEnd far;
    QVERIFY(writeLockFile(lockFile(far), deadPid()));
    TComPort port;
    port.Open();
    QCOMPARE(lockFilePid(lockFile(far)), ::getpid());
    port.Close();
    QVERIFY(!QFile::exists(lockFile(far)));
}

void TestComPort::noLockDirectory()
{
    FarEnd far;
    const QString previous = ComPortLock::directory();
    ComPortLock::setDirectory(QStringLiteral("/nonexistent/lock"));
    // The directory is shared by all ports of the program, and a failing check returns from the
    // test early. The guard puts the old value back on every way out, after the ports declared
    // below it are destroyed.
    auto restore = qScopeGuard([previous] { ComPortLock::setDirectory(previous); });
    TComPort port;
    port.Open();
    QVERIFY(port.Connected());
    // flock still keeps a second opening out.
    TComPort second;
    // Works within one process because flock belongs to each separate opening of the file, not to
    // the process.
    QCOMPARE(failure<EComPort>([&] { second.Open(); }),
             QStringLiteral("Unable to open com port (win error code: 16)"));
}

void TestComPort::newPortNameWhileOpen()
{
    FarEnd one;
    FarEnd two(QStringLiteral("COM2"));
    QVERIFY(two.registered);
    TComPort port;
    Lamps lamps(port, false);
    port.Open();
    lamps.log.clear();
    // On an open port a new name closes the old device and opens the new one inside this call. The
    // lamps show both halves, and the old lock file must be gone while the new one exists.
    port.setPort(QStringLiteral("COM2"));
    QVERIFY(port.Connected());
    QCOMPARE(lamps.text(), QStringLiteral("CTS- Conn- Conn+ CTS-"));
    QVERIFY(!QFile::exists(lockFile(one)));
    QVERIFY(QFile::exists(lockFile(two)));
    port.SendString("two");
    QVERIFY(two.pty.waitForBytes(3));
    QCOMPARE(two.pty.received(), QByteArray("two"));
    QVERIFY(one.pty.received().isEmpty());
}

void TestComPort::destroyedWhileOpen()
{
    FarEnd far;
    int told = 0;
    {
        TComPort port;
        port.Open();
        // Connected after the opening, so only the destruction can be counted. The receiver is the
        // test object and the counter lies outside the block, so both outlive the port.
        connect(&port, &TComPort::ledSignal, this, [&] { ++told; });
    }
    QVERIFY(!QFile::exists(lockFile(far)));
    // The destructor frees the device and its lock but must not signal, since receivers may be
    // partly torn down by then.
    QCOMPARE(told, 0);
    TComPort again;
    again.Open();
    QVERIFY(again.Connected());
}

void TestComPort::sendString_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray all = allBytes();
    QTest::newRow("command line") << QByteArray("@00100000200");
    QTest::newRow("every byte value") << all;
    // 256 bytes repeated 256 times make 65536.
    QTest::newRow("64 KiB") << all.repeated(256);
    QTest::newRow("empty") << QByteArray();
}

void TestComPort::sendString()
{
    QFETCH(QByteArray, data);
    FarEnd far;
    TComPort port;
    port.setFlowControlSummary(TFlowControl::fcNone);
    port.Open();
    Lamps lamps(port, true);
    // An empty string on an open port is a success that returns 0, and it lights the lamp all the
    // same.
    QCOMPARE(port.SendString(data), int32_t(data.size()));
    QCOMPARE(lamps.last("Tx"), QStringLiteral("Tx+"));
    QVERIFY(far.pty.waitForBytes(data.size()));
    // The bytes include a bare line feed, which a terminal with output processing on would turn
    // into carriage return and line feed.
    QCOMPARE(far.pty.received(), data); // unchanged, nothing appended
    // The lamp goes dark from the event loop, after SendString has returned, so the test has to
    // let the loop run.
    QTRY_COMPARE(lamps.last("Tx"), QStringLiteral("Tx-"));
}

void TestComPort::txLampDarkWhenQueueEmpty_data()
{
    QTest::addColumn<bool>("fromTheLoop"); // SendBytes, else SendString
    QTest::addColumn<QString>("during");   // told by the time the writes return
    QTest::newRow("SendString: lit in each write") << false << QStringLiteral("Tx+ Tx+ Tx+ Tx+");
    // No slot runs inside SendBytes, and a run of its writes is one lit lamp.
    QTest::newRow("SendBytes: lit by the loop, once") << true << QString();
}

void TestComPort::txLampDarkWhenQueueEmpty()
{
    QFETCH(bool, fromTheLoop);
    QFETCH(QString, during);
    FarEnd far;
    TComPort port;
    port.Open();
    // Processes events at each state it is told, which gives the port every chance to put the lamp
    // out too early between two writes.
    Lamps lamps(port, true);
    // Byte by byte, the way a text transfer writes: lit all along, dark once at the end.
    for (char c : QByteArray("abcd"))
        QCOMPARE(fromTheLoop ? port.SendBytes(QByteArray(1, c)) : port.SendString(QByteArray(1, c)),
                 1);
    QCOMPARE(lamps.text(), during);
    QVERIFY(far.pty.waitForBytes(4));
    QCOMPARE(far.pty.received(), QByteArray("abcd"));
    // The log must end as "Tx+ Tx-" for SendBytes and as four "Tx+" and one "Tx-" for SendString.
    // A dark state between two writes would make the comparison fail.
    const QString after = fromTheLoop ? QStringLiteral("Tx+ Tx-") : during + QStringLiteral(" Tx-");
    QTRY_COMPARE(lamps.text(), after);
    port.Close();
    // Code 9 is EBADF. Both ways of writing report a closed port alike.
    QCOMPARE(failure<EComPort>([&] { fromTheLoop ? port.SendBytes("x") : port.SendString("x"); }),
             QStringLiteral("WriteFile function failed (win error code: 9)"));
}

void TestComPort::writeOnClosedPort()
{
    TComPort port;
    Lamps lamps(port, false);
    QCOMPARE(failure<EComPort>([&] { port.SendString("x"); }),
             QStringLiteral("WriteFile function failed (win error code: 9)"));
    // Unlike on an open port, where an empty string returns 0, the closed port is reported even
    // when there is nothing to send.
    QCOMPARE(failure<EComPort>([&] { port.SendString({}); }),
             QStringLiteral("WriteFile function failed (win error code: 9)"));
    // The lamp is lit before the port is found closed, so a failed write also has to see it go
    // dark.
    QCOMPARE(lamps.last("Tx"), QStringLiteral("Tx+"));
    QTRY_COMPARE(lamps.last("Tx"), QStringLiteral("Tx-"));
}

// SendString lights the lamp, the lamp processes events, and the queued Close runs inside that
// call. The write must notice on its return that its port is gone.
void TestComPort::closedDuringWrite()
{
    FarEnd far;
    TComPort port;
    port.Open();
    Lamps lamps(port, true);
    // A click on Close waiting in the queue runs when the lamp processes events.
    QMetaObject::invokeMethod(
        this, [&] { port.Close(); }, Qt::QueuedConnection);
    QCOMPARE(failure<EComPort>([&] { port.SendString("late"); }),
             QStringLiteral("WriteFile function failed (win error code: 9)"));
    QVERIFY(!port.Connected());
    // The log shows the nesting: the whole closing happens after "Tx+", and it puts out the lit Tx
    // lamp before the connection lamp.
    QCOMPARE(lamps.text(), QStringLiteral("Tx+ CTS- Tx- Conn-"));

    // Closed and opened again meanwhile: not the port this write was for.
    port.Open();
    QMetaObject::invokeMethod(
        this,
        [&] {
            port.Close();
            port.Open();
        },
        Qt::QueuedConnection);
    // The port is open again by now, so a look at Connected would not be enough: the write has to
    // recognise that this is a different opening.
    QCOMPARE(failure<EComPort>([&] { port.SendString("late"); }),
             QStringLiteral("WriteFile function failed (win error code: 9)"));
    QVERIFY(port.Connected());
    QVERIFY(far.pty.received().isEmpty());
}

void TestComPort::writeCutByBound_data()
{
    QTest::addColumn<bool>("xoff"); // else the far end stops reading
    QTest::newRow("XOFF and never XON") << true;
    QTest::newRow("far end not reading") << false;
}

// Blocks the output in one of two ways, lets the write run into its time bound, then frees the
// output and checks that the unsent rest is not sent later.
void TestComPort::writeCutByBound()
{
    QFETCH(bool, xoff);
    FarEnd far;
    TComPort port;
    port.setFlowControlSummary(xoff ? TFlowControl::fcSoftware : TFlowControl::fcNone);
    TComTimeouts t = port.Timeouts();
    // The bound is the multiplier times the byte count plus the constant, as with Windows
    // timeouts, so a multiplier of 0 leaves 20 for the 9 bytes of one row and the 256 KiB of the
    // other alike.
    t.WriteTotalMultiplier = 0;
    t.WriteTotalConstant = 20;
    port.setTimeouts(t);
    port.Open();
    QSignalSpy rx(&port, &TComPort::rxBlock);

    // More than a pseudo-terminal takes from a writer nobody reads.
    const QByteArray data = xoff ? QByteArray("held back") : allBytes().repeated(1024);
    if (xoff) {
        // The marker behind XOFF shows that XOFF has been taken.
        QVERIFY(far.pty.write("\x13M"));
        // The driver takes XOFF (0x13) out of the input, so the block holds only the M. The escape
        // ends before the M because M is not a hexadecimal digit.
        QVERIFY(rx.wait());
        QCOMPARE(rx.first().first().toByteArray(), QByteArray("M"));
    } else {
        far.pty.pauseReading(true);
    }
    // Code 110 is ETIMEDOUT.
    QCOMPARE(failure<EComPort>([&] { port.SendString(data); }),
             QStringLiteral("WriteFile function failed (win error code: 110)"));

    // Let go: what reached the line is where the write stopped, and nothing follows it.
    if (xoff) {
        rx.clear();
        // XON (0x11) with a marker behind it: once the N has arrived, the output is known to be
        // running again.
        QVERIFY(far.pty.write("\x11N"));
        QVERIFY(rx.wait());
    } else {
        far.pty.pauseReading(false);
    }
    QCOMPARE(port.SendString("go"), 2);
    QTRY_VERIFY(far.pty.received().endsWith("go"));
    // Without the closing "go" this is what got through of the first write. It must be a beginning
    // of the data and shorter than all of it; nothing at all is accepted too.
    const QByteArray sent = far.pty.received().chopped(2);
    QVERIFY(sent.size() < data.size());
    QVERIFY(data.startsWith(sent));
}

// Holds back the event loop until the port's read-ahead is full, checks that the far end is then
// stalled, and only afterwards takes the blocks and compares every byte.
void TestComPort::receivedBurst()
{
    FarEnd far;
    TComPort port;
    port.setFlowControlSummary(TFlowControl::fcNone);
    port.Open();
    Lamps lamps(port, true);
    Blocks got(port);

    // More than the port reads ahead (1 MiB): the far end is held back, nothing is lost.
    QByteArray burst(4 << 20, Qt::Uninitialized);
    // The term i * 7 alone repeats every 256 bytes, so a lost stretch of 256 would go unseen.
    // Adding i / 251 shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1, which gives 1.
    for (qsizetype i = 0; i < burst.size(); ++i)
        burst[i] = char((i * 7 + i / 251) & 0xFF);
    std::atomic<bool> written = false;
    // Needs its own thread: the write cannot finish until the port reads on, and that takes the
    // event loop of this one.
    std::thread writer([&] { written = far.pty.write(burst); });
    // No events are handled here, so nothing is taken: the port stops reading.
    QDeadlineTimer guard(10000);
    // The count grows although this thread handles no events, so the reading goes on elsewhere. 1
    // << 20 is the 1 MiB at which it stops.
    while (port.waitingBytes() < (1 << 20) && !guard.hasExpired())
        std::this_thread::yield();
    QVERIFY(!guard.hasExpired());
    QVERIFY(!written);
    // A real event loop, so blocks are taken as fast as they come.
    QSignalSpy rx(&port, &TComPort::rxBlock);
    // The spy was connected after the collector, so a block is already in got.all when the wait
    // returns. The loop also ends when no block comes for 10 seconds, and the size check then
    // fails.
    while (got.all.size() < burst.size() && rx.wait(10000)) {
    }
    writer.join();
    QVERIFY(written);
    QCOMPARE(got.all.size(), burst.size());
    QVERIFY(got.all == burst);
    // With 4 MiB sent and at most 1 MiB in a block, there must be several.
    QVERIFY(got.blocks.size() > 1);
    QVERIFY(got.arrivalsSound);
    QVERIFY(std::all_of(got.blocks.cbegin(), got.blocks.cend(),
                        [](const QByteArray &b) { return b.size() <= (1 << 20); }));
    QVERIFY(lamps.log.contains(QStringLiteral("Rx+")));
    QTRY_COMPARE(lamps.last("Rx"), QStringLiteral("Rx-"));
}

void TestComPort::closeFromReceivedBlock()
{
    FarEnd far;
    TComPort port;
    port.Open();
    Lamps lamps(port, true);
    int handled = 0;
    connect(&port, &TComPort::rxBlock, this, [&] {
        ++handled;
        // Closes the port inside its own signal, so the code that emitted the block comes back to
        // a closed port and must not go on with it.
        port.Close();
    });
    QVERIFY(far.pty.write("first"));
    QTRY_VERIFY(!port.Connected());
    QCOMPARE(handled, 1);
    // The Rx lamp is lit before the block is handed on, and the closing puts it out rather than
    // leaving that to a later event.
    QCOMPARE(lamps.text(), QStringLiteral("Rx+ CTS- Rx- Conn-"));

    // Nothing was left hanging: the next opening receives again.
    port.Open();
    QVERIFY(far.pty.write("second"));
    // The slot is still connected, so the second block is counted and closes the port again.
    QTRY_COMPARE(handled, 2);
    QVERIFY(!port.Connected());
}

void TestComPort::closeDropsUndelivered()
{
    FarEnd far;
    TComPort port;
    port.Open();
    Blocks got(port);
    QVERIFY(far.pty.write("dropped"));
    // Arrived (and probably handed over), but not yet delivered: no events are handled here.
    QDeadlineTimer guard(10000);
    // Seven is the length of "dropped". Waiting for the count makes sure the bytes have reached
    // the port before it is closed.
    while (port.waitingBytes() < 7 && !guard.hasExpired())
        std::this_thread::yield();
    QVERIFY(!guard.hasExpired());
    port.Close();
    // Gives a block that was still queued its chance to be delivered; the closing must have made
    // it void.
    QCoreApplication::processEvents();
    QVERIFY(got.all.isEmpty());

    port.Open();
    QVERIFY(far.pty.write("kept"));
    QSignalSpy rx(&port, &TComPort::rxBlock);
    // The four bytes may come in more than one block, so the test waits until all are there. Any
    // leftover from before the closing would show in front of "kept".
    while (got.all.size() < 4 && rx.wait()) {
    }
    QCOMPARE(got.all, QByteArray("kept"));
}

void TestComPort::farEndGone()
{
    ErrorRecorder errors;
    FarEnd far;
    TComPort port;
    port.Open();
    // Closing the master hangs up the terminal, and reading from the port's side then fails with
    // code 5, EIO.
    far.pty.closeMaster();
    QTRY_COMPARE(errors.errors.size(), 1);
    QCOMPARE(errors.errors.first(), QStringLiteral("Serial device lost (win error code: 5)"));
    // Losing the device does not close the port; that is left to the user of the port.
    QVERIFY(port.Connected());
    QCOMPARE(failure<EComPort>([&] { port.SendString("x"); }),
             QStringLiteral("WriteFile function failed (win error code: 5)"));
    // Each failed write throws to its own caller, while the recorder keeps the one report from the
    // reading side, as the last check confirms.
    QCOMPARE(failure<EComPort>([&] { port.SendString("y"); }),
             QStringLiteral("WriteFile function failed (win error code: 5)"));
    QCoreApplication::processEvents();
    port.Close();
    QVERIFY(!port.Connected());
    QCOMPARE(errors.errors.size(), 1);
}

void TestComPort::sizesAndTimeoutsPassThrough_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("-1") << -1;
    QTest::newRow("0") << 0;
    QTest::newRow("max") << INT_MAX;
    QTest::newRow("min") << INT_MIN;
}

void TestComPort::sizesAndTimeoutsPassThrough()
{
    QFETCH(int, value);
    FarEnd far;
    TComPort port;
    // All five timeouts get the same extreme value, and the port must give them back unchanged and
    // still send. For the largest int, 2 bytes would make a write bound of 3 * 2147483647 =
    // 6442450941, more than 32 bits hold.
    const TComTimeouts t{value, value, value, value, value};
    const TComBuffer b{value, value};
    port.setTimeouts(t);
    port.setBuffer(b);
    port.Open();
    QCOMPARE(port.Timeouts(), t);
    QCOMPARE(port.Buffer(), b);
    QCOMPARE(port.SendString("ok"), 2);
    QVERIFY(far.pty.waitForBytes(2));
    // Set while open as well.
    port.setTimeouts(TComTimeouts{});
    // Going through the default values first makes this a real change wherever they differ from t.
    port.setTimeouts(t);
    port.setBuffer(TComBuffer{});
    port.setBuffer(b);
    QCOMPARE(port.SendString("ok"), 2);
    // The received bytes add up, two from before the changes and two from after.
    QVERIFY(far.pty.waitForBytes(4));
}

// Starts a QCoreApplication, which gives the queued calls and waits their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
