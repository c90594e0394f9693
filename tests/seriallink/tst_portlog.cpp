// The session log as the port control keeps it: one per opening, fed with what the
// port received and sent, continued across a reconnect, stopped once on a failure.
#include <QtTest>

#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <thread>

#include "components/controls/ComLed.h"
#include "components/serialport/ComPort.h"
#include "components/sessionlog/SessionLog.h"
#include "components/terminal/TerminalSession.h"
#include "seriallink/PortControl.h"
#include "support/FarEnd.h"
#include "support/SessionLogSupport.h"
#include "support/TestSupport.h"

namespace {

// The port with its control and lamps, its log on in a folder of its own.
struct Link {
    TComPort port;
    // Built from the port, so it has to be declared after it: members are constructed in order of
    // declaration and destroyed in reverse.
    PortControl control{port};
    TComLed conn, tx, rx, cts;
    QByteArray received;

    Link(const QString &folder, bool timestamps, bool reconnect = false)
    {
        port.setReconnect(reconnect);
        port.setLog(true);
        port.setLogFolder(folder);
        port.setLogTimestamps(timestamps);
        control.bindLamps(conn, tx, rx, cts);
        QObject::connect(&port, &TComPort::rxBlock, &port,
                         [this](const QByteArray &b) { received += b; });
    }
    bool waitReceived(qsizetype n)
    {
        // The count is a total since the last clear, not what arrives from this call on. The wait
        // runs the event loop, which lets blocks be delivered meanwhile.
        return QTest::qWaitFor([&] { return received.size() >= n; }, 20000);
    }
};

// Gives bare names sorted by name. The default pattern leaves out the .txt files that sit beside
// the raw ones.
QStringList logFiles(const QString &folder, const char *pattern = "*.log")
{
    return QDir(folder).entryList({QLatin1String(pattern)}, QDir::Files, QDir::Name);
}

// Once the log of the last opening has closed its files.
bool logClosed(const QString &path)
{
    // Reads the file anew at each look. Only the .txt log fits here: it carries the event lines,
    // while the .log holds nothing but the received bytes.
    return QTest::qWaitFor([&] { return contentOf(path).endsWith(" * Port closed\n"); }, 20000);
}

} // namespace

class TestPortLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void receivedAndSent();
    void terminalAnswersAreSent();
    void offMakesNoLog();
    void eachOpeningItsOwnFile();
    void reconnectContinuesWithBanner();
    void writeFailureStopsOnce();
    void unusableFolderOpensThePort();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void TestPortLog::init()
{
    // Replacing the pointer deletes the previous test's folder, so no test sees the logs of
    // another.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is set. The folder is not created here, which lets one test check that it
    // stays absent and another put a file in its place.
    m_folder = m_dir->filePath(QStringLiteral("logs"));
}

void TestPortLog::receivedAndSent()
{
    FarEnd far;
    QVERIFY(far.registered);
    // With the echo on, the command comes back as received data and so must show up in both
    // directions of the log.
    far.pty.setEcho(true);
    Link link(m_folder, true);
    link.port.Open();
    QVERIFY(far.pty.write("Card ready\r\n> "));
    // "Card ready" is 10 bytes, the line end 2 and the prompt 2, in all 14. Waiting for them
    // before sending fixes the order of the log lines checked below.
    QVERIFY(link.waitReceived(14));
    link.port.SendString("@0001000000");
    // The 14 bytes from before plus the 11 of the echoed command.
    QVERIFY(link.waitReceived(25));
    link.control.close();
    const QStringList logs = logFiles(m_folder);
    QCOMPARE(logs.size(), 1);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^COM1-\\d{8}-\\d{6}\\.log$")).match(logs[0]).hasMatch(),
        qPrintable(logs[0]));
    const QString raw = QDir(m_folder).filePath(logs[0]);
    QString text = raw;
    text.replace(QStringLiteral(".log"), QStringLiteral(".txt"));
    QVERIFY(logClosed(text));
    QCOMPARE(contentOf(raw), QByteArray("Card ready\r\n> @0001000000"));
    const QByteArray lines = contentOf(text);
    // The text log writes CR LF as \x0D\x0A, so this match with the raw file also shows that the
    // escapes lead back to the same bytes.
    QCOMPARE(logLineBytes(lines, '<'), contentOf(raw));
    QCOMPARE(logLineBytes(lines, '>'), QByteArray("@0001000000"));
    // The command goes before its echo, the events on lines of their own.
    const QList<QByteArray> split = lines.trimmed().split('\n');
    // Opened, two received lines (the text breaks after CR LF), the command, its echo, closed.
    QCOMPARE(split.size(), 6);
    QVERIFY(split[0].endsWith(" * Port opened"));
    QVERIFY(split[1].endsWith(" < Card ready\\x0D\\x0A"));
    // The "<" marks the direction; the "> " after it is the prompt itself.
    QVERIFY(split[2].endsWith(" < > "));
    QVERIFY(split[3].endsWith(" > @0001000000"));
    QVERIFY(split[4].endsWith(" < @0001000000"));
    QVERIFY(split[5].endsWith(" * Port closed"));
}

