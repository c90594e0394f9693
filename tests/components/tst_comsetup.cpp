/*
 * Runs the port setup dialog against a made-up tty class folder and a private runtime folder, so
 * the port lists it expects are the same on each machine. The folder tree is built once and put in
 * force for the whole run; a test that points the port list elsewhere sets it back. Most dialog
 * tests install a hook that receives the open form, makes choices in it and ends it, after which
 * the port is compared with its earlier state or with the chosen names. The last test leaves the
 * hook out and drives the dialog from a timer inside its own modal loop.
 */
#include <QtTest>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <cerrno>
#include <tuple>

#include "components/ComPort.h"
#include "components/PortList.h"
#include "support/FarEnd.h"
#include "support/HookScope.h"
#include "support/TestSupport.h"

namespace {

// Gathers the settings into one tuple, so a single == shows whether a dialog that should change
// nothing left the port as it was. A setting missing from the tuple would go unnoticed by those
// tests.
auto snapshot(const TComPort &p)
{
    return std::make_tuple(p.Port(), p.BaudRate(), p.CustomBaudRate(), p.DataBits(), p.StopBits(),
                           p.Parity(), p.FlowControl(), p.Timeouts(), p.Buffer());
}

// Selects an entry by its exact text, case included. A missing text fails the test, but QVERIFY2
// returns from this helper alone: the box keeps its selection and the caller runs on.
void choose(QComboBox *box, const QString &text)
{
    const int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(i >= 0, qPrintable(text));
    box->setCurrentIndex(i);
}

} // namespace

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
    void presentValuesSelected();
    void endsWithoutOK_data();
    void endsWithoutOK();
    void okApplies_data();
    void okApplies();
    void modalReturnIsOK();

private:
    // Removed with everything in it when the test object goes, so the tree needs no cleanup of its
    // own.
    QTemporaryDir m_base;
    QString m_tree;
    QString m_savedTtyDir;
};

// A sysfs tty class folder as the kernel lays it out, reduced to what is read.
void TestComSetup::initTestCase()
{
    QVERIFY(m_base.isValid());
    QDir d(m_base.path());
    // Only the virtual ports this test registers.
    QVERIFY(d.mkpath("run"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(d.filePath("run")));
    m_tree = d.filePath("class/tty");
    // Builds one entry: a "device" link stands for hardware behind the tty, and the "type" file is
    // written unless the type is null. An entry given {} therefore has no type file at all, which
    // is different from one holding "0".
    auto entry = [&](const QString &dir, bool device, const QByteArray &type) {
        QVERIFY(d.mkpath(dir));
        if (device)
            QVERIFY(QFile::link(m_base.path(), d.filePath(dir + "/device")));
        if (!type.isNull())
            writeFile(d.filePath(dir + "/type"), type);
    };
    entry("class/tty/ttyS0", true, "4\n");
    entry("class/tty/ttyS1", true, "0\n"); // a serial-core port without a UART
    entry("class/tty/tty0", false, {});    // a console: no device behind it
    entry("class/tty/ttyUSB0", true, {});
    // A "!" stands for "/" in sysfs names, so this entry has to come out as /dev/serial/port1.
    entry("class/tty/serial!port1", true, {});
    entry("class/tty/.hidden", true, {});
    // Entries are links into the device tree.
    entry("devices/ttyACM0", true, {});
    QVERIFY(QFile::link(d.filePath("devices/ttyACM0"), d.filePath("class/tty/ttyACM0")));
    // The call hands back the folder used before, which is kept for cleanupTestCase to restore.
    m_savedTtyDir = PortList::setTtyClassDir(m_tree);
}

void TestComSetup::cleanupTestCase()
{
    PortList::setTtyClassDir(m_savedTtyDir);
}

// Of the eight entries four remain: ttyS1 goes for its type 0, tty0 for its missing device,
// .hidden for its leading dot, and ttyS0 stays with type 4. ttyACM0 must be found although it is a
// link, and ttyUSB0 although it has no type file.
void TestComSetup::systemPorts()
{
    QStringList ports = PortList::systemPorts(m_tree);
    // Sorted first so that the comparison does not rest on the order in which the folder is read.
    PortList::sortPorts(ports);
    QCOMPARE(ports, (QStringList{"/dev/serial/port1", "ttyACM0", "ttyS0", "ttyUSB0"}));
}

// The rows use m_tree, which is filled by then because initTestCase runs before any data function.
// The second row names a regular file, so opening it as a folder gives ENOTDIR.
void TestComSetup::unreadablePortList_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<int>("code");
    QTest::newRow("missing") << m_tree + "/absent" << ENOENT;
    QTest::newRow("not a folder") << m_tree + "/ttyS0/type" << ENOTDIR;
}

