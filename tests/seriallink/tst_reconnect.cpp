// Reopening a lost device with Reconnect on: far ends are pseudo-terminals,
// under a virtual port's name or behind a link that stands for a device node
// (in a tree of nodes and stable names the port list is given).
#include <QtTest>

#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "components/controls/ComLed.h"
#include "components/serialport/ComPort.h"
#include "components/serialport/ComPortLock.h"
#include "seriallink/PortControl.h"
#include "support/AdapterTree.h"
#include "support/ComPortServer.h"
#include "support/FarEnd.h"
#include "support/TestSupport.h"

namespace {

// The port with its control and lamps, as the port frame has them.
struct Link {
    TComPort port;
    PortControl control{port};
    TComLed conn, tx, rx, cts;

    explicit Link(bool reconnect)
    {
        port.setReconnect(reconnect);
        control.bindLamps(conn, tx, rx, cts);
    }
};

int entries(const QString &folder)
{
    return int(folderEntries(folder).size());
}

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT

private slots:
    void newOwnerUnderTheSameName();
    void offLeavesThePortAsItWas();
    void notATerminalIsNotOpened_data();
    void notATerminalIsNotOpened();
    void adapterComesBack_data();
    void adapterComesBack();
    void closingEndsTheWait();
    void anotherNameEndsTheWait();
    void tenLossesLeaveNothingBehind();
    void networkPortNotAwaited();

private:
    // Makes the far end go away and waits until the port has seen it.
    static bool lose(Link &link, std::unique_ptr<FarEnd> &far);
    // Opens the port on a far end registered as COM1, then loses it.
    static bool openAndLose(Link &link, std::unique_ptr<FarEnd> &far);
    static bool comesBack(Link &link, std::unique_ptr<FarEnd> &far);
};

bool TestReconnect::lose(Link &link, std::unique_ptr<FarEnd> &far)
{
    QSignalSpy gone(&link.port, &TComPort::deviceGone);
    far.reset(); // the owner ends: its side of the line closes, its name goes
    if (!gone.wait())
        return false;
    // Then taken in by the control, after the box has been shown.
    return QTest::qWaitFor([&] { return link.control.reconnecting() || !link.port.Reconnect(); },
                           10000);
}

bool TestReconnect::openAndLose(Link &link, std::unique_ptr<FarEnd> &far)
{
    far = std::make_unique<FarEnd>(QStringLiteral("COM1"));
    if (!far->registered)
        return false;
    link.port.Open();
    return lose(link, far);
}

bool TestReconnect::comesBack(Link &link, std::unique_ptr<FarEnd> &far)
{
    QSignalSpy back(&link.control, &PortControl::reconnected);
    far = std::make_unique<FarEnd>(QStringLiteral("COM1"));
    return far->registered && back.wait(10000);
}

void TestReconnect::newOwnerUnderTheSameName()
{
    ErrorRecorder recorder;
    Link link(true);
    link.port.setBaudRate(TBaudRate::br57600);
    link.port.setStopBits(TStopBits::sbTwoStopBits);
    std::unique_ptr<FarEnd> far;
    QVERIFY(openAndLose(link, far));
    QCOMPARE(recorder.errors.size(), 1);
    QVERIFY2(recorder.errors[0].startsWith("Serial device lost (win error code: "),
             qPrintable(recorder.errors[0]));
    // Closed while away: the lamp is dark and tells why; the operator still sees it open.
    QVERIFY(!link.port.Connected());
    QVERIFY(link.control.isOpen());
    QVERIFY(!link.conn.isLit());
    QCOMPARE(link.conn.toolTip(), "Device lost: waiting for COM1 to come back");

    QVERIFY(comesBack(link, far));
    QVERIFY(link.port.Connected());
    QVERIFY(link.conn.isLit());
    QVERIFY2(link.conn.toolTip().startsWith("Reconnected to COM1 at "),
             qPrintable(link.conn.toolTip()));
    QCOMPARE(recorder.errors.size(), 1); // no further box
    // The same settings on the new line, and writes reach the new owner.
    const termios t = far->attributes();
    QCOMPARE(cfgetospeed(&t), speed_t(B57600));
    QVERIFY(t.c_cflag & CSTOPB);
    link.port.SendString("after");
    QVERIFY(far->pty.waitForBytes(5));
    QCOMPARE(far->pty.received(), QByteArray("after"));
}

