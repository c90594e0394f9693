// The port's exclusion against the serial terminals people run beside the
// tool: picocom and minicom, each on a pseudo-terminal of its own, keep the
// tool off the board's line while they hold it, are kept off it while the tool
// holds it, and take over from each other after a holder has died.
//
// What they honour on Debian: picocom flock(2) only (no lock file); minicom an
// HDB lock file only, in the lock directory of its configuration (never with
// -o, which skips the lock files). Neither sets TIOCEXCL, and TIOCEXCL does
// not stop root. minicom is given this test's own lock folder, which is the
// tool's here too, so nothing is written to the system's.
//
// A tool that died holding the port is this executable run again as a child
// ("--hold <device> <lock folder>") and killed.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "components/serialport/ComPort.h"
#include "components/serialport/ComPortLock.h"
#include "support/FarEnd.h"
#include "support/PtyProgram.h"
#include "support/TestSupport.h"

namespace {

const QString Busy = QStringLiteral("Unable to open com port (win error code: 16)");

// The tool holding the port until it is killed.
int runHolder(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ComPortLock::setDirectory(QFile::decodeName(argv[3]));
    TComPort port;
    port.setPort(QFile::decodeName(argv[2]));
    port.Open();
    std::printf("open\n");
    std::fflush(stdout);
    return app.exec();
}

// The peers' messages in English, whatever the machine's language.
QProcessEnvironment peerEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("vt100"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.remove(QStringLiteral("MINICOM")); // options of the machine's user
    return env;
}

// Starts the peer on the device; the text it shows once it holds the line is
// given back in ready.
std::unique_ptr<PtyProgram> startPeer(const QString &name, const QString &device, QByteArray *ready)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (name == QLatin1String("picocom")) {
        *ready = "Terminal ready";
        return std::make_unique<PtyProgram>(
            program, QStringList{QStringLiteral("--baud"), QStringLiteral("9600"), device},
            peerEnvironment());
    }
    *ready = "Press CTRL-A Z for help";
    return std::make_unique<PtyProgram>(
        program,
        QStringList{QStringLiteral("-D"), device, QStringLiteral("-b"), QStringLiteral("9600")},
        peerEnvironment());
}

// Why the peer cannot be run here; empty when it can.
QString peerMissing(const QString &name)
{
    if (QStandardPaths::findExecutable(name).isEmpty())
        return name + QStringLiteral(" is not installed (scripts/setup.sh installs it)");
    if (name == QLatin1String("picocom")) {
        QProcess help;
        help.setProcessChannelMode(QProcess::MergedChannels);
        help.start(QStandardPaths::findExecutable(name), {QStringLiteral("--help")});
        help.waitForFinished(30000);
        if (!help.readAll().contains("USE_FLOCK is enabled"))
            return QStringLiteral("this picocom does not lock by flock; a lock file of its "
                                  "would go to the system's lock directory");
    }
    return {};
}

// minicom's configuration, in this test's own home: the lock folder shared
// with the tool, and no modem to initialise or reset.
bool writeMinicomConfiguration()
{
    QFile f(QDir::home().filePath(QStringLiteral(".minirc.dfl")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text =
        "pu lock " + QFile::encodeName(ComPortLock::directory()) + "\npu minit\npu mreset\n";
    return f.write(text) == text.size();
}

// What the tool's lock folder holds, hidden files too.
QStringList lockFolder()
{
    return folderEntries(ComPortLock::directory());
}

bool exclusive(const FarEnd &far)
{
    int on = 0;
    return ::ioctl(far.pty.slaveFd(), TIOCGEXCL, &on) == 0 && on != 0;
}

bool exitedWithFailure(const std::optional<int> &status)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) != 0;
}

} // namespace

class TestPortLocking : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void peerKeepsToolOut_data();
    void peerKeepsToolOut();
    void toolKeepsPeerOut_data();
    void toolKeepsPeerOut();
    void deadHolderTakenOver_data();
    void deadHolderTakenOver();

private:
    static void addPeers();
};

void TestPortLocking::initTestCase()
{
    QVERIFY(writeMinicomConfiguration());
}

