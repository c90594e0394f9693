// The port list read from sysfs and the live virtual ports, and the port setup form.
#include <QtTest>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "components/portsetup/ComSetup.h"
#include "components/serialport/ComPort.h"
#include "components/serialport/PortList.h"
#include "support/FarEnd.h"
#include "support/Pty.h"
#include "support/SetupScript.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"

namespace {

// Puts the port's values into a tuple, so that one comparison covers them. Reconnect is not among
// them and has to be checked on its own.
auto snapshot(const TComPort &p)
{
    return std::make_tuple(p.Port(), p.BaudRate(), p.CustomBaudRate(), p.DataBits(), p.StopBits(),
                           p.Parity(), p.FlowControl(), p.Timeouts(), p.Buffer());
}

// Selects an entry by its exact text, case included, because a list may hold both "ttyS0" and
// "TTYS0". A text that is not there fails the test instead of clearing the choice.
void choose(QComboBox *box, const QString &text)
{
    const int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
}

// Ports without descriptions, in the order given, for tests of the form that do not need the file
// tree.
QList<PortList::Port> named(const QStringList &names)
{
    QList<PortList::Port> ports;
    for (const QString &n : names)
        ports << PortList::Port{n, {}};
    return ports;
}

// Name and description of each port, one line each.
QStringList lines(const QList<PortList::Port> &ports)
{
    QStringList out;
    for (const PortList::Port &p : ports)
        out << p.name + " | " + p.description;
    return out;
}

// A file system tree under a folder; paths are bytes, so names need not be UTF-8.
struct Tree {
    // Kept without a slash at its end, because at() and dir() put one in before each part.
    QByteArray root;

