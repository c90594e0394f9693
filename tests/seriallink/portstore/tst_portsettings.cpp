// The port's line settings stored in the registry stand-in and loaded back.
#include <QtTest>

#include "components/serialport/ComPort.h"
#include "components/store/Registry.h"
#include "seriallink/portstore/PortStore.h"
#include "support/Holder.h"
#include "support/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"

#include <sys/stat.h>

namespace {

// A port whose settings all differ from the start settings and the fall-backs,
// so that a load shows which of them it changed.
struct Settings {
    QString port = QStringLiteral("COM7");
    TBaudRate baud = TBaudRate::br2400;
    // Differs from the start value 9600, so a load that touches the custom number without need
    // shows up.
    int32_t custom = 777;
    TDataBits data = TDataBits::dbSeven;
    TStopBits stop = TStopBits::sbTwoStopBits;
    // The second member is the parity check flag. It is not part of the store, and the load tests
    // verify that it survives.
    TComParity parity{TParityBits::prOdd, true, false, 0};
    // The details are set one by one to a mixture of their own. A load that must leave them alone
    // can then be told from one that applies a named summary.
    TComFlowControl flow = [] {
        TComFlowControl f;
        f.ControlRTS = TRTSFlowControl::rtsEnable;
        f.ControlDTR = TDTRFlowControl::dtrEnable;
        f.OutCTSFlow = false;
        f.XonXoffIn = true;
        return f;
    }();

    void applyTo(TComPort &p) const
    {
        p.setPort(port);
        p.setBaudRate(baud);
        p.setCustomBaudRate(custom);
        p.setDataBits(data);
        p.setStopBits(stop);
        p.setParity(parity);
        p.setFlowControl(flow);
    }
};

} // namespace

// Each test writes or reads through PortStore and then looks at both sides: the port's properties
// and the exact text of the store file. The store lives below XDG_CONFIG_HOME, which
// initTestCase() points to a temporary folder before anything else runs. init() removes the store
// folder, so no test depends on what an earlier one stored.
class TestPortSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void storeStartSettings();
    void storeCustomBaudRate();
    void oldCustomBaudRateStays();
    void storeChangeLoad();
    void loads_data();
    void loads();
    void reconnect_data();
    void reconnect();
    void locations_data();
    void locations();
    void loadCreatesKey();
    void badFiles_data();
    void badFiles();
    void storeCannotBeWritten();
    void storeLockedElsewhere();
    void storeIsAPipe();

private:
    // Taken in init() and put back in cleanup(), because storeCannotBeWritten() points the
    // variable elsewhere.
    QByteArray m_configHome;
    QTemporaryDir m_config;
    // Holds the regular file that storeCannotBeWritten() uses as an obstacle.
    QTemporaryDir m_tmp;
};