void TestReconnect::offLeavesThePortAsItWas()
{
    ErrorRecorder recorder;
    Link link(false);
    std::unique_ptr<FarEnd> far;
    QVERIFY(openAndLose(link, far));
    far = std::make_unique<FarEnd>(QStringLiteral("COM1"));
    QVERIFY(far->registered);
    QCoreApplication::sendPostedEvents(); // the loss has been taken in everywhere

    QVERIFY(!link.control.reconnecting());
    QVERIFY(link.port.Connected()); // open on the lost device, as before Reconnect existed
    QVERIFY(link.conn.toolTip().isEmpty());
    QVERIFY(failure([&] { link.port.SendString("x"); }).startsWith("WriteFile function failed"));
    QVERIFY(far->pty.received().isEmpty());
    QCOMPARE(recorder.errors.size(), 1);
}

// In the place of the device's link: something that is no terminal device.
void TestReconnect::notATerminalIsNotOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("regular file") << "file";
    QTest::newRow("folder") << "folder";
    QTest::newRow("pipe") << "fifo";
    QTest::newRow("link to nothing") << "dangling";
}

void TestReconnect::notATerminalIsNotOpened()
{
    QFETCH(QString, kind);
    ErrorRecorder recorder;
    QTemporaryDir dev;
    QVERIFY(dev.isValid());
    const QString node = dev.filePath("ttyUSB0");
    auto first = std::make_unique<Pty>();
    QVERIFY(QFile::link(first->slavePath(), node));
    Link link(true);
    link.port.setPort(node); // a name holding "/" is a device path
    link.port.Open();

    QSignalSpy gone(&link.port, &TComPort::deviceGone);
    // The node goes with its device, before the pseudo-terminal ends: a link left to a
    // freed /dev/pts number would lead to whatever pseudo-terminal gets it next, even
    // one of another test running beside this one.
    QVERIFY(QFile::remove(node));
    first.reset();
    QVERIFY(gone.wait());
    QTRY_VERIFY(link.control.reconnecting());

    QSignalSpy checked(&link.control, &PortControl::reconnectChecked);
    const QByteArray path = QFile::encodeName(node);
    if (kind == "file")
        writeFile(node, "not a device");
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(node));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else
        QVERIFY(QFile::link(dev.filePath("nothing"), node));
    checked.clear(); // only looks made after the change count
    QVERIFY(checked.wait());
    QVERIFY(!link.port.Connected());
    QVERIFY(link.control.reconnecting());
    QCOMPARE(recorder.errors.size(), 1); // the loss alone

    // A terminal device under the name again is opened.
    QCOMPARE(kind == "folder" ? ::rmdir(path.constData()) : ::unlink(path.constData()), 0);
    Pty second;
    QSignalSpy back(&link.control, &PortControl::reconnected);
    QVERIFY(QFile::link(second.slavePath(), node));
    QVERIFY(back.wait());
    link.port.SendString("x");
    QVERIFY(second.waitForBytes(1));
}