    QByteArray at(const QByteArray &path) const { return root + '/' + path; }
    void dir(const QByteArray &path) const
    {
        // Makes the folders of the path one after the other. The path must not begin with a slash,
        // as that would add an empty part.
        QByteArray made = root;
        for (const QByteArray &part : path.split('/')) {
            made += '/' + part;
            // Many paths share their upper folders, so one that exists already is no failure.
            QVERIFY(::mkdir(made.constData(), 0755) == 0 || errno == EEXIST);
        }
    }
    void file(const QByteArray &path, const QByteArray &bytes = {}) const
    {
        // The folder has to exist already. A file of the same name is emptied first, so the bytes
        // given are all it holds.
        const int fd = ::open(at(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    // A target beginning "/" is taken inside the tree.
    void link(const QByteArray &target, const QByteArray &path) const
    {
        QCOMPARE(::symlink(target.constData(), at(path).constData()), 0);
    }
    // A link with an absolute target, to a place in the tree.
    void linkAbsolute(const QByteArray &targetInTree, const QByteArray &path) const
    {
        // The root is put in front of the target, so the link leads into the tree and not to the
        // /sys or /dev of the machine running the test.
        link(at(targetInTree), path);
    }
};

// The pattern of a USB description: manufacturer, product, serial number in brackets, then the
// driver. The parts come from the files and links made in initTestCase(), so both have to change
// together.
const QString kFtdi = "FTDI FT232R USB UART (A50285BI), driver ftdi_sio";
const QString kPico = "Raspberry Pi Pico (E6605838), driver cdc_acm";
const QString kOdd = QString::fromUtf8("Odd\xEF\xBF\xBD[31m\xEF\xBF\xBD"); // U+FFFD for ESC, 0xFF
// A name this long must appear in the list in full, without being cut.
const QString kLong = QString(200, 'x');

// The ports the tree below holds, in their order.
const QStringList kPorts{
    "/dev/serial/port1 | ",
    "ttyACM0 | " + kPico,
    "/dev/serial/by-id/usb-Raspberry Pi_Pico_E6605838-if00 | /dev/ttyACM0: " + kPico,
    "/dev/serial/by-id/" + kLong + " | /dev/ttyACM0: " + kPico,
    "ttyS0 | driver serial",
    "/dev/serial/by-id/detour | /dev/ttyS0: driver serial",
    "ttyS2 | ",
    "ttyUSB0 | " + kFtdi,
    "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 | /dev/ttyUSB0: " + kFtdi,
    "ttyUSB1 | " + kOdd,
    "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0 | /dev/ttyUSB1: " + kOdd,
};

} // namespace

// Tests the list of ports and the setup form against one made-up file tree. initTestCase() builds
// it and makes it the root for PortList, the tests compare with kPorts, and cleanupTestCase() puts
// the former root back. The tests share the tree, so one that moves a folder or changes the root
// has to undo that before its checks can end it early. The form is mostly driven through
// ShowPortSetup() with a runner that presses the buttons, and the last test uses the real modal
// loop.
class TestComSetup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void systemPorts();
    void unreadablePortList_data();
    void unreadablePortList();
    void sortPorts_data();
    void sortPorts();
    void virtualPortsListed();
    void form();
    void descriptionsShown();
    void presentValuesSelected();
    void endsWithoutOK_data();
    void endsWithoutOK();
    void okApplies_data();
    void okApplies();
    void typedPortName_data();
    void typedPortName();
    void modalReturnIsOK();

private:
    // Removes its folder when the test object goes, which needs the names it cannot handle to be
    // gone by then. cleanupTestCase() sees to that.
    QTemporaryDir m_base;
    QString m_root;
    // The root that was set before the tests, as returned by setRoot().
    QString m_savedRoot;
};

// A sysfs and /dev as the kernel and udev lay them out, reduced to what is
// read, with the odd entries a list must pass over.
void TestComSetup::initTestCase()
{
    QVERIFY(m_base.isValid());
    QDir d(m_base.path());
    // Only the virtual ports this test registers.
    QVERIFY(d.mkpath("run"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(d.filePath("run")));
    m_root = d.filePath("root");
    QVERIFY(d.mkpath(m_root));
    const Tree t{QFile::encodeName(m_root)};
    const QByteArray usb = "sys/devices/pci0000:00/0000:00:14.0/usb1";
    // The folders that hold links or files later on. Parents are made along the way, so only the
    // deepest ones are named.
    for (const QByteArray &dir : QList<QByteArray>{
             "sys/class/tty", "sys/bus/pnp/drivers/serial", "sys/bus/usb-serial/drivers/ftdi_sio",
             "sys/bus/usb/drivers/cdc_acm", "sys/devices/pnp0/00:04",
             "sys/devices/platform/serial8250", "sys/devices/platform/port1",
             usb + "/1-1/1-1:1.0/ttyUSB0", usb + "/1-3/1-3:1.0/ttyUSB1",
             usb + "/1-2/1-2:1.0/tty/ttyACM0", "dev/serial/by-id", "dev/serial/by-path", "dev/pts"})
        t.dir(dir);
    // Makes a folder under sys/class/tty and, if a device is given, its "device" link. The test is
    // for a null array, so {} means no device at all.
    auto entry = [&](const QByteArray &name, const QByteArray &device) {
        t.dir("sys/class/tty/" + name);
        if (!device.isNull())
            t.linkAbsolute("sys/devices/" + device, "sys/class/tty/" + name + "/device");
    };
    entry("ttyS0", "pnp0/00:04");
    // Any type but 0 keeps the port in the list. ttyS1 differs from this one in having 0 and must
    // be left out.
    t.file("sys/class/tty/ttyS0/type", "4\n");
    t.linkAbsolute("sys/bus/pnp/drivers/serial", "sys/devices/pnp0/00:04/driver");
    entry("ttyS1", "platform/serial8250");
    t.file("sys/class/tty/ttyS1/type", "0\n"); // a serial-core port without a UART
    // This port stays in the expected list with an empty description, so a type that cannot be
    // read does not drop it.
    entry("ttyS2", "platform/serial8250");
    // Opening a FIFO to read waits until someone writes to it. A list that opens whatever is
    // called "type" would hang here, which the watchdog in systemPorts() ends.
    QCOMPARE(::mkfifo(t.at("sys/class/tty/ttyS2/type").constData(), 0644), 0); // never read
    entry("tty0", {}); // a console: no device behind it
    entry(".hidden", "platform/serial8250");
    entry("bad\xff", "platform/serial8250"); // not UTF-8: no name to open it by
    // Sysfs writes a slash in a device name as '!', so this entry has to be listed as
    // /dev/serial/port1.
    entry("serial!port1", "platform/port1");

    // The device link of a USB serial port leads to a folder of its own below the interface, and
    // the driver link is found there.
    entry("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0");
    t.linkAbsolute("sys/bus/usb-serial/drivers/ftdi_sio", usb + "/1-1/1-1:1.0/ttyUSB0/driver");
    // The USB texts are two levels above the folder the device link leads to, so the reader has to
    // climb. Each text ends with a line feed, which must not show up in the description.
    t.file(usb + "/1-1/idVendor", "0403\n");
    t.file(usb + "/1-1/manufacturer", "FTDI\n");
    t.file(usb + "/1-1/product", "FT232R USB UART\n");
    t.file(usb + "/1-1/serial", "A50285BI\n");
    // The interface has a number but is not the device.
    t.file(usb + "/1-1/1-1:1.0/bInterfaceNumber", "00\n");

    // No manufacturer, serial number or driver here. The description is then the product alone,
    // without empty brackets or a stray comma.
    entry("ttyUSB1", "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/ttyUSB1");
    t.file(usb + "/1-3/idVendor", "1a86\n");
    // ESC and the byte that is not UTF-8 each come out as U+FFFD, so a device cannot put control
    // characters into the list.
    t.file(usb + "/1-3/product", "Odd\x1b[31m\xff\n");

    // Class entries are links into the device tree, their device links relative.
    t.link("../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0",
           "sys/class/tty/ttyACM0");
    // Three steps up from the ttyACM0 folder is 1-2, and from there the link goes down into the
    // interface again. It has to be resolved from the real folder, not from the class link that
    // led to it.
    t.link("../../../1-2:1.0", usb + "/1-2/1-2:1.0/tty/ttyACM0/device");
    // Here the driver belongs to the interface itself, unlike with ttyUSB0. Six steps up from the
    // interface folder is sys.
    t.link("../../../../../../bus/usb/drivers/cdc_acm", usb + "/1-2/1-2:1.0/driver");
    t.file(usb + "/1-2/idVendor", "2e8a\n");
    t.file(usb + "/1-2/manufacturer", "Raspberry Pi\n");
    t.file(usb + "/1-2/product", "Pico\n");
    t.file(usb + "/1-2/serial", "E6605838\n");

    // Plain files serve as device nodes. ttyS2 gets none and is still expected in the list, so a
    // kernel name does not depend on its node.
    for (const char *node : {"ttyS0", "ttyS1", "ttyUSB0", "ttyUSB1", "ttyACM0", "pts/3"})
        t.file(QByteArray("dev/") + node);
    t.file("dev/serial/port1");
    // Lies beside dev, not in it, as the target of a link that must be refused. It also serves as
    // a root that is not a folder.
    t.file("outside");
    const QByteArray id = "dev/serial/by-id/";
    t.link("../../ttyUSB0", id + "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    t.linkAbsolute("dev/ttyACM0", id + "usb-Raspberry Pi_Pico_E6605838-if00");
    t.link("../../ttyACM0", id + QFile::encodeName(kLong));
    // Leaves dev and comes back into it. The link is listed, because what counts is where it ends
    // and not the way it takes.
    t.link("../../../dev/ttyS0", id + "detour");
    t.link("../../ttyUSB0", id + "usb-\xfe-if00"); // not UTF-8
    t.link("../../ttyUSB0", id + "new\nline");     // would not show as itself
    t.link("../../ttyUSB9", id + "dangling");      // device gone
    t.link("../../../outside", id + "outside");    // not a device
    t.link("../../ttyS1", id + "no-uart");         // not a port
    t.link("../../pts/3", id + "pty");             // not a port
    t.file(id + "plain");                          // not a link
    const QByteArray path = "dev/serial/by-path/";
    // A name by path is listed only for a device without a name by id. ttyUSB0 has one, so this
    // link is left out, while the next one for ttyUSB1 is kept.
    t.link("../../ttyUSB0", path + "pci-0000:00:14.0-usb-0:1:1.0-port0"); // has an id
    t.link("../../ttyUSB1", path + "pci-0000:00:14.0-usb-0:3:1.0-port0");
    // Done last, when the tree is complete. From here on ports() without an argument reads the
    // tree.
    m_savedRoot = PortList::setRoot(m_root);
}

void TestComSetup::cleanupTestCase()
{
    PortList::setRoot(m_savedRoot);
    // Names that are not UTF-8 have no QString to remove them by.
    const Tree t{QFile::encodeName(m_root)};
    QCOMPARE(::unlink(t.at("dev/serial/by-id/usb-\xfe-if00").constData()), 0);
    // The link has to go before its folder, because rmdir() takes only an empty one.
    QCOMPARE(::unlink(t.at("sys/class/tty/bad\xff/device").constData()), 0);
    QCOMPARE(::rmdir(t.at("sys/class/tty/bad\xff").constData()), 0);
}

void TestComSetup::systemPorts()
{
    Watchdog watchdog; // a FIFO read as an attribute would never return
    // The order is by device name, with case left aside, and the stable names of a device come
    // right behind its kernel name. That is why "/dev/serial/by-id/detour" follows ttyS0 rather
    // than standing with the other links.
    QCOMPARE(lines(PortList::ports(m_root)), kPorts);

    // Without /dev/serial (no adapter plugged in) the kernel names remain.
    const QString moved = m_base.filePath("serial");
    QVERIFY(QDir().rename(m_root + "/dev/serial", moved));
    const QList<PortList::Port> plain = PortList::ports(m_root);
    // Moved back before anything is compared. A failed comparison leaves the function, and the
    // later tests would then find the tree without its links.
    QVERIFY(QDir().rename(moved, m_root + "/dev/serial"));
    QStringList names;
    for (const PortList::Port &p : plain)
        names << p.name;
    // /dev/serial/port1 is still there although its folder was moved away: the name comes from
    // sysfs, not from a search of /dev/serial.
    QCOMPARE(names,
             (QStringList{"/dev/serial/port1", "ttyACM0", "ttyS0", "ttyS2", "ttyUSB0", "ttyUSB1"}));
}

void TestComSetup::unreadablePortList_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<int>("code");
    // The data functions run after initTestCase(), so the root is already known here.
    QTest::newRow("missing") << m_root + "/absent" << ENOENT;
    // The root is a regular file, so a path below it fails with ENOTDIR and not ENOENT.
    QTest::newRow("not a folder") << m_root + "/outside" << ENOTDIR;
}

void TestComSetup::unreadablePortList()
{
    QFETCH(QString, root);
    QFETCH(int, code);

    PortList::setRoot(root);
    // Set by the script if the form is ever run. It must stay false, as the failure comes before
    // there is a list to show.
    bool shown = false;
    TComPort port;
    const PortSetupRunner runner = scripted<TComSetupFrm>([&](TComSetupFrm &) { shown = true; });
    const auto before = snapshot(port);
    try {
        ShowPortSetup(port, runner);
        QFAIL("no failure");
    } catch (const EComPort &e) {
        // The number in the message is the errno of the failed read, the same as code() gives.
        QCOMPARE(e.message(), QStringLiteral("Registry error (win error code: %1)").arg(code));
        QCOMPARE(e.code(), code);
    }
    // The good root is back before the last checks, so that later tests do not depend on how these
    // end.
    PortList::setRoot(m_root);
    QVERIFY(!shown);
    QVERIFY(snapshot(port) == before);
}

void TestComSetup::sortPorts_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    // Plain comparison by characters, with no sense of numbers: COM10 comes before COM2 because
    // '1' is less than '2'.
    QTest::newRow("case left aside")
        << QStringList{"ttyS1", "COM2", "com1", "ttyUSB0", "COM10", "Bport"}
        << QStringList{"Bport", "com1", "COM10", "COM2", "ttyS1", "ttyUSB0"};
    // Names that differ in case alone are both kept, upper case first. This gives a fixed order
    // whatever the order they came in.
    QTest::newRow("ties by case") << QStringList{"com1", "COM1"} << QStringList{"COM1", "com1"};
    // Only an exact repeat is dropped, wherever it stands in the list.
    QTest::newRow("repeats dropped")
        << QStringList{"COM1", "ttyS0", "COM1"} << QStringList{"COM1", "ttyS0"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestComSetup::sortPorts()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    PortList::sortPorts(names);
    QCOMPARE(names, sorted);
}

// Sorted in among the kernel names; one that takes a kernel name is what
// that name opens, and is described so.
void TestComSetup::virtualPortsListed()
{
    FarEnd far(QStringLiteral("vport"));
    // Takes the name of a kernel port that is also in the tree, so two sources offer the same name
    // and it must still be listed once.
    FarEnd shadow(QStringLiteral("ttyUSB0"));
    QVERIFY(far.registered && shadow.registered);
    QStringList expected = kPorts;
    // Entry 7 is ttyUSB0. The by-id link after it keeps the USB description, because it leads to
    // the real device and not to the virtual port.
    expected[7] = "ttyUSB0 | virtual port on " + shadow.pty.slavePath();
    // "vport" sorts behind the last tty name, so it goes to the end, after the by-path link of
    // ttyUSB1.
    expected << "vport | virtual port on " + far.pty.slavePath();
    QCOMPARE(lines(PortList::ports()), expected);
    // Taken back by hand while the far ends still exist, so the list must follow the registration
    // and not the life of the terminals.
    far.registration.unregister();
    shadow.registration.unregister();
    QCOMPARE(lines(PortList::ports()), kPorts);
}

void TestComSetup::form()
{
    TComSetupFrm form;
    TComPort port;
    form.load(named({"COM1", "ttyS0"}), port.portSettings());
    QCOMPARE(form.windowTitle(), "Setup");
    const auto groups = form.findChildren<QGroupBox *>();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0]->title(), " Settings ");

