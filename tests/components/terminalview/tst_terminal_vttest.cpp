// The pane against a real VT100 test program. vttest runs on a pseudo-terminal
// of its own; a relay joins that to the pseudo-terminal registered as "COM1",
// which the pane's port opens, so vttest's requests are answered through the
// port as a board's would be. Each screen is compared with what xterm shows at
// the same size (xterm's own version and line speed aside), and the next key
// is typed only once the pane shows the whole screen.
#include <QStandardPaths>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "components/serialport/ComPort.h"
#include "components/terminalview/ComTerminal.h"
#include "seriallink/PortControl.h"
#include "support/FarEnd.h"
#include "support/TestSupport.h"

namespace {

// Generous: the program is fast, a loaded machine is not.
constexpr int ScreenWatchdogMs = 30000;

// vttest on a pseudo-terminal of 24 x 80, relayed to a far end registered
// under a port name: one thread takes the program's output to the far end,
// another takes what reaches the far end to the program.
class VttestPeer {
public:
    VttestPeer(const QString &program, const QString &portName)
        : m_far(portName)
    {
        if (!m_far.registered || ::pipe2(m_wake, O_CLOEXEC) != 0)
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
        m_toFar = std::thread([this] { programToFarEnd(); });
        m_toProgram = std::thread([this] { farEndToProgram(); });
        started = true;
    }

    ~VttestPeer()
    {
        m_stop = true;
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_wake[1] >= 0) {
            const char c = 0;
            [[maybe_unused]] auto r = ::write(m_wake[1], &c, 1);
        }
        for (std::thread *t : {&m_toFar, &m_toProgram})
            if (t->joinable())
                t->join();
        for (int fd : {m_vtMaster, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }

    bool started = false;

private:
    void programToFarEnd()
    {
        char buf[4096];
        while (!m_stop) {
            pollfd fds[2] = {{m_vtMaster, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(m_vtMaster, buf, sizeof buf);
                if (n <= 0 || !m_far.pty.write(QByteArray(buf, n)))
                    return; // the program ended
            }
        }
    }

    void farEndToProgram()
    {
        qsizetype forwarded = 0;
        while (!m_stop) {
            // The wait ends at new bytes, or now and then to see the stop.
            if (!m_far.pty.waitForBytes(forwarded + 1, 100))
                continue;
            const QByteArray all = m_far.pty.received();
            for (qsizetype at = forwarded; at < all.size();) {
                const ssize_t n =
                    ::write(m_vtMaster, all.constData() + at, size_t(all.size() - at));
                if (n <= 0)
                    return;
                at += n;
            }
            forwarded = all.size();
        }
    }

    FarEnd m_far;
    int m_vtMaster = -1;
    int m_wake[2] = {-1, -1};
    pid_t m_pid = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_toFar;
    std::thread m_toProgram;
};

// The screen as text, each row without its trailing blanks.
QString shown(const TComTerminal &t)
{
    return QString::fromUtf8(t.screen().shownText());
}

// The pages of an expected-screens file, separated by form feeds.
QStringList expectedScreens(const QString &file)
{
    const QString path = qEnvironmentVariable("TOLVANE_SOURCE_DIR") +
                         "/tests/components/terminalview/vttest/" + file;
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
    PortControl control(port);
    control.bindTerminal(pane);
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