// An adapter opened by its kernel name comes back: under another kernel name, as
// something that is no device, or with another adapter under the old name.
void TestReconnect::adapterComesBack_data()
{
    QTest::addColumn<QString>("lostId"); // the lost adapter's stable name
    QTest::addColumn<QString>("node");   // the kernel name that appears
    QTest::addColumn<QString>("kind");   // what it is
    QTest::addColumn<QString>("id");     // the stable name that leads to it
    QTest::addColumn<bool>("rival");     // lostId leads to ttyUSB2 meanwhile
    QTest::addColumn<QString>("opened"); // the node the port is then open on; empty: none
    QTest::addColumn<bool>("ticked");    // Reconnect turned on only once the port is open
    const QString ftdi = "by-id/usb-FTDI_FT232R_A50285BI-if00-port0";
    const QString path = "by-path/pci-0000:00:14.0-usb-0:3:1.0-port0";
    const QString other = "by-id/usb-1a86_USB_Serial-if00-port0";
    auto row = [](const char *name, const QString &lostId, const QString &node, const QString &kind,
                  const QString &id, bool rival, const QString &opened, bool ticked = false) {
        QTest::newRow(name) << lostId << node << kind << id << rival << opened << ticked;
    };
    row("same adapter, next number", ftdi, "ttyUSB1", "pty", ftdi, false, "ttyUSB1");
    row("known by its path alone", path, "ttyUSB1", "pty", path, false, "ttyUSB1");
    row("its name on a regular file", ftdi, "ttyUSB1", "file", ftdi, false, "");
    row("its name on a pipe", ftdi, "ttyUSB1", "fifo", ftdi, false, "");
    row("its name on a device that is no terminal", ftdi, "ttyUSB1", "null", ftdi, false, "");
    row("another adapter under the old name", ftdi, "ttyUSB0", "pty", other, true, "ttyUSB0");
    row("Reconnect ticked while open", ftdi, "ttyUSB1", "pty", ftdi, false, "ttyUSB1", true);
}

void TestReconnect::adapterComesBack()
{
    QFETCH(QString, lostId);
    QFETCH(QString, node);
    QFETCH(QString, kind);
    QFETCH(QString, id);
    QFETCH(bool, rival);
    QFETCH(QString, opened);
    QFETCH(bool, ticked);
    ErrorRecorder recorder;
    AdapterTree tree;
    QVERIFY(tree.isValid());
    auto first = std::make_unique<Pty>();
    QVERIFY(tree.plug("ttyUSB0", first->slavePath()));
    QVERIFY(tree.name(lostId, "ttyUSB0"));
    Link link(!ticked);
    link.port.setBaudRate(TBaudRate::br57600);
    link.port.setStopBits(TStopBits::sbTwoStopBits);
    const QString lostName = tree.node("ttyUSB0");
    link.port.setPort(lostName);
    link.port.Open();
    link.port.setReconnect(true);

    QSignalSpy gone(&link.port, &TComPort::deviceGone);
    // The node goes with its device, before the pseudo-terminal ends: a link left to a
    // freed /dev/pts number would lead to whatever pseudo-terminal gets it next, even
    // one of another test running beside this one.
    tree.unplug("ttyUSB0");
    first.reset();
    QVERIFY(gone.wait());
    QTRY_VERIFY(link.control.reconnecting());

    QSignalSpy back(&link.control, &PortControl::reconnected);
    QSignalSpy checked(&link.control, &PortControl::reconnectChecked);
    Pty second;
    Pty lost;
    if (kind == "pty")
        QVERIFY(tree.plug(node, second.slavePath()));
    else if (kind == "null")
        QVERIFY(tree.plug(node, "/dev/null"));
    else if (kind == "file")
        writeFile(tree.node(node), "not a device");
    else
        QCOMPARE(::mkfifo(QFile::encodeName(tree.node(node)).constData(), 0600), 0);
    if (rival) {
        QVERIFY(tree.plug("ttyUSB2", lost.slavePath()));
        QVERIFY(tree.name(lostId, "ttyUSB2"));
    }
    checked.clear(); // only looks made once everything is in place count
    QVERIFY(tree.name(id, node));

    if (opened.isEmpty()) {
        QVERIFY(checked.wait());
        QVERIFY(!link.port.Connected());
        QVERIFY(link.control.reconnecting());
        QCOMPARE(link.port.Port(), lostName);
        QCOMPARE(recorder.errors.size(), 1); // the loss alone
        return;
    }
    QVERIFY(back.wait());
    QCOMPARE(link.port.Port(), tree.node(opened));
    const QString hint = opened == "ttyUSB0"
                             ? QString("Reconnected to %1 at ").arg(lostName)
                             : QString("Reconnected to %1 (the adapter that was %2) at ")
                                   .arg(tree.node(opened), lostName);
    QVERIFY2(link.conn.toolTip().startsWith(hint), qPrintable(link.conn.toolTip()));
    QVERIFY(link.conn.isLit());
    QCOMPARE(recorder.errors.size(), 1);
    termios t{};
    QCOMPARE(::tcgetattr(second.slaveFd(), &t), 0);
    QCOMPARE(cfgetospeed(&t), speed_t(B57600));
    QVERIFY(t.c_cflag & CSTOPB);
    link.port.SendString("after");
    QVERIFY(second.waitForBytes(5));
    QCOMPARE(second.received(), QByteArray("after"));
    QVERIFY(lost.received().isEmpty());
}