    // The boxes, labels and entries below belong together by index, so a new box needs an entry at
    // the same place in all three.
    const QList<QComboBox *> boxes{form.cbPort(),     form.cbBaudRate(), form.cbDataBits(),
                                   form.cbStopBits(), form.cbParity(),   form.cbFlowControl()};
    const QStringList labels{"Port",      "Baud rate", "Data bits",
                             "Stop bits", "Parity",    "Flow control"};
    const QList<QStringList> entries{{"COM1", "ttyS0"},
                                     {"Custom", "110", "300", "600", "1200", "2400", "4800", "9600",
                                      "14400", "19200", "38400", "56000", "57600", "115200",
                                      "128000", "256000"},
                                     {"5", "6", "7", "8"},
                                     {"1", "1.5", "2"},
                                     {"None", "Odd", "Even", "Mark", "Space"},
                                     {"Hardware", "Software", "None", "Custom"}};
    const auto allLabels = form.findChildren<QLabel *>();
    for (int i = 0; i < boxes.size(); ++i) {
        QComboBox *box = boxes[i];
        QVERIFY(groups[0]->isAncestorOf(box));
        // Only a network port's name can be typed, into the "Port" box.
        QCOMPARE(box->isEditable(), box == form.cbPort());
        QStringList texts;
        for (int j = 0; j < box->count(); ++j)
            texts << box->itemText(j);
        QCOMPARE(texts, entries[i]);
        // A label belongs to the box that is its buddy, so this checks the link between the two
        // and not just that the text is somewhere in the form.
        const auto label = std::find_if(allLabels.cbegin(), allLabels.cend(),
                                        [box](const QLabel *l) { return l->buddy() == box; });
        QVERIFY(label != allLabels.cend());
        QCOMPARE((*label)->text(), labels[i]);
    }
    QCOMPARE(form.cbReconnect()->text(), "Reconnect");
    QVERIFY(groups[0]->isAncestorOf(form.cbReconnect()));
    QVERIFY(!form.cbReconnect()->isChecked());
    QCOMPARE(form.btnOK()->text(), "OK");
    // The default button is the one Return presses, which modalReturnIsOK() relies on.
    QVERIFY(form.btnOK()->isDefault());
    QCOMPARE(form.btnCancel()->text(), "Cancel");
    QVERIFY(!form.btnCancel()->isDefault());
}

// Each name with its description beside it, both in its tool tip; the box
// keeps the name alone, wherever on its row the choice was made.
void TestComSetup::descriptionsShown()
{
    const QString ftdi = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    TComPort port;
    port.setPort(ftdi);
    TComSetupFrm form;
    form.load(PortList::ports(), port.portSettings());
    QComboBox *box = form.cbPort();
    // The model has two columns: the name in 0, which the box shows and returns, and the
    // description in 1.
    const QAbstractItemModel *model = box->model();
    QStringList shown;
    for (int i = 0; i < box->count(); ++i) {
        const QModelIndex about = model->index(i, 1);
        const QString name = box->itemText(i), description = about.data().toString();
        shown << name + " | " + description;
        // A port without a description has its name alone as the tip, with no empty second line.
        const QString tip = description.isEmpty() ? name : name + '\n' + description;
        QCOMPARE(box->itemData(i, Qt::ToolTipRole).toString(), tip);
        QCOMPARE(about.data(Qt::ToolTipRole).toString(), tip);
    }
    QCOMPARE(shown, kPorts);
    QCOMPARE(box->currentText(), ftdi);
    QCOMPARE(box->toolTip(), ftdi + "\n/dev/ttyUSB0: " + kFtdi);

    form.show();
    box->showPopup();
    QAbstractItemView *view = box->view();
    QVERIFY(view->isVisible());
    // The popup must be wide enough to show some of the description column, not only the names.
    QVERIFY(view->visualRect(model->index(1, 1)).intersects(view->viewport()->rect()));
    // The current cell is in column 1. The choice must count for the row, or the box would end up
    // with the description as the name of the port.
    view->setCurrentIndex(model->index(1, 1)); // ttyACM0's description
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(!view->isVisible());
    QCOMPARE(box->currentText(), "ttyACM0");
    QCOMPARE(box->toolTip(), "ttyACM0\n" + kPico);
    port.applyPortSettings(form.settings());
    QCOMPARE(port.Port(), "ttyACM0");
}

void TestComSetup::presentValuesSelected()
{
    TComPort port;
    port.setPort("ttyS0");
    // The values below all differ from those of a new port, so a box that merely shows its default
    // is found out.
    port.setBaudRate(TBaudRate::brCustom);
    port.setDataBits(TDataBits::dbSix);
    port.setStopBits(TStopBits::sbOne5StopBits);
    port.setParity(TComParity{TParityBits::prSpace, false, false, 0});
    TComFlowControl flow;
    // No named kind of flow control matches this, so the box says "Custom". The form must still
    // give the detail back unchanged if nobody picks another entry.
    flow.XonXoffIn = true; // no name of its own
    port.setFlowControl(flow);
    port.setReconnect(true);

    TComSetupFrm form;
    // "TTYS0" differs in case alone. Picking it would set a different port, as names of devices
    // depend on case.
    form.load(named({"COM1", "ttyS0", "TTYS0"}), port.portSettings());
    QCOMPARE(form.cbPort()->currentText(), "ttyS0");
    QCOMPARE(form.cbBaudRate()->currentText(), "Custom");
    QCOMPARE(form.cbDataBits()->currentText(), "6");
    QCOMPARE(form.cbStopBits()->currentText(), "1.5");
    QCOMPARE(form.cbParity()->currentText(), "Space");
    QCOMPARE(form.cbFlowControl()->currentText(), "Custom");
    QVERIFY(form.cbReconnect()->isChecked());
    // Nothing chosen: the form gives back what it was given.
    QCOMPARE(form.settings(), port.portSettings());

    port.setPort("COM9");
    // The same form is loaded again, now with a port that is not in the list. Nothing is selected,
    // but settings() must return "COM9" and not an empty name or the first entry.
    form.load(named({"COM1", "ttyS0"}), port.portSettings());
    QCOMPARE(form.cbPort()->currentIndex(), -1);
    QCOMPARE(form.settings(), port.portSettings());
}

void TestComSetup::endsWithoutOK_data()
{
    // The number picks the way out in endsWithoutOK(). 3 matches no branch there, so the script
    // simply ends with the form still open.
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("closed") << 1;
    QTest::newRow("Escape") << 2;
    QTest::newRow("nothing pressed") << 3;
}

void TestComSetup::endsWithoutOK()
{
    QFETCH(int, how);
    TComPort port;
    const auto before = snapshot(port);
    bool shown = false;
    // The script changes six fields before it leaves, so a form that wrote its values to the port
    // at once would be caught.
    const PortSetupRunner runner = scripted<TComSetupFrm>([&](TComSetupFrm &f) {
        // Noted first, while the form is still open. It shows that the script ran on a visible
        // form, without which an unchanged port would prove nothing.
        shown = f.isVisible();
        choose(f.cbPort(), "ttyS0");
        choose(f.cbBaudRate(), "110");
        choose(f.cbParity(), "Mark");
        choose(f.cbFlowControl(), "None");
        f.cbReconnect()->setChecked(true);
        if (how == 0)
            QTest::mouseClick(f.btnCancel(), Qt::LeftButton);
        else if (how == 1)
            f.close();
        else if (how == 2)
            QTest::keyClick(&f, Qt::Key_Escape);
    });
    ShowPortSetup(port, runner);
    QVERIFY(shown);
    QVERIFY(snapshot(port) == before);
    // Checked apart, because snapshot() leaves it out.
    QVERIFY(!port.Reconnect());
}

// Choices made in the dialog and what the port holds after "OK"; a column
// left empty is not touched.
void TestComSetup::okApplies_data()
{
    QTest::addColumn<QString>("present");
    QTest::addColumn<QStringList>("choices"); // port, baud, data, stop, parity, flow
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("all changed") << "COM1"
                                 << QStringList{"ttyUSB0", "115200", "7", "2", "Even", "Software"}
                                 << QStringList{"ttyUSB0", "115200", "7", "2", "Even", "Software"};
    // The untouched columns expect what a new port holds: 19200, 8, 1, None and Hardware. The long
    // name must be stored as chosen, not turned into the ttyUSB0 it leads to.
    QTest::newRow("stable name")
        << "ttyUSB0"
        << QStringList{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                       "",
                       "",
                       "",
                       "",
                       ""}
        << QStringList{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                       "19200",
                       "8",
                       "1",
                       "None",
                       "Hardware"};
    QTest::newRow("OK alone changes nothing")
        << "ttyS0" << QStringList{"", "", "", "", "", ""}
        << QStringList{"ttyS0", "19200", "8", "1", "None", "Hardware"};
    // COM1 is not in the tree, so the "Port" box has no selection. OK must then keep the name
    // while the other choices are taken.
    QTest::newRow("port not listed, none chosen: name kept")
        << "COM1" << QStringList{"", "Custom", "5", "1.5", "Space", "None"}
        << QStringList{"COM1", "Custom", "5", "1.5", "Space", "None"};
    // "Custom" names no setting of its own, so choosing it keeps the present flow control. The
    // port goes on reporting "Hardware".
    QTest::newRow("flow Custom leaves details")
        << "COM1" << QStringList{"", "", "", "", "", "Custom"}
        << QStringList{"COM1", "19200", "8", "1", "None", "Hardware"};
}

void TestComSetup::okApplies()
{
    QFETCH(QString, present);
    QFETCH(QStringList, choices);
    QFETCH(QStringList, expected);

    TComPort port;
    port.setPort(present);
    // The form has no field for the custom rate or the timeouts. They are given unusual values
    // here so that the checks at the end show whether OK kept them.
    port.setCustomBaudRate(1234);
    const TComTimeouts timeouts{1, 2, 3, 4, 5};
    port.setTimeouts(timeouts);
    const PortSetupRunner runner = scripted<TComSetupFrm>([&](TComSetupFrm &f) {
        // In the order of the columns, since choices and boxes are matched by index.
        const QList<QComboBox *> boxes{f.cbPort(),     f.cbBaudRate(), f.cbDataBits(),
                                       f.cbStopBits(), f.cbParity(),   f.cbFlowControl()};
        for (int i = 0; i < boxes.size(); ++i) {
            if (!choices[i].isEmpty())
                choose(boxes[i], choices[i]);
        }
        // The box starts unchecked, so one click turns it on.
        f.cbReconnect()->click();
        QTest::mouseClick(f.btnOK(), Qt::LeftButton);
    });
    ShowPortSetup(port, runner);
    // The values are turned back into the texts of the form, in the order of the columns, so that
    // one list can be compared with the row.
    QCOMPARE((QStringList{port.Port(), ComNames::baudRate(port.BaudRate()),
                          ComNames::dataBits(port.DataBits()), ComNames::stopBits(port.StopBits()),
                          ComNames::parity(port.Parity().Bits),
                          ComNames::flowControl(port.FlowControlSummary())}),
             expected);
    QVERIFY(port.Reconnect());
    QCOMPARE(port.CustomBaudRate(), 1234);
    QCOMPARE(port.Timeouts(), timeouts);
}

// A name typed into the "Port" box: a network port's is taken, anything else
// not in the list is refused with the reason, and the dialog stays.
void TestComSetup::typedPortName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("port"); // the port's name after "OK"; empty: refused
    QTest::addColumn<QString>("note"); // a part of the note shown; empty: none

