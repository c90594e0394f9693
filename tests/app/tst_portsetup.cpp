// The port frame's Setup, Save and Load buttons.
#include <QtTest>

#include "components/serialport/PortList.h"
#include "support/FarEnd.h"
#include "support/SettingsStore.h"
#include "support/SetupScript.h"
#include "support/WindowFixture.h"

// Clicks the port frame's Setup, Save and Load buttons on a window built afresh for each test,
// then compares the port's properties, the label, the open button and the recorded boxes with what
// is expected. Settings go through a store file in a temporary folder, which init() selects by
// environment variable before it builds the window. The Setup tests install a runner that fills in
// the dialog and presses a button, so the runner has to be in place before the click. Tests that
// open the port create their far ends first.
class TestPortSetup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveWritesTheStartSettings();
    void loadSetsLabel();
    void loadAnotherPortThatCannotOpen();
    void storeThatCannotBeWritten();
    void setupCancelAndOk();
    void setupAnotherPortWhileOpen();
    void setupWithoutPortList();

private:
    QTemporaryDir m_config;
    std::unique_ptr<WindowFixture> f;
};

void TestPortSetup::init()
{
    QVERIFY(m_config.isValid());
    // Set for every test, not once, because storeThatCannotBeWritten() points the variable at a
    // folder that cannot exist.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // The folder lives as long as the test object, so a store saved by one test would otherwise
    // still be there for the next.
    QFile::remove(storePath());
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->ready());
}

void TestPortSetup::cleanup()
{
    // Assigning in init() builds the new window before it drops the old one; the reset here keeps
    // two windows from existing at once.
    f.reset();
}

void TestPortSetup::saveWritesTheStartSettings()
{
    f->click("btnCommSave");
    QVERIFY2(f->d->shown.isEmpty(), qPrintable(f->d->texts("error").join(u'\n')));
    const QString text = QString::fromLatin1(readStore());
    QVERIFY(text.startsWith(QLatin1String("REGEDIT4")));
    const QString key = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\ComPort1]\r\n"
                                       "\"Port\"=\"COM1\"\r\n"
                                       "\"BaudRate\"=\"19200\"\r\n"
                                       "\"StopBits\"=\"1\"\r\n"
                                       "\"DataBits\"=\"8\"\r\n"
                                       "\"Parity\"=\"None\"\r\n"
                                       "\"FlowControl\"=\"Hardware\"\r\n");
    // Either line ending passes: the key is looked for with CR LF and, with every CR taken out of
    // a copy, with LF alone.
    QVERIFY2(text.contains(key) || text.contains(QString(key).remove(u'\r')), qPrintable(text));
    QCOMPARE(f->c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));
}

void TestPortSetup::loadSetsLabel()
{
    f->w()->port()->setPort(QStringLiteral("ttyUSB7"));
    f->w()->port()->setBaudRate(TBaudRate::br9600);
    f->click("btnCommSave");
    // Both values now differ from the saved ones, so the comparisons below hold only if Load
    // really puts ttyUSB7 and 9600 back.
    f->w()->port()->setPort(QStringLiteral("COM1"));
    f->w()->port()->setBaudRate(TBaudRate::br115200);
    f->click("btnComLoad");
    QVERIFY(f->d->shown.isEmpty());
    QCOMPARE(f->w()->port()->Port(), QStringLiteral("ttyUSB7"));
    QCOMPARE(f->w()->port()->BaudRate(), TBaudRate::br9600);
    QCOMPARE(f->c<QLabel>("lblComm")->toolTip(), QStringLiteral("ttyUSB7"));
}

void TestPortSetup::loadAnotherPortThatCannotOpen()
{
    FarEnd com1;
    QVERIFY(com1.registered);
    // The port is still closed here, so the unusable name is merely saved. It is first tried when
    // Load applies it to the port that has been opened as COM1.
    f->w()->port()->setPort(QStringLiteral("/nonexistent/ttyNothing"));
    f->click("btnCommSave");
    f->w()->port()->setPort(QStringLiteral("COM1"));
    QVERIFY(f->openPort());

    f->click("btnComLoad");
    QCOMPARE(f->d->texts("error"), QStringList{"Failed to load settings."});
    QVERIFY(!f->w()->port()->Connected());
    QVERIFY(!f->c<TComLed>("ComLed1")->isLit());
    // The failed load leaves the button's caption and the label as they were before the click,
    // although the port is closed and the LED is off.
    QCOMPARE(f->c<QPushButton>("btnComOpen")->text(), QStringLiteral("Cl&ose"));
    QCOMPARE(f->c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));
}