void TestPortSettings::initTestCase()
{
    // Never the operator's own store, however the test is started.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

void TestPortSettings::init()
{
    m_configHome = qgetenv("XDG_CONFIG_HOME");
    // Deletes the whole store folder, which is found through XDG_CONFIG_HOME. This relies on
    // initTestCase() having set the variable first; otherwise the user's real settings would go.
    QDir(Registry::storeFolder()).removeRecursively();
}

void TestPortSettings::cleanup()
{
    // Qt Test calls this after a failed test as well, so a changed variable does not reach the
    // next one.
    qputenv("XDG_CONFIG_HOME", m_configHome);
}

void TestPortSettings::storeStartSettings()
{
    TComPort port;
    PortStore::WriteSettings(port, kSettingsLocation);
    // Comparing the whole text fixes the order of the values as well as their spelling.
    // CustomBaudRate is absent because the rate is not Custom.
    QCOMPARE(readStore(), kComPort1Header + "\"Port\"=\"COM1\"\n"
                                            "\"BaudRate\"=\"19200\"\n"
                                            "\"StopBits\"=\"1\"\n"
                                            "\"DataBits\"=\"8\"\n"
                                            "\"Parity\"=\"None\"\n"
                                            "\"FlowControl\"=\"Hardware\"\n"
                                            "\"Reconnect\"=\"False\"\n\n");
    // A location below HKEY_LOCAL_MACHINE goes to system.reg alone.
    QVERIFY(!QFileInfo::exists(storePath("user.reg")));
}

void TestPortSettings::storeCustomBaudRate()
{
    TComPort port;
    port.setBaudRate(TBaudRate::brCustom);
    PortStore::WriteSettings(port, kSettingsLocation);
    // The number is stored as eight hex digits: 2580 is 9600, the custom rate a new port starts
    // with. It comes directly after BaudRate.
    QCOMPARE(readStore(), kComPort1Header + "\"Port\"=\"COM1\"\n"
                                            "\"BaudRate\"=\"Custom\"\n"
                                            "\"CustomBaudRate\"=dword:00002580\n"
                                            "\"StopBits\"=\"1\"\n"
                                            "\"DataBits\"=\"8\"\n"
                                            "\"Parity\"=\"None\"\n"
                                            "\"FlowControl\"=\"Hardware\"\n"
                                            "\"Reconnect\"=\"False\"\n\n");

    // A key stored without it gains it in the same place.
    port.setBaudRate(TBaudRate::br300);
    // Starting again without a store makes the next write, at 300 baud, create a key that has no
    // CustomBaudRate. The write after it must then insert the value in the middle, not append it.
    QDir(Registry::storeFolder()).removeRecursively();
    PortStore::WriteSettings(port, kSettingsLocation);
    port.setBaudRate(TBaudRate::brCustom);
    // A negative number is stored as its 32-bit pattern, so -1 becomes ffffffff.
    port.setCustomBaudRate(-1);
    PortStore::WriteSettings(port, kSettingsLocation);
    QVERIFY(readStore().contains("\"BaudRate\"=\"Custom\"\n"
                                 "\"CustomBaudRate\"=dword:ffffffff\n"
                                 "\"StopBits\"=\"1\"\n"));
}

void TestPortSettings::oldCustomBaudRateStays()
{
    // Writing with a standard rate neither updates nor deletes a custom number stored earlier.
    // Here 4800, hex 12c0, stays in the file after the rate has gone back to 19200.
    TComPort writer;
    writer.setBaudRate(TBaudRate::brCustom);
    writer.setCustomBaudRate(4800);
    PortStore::WriteSettings(writer, kSettingsLocation);
    writer.setBaudRate(TBaudRate::br19200);
    PortStore::WriteSettings(writer, kSettingsLocation);
    QVERIFY(readStore().contains("\"BaudRate\"=\"19200\"\n"
                                 "\"CustomBaudRate\"=dword:000012c0\n"));

    TComPort reader;
    // The leftover number is not read while the stored rate is a standard one, so the reader keeps
    // its own 9600.
    PortStore::ReadSettings(reader, kSettingsLocation);
    QCOMPARE(reader.BaudRate(), TBaudRate::br19200);
    QCOMPARE(reader.CustomBaudRate(), 9600);

    // Once the stored rate is Custom again, the number counts and reaches the reader.
    writer.setBaudRate(TBaudRate::brCustom);
    PortStore::WriteSettings(writer, kSettingsLocation);
    PortStore::ReadSettings(reader, kSettingsLocation);
    QCOMPARE(reader.BaudRate(), TBaudRate::brCustom);
    QCOMPARE(reader.CustomBaudRate(), 4800);
}

void TestPortSettings::storeChangeLoad()
{
    TComPort port;
    // The flow details of Settings are replaced by a named summary because the store holds just
    // the name. A mixture stored as Custom could not be rebuilt on loading.
    Settings stored;
    stored.flow.setSummary(TFlowControl::fcSoftware); // one with a name of its own
    stored.applyTo(port);
    PortStore::WriteSettings(port, kSettingsLocation);

    // Each stored setting is changed before the load, so a value that is not read back cannot pass
    // by chance.
    port.setPort("ttyS3");
    port.setBaudRate(TBaudRate::br115200);
    port.setDataBits(TDataBits::dbFive);
    port.setStopBits(TStopBits::sbOne5StopBits);
    port.setParity(TComParity{TParityBits::prMark, true, false, 0});
    port.setFlowControlSummary(TFlowControl::fcNone);
    // Timeouts and buffer sizes are not stored. They are set to odd values here to show that a
    // load leaves them alone.
    const TComTimeouts timeouts{1, 2, 3, 4, 5};
    const TComBuffer buffer{111, 222};
    port.setTimeouts(timeouts);
    port.setBuffer(buffer);

    PortStore::ReadSettings(port, kSettingsLocation);
    QCOMPARE(port.Port(), stored.port);
    QCOMPARE(port.BaudRate(), stored.baud);
    QCOMPARE(port.DataBits(), stored.data);
    QCOMPARE(port.StopBits(), stored.stop);
    QCOMPARE(port.Parity().Bits, stored.parity.Bits);
    QCOMPARE(port.FlowControl(), stored.flow);
    QCOMPARE(port.Timeouts(), timeouts);
    QCOMPARE(port.Buffer(), buffer);
}

// Loads into a port set as Settings; flow "" means the details stay as they were.
void TestPortSettings::loads_data()
{
    // The columns after ok give the port's expected state after the load, including after a failed
    // one. Values a row does not store must still show what Settings put there, such as 777, 7
    // data bits and 2 stop bits.
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("custom");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<QString>("flow");

    QTest::newRow("all six") << QByteArray("\"Port\"=\"COM3\"\n\"BaudRate\"=\"115200\"\n"
                                           "\"StopBits\"=\"1.5\"\n\"DataBits\"=\"5\"\n"
                                           "\"Parity\"=\"Space\"\n\"FlowControl\"=\"None\"\n")
                             << true << "COM3"
                             << "115200" << 777 << "5"
                             << "1.5"
                             << "Space"
                             << "None";
    // Value names and setting names match in any case, but the port name is kept as written, so
    // com3 stays lower case. The custom number 4d2 is 1234.
    QTest::newRow("names without regard to case")
        << QByteArray("\"port\"=\"com3\"\n\"BAUDRATE\"=\"custom\"\n"
                      "\"CustomBaudRate\"=dword:000004d2\n\"Parity\"=\"even\"\n"
                      "\"FlowControl\"=\"SOFTWARE\"\n")
        << true << "com3"
        << "Custom" << 1234 << "7"
        << "2"
        << "Even"
        << "Software";
    // An unknown name is not an error. Rate, data bits, stop bits and parity go to 9600, 8, 1 and
    // None, whereas an unknown flow control leaves the details as they were.
    QTest::newRow("unknown names fall back")
        << QByteArray("\"BaudRate\"=\"12345\"\n\"StopBits\"=\"3\"\n\"DataBits\"=\"9\"\n"
                      "\"Parity\"=\"x\"\n\"FlowControl\"=\"Fast\"\n")
        << true << "COM7"
        << "9600" << 777 << "8"
        << "1"
        << "None"
        << "";
    // Custom names no particular combination, so there is nothing to apply.
    QTest::newRow("flow Custom leaves the details")
        << QByteArray("\"FlowControl\"=\"Custom\"\n") << true << "COM7"
        << "2400" << 777 << "7"
        << "2"
        << "Odd"
        << "";
    // Text of the expandable type is accepted like plain text, and its closing zero byte does not
    // become part of the name.
    QTest::newRow("expandable text")
        << QByteArray("\"Port\"=hex(2):43,4f,4d,34,00\n") << true << "COM4"
        << "2400" << 777 << "7"
        << "2"
        << "Odd"
        << "";
    // A stored empty text is a value and replaces the name, unlike a missing value, which keeps
    // it.
    QTest::newRow("empty port name taken unchanged") << QByteArray("\"Port\"=\"\"\n") << true << ""
                                                     << "2400" << 777 << "7"
                                                     << "2"
                                                     << "Odd"
                                                     << "";
    QTest::newRow("nothing stored keeps everything") << QByteArray() << true << "COM7"
                                                     << "2400" << 777 << "7"
                                                     << "2"
                                                     << "Odd"
                                                     << "";
    // The custom number is ignored because the rate is 300, so 777 stays and not 1.
    QTest::newRow("custom number not needed")
        << QByteArray("\"BaudRate\"=\"300\"\n\"CustomBaudRate\"=dword:00000001\n") << true << "COM7"
        << "300" << 777 << "7"
        << "2"
        << "Odd"
        << "";
    // Values are applied one after another without being taken back. Port and BaudRate are already
    // set when StopBits fails on its type, and DataBits, which comes later, keeps its 7.
    QTest::newRow("wrong type fails, earlier values stay")
        << QByteArray("\"Port\"=\"COM3\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=dword:00000001\n"
                      "\"DataBits\"=\"5\"\n")
        << false << "COM3"
        << "115200" << 777 << "7"
        << "2"
        << "Odd"
        << "";
    // Binary data is not taken as text even where the bytes would spell a name. Port is read
    // first, so nothing has changed yet.
    QTest::newRow("port as binary")
        << QByteArray("\"Port\"=hex:43,4f,4d,33,00\n") << false << "COM7"
        << "2400" << 777 << "7"
        << "2"
        << "Odd"
        << "";
    // The rate is already Custom when the missing number ends the load. The custom rate keeps 777,
    // and the stop bits after it are not reached.
    QTest::newRow("needed custom number missing")
        << QByteArray("\"BaudRate\"=\"Custom\"\n\"StopBits\"=\"1\"\n") << false << "COM7"
        << "Custom" << 777 << "7"
        << "2"
        << "Odd"
        << "";
    QTest::newRow("needed custom number as text")
        << QByteArray("\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=\"9600\"\n") << false << "COM7"
        << "Custom" << 777 << "7"
        << "2"
        << "Odd"
        << "";
    // The type is the one for a number, but two bytes are given where a 32-bit number needs four.
    QTest::newRow("needed custom number too short")
        << QByteArray("\"BaudRate\"=\"Custom\"\n\"CustomBaudRate\"=hex(4):80,25\n") << false
        << "COM7"
        << "Custom" << 777 << "7"
        << "2"
        << "Odd"
        << "";
}

void TestPortSettings::loads()
{
    QFETCH(QByteArray, values);
    QFETCH(bool, ok);
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(int, custom);
    QFETCH(QString, data);
    QFETCH(QString, stop);
    QFETCH(QString, parity);
    QFETCH(QString, flow);

    writeStore(kComPort1Header + values);
    // Kept to show that loading from an existing key leaves the file byte for byte as it was.
    const QByteArray before = readStore();
    TComPort p;
    // Serves both as the state before the load and as the expected state of whatever must not
    // change.
    const Settings start;
    start.applyTo(p);
    QCOMPARE(failure([&] { PortStore::ReadSettings(p, kSettingsLocation); }),
             ok ? QString() : QStringLiteral("Failed to load settings"));
    QCOMPARE(p.Port(), port);
    QCOMPARE(ComNames::baudRate(p.BaudRate()), baud);
    QCOMPARE(p.CustomBaudRate(), custom);
    QCOMPARE(ComNames::dataBits(p.DataBits()), data);
    QCOMPARE(ComNames::stopBits(p.StopBits()), stop);
    QCOMPARE(ComNames::parity(p.Parity().Bits), parity);
    // The store names just the parity kind, so the check flag must keep its earlier value.
    QCOMPARE(p.Parity().Check, start.parity.Check);
    // An empty column asks for the full details to be unchanged. Otherwise the summary is compared
    // by name, and the DTR setting, which a summary does not cover, must still be the one from
    // before.
    if (flow.isEmpty()) {
        QCOMPARE(p.FlowControl(), start.flow);
    } else {
        QCOMPARE(ComNames::flowControl(p.FlowControlSummary()), flow);
        QCOMPARE(p.FlowControl().ControlDTR, start.flow.ControlDTR);
    }
    QCOMPARE(readStore(), before);
}

void TestPortSettings::locations_data()
{
    // The key is the location plus the component's name, or ComPort1 when the component has none.
    // The root decides the file: the machine root goes to system.reg, everything else to user.reg.
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("file"); // empty: no key can be found
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("machine") << kSettingsLocation << ""
                             << "system.reg"
                             << QByteArray("HKEY_LOCAL_MACHINE\\Software\\Tolvane\\ComPort1");
    QTest::newRow("machine, lower case")
        << "hkey_local_machine\\Software\\Tolvane"
        << ""
        << "system.reg" << QByteArray("HKEY_LOCAL_MACHINE\\Software\\Tolvane\\ComPort1");
    // One backslash at the end is tolerated and does not create an empty key name.
    QTest::newRow("trailing backslash")
        << "HKEY_LOCAL_MACHINE\\Software\\Tolvane\\"
        << ""
        << "system.reg" << QByteArray("HKEY_LOCAL_MACHINE\\Software\\Tolvane\\ComPort1");
    QTest::newRow("user") << "HKEY_CURRENT_USER\\Software\\Tolvane"
                          << ""
                          << "user.reg"
                          << QByteArray("HKEY_CURRENT_USER\\Software\\Tolvane\\ComPort1");
    QTest::newRow("user, mixed case") << "Hkey_Current_User\\A"
                                      << ""
                                      << "user.reg" << QByteArray("HKEY_CURRENT_USER\\A\\ComPort1");
    // A root that is neither machine nor user is replaced by HKEY_CURRENT_USER; the path below it
    // is kept.
    QTest::newRow("other root") << "HKEY_CLASSES_ROOT\\Software\\Tolvane"
                                << ""
                                << "user.reg"
                                << QByteArray("HKEY_CURRENT_USER\\Software\\Tolvane\\ComPort1");
    QTest::newRow("root only") << "HKEY_LOCAL_MACHINE\\"
                               << ""
                               << "system.reg" << QByteArray("HKEY_LOCAL_MACHINE\\ComPort1");
    // Without a backslash the whole text counts as the root. Software is not a known root, so it
    // is replaced and does not appear in the key.
    QTest::newRow("no backslash") << "Software"
                                  << ""
                                  << "user.reg" << QByteArray("HKEY_CURRENT_USER\\ComPort1");
    QTest::newRow("component's name")
        << kSettingsLocation << "Port2"
        << "system.reg" << QByteArray("HKEY_LOCAL_MACHINE\\Software\\Tolvane\\Port2");
    // Two backslashes in a row leave an empty key name between them, which is refused for storing
    // and loading alike.
    QTest::newRow("empty key name inside") << "HKEY_LOCAL_MACHINE\\Software\\\\Tolvane"
                                           << ""
                                           << "" << QByteArray();
    QTest::newRow("empty key name first") << "HKEY_LOCAL_MACHINE\\\\Software"
                                          << ""
                                          << "" << QByteArray();
}

void TestPortSettings::locations()
{
    QFETCH(QString, location);
    QFETCH(QString, component);
    QFETCH(QString, file);
    QFETCH(QByteArray, key);

    TComPort p;
    p.setObjectName(component);
    // Both directions must fail, and neither may leave a file behind, not even an empty one.
    if (file.isEmpty()) {
        QCOMPARE(failure([&] { PortStore::WriteSettings(p, location); }),
                 "Failed to store settings");
        QCOMPARE(failure([&] { PortStore::ReadSettings(p, location); }), "Failed to load settings");
        QVERIFY(!QFileInfo::exists(storePath("system.reg")));
        QVERIFY(!QFileInfo::exists(storePath("user.reg")));
        return;
    }
    PortStore::WriteSettings(p, location);
    // The file that does not belong to the root must not be created, so a wrong choice of file
    // cannot go unnoticed.
    const QString other = file == "user.reg" ? "system.reg" : "user.reg";
    QVERIFY(!QFileInfo::exists(storePath(other)));
    QVERIFY(readStore(file).startsWith("REGEDIT4\n\n[" + key + "]\n\"Port\"=\"COM1\"\n"));

    // Loading finds the same key.
    p.setPort("COM8");
    PortStore::ReadSettings(p, location);
    QCOMPARE(p.Port(), "COM1");
}

void TestPortSettings::loadCreatesKey()
{
    // Loading creates a key that is missing. It is added empty after the existing ones, whose text
    // stays untouched, and the port keeps its settings because there is no value to read.
    writeStore("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"A\"=\"1\"\n\n");
    TComPort p;
    p.setPort("COM5");
    PortStore::ReadSettings(p, kSettingsLocation);
    QCOMPARE(p.Port(), "COM5");
    QCOMPARE(readStore(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"A\"=\"1\"\n\n"
                          "[HKEY_LOCAL_MACHINE\\Software\\Tolvane\\ComPort1]\n\n");
}

// Hand-edited files: a load fails and changes nothing, and the file stays as it
// was; one that cannot be read cannot be stored into either.
void TestPortSettings::badFiles_data()
{
    // storeFails separates the two kinds of bad file. One whose text cannot be parsed refuses a
    // store too; one that parses but holds a value of the wrong type can be stored over.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("storeFails");

    QTest::newRow("garbage") << kComPort1Header + "\"Port\"=\"COM3\"\nPort=COM4\n" << true;
    QTest::newRow("unterminated") << kComPort1Header + "\"Port\"=\"COM3\n\"Parity\"=\"Even\"\n"
                                  << true;
    // A text of exactly the maximum number of characters is already too large.
    QTest::newRow("huge value") << kComPort1Header + "\"Port\"=\"" +
                                       QByteArray(Registry::kMaxValueBytes, 'C') + "\"\n"
                                << true;
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end.
    QTest::newRow("not ours") << QByteArray("\x7f\x45LF\x02\x01\x01\0\0\0", 10) << true;
    QTest::newRow("wrong type") << kComPort1Header +
                                       "\"Port\"=dword:00000003\n\"Parity\"=\"Even\"\n"
                                << false;
}

void TestPortSettings::badFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, storeFails);

    writeStore(text);
    TComPort p;
    // Has to exist before the guarded call, since it collects the messages reported while it
    // lives.
    ErrorRecorder errors;
    Guard::guarded([&] { PortStore::ReadSettings(p, kSettingsLocation); });
    // The reported message ends with a full stop, while failure() in the other tests returns the
    // text without one.
    QCOMPARE(errors.errors, QStringList{"Failed to load settings."});
    // The first row has a valid Port line ahead of the broken one, yet COM3 must not be applied:
    // the file has to parse as a whole before a value is used.
    QCOMPARE(p.Port(), "COM1");
    QCOMPARE(p.Parity().Bits, TParityBits::prNone);
    QCOMPARE(readStore(), text);

    QCOMPARE(failure([&] { PortStore::WriteSettings(p, kSettingsLocation); }),
             storeFails ? QStringLiteral("Failed to store settings") : QString());
    // A refused store must leave the text as it was, so a mistake made by hand can still be
    // corrected. In the other case the value of the wrong type is replaced.
    if (storeFails)
        QCOMPARE(readStore(), text);
    else
        QVERIFY(readStore().contains("\"Port\"=\"COM1\"\n"));
}