    QTest::newRow("rfc2217") << "rfc2217://rack-2.lab:7001"
                             << "rfc2217://rack-2.lab:7001"
                             << "";
    // Taken, but with a note: a message beside the box does not mean that the name was refused.
    QTest::newRow("raw tcp") << "socket://10.0.0.5:4001"
                             << "socket://10.0.0.5:4001"
                             << "line settings cannot be set";
    QTest::newRow("listed name typed") << "ttyS0"
                                       << "ttyS0"
                                       << "";
    QTest::newRow("no port number") << "rfc2217://rack"
                                    << ""
                                    << "port number is missing";
    // This begins with a listed name, so a match on the beginning would let it through. The whole
    // text has to match.
    QTest::newRow("not a port") << "ttyS0; reboot"
                                << ""
                                << "is not in the list";
    // A path typed: taken when it leads to a character device (@ names a test's own file).
    QTest::newRow("pseudo-terminal") << "@pty"
                                     << "@pty"
                                     << "";
    QTest::newRow("regular file") << "@file"
                                  << ""
                                  << "is no device: it is a regular file.";
    QTest::newRow("folder") << "@folder"
                            << ""
                            << "is no device: it is a folder.";
    QTest::newRow("missing path") << "@missing"
                                  << ""
                                  << "is no device: there is no such file.";
}