void TestPortSetup::storeThatCannotBeWritten()
{
    // A configuration folder under a regular file cannot be created, whoever runs the test.
    QFile blocker(m_config.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The window already exists, so this works only while the store's path is looked up at each
    // click and not kept from the start.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName() + QStringLiteral("/config")));
    f->click("btnCommSave");
    QCOMPARE(f->d->texts("error"), QStringList{"Failed to store settings."});
    f->click("btnComLoad");
    // The list still holds the error from Save, so only the last entry belongs to Load.
    QCOMPARE(f->d->texts("error").last(), QStringLiteral("Failed to load settings."));
    QCOMPARE(f->c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));
}

void TestPortSetup::setupCancelAndOk()
{
    // A text that no port has, so the check after Cancel tells a label written again from one left
    // alone.
    f->c<QLabel>("lblComm")->setText(QStringLiteral("stale"));
    f->w()->setPortSetupRunner(scripted<TComSetupFrm>([](TComSetupFrm &form) {
        form.cbBaudRate()->setCurrentText(QStringLiteral("9600"));
        form.btnCancel()->click();
    }));
    f->click("btnComSetup");
    QCOMPARE(f->w()->port()->BaudRate(), TBaudRate::br19200);
    // Set again after Cancel too.
    QCOMPARE(f->c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));

    f->w()->setPortSetupRunner(scripted<TComSetupFrm>([](TComSetupFrm &form) {
        form.cbBaudRate()->setCurrentText(QStringLiteral("9600"));
        form.cbParity()->setCurrentText(QStringLiteral("Even"));
        form.btnOK()->click();
    }));
    f->click("btnComSetup");
    QVERIFY(f->d->shown.isEmpty());
    QCOMPARE(f->w()->port()->BaudRate(), TBaudRate::br9600);
    QCOMPARE(f->w()->port()->Parity().Bits, TParityBits::prEven);
    QCOMPARE(f->w()->port()->Port(), QStringLiteral("COM1"));
}

void TestPortSetup::setupAnotherPortWhileOpen()
{
    FarEnd first;
    FarEnd second(QStringLiteral("COM7"));
    QVERIFY(first.registered && second.registered);
    QVERIFY(f->openPort());

    QList<bool> conn;
    // Connected after the port was opened, so the list starts with the change of port: one false
    // for closing COM1, then one true for opening COM7.
    connect(f->w()->port(), &TComPort::ledSignal, this, [&](TLedSignal s, bool on) {
        if (s == TLedSignal::lsConn)
            conn << on;
    });
    f->w()->setPortSetupRunner(scripted<TComSetupFrm>([](TComSetupFrm &form) {
        form.cbPort()->setCurrentText(QStringLiteral("COM7"));
        form.btnOK()->click();
    }));
    f->click("btnComSetup");
    QVERIFY2(f->d->shown.isEmpty(), qPrintable(f->d->texts("error").join(u'\n')));
    QCOMPARE(conn, (QList<bool>{false, true}));
    QVERIFY(f->w()->port()->Connected());
    QCOMPARE(f->c<QLabel>("lblComm")->text(), QStringLiteral("COM7"));
    QCOMPARE(f->c<QPushButton>("btnComOpen")->text(), QStringLiteral("Cl&ose"));

    f->w()->port()->SendString("hello");
    QVERIFY(second.pty.waitForBytes(5));
    QCOMPARE(second.pty.received(), QByteArray("hello"));
    // Checked after the second far end has all five bytes, when a copy sent to the first would
    // have been written too.
    QVERIFY(first.pty.received().isEmpty());
}

void TestPortSetup::setupWithoutPortList()
{
    const QString previous = PortList::setRoot(QStringLiteral("/nonexistent"));
    bool shown = false;
    f->w()->setPortSetupRunner(scripted<TComSetupFrm>([&](TComSetupFrm &form) {
        shown = true;
        form.btnCancel()->click();
    }));
    f->c<QLabel>("lblComm")->setText(QStringLiteral("kept"));
    f->click("btnComSetup");
    // Put back before the first check, because a failing check returns at once and would leave
    // later tests without a port list.
    PortList::setRoot(previous);
    QVERIFY(!shown);
    QCOMPARE(f->d->texts("error"), QStringList{"Registry error (win error code: 2)"});
    // Unlike Cancel, a setup that never gets as far as its dialog does not rewrite the label.
    QCOMPARE(f->c<QLabel>("lblComm")->text(), QStringLiteral("kept"));
}

QTEST_MAIN(TestPortSetup)
#include "tst_portsetup.moc"