void TestReconnect::closingEndsTheWait()
{
    ErrorRecorder recorder;
    Link link(true);
    std::unique_ptr<FarEnd> far;
    QVERIFY(openAndLose(link, far));
    link.control.close();
    QVERIFY(!link.control.reconnecting());
    QVERIFY(!link.control.isOpen());
    QVERIFY(link.conn.toolTip().isEmpty());

    far = std::make_unique<FarEnd>(QStringLiteral("COM1"));
    QVERIFY(far->registered);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!link.port.Connected());
}

// The setup dialog or a load gives the port another name while it waits: the lost
// device is no longer wanted, and the new name is opened only by the operator.
void TestReconnect::anotherNameEndsTheWait()
{
    ErrorRecorder recorder;
    Link link(true);
    FarEnd other(QStringLiteral("COM7"));
    QVERIFY(other.registered);
    std::unique_ptr<FarEnd> far;
    QVERIFY(openAndLose(link, far));
    link.port.setPort(QStringLiteral("COM7"));

    far = std::make_unique<FarEnd>(QStringLiteral("COM1"));
    QVERIFY(far->registered);
    QTRY_VERIFY(!link.control.reconnecting());
    QVERIFY(!link.port.Connected());
    QVERIFY(link.conn.toolTip().isEmpty());
}

// Descriptors, threads and lock files are counted with the port open on a far end,
// before and after ten losses and returns.
void TestReconnect::tenLossesLeaveNothingBehind()
{
    ErrorRecorder recorder;
    Link link(true);
    std::unique_ptr<FarEnd> far;
    // One round first: what the toolkit makes once (its watcher's engine) is no leak.
    QVERIFY(openAndLose(link, far));
    QVERIFY(comesBack(link, far));

    const QString lockFolder = ComPortLock::directory();
    const int fds = entries("/proc/self/fd");
    const int threads = entries("/proc/self/task");
    QCOMPARE(entries(lockFolder), 1);
    for (int i = 0; i < 10; ++i) {
        QVERIFY(lose(link, far));
        QCOMPARE(entries(lockFolder), 0); // nothing held while the device is away
        QVERIFY(comesBack(link, far));
    }
    QCOMPARE(entries("/proc/self/fd"), fds);
    QCOMPARE(entries("/proc/self/task"), threads);
    QCOMPARE(entries(lockFolder), 1);
    QCOMPARE(lockFilePid(lockFile(*far)), ::getpid());
    QCOMPARE(recorder.errors.size(), 11);

    link.control.close();
    QCOMPARE(entries(lockFolder), 0);
}

// A server that went away is not waited for: the port stays open on nothing,
// as without Reconnect.
void TestReconnect::networkPortNotAwaited()
{
    ErrorRecorder recorder;
    Link link(true);
    auto server = std::make_unique<ComPortServer>();
    link.port.setPort(server->portName());
    link.port.Open();
    QSignalSpy gone(&link.port, &TComPort::deviceGone);
    server.reset();
    QVERIFY(gone.wait());
    QCoreApplication::sendPostedEvents(); // the loss has been taken in everywhere
    QVERIFY(!link.control.reconnecting());
    QVERIFY(link.port.Connected());
    QVERIFY(link.conn.toolTip().isEmpty());
    QCOMPARE(recorder.errors, QStringList{"Serial device lost (win error code: 104)"});
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