void TestPortSettings::storeCannotBeWritten()
{
    // Tests run as root, so a folder below a regular file stands in for one
    // without write access.
    QVERIFY(m_tmp.isValid());
    // No folder can be created below a regular file, and that holds for root too, whom permissions
    // would not stop.
    const QString blocker = m_tmp.filePath("file");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Applies until cleanup() puts the saved value back.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + "/config"));

    TComPort p;
    p.setPort("COM4");
    ErrorRecorder errors;
    Guard::guarded([&] { PortStore::WriteSettings(p, kSettingsLocation); });
    Guard::guarded([&] { PortStore::ReadSettings(p, kSettingsLocation); });
    // Both messages are expected in the order of the calls, so each direction must report exactly
    // once.
    QCOMPARE(errors.errors, (QStringList{"Failed to store settings.", "Failed to load settings."}));
    QCOMPARE(p.Port(), "COM4");
}

// Another program keeps the store's lock: Save and Load give up with their messages,
// write nothing, and events go on being handled while they wait.
void TestPortSettings::storeLockedElsewhere()
{
    const QByteArray text = kComPort1Header + "\"Port\"=\"COM3\"\n\n";
    writeStore(text);
    // The lock file is created before the holder starts and sits beside the store under the
    // store's name plus .lock.
    writeFile(storePath("system.reg.lock"), {});
    TComPort p;
    p.setPort("COM4");
    {
        // Holds the lock until the end of this block, which is what lets the store and load after
        // it succeed.
        Holder other(QFile::encodeName(storePath("system.reg.lock")));
        // Without this check the first store could run before the lock is taken and would then
        // succeed.
        QVERIFY(other.ready());
        int served = 0;
        // Nothing else in this test runs an event loop before the count is checked. The timer can
        // fire just once, and only if the waiting store handles events.
        QTimer::singleShot(0, this, [&] { ++served; });
        ErrorRecorder errors;
        Watchdog watchdog;
        Guard::guarded([&] { PortStore::WriteSettings(p, kSettingsLocation); });
        QCOMPARE(served, 1);
        Guard::guarded([&] { PortStore::ReadSettings(p, kSettingsLocation); });
        QCOMPARE(errors.errors,
                 (QStringList{"Failed to store settings.", "Failed to load settings."}));
        QCOMPARE(p.Port(), "COM4");
        QCOMPARE(readStore(), text);
    }
    // Once it lets go, both work.
    PortStore::WriteSettings(p, kSettingsLocation);
    // The name is changed after the store, so COM4 can come back from the file alone.
    p.setPort("COM5");
    PortStore::ReadSettings(p, kSettingsLocation);
    QCOMPARE(p.Port(), "COM4");
}

