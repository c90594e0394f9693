// The pane against a real VT100 test program. vttest runs on a pseudo-terminal
// of its own; a relay joins that to the pseudo-terminal registered as "COM1",
// which the pane's port opens, so vttest's requests are answered through the
// port as a board's would be. Each screen is compared with what xterm shows at
// the same size (xterm's own version and line speed aside), and the next key
// is typed only once the pane shows the whole screen.
#include <QDir>
#include <QStandardPaths>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "components/ComPort.h"
#include "components/ComTerminal.h"
#include "components/PortNames.h"
#include "support/TestSupport.h"

namespace {

// Generous: the program is fast, a loaded machine is not.
constexpr int ScreenWatchdogMs = 30000;

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, ScreenWatchdogMs) <= 0)
                return false;
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// vttest on a pseudo-terminal of 24 x 80, relayed to a second one registered
// under a port name.
class VttestPeer {
public:
    VttestPeer(const QString &program, const QString &portName)
    {
        int portSlave = -1;
        char name[256] = {};
        if (::openpty(&m_portMaster, &portSlave, name, nullptr, nullptr) != 0)
            return;
        termios raw{};
        ::tcgetattr(portSlave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(portSlave, TCSANOW, &raw);
        // Held open so the relay never reads EIO while the port is closed.
        m_portSlave = portSlave;
        ::fcntl(m_portSlave, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_portMaster, F_SETFD, FD_CLOEXEC);
        QString why;
        if (!m_registration.registerPort(portName, QString::fromLocal8Bit(name), &why)) {
            qWarning() << "cannot register" << portName << why;
            return;
        }
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            return;

        const QByteArray path = program.toLocal8Bit();
        winsize size{24, 80, 0, 0};
        m_pid = ::forkpty(&m_vtMaster, nullptr, nullptr, &size);
        if (m_pid == 0) {
            ::execl(path.constData(), "vttest", "24x80", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        if (m_pid < 0)
            return;
        ::fcntl(m_vtMaster, F_SETFD, FD_CLOEXEC);
        m_relay = std::thread([this] { relay(); });
        started = true;
    }

    ~VttestPeer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_relay.joinable()) {
            const char c = 0;
            [[maybe_unused]] auto r = ::write(m_wake[1], &c, 1);
            m_relay.join();
        }
        for (int fd : {m_vtMaster, m_portMaster, m_portSlave, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }

    bool started = false;

private:
    void relay()
    {
        char buf[4096];
        for (;;) {
            pollfd fds[3] = {
                {m_vtMaster, POLLIN, 0}, {m_portMaster, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[2].revents)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0)
                    return; // the program ended
                if (!writeAll(i == 0 ? m_portMaster : m_vtMaster, buf, n))
                    return;
            }
        }
    }

    int m_vtMaster = -1;
    int m_portMaster = -1;
    int m_portSlave = -1;
    int m_wake[2] = {-1, -1};
    pid_t m_pid = -1;
    PortNames::VirtualPortRegistration m_registration;
    std::thread m_relay;
};

// The screen as text, each row without its trailing blanks.
QString shown(const TComTerminal &t)
{
    return QString::fromUtf8(t.screen().shownText());
}

// The pages of an expected-screens file, separated by form feeds.
QStringList expectedScreens(const QString &file)
{
    const QString path =
        qEnvironmentVariable("TOLVANE_SOURCE_DIR") + "/tests/components/vttest/" + file;
    QStringList pages = QString::fromUtf8(readFile(path)).split(u'\f');
    for (QString &page : pages) {
        QStringList lines = page.split(u'\n');
        for (QString &line : lines) {
            while (line.endsWith(u' '))
                line.chop(1);
        }
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        page = lines.join(u'\n');
    }
    while (!pages.isEmpty() && pages.last().isEmpty())
        pages.removeLast();
    return pages;
}

} // namespace

class TestTerminalVttest : public QObject {
    Q_OBJECT

private slots:
    void menus_data();
    void menus();
};

void TestTerminalVttest::menus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("keys"); // typed before each expected screen; "\r" is Enter

    const QString enter = QStringLiteral("\r");
    auto enters = [&](int n) { return QStringList(n, enter); };
    // Cursor movements: DECALN frames at 80 and 132 columns, autowrap, controls
    // inside sequences, leading zeros.
    QTest::newRow("1 cursor movements") << "menu1.txt" << QStringList{"1"} + enters(6);
    // Screen features: wrap, tabs, 132 columns and reverse screen, scrolling,
    // origin mode, rendition, save and restore.
    QTest::newRow("2 screen features") << "menu2.txt" << QStringList{"2"} + enters(15);
    QTest::newRow("3 character sets") << "menu3.txt" << QStringList{"3"};
    // Reports: newline mode (Enter as the pane sends it), status and cursor
    // position, primary and secondary attributes, terminal parameters.
    QTest::newRow("6 terminal reports")
        << "menu6.txt"
        << QStringList{"6", "2", enter, enter, enter, "3", enter, "4", enter, "5", enter, "7"};
    QTest::newRow("8 VT102 insert and delete") << "menu8.txt" << QStringList{"8"} + enters(14);
}

void TestTerminalVttest::menus()
{
    QFETCH(QString, file);
    QFETCH(QStringList, keys);

    const QString program = QStandardPaths::findExecutable(QStringLiteral("vttest"));
    if (program.isEmpty())
        QSKIP("vttest is not installed (scripts/setup.sh installs it)");
    const QStringList screens = expectedScreens(file);
    QCOMPARE(screens.size(), keys.size());

    ErrorRecorder errors;
    VttestPeer peer(program, QStringLiteral("COM1"));
    QVERIFY(peer.started);
    TComPort port;
    port.setPort(QStringLiteral("COM1"));
    TComTerminal pane;
    pane.applySettings([] {
        TermSettings s;
        s.localEcho = false;
        s.sendLF = false;
        s.appendLF = false;
        s.columns = 80;
        s.rows = 24;
        return s;
    }());
    pane.setComPort(&port);
    port.Open();
    QVERIFY(port.Connected());

    QTRY_VERIFY_WITH_TIMEOUT(shown(pane).contains("Enter choice number (0 - 12):"),
                             ScreenWatchdogMs);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] == u'\r') {
            QTest::keyClick(&pane, Qt::Key_Return);
        } else {
            QTest::keyClicks(&pane, keys[i]);
            QTest::keyClick(&pane, Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown(pane), screens[i], ScreenWatchdogMs);
    }
    QCOMPARE(errors.errors, QStringList());
}

QTEST_MAIN(TestTerminalVttest)
#include "tst_terminal_vttest.moc"
