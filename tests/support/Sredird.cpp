/*
 * Serves one connection with a sredird process, in the way inetd would: the child accepts the
 * client, makes the socket its standard input and output, and then becomes sredird. The parent
 * opens the listener before the fork, so the port is known and a client can connect as soon as the
 * constructor returns, even if the child has not reached accept yet.
 */
#include "support/Sredird.h"

#include <QFile>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/ComPortServer.h"
#include "support/PtyProgram.h"
#include "support/TestSupport.h"

QString Sredird::program()
{
    return serverProgram(QStringLiteral("sredird"));
}

Sredird::Sredird(const QString &device)
{
    const QString exe = program();
    if (exe.isEmpty() || !m_dir.isValid()) {
        m_error = exe.isEmpty() ? QStringLiteral("sredird is not installed")
                                : QStringLiteral("no folder for the lock file");
        return;
    }
    sockaddr_in a{};
    const int listener = listenOnLoopback(1, a);
    if (listener < 0) {
        m_error = QStringLiteral("no port to listen on");
        return;
    }
    m_port = ntohs(a.sin_port);
    // Log level 0: nothing to syslog. Everything the child needs is made before
    // the fork: a child of a threaded process may only make async-signal-safe calls.
    std::vector<QByteArray> args{QFile::encodeName(exe), "0", QFile::encodeName(device),
                                 QFile::encodeName(m_dir.filePath(QStringLiteral("LCK..dev")))};
    const std::vector<char *> argv = execPointers(args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The accepted descriptor closes on exec, but the copies dup2 makes do not, so sredird
        // keeps the connection only as descriptors 0 and 1.
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0 || ::dup2(client, STDIN_FILENO) < 0 || ::dup2(client, STDOUT_FILENO) < 0)
            ::_exit(126);
        ::execv(argv[0], argv.data()); // the listener is close-on-exec: one connection only
        ::_exit(127);
    }
    ::close(listener);
    if (pid < 0)
        m_error = QStringLiteral("cannot start sredird");
    else
        m_pid = pid;
}

Sredird::~Sredird()
{
    stop();
}

QString Sredird::rfc2217Name() const
{
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port);
}

void Sredird::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    // Makes a second stop(), such as the destructor's, do nothing: once reaped, the id may belong
    // to another process.
    m_pid = -1;
}
