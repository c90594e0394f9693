/*
 * Puts a ser2net process in front of a device and finds out when it can be connected to. The
 * constructor makes up to five attempts, each with newly chosen ports and a rewritten
 * configuration file. An attempt counts as successful only when the process runs and the error
 * text is empty, so every failing path fills that text, and a new attempt clears it.
 */
#include "support/Ser2Net.h"

#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace {

// A port no one listens on at this moment. Another program may take it
// before ser2net does; start() then tries again with others.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    // The port in the address is still zero, which lets the kernel choose a free one; getsockname
    // reads the choice back. Zero is returned if any step fails.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Whether something listens on 127.0.0.1:port, by the kernel's table: a
// connection to find out would make ser2net open the device.
bool listening(uint16_t port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // After the slot number come the local address, the remote address and the state, where 0A
        // means listening. The heading line matches neither text and drops out.
        if (f.size() > 3 && f[1] == local && f[3] == "0A")
            return true;
    }
    return false;
}

} // namespace

QString Ser2Net::program()
{
    return serverProgram(QStringLiteral("ser2net"));
}

Ser2Net::Ser2Net(const QString &device)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // False from start() means that another attempt would not help. True covers both success and a
    // failure worth repeating, and isRunning() tells the two apart.
    for (int attempt = 0; attempt < 5 && !isRunning(); ++attempt) {
        if (!start(device))
            break;
    }
}

Ser2Net::~Ser2Net()
{
    stop();
}

bool Ser2Net::isRunning() const
{
    return m_process.state() == QProcess::Running && m_error.isEmpty();
}

QString Ser2Net::rfc2217Name() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_telnetPort);
}

QString Ser2Net::rawName() const
{
    return QStringLiteral("socket://127.0.0.1:%1").arg(m_rawPort);
}

void Ser2Net::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Asked to end first and killed only if it has not done so within ten seconds; the second wait
    // lets QProcess take note of the end.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool Ser2Net::start(const QString &device)
{
    // An earlier attempt may have left a server that runs without listening on both ports.
    stop();
    m_error.clear();
    const QString exe = program();
    if (exe.isEmpty() || !m_dir.isValid()) {
        m_error = exe.isEmpty() ? QStringLiteral("ser2net is not installed")
                                : QStringLiteral("no folder for the configuration");
        return false;
    }
    m_telnetPort = freePort();
    m_rawPort = freePort();
    // The first port is free again as soon as freePort() returns, so the second call can be given
    // the same number.
    while (m_rawPort == m_telnetPort)
        m_rawPort = freePort();
    // "local": the device has no modem lines to wait for.
    const QString config = QStringLiteral("%YAML 1.1\n---\n"
                                          "connection: &telnet\n"
                                          "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                          "  connector: serialdev,%3,19200n81,local\n"
                                          "  options:\n"
                                          "    kickolduser: true\n"
                                          "connection: &raw\n"
                                          "  accepter: tcp,127.0.0.1,%2\n"
                                          "  connector: serialdev,%3,19200n81,local\n"
                                          "  options:\n"
                                          "    kickolduser: true\n")
                               .arg(m_telnetPort)
                               .arg(m_rawPort)
                               .arg(device);
    const QString path = m_dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    // Closing flushes the buffered text, so ser2net finds the whole configuration when it starts.
    file.close();
    // -n: in the foreground; -d: its log on standard output; -u: no UUCP lock files.
    m_process.start(exe, {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"),
                          QStringLiteral("-c"), path});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("ser2net did not start: %1").arg(m_process.errorString());
        return false;
    }
    // A hang guard, not a timing assertion.
    const bool up = QTest::qWaitFor(
        [&] {
            // A server that exits early, for instance because a port was taken, ends the wait at
            // once instead of using up the ten seconds.
            return m_process.state() != QProcess::Running ||
                   (listening(m_telnetPort) && listening(m_rawPort));
        },
        10000);
    if (!up || m_process.state() != QProcess::Running) {
        m_error = QStringLiteral("ser2net is not listening: %1")
                      .arg(QString::fromLocal8Bit(m_process.readAll()));
        return true; // may have lost a port to another program: try again
    }
    return true;
}