void TestPortLog::terminalAnswersAreSent()
{
    FarEnd far;
    QVERIFY(far.registered);
    Link link(m_folder, true);
    TerminalSession session;
    link.control.bindSession(session);
    link.port.Open();
    QVERIFY(far.pty.write("\x1b[c"));
    // The answer to this request ends in "c", so that byte tells that the whole of it has arrived.
    QVERIFY(QTest::qWaitFor([&] { return far.pty.received().endsWith('c'); }, 20000));
    link.control.close();
    const QStringList logs = logFiles(m_folder, "*.txt");
    QCOMPARE(logs.size(), 1);
    const QString text = QDir(m_folder).filePath(logs[0]);
    QVERIFY(logClosed(text));
    // Compared with what the far end got, not with a fixed text: the log must hold the answer as
    // it went out.
    QCOMPARE(logLineBytes(contentOf(text), '>'), far.pty.received());
}

void TestPortLog::offMakesNoLog()
{
    FarEnd far;
    QVERIFY(far.registered);
    Link link(m_folder, true);
    link.port.setLog(false);
    link.port.Open();
    QVERIFY(far.pty.write("x"));
    // Data has to pass through the open port first, or the missing log would prove little.
    QVERIFY(link.waitReceived(1));
    QVERIFY(link.control.portLog() == nullptr);
    link.control.close();
    QVERIFY(!QFileInfo::exists(m_folder));
}

void TestPortLog::eachOpeningItsOwnFile()
{
    FarEnd far;
    QVERIFY(far.registered);
    Link link(m_folder, false);
    for (const QByteArray &bytes : {QByteArray("first"), QByteArray("second")}) {
        // Starts the count again, or the second round's wait would be met early by the bytes of
        // the first.
        link.received.clear();
        link.port.Open();
        QVERIFY(far.pty.write(bytes));
        QVERIFY(link.waitReceived(bytes.size()));
        link.port.Close();
    }
    QTRY_COMPARE_WITH_TIMEOUT(logFiles(m_folder).size(), 2, 20000);
    QByteArray both;
    for (const QString &name : logFiles(m_folder))
        both += contentOf(QDir(m_folder).filePath(name));
    QTRY_COMPARE_WITH_TIMEOUT(both.size(), 11, 20000);
    // Files are joined in order of name, which is not taken to be the order of opening.
    QVERIFY(both == "firstsecond" || both == "secondfirst");
}

