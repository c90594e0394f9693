#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/Startup.h"
#include "app/Tolvane.h"
#include "components/ComLed.h"
#include "components/ComSetupFrm.h"
#include "components/PortList.h"
#include "components/PortNames.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"

// The port frame's Setup, Save and Load buttons.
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
    template <typename T> T *c(const char *name) const { return w->control<T>(name); }
    void click(const char *button) { QTest::mouseClick(c<QPushButton>(button), Qt::LeftButton); }
    QString storeText() const;

    QTemporaryDir m_config;
    std::unique_ptr<Startup> m_startup;
    TTolvane *w = nullptr;
    ScriptedDialogs *m_dialogs = nullptr;
};

void TestPortSetup::init()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QFile::remove(m_config.filePath(QStringLiteral("tolvane/system.reg")));
    auto dialogs = std::make_unique<ScriptedDialogs>();
    m_dialogs = dialogs.get();
    m_startup = std::make_unique<Startup>(std::move(dialogs));
    w = m_startup->window();
    m_startup->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

void TestPortSetup::cleanup()
{
    TComSetupFrm::setExecHook(nullptr);
    m_startup.reset();
}

QString TestPortSetup::storeText() const
{
    QFile f(m_config.filePath(QStringLiteral("tolvane/system.reg")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll());
}

void TestPortSetup::saveWritesTheStartSettings()
{
    click("btnCommSave");
    QVERIFY2(m_dialogs->shown.isEmpty(), qPrintable(m_dialogs->texts("error").join(u'\n')));
    const QString text = storeText();
    QVERIFY(text.startsWith(QLatin1String("REGEDIT4")));
    const QString key = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\ComPort1]\r\n"
                                       "\"Port\"=\"COM1\"\r\n"
                                       "\"BaudRate\"=\"19200\"\r\n"
                                       "\"StopBits\"=\"1\"\r\n"
                                       "\"DataBits\"=\"8\"\r\n"
                                       "\"Parity\"=\"None\"\r\n"
                                       "\"FlowControl\"=\"Hardware\"\r\n");
    QVERIFY2(text.contains(key) || text.contains(QString(key).remove(u'\r')), qPrintable(text));
    QCOMPARE(c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));
}

void TestPortSetup::loadSetsLabel()
{
    w->ComPort1->setPort(QStringLiteral("ttyUSB7"));
    w->ComPort1->setBaudRate(TBaudRate::br9600);
    click("btnCommSave");
    w->ComPort1->setPort(QStringLiteral("COM1"));
    w->ComPort1->setBaudRate(TBaudRate::br115200);
    click("btnComLoad");
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(w->ComPort1->Port(), QStringLiteral("ttyUSB7"));
    QCOMPARE(w->ComPort1->BaudRate(), TBaudRate::br9600);
    QCOMPARE(c<QLabel>("lblComm")->text(), QStringLiteral("ttyUSB7"));
}

void TestPortSetup::loadAnotherPortThatCannotOpen()
{
    Pty pty;
    PortNames::VirtualPortRegistration reg;
    QVERIFY(reg.registerPort(QStringLiteral("COM1"), pty.slavePath()));
    w->ComPort1->setPort(QStringLiteral("/nonexistent/ttyNothing"));
    click("btnCommSave");
    w->ComPort1->setPort(QStringLiteral("COM1"));
    click("btnComOpen");
    QVERIFY(w->ComPort1->Connected());

    click("btnComLoad");
    QCOMPARE(m_dialogs->texts("error"), QStringList{"Failed to load settings."});
    QVERIFY(!w->ComPort1->Connected());
    QVERIFY(!c<TComLed>("ComLed1")->isLit());
    QCOMPARE(c<QPushButton>("btnComOpen")->text(), QStringLiteral("Cl&ose"));
    QCOMPARE(c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));
}

