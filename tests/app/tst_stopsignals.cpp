// SIGTERM, SIGINT and SIGHUP sent to the tool with its port open. The tool is
// this executable run again as a child ("--child <scenario> <device> <lock
// folder>"), which starts as the real program does, opens the parent's
// pseudo-terminal and gets into the scenario's state; the parent sends the
// signal and looks at what is left. The child has folders of its own, so it
// is given the parent's device and lock folder.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include "app/Startup.h"
#include "app/Tolvane.h"
#include "components/serialport/ComPortLock.h"
#include "support/FarEnd.h"
#include "support/TestSupport.h"

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The child: the program as main() starts it, with its real boxes, so that a
// box that held the end up would show as a hang.
int runChild(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QByteArray scenario = argv[2];
    ComPortLock::setDirectory(QFile::decodeName(argv[4]));
    Startup startup;
    startup.endOnStopSignals();
    startup.show();
    TTolvane *w = startup.window();
    TComPort *port = w->port();
    port->setPort(QFile::decodeName(argv[3]));
    auto click = [w](const char *name) { w->control<QPushButton>(name)->click(); };

    if (scenario == "write") {
        // No bound: only the stop can end this write, held back by the far end's XOFF.
        port->setFlowControlSummary(TFlowControl::fcSoftware);
        w->control<QLineEdit>("edWTO")->setText(QStringLiteral("0"));
        TComTimeouts t = port->Timeouts();
        t.WriteTotalConstant = 0;
        port->setTimeouts(t);
        QObject::connect(port, &TComPort::rxBlock, w, [&](const QByteArray &block) {
            if (block.contains('M'))
                QTimer::singleShot(0, w, [&] { click("btnSend"); });
        });
        QObject::connect(port, &TComPort::ledSignal, w, [](TLedSignal s, bool on) {
            if (s == TLedSignal::lsTx && on)
                say("writing");
        });
    } else if (scenario == "transfer") {
        // The pause after the first packet would last for days.
        w->control<QLineEdit>("txtDelay")->setText(QStringLiteral("1000000000"));
    }

    QTimer::singleShot(0, w, [&] {
        if (scenario == "transfer")
            click("btnEditor");
        click("btnComOpen");
        if (!port->Connected()) {
            say("not open");
            QCoreApplication::exit(3);
            return;
        }
        say("open");
        if (scenario == "transfer") {
            click("btnSendLog");
        } else if (scenario == "modal") {
            auto *look = new QTimer(w);
            QObject::connect(look, &QTimer::timeout, w, [look] {
                if (QApplication::activeModalWidget()) {
                    say("modal");
                    look->stop();
                }
            });
            look->start(10);
            click("btnComSetup");
        }
    });
    return app.exec();
}

} // namespace

class TestStopSignals : public QObject {
    Q_OBJECT

private slots:
    void endsAsByTheCloseBox_data();
    void endsAsByTheCloseBox();
};

void TestStopSignals::endsAsByTheCloseBox_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("signo");
    QTest::addColumn<qsizetype>("lineBytes"); // what the far end has got in the end
    QTest::newRow("idle, SIGTERM") << QByteArray("idle") << SIGTERM << qsizetype(0);
    QTest::newRow("idle, SIGINT") << QByteArray("idle") << SIGINT << qsizetype(0);
    QTest::newRow("idle, SIGHUP") << QByteArray("idle") << SIGHUP << qsizetype(0);
    QTest::newRow("Send held by XOFF without a bound, SIGTERM")
        << QByteArray("write") << SIGTERM << qsizetype(0);
    // The command line and the first packet, and not a byte after the pause.
    QTest::newRow("Send&Text in its pause, SIGINT")
        << QByteArray("transfer") << SIGINT << qsizetype(12 + 64);
    QTest::newRow("modal port setup, SIGHUP") << QByteArray("modal") << SIGHUP << qsizetype(0);
}

void TestStopSignals::endsAsByTheCloseBox()
{
    QFETCH(QByteArray, scenario);
    QFETCH(int, signo);
    QFETCH(qsizetype, lineBytes);
    FarEnd far;
    QVERIFY(far.registered);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    withDefaultSignals(child);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QString::fromLatin1(scenario), far.pty.slavePath(),
                 ComPortLock::directory()});
    QVERIFY(child.waitForStarted());
    auto reap = qScopeGuard([&] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    });
    QByteArray out = readStdoutUntil(child, "open\n");
    QVERIFY2(out.contains("open\n"), out.constData());
    const QString lock = lockFile(far);
    QCOMPARE(lockFilePid(lock), pid_t(child.processId()));

    if (scenario == "write") {
        QVERIFY(far.pty.write("\x13M"));
        out = readStdoutUntil(child, "writing\n");
        QVERIFY2(out.contains("writing\n"), out.constData());
    } else if (scenario == "transfer") {
        QVERIFY(far.pty.waitForBytes(lineBytes));
    } else if (scenario == "modal") {
        out = readStdoutUntil(child, "modal\n");
        QVERIFY2(out.contains("modal\n"), out.constData());
    }

    QCOMPARE(::kill(pid_t(child.processId()), signo), 0);
    QVERIFY(child.waitForFinished(30000)); // a hang guard, not a timing assertion
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Closed as by the close box: the lock file went with the port.
    QVERIFY(!QFile::exists(lock));

    // Released: it opens again, and a marker shows all that reached the line.
    TComPort port;
    port.setFlowControlSummary(TFlowControl::fcNone);
    port.Open();
    QVERIFY(port.Connected());
    QCOMPARE(port.SendString("#"), 1);
    QTRY_VERIFY(far.pty.received().endsWith('#'));
    QCOMPARE(far.pty.received().size() - 1, lineBytes);
}

int main(int argc, char *argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestStopSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stopsignals.moc"