void TestPortLog::reconnectContinuesWithBanner()
{
    ErrorRecorder recorder;
    Link link(m_folder, true, true);
    auto far = std::make_unique<FarEnd>();
    QVERIFY(far->registered);
    link.port.Open();
    QVERIFY(far->pty.write("before\r\n"));
    QVERIFY(link.waitReceived(8));
    // Made before the far end goes, so that the signal cannot be missed.
    QSignalSpy gone(&link.port, &TComPort::deviceGone);
    far.reset();
    QVERIFY(gone.wait(20000));
    // The control starts its wait separately from the port's signal, so both are awaited before
    // the device comes back.
    QVERIFY(QTest::qWaitFor([&] { return link.control.reconnecting(); }, 20000));

    // The board's start-up banner, written the moment it is back, before the port opens.
    QByteArray banner;
    for (int i = 0; banner.size() < 4096; ++i)
        banner += "Boot " + QByteArray::number(i) + " \x1b[1mOK\x1b[0m\r\n";
    banner += "ready> ";
    QSignalSpy back(&link.control, &PortControl::reconnected);
    far = std::make_unique<FarEnd>();
    QVERIFY(far->registered);
    // Written from a thread of its own, because this one must keep its event loop running for the
    // port to reopen and read. The far end must outlive the thread, hence the join below.
    std::thread writer([&] { far->pty.write(banner); });
    QVERIFY(back.wait(20000));
    // The 8 bytes are "before\r\n", received before the loss.
    QVERIFY(link.waitReceived(8 + banner.size()));
    writer.join();
    QCOMPARE(link.received, "before\r\n" + banner);
    link.control.close();

    const QStringList logs = logFiles(m_folder);
    QCOMPARE(logs.size(), 1);
    const QString raw = QDir(m_folder).filePath(logs[0]);
    QString text = raw;
    text.replace(QStringLiteral(".log"), QStringLiteral(".txt"));
    QVERIFY(logClosed(text));
    QCOMPARE(contentOf(raw), "before\r\n" + banner);
    const QByteArray lines = contentOf(text);
    QVERIFY(lines.contains(" * Device lost\n"));
    // A line that is missing has index -1 and fails the comparison in which it stands on the
    // right, so only the first event needs a check of its own.
    QVERIFY(lines.indexOf(" * Device lost\n") < lines.indexOf(" * Device back\n"));
    QVERIFY(lines.indexOf(" * Device back\n") < lines.indexOf(" < Boot 0 "));
}

void TestPortLog::writeFailureStopsOnce()
{
    ErrorRecorder recorder;
    FarEnd far;
    QVERIFY(far.registered);
    Link link(m_folder, false);
    auto disk = std::make_shared<FakeSystem>();
    disk->realClocks = true;
    disk->room = 100;
    // Set before the port opens, since the log starts with the opening. The test keeps its share
    // of the pointer.
    link.control.setLogSystem(disk);
    link.port.Open();
    QByteArray bytes;
    for (int i = 0; i < 40; ++i)
        bytes += allBytes();
    // Goes in pieces, each awaited before the next. The total must be a multiple of 1024, or the
    // last wait would ask for more bytes than were written.
    for (qsizetype i = 0; i < bytes.size(); i += 1024) {
        QVERIFY(far.pty.write(bytes.mid(i, 1024)));
        QVERIFY(link.waitReceived(i + 1024));
    }
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, 20000);
    const QString raw = QDir(m_folder).filePath(logFiles(m_folder).value(0));
    QCOMPARE(recorder.errors[0],
             QStringLiteral("Session log stopped: %1: No space left on device (error code: 28)")
                 .arg(raw));
    // The port and the capture go on; no second box.
    QVERIFY(link.port.Connected());
    QVERIFY(far.pty.write("after"));
    QVERIFY(link.waitReceived(bytes.size() + 5));
    QCOMPARE(link.received, bytes + "after");
    link.control.close();
    QCOMPARE(recorder.errors.size(), 1);
    // What fitted before the disk was full stays in the file: the first 100 bytes, unchanged.
    QCOMPARE(contentOf(raw), bytes.left(100));
}

void TestPortLog::unusableFolderOpensThePort()
{
    ErrorRecorder recorder;
    FarEnd far;
    QVERIFY(far.registered);
    // A regular file takes the place of the log folder's parent, so the folder "below" cannot be
    // made and the system reports "Not a directory".
    QFile blocker(m_folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Link link(m_folder + QStringLiteral("/below"), true);
    link.port.Open();
    QVERIFY(link.port.Connected());
    // The error may come after the port has opened, so it is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors.size(), 1, 20000);
    QCOMPARE(recorder.errors[0],
             QStringLiteral("Session log stopped: %1/below: Not a directory (error code: 20)")
                 .arg(m_folder));
    QVERIFY(far.pty.write("still read"));
    QVERIFY(link.waitReceived(10));
    link.control.close();
    QCOMPARE(recorder.errors.size(), 1);
}

QTEST_MAIN(TestPortLog)
#include "tst_portlog.moc"