void TestPortSetup::storeThatCannotBeWritten()
{
    // A configuration folder under a regular file cannot be created, whoever runs the test.
    QFile blocker(m_config.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName() + QStringLiteral("/config")));
    click("btnCommSave");
    QCOMPARE(m_dialogs->texts("error"), QStringList{"Failed to store settings."});
    click("btnComLoad");
    QCOMPARE(m_dialogs->texts("error").last(), QStringLiteral("Failed to load settings."));
    QCOMPARE(c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));
}

void TestPortSetup::setupCancelAndOk()
{
    c<QLabel>("lblComm")->setText(QStringLiteral("stale"));
    TComSetupFrm::setExecHook([](TComSetupFrm &f) {
        f.cbBaudRate()->setCurrentText(QStringLiteral("9600"));
        f.btnCancel()->click();
    });
    click("btnComSetup");
    QCOMPARE(w->ComPort1->BaudRate(), TBaudRate::br19200);
    // Set again after Cancel too.
    QCOMPARE(c<QLabel>("lblComm")->text(), QStringLiteral("COM1"));

    TComSetupFrm::setExecHook([](TComSetupFrm &f) {
        f.cbBaudRate()->setCurrentText(QStringLiteral("9600"));
        f.cbParity()->setCurrentText(QStringLiteral("Even"));
        f.btnOK()->click();
    });
    click("btnComSetup");
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(w->ComPort1->BaudRate(), TBaudRate::br9600);
    QCOMPARE(w->ComPort1->Parity().Bits, TParityBits::prEven);
    QCOMPARE(w->ComPort1->Port(), QStringLiteral("COM1"));
}

void TestPortSetup::setupAnotherPortWhileOpen()
{
    Pty first;
    Pty second;
    PortNames::VirtualPortRegistration com1;
    PortNames::VirtualPortRegistration com7;
    QVERIFY(com1.registerPort(QStringLiteral("COM1"), first.slavePath()));
    QVERIFY(com7.registerPort(QStringLiteral("COM7"), second.slavePath()));
    click("btnComOpen");
    QVERIFY(w->ComPort1->Connected());

    QList<bool> conn;
    connect(w->ComPort1, &TComPort::ledSignal, this, [&](TLedSignal s, bool on) {
        if (s == TLedSignal::lsConn)
            conn << on;
    });
    TComSetupFrm::setExecHook([](TComSetupFrm &f) {
        f.cbPort()->setCurrentText(QStringLiteral("COM7"));
        f.btnOK()->click();
    });
    click("btnComSetup");
    QVERIFY2(m_dialogs->shown.isEmpty(), qPrintable(m_dialogs->texts("error").join(u'\n')));
    QCOMPARE(conn, (QList<bool>{false, true}));
    QVERIFY(w->ComPort1->Connected());
    QCOMPARE(c<QLabel>("lblComm")->text(), QStringLiteral("COM7"));
    QCOMPARE(c<QPushButton>("btnComOpen")->text(), QStringLiteral("Cl&ose"));

    w->ComPort1->SendString("hello");
    QVERIFY(second.waitForBytes(5));
    QCOMPARE(second.received(), QByteArray("hello"));
    QVERIFY(first.received().isEmpty());
}

void TestPortSetup::setupWithoutPortList()
{
    const QString previous = PortList::setTtyClassDir(QStringLiteral("/nonexistent/sys/class/tty"));
    bool shown = false;
    TComSetupFrm::setExecHook([&](TComSetupFrm &f) {
        shown = true;
        f.btnCancel()->click();
    });
    c<QLabel>("lblComm")->setText(QStringLiteral("kept"));
    click("btnComSetup");
    PortList::setTtyClassDir(previous);
    QVERIFY(!shown);
    QCOMPARE(m_dialogs->texts("error"), QStringList{"Registry error (win error code: 2)"});
    QCOMPARE(c<QLabel>("lblComm")->text(), QStringLiteral("kept"));
}

QTEST_MAIN(TestPortSetup)
#include "tst_portsetup.moc"
