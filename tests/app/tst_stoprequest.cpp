// A stop request (SIGTERM, SIGINT or SIGHUP, caught) in this process: the waits
// it cuts short and what the window shows meanwhile. Once made it stays, so the
// slots run in order: the first before it, the others after.
#include "support/PortWindowFixture.h"

#include <csignal>
#include <poll.h>

#include "util/StopSignals.h"

class TestStopRequest : public QObject {
    Q_OBJECT

private slots:
    void ignoredSignalStaysIgnored();
    void cutsWaitsShort();
    void heldWriteEndsWithoutABox();
};

void TestStopRequest::ignoredSignalStaysIgnored()
{
    // As nohup starts a program.
    std::signal(SIGHUP, SIG_IGN);
    QCOMPARE(StopSignals::fd(), -1);
    StopSignals::install();
    QVERIFY(StopSignals::fd() >= 0);
    struct sigaction hup {};
    struct sigaction term {};
    ::sigaction(SIGHUP, nullptr, &hup);
    ::sigaction(SIGTERM, nullptr, &term);
    QVERIFY(hup.sa_handler == SIG_IGN);
    QVERIFY(term.sa_handler != SIG_IGN && term.sa_handler != SIG_DFL);
    ::raise(SIGHUP);
    QVERIFY(!StopSignals::requested());
}

void TestStopRequest::cutsWaitsShort()
{
    ::raise(SIGTERM);
    QVERIFY(StopSignals::requested());
    // Readable for good, so every later wait on it ends at once.
    pollfd p{StopSignals::fd(), POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 0), 1);
    QCOMPARE(::poll(&p, 1, 0), 1);
    // Each would last for days, or for ever.
    StopSignals::pause(1'000'000'000);
    QCOMPARE(StopSignals::wait(-1, 0, std::chrono::microseconds(-1)), StopSignals::Wait::Stopped);
}

void TestStopRequest::heldWriteEndsWithoutABox()
{
    PortWindowFixture f;
    QVERIFY(f.ready());
    TComPort *port = f.w()->port();
    // No bound: only the stop can end a write that the far end's XOFF holds back.
    port->setFlowControlSummary(TFlowControl::fcSoftware);
    f.setEdit("edWTO", QStringLiteral("0"));
    TComTimeouts t = port->Timeouts();
    t.WriteTotalConstant = 0;
    port->setTimeouts(t);
    QVERIFY(f.openPort());
    QVERIFY(f.farEndFlow(false));

    QCOMPARE(failure<EComPort>([&] { port->SendString("held"); }),
             QStringLiteral("WriteFile function failed (win error code: 4)"));
    // The program is ending: Send fails without a box that would hold that up.
    f.click("btnSend");
    QVERIFY(f.d->shown.isEmpty());
    QVERIFY(port->Connected());

    // Nothing of either write was left to go out after XON; writes that need no wait still go.
    QVERIFY(f.farEndFlow(true));
    QCOMPARE(f.lineBytes(), QByteArray());
}

QTEST_MAIN(TestStopRequest)
#include "tst_stoprequest.moc"
