// Loading settings and the setup dialog while the port is open, over
// pseudo-terminals registered as virtual ports.
#include <QtTest>

#include <QComboBox>
#include <QPushButton>

#include "components/portsetup/ComSetup.h"
#include "components/serialport/ComPort.h"
#include "components/serialport/PortList.h"
#include "components/store/Registry.h"
#include "seriallink/portstore/PortStore.h"
#include "support/FarEnd.h"
#include "support/SettingsStore.h"
#include "support/SetupScript.h"
#include "support/TestSupport.h"

namespace {

// The lamp states handed on, as "Conn+ Conn- ..." for the connection lamp.
class ConnLamp : public QObject {
public:
    explicit ConnLamp(TComPort &port)
    {
        connect(&port, &TComPort::ledSignal, this, [this](TLedSignal s, bool on) {
            if (s == TLedSignal::lsConn)
                log << QLatin1String(on ? "Conn+" : "Conn-");
        });
    }
    QStringList log;
};

// Once a grouped update has ended, a setting of the port reopened on COM1 reaches the
// driver at once.
void settingReachesDriverAtOnce(TComPort &port, const FarEnd &com1)
{
    port.setPort("COM1");
    port.Open();
    port.setBaudRate(TBaudRate::br4800);
    const termios t = com1.attributes();
    QCOMPARE(cfgetospeed(&t), speed_t(B4800));
}

} // namespace

class TestPortSettingsOpen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void loadKeepsSamePortOpen();
    void loadOtherPortFails();
    void setupReopensOtherPort();
    void setupOtherPortFails();

private:
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    QTemporaryDir m_noTtys;
    QString m_savedRoot;
};

void TestPortSettingsOpen::initTestCase()
{
    // Never the operator's own store or virtual ports, however the test is started.
    QVERIFY(m_config.isValid() && m_runtime.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    // Only virtual ports in the setup dialog's list.
    QVERIFY(m_noTtys.isValid() && QDir(m_noTtys.path()).mkpath("sys/class/tty"));
    m_savedRoot = PortList::setRoot(m_noTtys.path());
}

void TestPortSettingsOpen::cleanupTestCase()
{
    PortList::setRoot(m_savedRoot);
}

void TestPortSettingsOpen::init()
{
    QDir(Registry::storeFolder()).removeRecursively();
}

void TestPortSettingsOpen::loadKeepsSamePortOpen()
{
    FarEnd com1("COM1");
    QVERIFY(com1.registered);
    TComPort port;
    const TComTimeouts timeouts{-1, 7, 0, 9, 100};
    port.setTimeouts(timeouts);
    port.Open();
    ConnLamp lamp(port);

    writeStore(kComPort1Header +
               "\"Port\"=\"COM1\"\n\"BaudRate\"=\"2400\"\n\"StopBits\"=\"2\"\n"
               "\"DataBits\"=\"7\"\n\"Parity\"=\"Mark\"\n\"FlowControl\"=\"None\"\n");
    PortStore::ReadSettings(port, kSettingsLocation);
    QVERIFY(port.Connected());
    QVERIFY(lamp.log.isEmpty());
    // A pseudo-terminal keeps all but the character size and PARENB.
    const termios t = com1.attributes();
    QCOMPARE(cfgetospeed(&t), speed_t(B2400));
    QVERIFY(t.c_cflag & CSTOPB);
    QVERIFY((t.c_cflag & PARODD) && (t.c_cflag & CMSPAR));
    QVERIFY(!(t.c_cflag & CRTSCTS));
    QCOMPARE(port.DataBits(), TDataBits::dbSeven);
    QCOMPARE(port.Timeouts(), timeouts);
}

void TestPortSettingsOpen::loadOtherPortFails()
{
    FarEnd com1("COM1");
    QVERIFY(com1.registered);
    TComPort port;
    port.Open();
    const QString missing = m_noTtys.filePath("gone"); // a name holding "/" is a path
    writeStore(kComPort1Header + "\"Port\"=\"" + missing.toUtf8() + "\"\n\"BaudRate\"=\"2400\"\n");
    QCOMPARE(failure([&] { PortStore::ReadSettings(port, kSettingsLocation); }),
             "Failed to load settings");
    QVERIFY(!port.Connected());
    QCOMPARE(port.Port(), missing);
    QCOMPARE(port.BaudRate(), TBaudRate::br19200); // the load ended at the port

    settingReachesDriverAtOnce(port, com1); // the grouped update has ended
}

void TestPortSettingsOpen::setupReopensOtherPort()
{
    FarEnd com1("COM1");
    FarEnd com2("COM2");
    QVERIFY(com1.registered && com2.registered);
    TComPort port;
    port.Open();
    ConnLamp lamp(port);
    const PortSetupRunner runner = scripted<TComSetupFrm>([](TComSetupFrm &f) {
        f.cbPort()->setCurrentIndex(f.cbPort()->findText("COM2"));
        f.cbBaudRate()->setCurrentIndex(f.cbBaudRate()->findText("57600"));
        f.cbParity()->setCurrentIndex(f.cbParity()->findText("Odd"));
        QTest::mouseClick(f.btnOK(), Qt::LeftButton);
    });
    ShowPortSetup(port, runner);
    QVERIFY(port.Connected());
    QCOMPARE(port.Port(), "COM2");
    QCOMPARE(lamp.log, (QStringList{"Conn-", "Conn+"}));
    const termios t = com2.attributes();
    QCOMPARE(cfgetospeed(&t), speed_t(B57600));
    QVERIFY(t.c_cflag & PARODD);
}

void TestPortSettingsOpen::setupOtherPortFails()
{
    FarEnd com1("COM1");
    FarEnd com2("COM2");
    QVERIFY(com1.registered && com2.registered);
    TComPort holder; // another program holds COM2
    holder.setPort("COM2");
    holder.Open();

    TComPort port;
    port.Open();
    const PortSetupRunner runner = scripted<TComSetupFrm>([](TComSetupFrm &f) {
        f.cbPort()->setCurrentIndex(f.cbPort()->findText("COM2"));
        f.cbBaudRate()->setCurrentIndex(f.cbBaudRate()->findText("57600"));
        QTest::mouseClick(f.btnOK(), Qt::LeftButton);
    });
    QVERIFY(failure([&] {
                ShowPortSetup(port, runner);
            }).startsWith("Unable to open com port (win error code: "));
    QVERIFY(!port.Connected());
    QCOMPARE(port.Port(), "COM2");
    QCOMPARE(port.BaudRate(), TBaudRate::br19200);

    settingReachesDriverAtOnce(port, com1); // the grouped update has ended
}

QTEST_MAIN(TestPortSettingsOpen)
#include "tst_portsettings_open.moc"