// A port list that cannot be read has to end in an exception carrying the errno value, before any
// form appears and with the port unchanged.
void TestComSetup::unreadablePortList()
{
    QFETCH(QString, dir);
    QFETCH(int, code);

    PortList::setTtyClassDir(dir);
    bool shown = false;
    HookScope hook([&](TComSetupFrm &) { shown = true; });
    TComPort port;
    const auto before = snapshot(port);
    try {
        port.ShowPortSetup();
        QFAIL("no failure");
    } catch (const EComPort &e) {
        QCOMPARE(e.message(), QStringLiteral("Registry error (win error code: %1)").arg(code));
        QCOMPARE(e.code(), code);
    }
    // Set back before the checks below, so a failure there does not leave later tests with the
    // unreadable folder.
    PortList::setTtyClassDir(m_tree);
    QVERIFY(!shown);
    QVERIFY(snapshot(port) == before);
}

void TestComSetup::sortPorts_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    // Names compare character by character, not by number: COM10 comes before COM2 because "1" is
    // less than "2". com1 comes before COM10 because it is the shorter of two names that otherwise
    // agree without case.
    QTest::newRow("case left aside")
        << QStringList{"ttyS1", "COM2", "com1", "ttyUSB0", "COM10", "Bport"}
        << QStringList{"Bport", "com1", "COM10", "COM2", "ttyS1", "ttyUSB0"};
    // Names equal but for case are both kept, capitals first; only an exact repeat is dropped.
    QTest::newRow("ties by case") << QStringList{"com1", "COM1"} << QStringList{"COM1", "com1"};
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

// A registered name joins the system ports in the same sorted list. Comparing the whole list works
// because the runtime folder is private to this run.
void TestComSetup::virtualPortsListed()
{
    FarEnd far(QStringLiteral("vport"));
    QVERIFY(far.registered);
    QCOMPARE(PortList::portList(),
             (QStringList{"/dev/serial/port1", "ttyACM0", "ttyS0", "ttyUSB0", "vport"}));
    // Unregistered by hand while the far end still exists, to show that the list follows the
    // registration at once.
    far.registration.unregister();
    QVERIFY(!PortList::portList().contains("vport"));
}

void TestComSetup::form()
{
    TComSetupFrm form;
    TComPort port;
    form.load({"COM1", "ttyS0"}, port);
    QCOMPARE(form.windowTitle(), "Setup");
    const auto groups = form.findChildren<QGroupBox *>();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0]->title(), " Settings ");

    // The boxes, labels and entries below run in parallel: index i means the same setting in all
    // three, so a new setting needs a place in each.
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
        QVERIFY(!box->isEditable());
        QStringList texts;
        for (int j = 0; j < box->count(); ++j)
            texts << box->itemText(j);
        QCOMPARE(texts, entries[i]);
        // The label is found through its buddy link rather than its position, so this also proves
        // that each box has a label tied to it.
        const auto label = std::find_if(allLabels.cbegin(), allLabels.cend(),
                                        [box](const QLabel *l) { return l->buddy() == box; });
        QVERIFY(label != allLabels.cend());
        QCOMPARE((*label)->text(), labels[i]);
    }
    QCOMPARE(form.btnOK()->text(), "OK");
    QVERIFY(form.btnOK()->isDefault());
    QCOMPARE(form.btnCancel()->text(), "Cancel");
    QVERIFY(!form.btnCancel()->isDefault());
}

void TestComSetup::presentValuesSelected()
{
    TComPort port;
    port.setPort("ttyS0");
    port.setBaudRate(TBaudRate::brCustom);
    port.setDataBits(TDataBits::dbSix);
    port.setStopBits(TStopBits::sbOne5StopBits);
    port.setParity(TComParity{TParityBits::prSpace, false, false, 0});
    TComFlowControl flow;
    // With one flag set the flow control matches none of the named kinds, so the form has to show
    // Custom.
    flow.XonXoffIn = true; // no name of its own
    port.setFlowControl(flow);

    TComSetupFrm form;
    // TTYS0 is listed as well to show that the present port is matched with its case.
    form.load({"COM1", "ttyS0", "TTYS0"}, port);
    QCOMPARE(form.cbPort()->currentText(), "ttyS0");
    QCOMPARE(form.cbBaudRate()->currentText(), "Custom");
    QCOMPARE(form.cbDataBits()->currentText(), "6");
    QCOMPARE(form.cbStopBits()->currentText(), "1.5");
    QCOMPARE(form.cbParity()->currentText(), "Space");
    QCOMPARE(form.cbFlowControl()->currentText(), "Custom");

    port.setPort("COM9");
    form.load({"COM1", "ttyS0"}, port);
    // A port that is not in the list leaves the box without a selection instead of falling to the
    // first entry.
    QCOMPARE(form.cbPort()->currentIndex(), -1);
}