void TestComSetup::typedPortName()
{
    QFETCH(QString, typed);
    QFETCH(QString, port);
    QFETCH(QString, note);
    // Its slave side is a real character device, which a typed path must lead to.
    Pty pty;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("card.img"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // These paths are known only when the test runs, so the rows hold marks that are replaced
    // here.
    const QHash<QString, QString> paths{{"@pty", pty.slavePath()},
                                        {"@file", file.fileName()},
                                        {"@folder", dir.path()},
                                        {"@missing", dir.filePath("ttyUSB9")}};
    // A text that is no mark is its own default value and comes back unchanged.
    typed = paths.value(typed, typed);
    port = paths.value(port, port);

    TComPort com;
    com.setPort("COM1");
    bool accepted = false;
    QString shown;
    const PortSetupRunner runner = scripted<TComSetupFrm>([&](TComSetupFrm &f) {
        QComboBox *box = f.cbPort();
        // The box starts with the name COM1, and the keys would otherwise add to it.
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), typed);
        QTest::mouseClick(f.btnOK(), Qt::LeftButton);
        // Read right after the click. A refused name leaves the dialog open, so its result is not
        // Accepted.
        accepted = f.result() == QDialog::Accepted;
        // After OK the dialog is closed and none of its parts is visible. isHidden() asks only
        // whether the label itself was hidden, so a note can still be read then.
        shown = f.lblNote()->isHidden() ? QString() : f.lblNote()->text();
    });
    ShowPortSetup(com, runner);
    QCOMPARE(accepted, !port.isEmpty());
    QCOMPARE(com.Port(), port.isEmpty() ? QString("COM1") : port);
    // Compared first, because every text contains the empty one and the next check would pass a
    // note where none is expected.
    QCOMPARE(shown.isEmpty(), note.isEmpty());
    QVERIFY2(shown.contains(note), qPrintable(shown));

    // A network port's name or a device path comes back into the box the next time.
    if (!port.isEmpty() && !port.startsWith("tty")) {
        TComSetupFrm form;
        form.load(named({"COM1", "ttyS0"}), com.portSettings());
        // The name is not an entry, so it must appear as typed text. A listed name such as ttyS0
        // would be selected instead and is left out by the condition above.
        QCOMPARE(form.cbPort()->currentIndex(), -1);
        QCOMPARE(form.cbPort()->currentText(), port);
    }
}

// The real modal loop: Return presses the default button.
void TestComSetup::modalReturnIsOK()
{
    TComPort port;
    bool seen = false;
    // ShowPortSetup() does not return while the dialog is open, so the keys have to come from
    // inside its loop. The timer is set before the call and fires once that loop runs.
    QTimer::singleShot(0, this, [&] {
        TComSetupFrm *form = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *f = qobject_cast<TComSetupFrm *>(w); f && f->isVisible())
                form = f;
        }
        if (!form)
            return;
        // Tells that the dialog really is modal. It is noted here and checked after the loop has
        // ended.
        seen = QApplication::activeModalWidget() == form;
        choose(form->cbDataBits(), "7");
        QTest::keyClick(form, Qt::Key_Return);
    });
    // Without a runner the form is shown in its own modal loop, which ends when Return presses OK.
    ShowPortSetup(port);
    QVERIFY(seen);
    QCOMPARE(port.DataBits(), TDataBits::dbSeven);
}

QTEST_MAIN(TestComSetup)
#include "tst_comsetup.moc"