void TestPortLocking::init()
{
    QFETCH(QString, peer);
    if (const QString why = peerMissing(peer); !why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestPortLocking::cleanup()
{
    // A killed holder's lock file would be found by the next test on the same device.
    const QDir locks(ComPortLock::directory());
    for (const QString &name : lockFolder())
        QFile::remove(locks.filePath(name));
}

void TestPortLocking::addPeers()
{
    QTest::addColumn<QString>("peer");
    QTest::newRow("picocom") << QStringLiteral("picocom");
    QTest::newRow("minicom") << QStringLiteral("minicom");
}

void TestPortLocking::peerKeepsToolOut_data()
{
    addPeers();
}

void TestPortLocking::peerKeepsToolOut()
{
    QFETCH(QString, peer);
    FarEnd far;
    QVERIFY(far.registered);
    QByteArray ready;
    auto program = startPeer(peer, far.pty.slavePath(), &ready);
    QVERIFY(program->started());
    QVERIFY2(program->waitForOutput(ready), program->output().constData());
    const QStringList before = lockFolder();
    if (peer == QLatin1String("minicom"))
        QCOMPARE(lockFilePid(lockFile(far)), program->pid());

    TComPort port;
    QCOMPARE(failure<EComPort>([&] { port.Open(); }), Busy);
    QVERIFY(!port.Connected());
    // Nothing left behind: not a lock file, nor one written aside, nor exclusive mode.
    QCOMPARE(lockFolder(), before);
    QVERIFY(!exclusive(far));

    // Ended as an operator ends it, the peer leaves the port to the tool.
    program->kill(SIGTERM);
    QVERIFY(program->waitForExit());
    QVERIFY(lockFolder().isEmpty());
    port.Open();
    QVERIFY(port.Connected());
    QCOMPARE(lockFilePid(lockFile(far)), ::getpid());
}

void TestPortLocking::toolKeepsPeerOut_data()
{
    addPeers();
}

void TestPortLocking::toolKeepsPeerOut()
{
    QFETCH(QString, peer);
    FarEnd far;
    QVERIFY(far.registered);
    const QString device = far.pty.slavePath();
    TComPort port;
    port.Open();
    QVERIFY(port.Connected());

    // TIOCEXCL turns away a second opening unless it is root's.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const bool openRefused = fd < 0 && errno == EBUSY;
    if (fd >= 0)
        ::close(fd);
    QByteArray refusal = "Device " + device.toLocal8Bit() + " is locked.";
    if (peer == QLatin1String("picocom"))
        refusal = openRefused
                      ? "FATAL: cannot open " + device.toLocal8Bit() + ": Device or resource busy"
                      : "FATAL: cannot lock " + device.toLocal8Bit();

    QByteArray ready;
    {
        auto program = startPeer(peer, device, &ready);
        QVERIFY(program->started());
        const auto status = program->waitForExit();
        QVERIFY2(exitedWithFailure(status), program->output().constData());
        QVERIFY2(program->output().contains(refusal), program->output().constData());
        QVERIFY(!program->output().contains(ready));
    }
    QVERIFY(port.Connected());
    QCOMPARE(lockFolder(), QStringList{ComPortLock::lockName(device)});
    QCOMPARE(lockFilePid(lockFile(far)), ::getpid());

    // Closed, the tool leaves no lock of any kind behind.
    port.Close();
    QVERIFY(lockFolder().isEmpty());
    QVERIFY(!exclusive(far));
    auto program = startPeer(peer, device, &ready);
    QVERIFY2(program->waitForOutput(ready), program->output().constData());
}

void TestPortLocking::deadHolderTakenOver_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("toolDied"); // else the peer died
    QTest::newRow("picocom killed, the tool opens") << QStringLiteral("picocom") << false;
    QTest::newRow("minicom killed, the tool opens") << QStringLiteral("minicom") << false;
    QTest::newRow("the tool killed, picocom opens") << QStringLiteral("picocom") << true;
    QTest::newRow("the tool killed, minicom opens") << QStringLiteral("minicom") << true;
}

void TestPortLocking::deadHolderTakenOver()
{
    QFETCH(QString, peer);
    QFETCH(bool, toolDied);
    FarEnd far;
    QVERIFY(far.registered);
    const QString device = far.pty.slavePath();
    QByteArray ready;

    if (!toolDied) {
        auto program = startPeer(peer, device, &ready);
        QVERIFY2(program->waitForOutput(ready), program->output().constData());
        const pid_t dead = program->pid();
        program->kill(SIGKILL);
        QVERIFY(program->waitForExit());
        // minicom's lock file stays, naming a process that is gone.
        if (peer == QLatin1String("minicom"))
            QCOMPARE(lockFilePid(lockFile(far)), dead);

        TComPort port;
        port.Open();
        QVERIFY(port.Connected());
        QCOMPARE(lockFolder(), QStringList{ComPortLock::lockName(device)});
        QCOMPARE(lockFilePid(lockFile(far)), ::getpid());
        port.Close();
        QVERIFY(lockFolder().isEmpty());
        return;
    }

    // The killed child's own folders go with this one.
    QTemporaryDir childTemp;
    QVERIFY(childTemp.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), childTemp.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--hold"), device, ComPortLock::directory()});
    QVERIFY(child.waitForStarted());
    auto reap = qScopeGuard([&] {
        child.kill();
        child.waitForFinished();
    });
    const QByteArray out = readStdoutUntil(child, "open\n");
    QVERIFY2(out.contains("open\n"), out.constData());
    const pid_t dead = pid_t(child.processId());
    QCOMPARE(lockFilePid(lockFile(far)), dead);
    child.kill();
    QVERIFY(child.waitForFinished(30000)); // a hang guard
    reap.dismiss();
    QCOMPARE(lockFilePid(lockFile(far)), dead);
    // A device's last close ends its exclusive mode; here the far end still holds
    // the device open, so it ends it as that close would.
    QCOMPARE(::ioctl(far.pty.slaveFd(), TIOCNXCL), 0);

    auto program = startPeer(peer, device, &ready);
    QVERIFY2(program->waitForOutput(ready), program->output().constData());
    if (peer == QLatin1String("minicom"))
        QCOMPARE(lockFilePid(lockFile(far)), program->pid());
}

int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--hold") == 0)
        return runHolder(argc, argv);
    QCoreApplication app(argc, argv);
    TestPortLocking test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portlocking.moc"