void TestComSetup::endsWithoutOK_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << 0;
    QTest::newRow("closed") << 1;
    QTest::newRow("Escape") << 2;
    // The hook returns without touching a button, and the form must count that as not accepted.
    QTest::newRow("nothing pressed") << 3;
}

void TestComSetup::endsWithoutOK()
{
    QFETCH(int, how);
    TComPort port;
    const auto before = snapshot(port);
    bool shown = false;
    // The choices are made before the form is ended, so a form that wrote them to the port
    // straight away would be caught. 110, Mark and None all differ from a new port's 19200, None
    // and Hardware.
    HookScope hook([&](TComSetupFrm &f) {
        shown = f.isVisible();
        choose(f.cbPort(), "ttyS0");
        choose(f.cbBaudRate(), "110");
        choose(f.cbParity(), "Mark");
        choose(f.cbFlowControl(), "None");
        if (how == 0)
            QTest::mouseClick(f.btnCancel(), Qt::LeftButton);
        else if (how == 1)
            f.close();
        else if (how == 2)
            QTest::keyClick(&f, Qt::Key_Escape);
    });
    port.ShowPortSetup();
    QVERIFY(shown);
    QVERIFY(snapshot(port) == before);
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
    QTest::newRow("OK alone changes nothing")
        << "ttyS0" << QStringList{"", "", "", "", "", ""}
        << QStringList{"ttyS0", "19200", "8", "1", "None", "Hardware"};
    // COM1 is not among the ports of the tree, so the box starts empty; OK must then keep the
    // port's name rather than clear it.
    QTest::newRow("port not listed, none chosen: name kept")
        << "COM1" << QStringList{"", "Custom", "5", "1.5", "Space", "None"}
        << QStringList{"COM1", "Custom", "5", "1.5", "Space", "None"};
    // Custom has no details to apply, so the port keeps the Hardware flow control it started with.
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
    // The custom rate and the timeouts have no box in the form. They are given unusual values here
    // so that the checks at the end show OK leaving them alone.
    port.setCustomBaudRate(1234);
    const TComTimeouts timeouts{1, 2, 3, 4, 5};
    port.setTimeouts(timeouts);
    HookScope hook([&](TComSetupFrm &f) {
        const QList<QComboBox *> boxes{f.cbPort(),     f.cbBaudRate(), f.cbDataBits(),
                                       f.cbStopBits(), f.cbParity(),   f.cbFlowControl()};
        // The boxes stand in the column order of the data rows, which ties choices[i] to boxes[i].
        for (int i = 0; i < boxes.size(); ++i) {
            if (!choices[i].isEmpty())
                choose(boxes[i], choices[i]);
        }
        QTest::mouseClick(f.btnOK(), Qt::LeftButton);
    });
    port.ShowPortSetup();
    QCOMPARE((QStringList{port.Port(), ComNames::baudRate(port.BaudRate()),
                          ComNames::dataBits(port.DataBits()), ComNames::stopBits(port.StopBits()),
                          ComNames::parity(port.Parity().Bits),
                          ComNames::flowControl(port.FlowControlSummary())}),
             expected);
    QCOMPARE(port.CustomBaudRate(), 1234);
    QCOMPARE(port.Timeouts(), timeouts);
}

// The real modal loop: Return presses the default button.
void TestComSetup::modalReturnIsOK()
{
    TComPort port;
    bool seen = false;
    // Queued before ShowPortSetup, which blocks until the form ends; the zero timer fires once the
    // form's own event loop runs. The form is then looked up among the top-level windows, since no
    // hook hands it over.
    QTimer::singleShot(0, this, [&] {
        TComSetupFrm *form = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *f = qobject_cast<TComSetupFrm *>(w); f && f->isVisible())
                form = f;
        }
        if (!form)
            return;
        // Read before the Return key, because the form is no longer modal once it has closed.
        seen = QApplication::activeModalWidget() == form;
        choose(form->cbDataBits(), "7");
        QTest::keyClick(form, Qt::Key_Return);
    });
    port.ShowPortSetup();
    QVERIFY(seen);
    QCOMPARE(port.DataBits(), TDataBits::dbSeven);
}

QTEST_MAIN(TestComSetup)
#include "tst_comsetup.moc"