// A pipe where the store belongs: nothing blocks, nothing is written through it or
// put in its place.
void TestPortSettings::storeIsAPipe()
{
    // mkfifo() does not create missing parent folders, and init() has removed this one.
    QVERIFY(QDir().mkpath(Registry::storeFolder()));
    QCOMPARE(::mkfifo(QFile::encodeName(storePath()).constData(), 0600), 0);
    TComPort p;
    // Opening a pipe normally waits until its other end is opened as well, so a store or load that
    // opened it plainly would hang here.
    Watchdog watchdog;
    QCOMPARE(failure([&] { PortStore::ReadSettings(p, kSettingsLocation); }),
             "Failed to load settings");
    QCOMPARE(failure([&] { PortStore::WriteSettings(p, kSettingsLocation); }),
             "Failed to store settings");
    struct stat st {};
    // Still being a pipe shows that the store was not swapped for a newly written file under the
    // same name.
    QVERIFY(::stat(QFile::encodeName(storePath()).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// "Reconnect" after "FlowControl"; a store from before it was kept loads as
// before, and with it off.
void TestPortSettings::reconnect_data()
{
    // Reconnect differs from the other values when it is missing: it is switched off and does not
    // keep the port's state. Any text other than True, in whatever case, also means off.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("older store without it") << QByteArray() << true << false;
    QTest::newRow("True") << QByteArray("\"Reconnect\"=\"True\"\n") << true << true;
    QTest::newRow("without regard to case")
        << QByteArray("\"Reconnect\"=\"tRUE\"\n") << true << true;
    QTest::newRow("False") << QByteArray("\"Reconnect\"=\"False\"\n") << true << false;
    QTest::newRow("other text") << QByteArray("\"Reconnect\"=\"yes\"\n") << true << false;
    // A number in place of text fails the load, and the port still ends with reconnecting off.
    QTest::newRow("wrong type") << QByteArray("\"Reconnect\"=dword:00000001\n") << false << false;
}

void TestPortSettings::reconnect()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, ok);
    QFETCH(bool, reconnect);
    writeStore(kComPort1Header +
               "\"Port\"=\"COM3\"\n\"BaudRate\"=\"115200\"\n\"StopBits\"=\"2\"\n"
               "\"DataBits\"=\"7\"\n\"Parity\"=\"Odd\"\n\"FlowControl\"=\"None\"\n" +
               stored);
    TComPort p;
    // Switched on beforehand, so the rows that expect false show that the load itself turned it
    // off.
    p.setReconnect(true);
    QCOMPARE(failure([&] { PortStore::ReadSettings(p, kSettingsLocation); }),
             ok ? QString() : QStringLiteral("Failed to load settings"));
    QCOMPARE(p.Reconnect(), reconnect);
    // The values before it load as ever.
    QCOMPARE(p.portSettings(), (PortSettings{"COM3", TBaudRate::br115200, TDataBits::dbSeven,
                                             TStopBits::sbTwoStopBits, TParityBits::prOdd,
                                             TFlowControl::fcNone, reconnect}));

    // Stored back right after "FlowControl".
    p.setReconnect(true);
    PortStore::WriteSettings(p, kSettingsLocation);
    QVERIFY(readStore().contains("\"FlowControl\"=\"None\"\n\"Reconnect\"=\"True\"\n"));
    // A new port starts with Reconnect off, so finding it on proves that it came from the store.
    TComPort fresh;
    PortStore::ReadSettings(fresh, kSettingsLocation);
    QVERIFY(fresh.Reconnect());
}

// The timer in the lock test needs an application object and its event loop, but no display.
QTEST_GUILESS_MAIN(TestPortSettings)
#include "tst_portsettings.moc"
